// The settings kit in a window: rows, toggles (locked and disabled), choices, banner, hero switch.
#include <atk/atk.h>

#include <algorithm>
#include <map>

#include "app/refresh/settings_kit.h"
#include "tests/app/widgets/shell_fixture.h"

namespace hv {
namespace {

AtkObject* acc(Gtk::Widget* w) { return gtk_widget_get_accessible(w->gobj()); }
bool state(Gtk::Widget* w, AtkStateType t) {
  AtkStateSet* s = atk_object_ref_state_set(acc(w));
  const bool has = atk_state_set_contains_state(s, t);
  g_object_unref(s);
  return has;
}

TEST(SettingsKit, RowsTogglesAndChoices) {
  testing::ensureGtk();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  bool sound = false;
  int units = 0;
  auto* navWithTap = settingsNavRow(p, {.title = "Alert sounds", .icon = 0xE4E0u, .subtitle = "Warnings and watches",
                                        .value = "Warnings only", .onTap = [] {}, .key = "s/nav"});
  auto* navInert = settingsNavRow(p, {.title = "Version", .value = "1.0", .key = "s/inert"});
  auto* toggle = settingsToggleRow(p, {.title = "Quiet times", .value = sound,
                                       .onChanged = [&](bool v) { sound = v; }, .subtitle = "At night",
                                       .key = "s/toggle"});
  auto* locked = settingsToggleRow(p, {.title = "Life-safety alerts", .value = true,
                                       .onChanged = [](bool) {}, .locked = true, .key = "s/locked"});
  auto* off = settingsToggleRow(p, {.title = "Unavailable", .value = false, .key = "s/off"});
  auto* choice = settingsChoiceField<int>(p, "Units", "Used for distances", {{0, "Automatic"}, {1, "US"}, {2, "Metric"}},
                                          units, [&](const int& v) { units = v; });
  auto* page = settingsPageBody(
      p, {.title = "Settings", .eyebrow = "Halvane",
          .sections = {settingsSectionLabel(p, "Alerts", 4), navWithTap, toggle, locked, off,
                       settingsSectionLabel(p, "Display", 22), choice, navInert,
                       settingsBanner(p, 0xE2CE, "Signed out", "Sign in to keep your places on every device."),
                       settingsHeroSwitch(p, "Chase mode",
                                          "One tap turns on everything below that you leave checked. Each one stays "
                                          "adjustable on its own.",
                                          true, [](bool) {}, "Chase mode is on. Turning it off restores your previous settings."),
                       settingsValueLine(p, "Radius", "15 miles"), settingsFigure(p, "12", "saved places")}});
  Gtk::Window win;
  win.set_default_size(900, 1400);
  win.add(*page);
  win.show_all();
  testing::pump();
  testing::Snapshot(win).save("settings-kit-harbor-light");

  EXPECT_EQ(atk_object_get_role(acc(navWithTap)), ATK_ROLE_PUSH_BUTTON);
  EXPECT_STREQ(atk_object_get_name(acc(navWithTap)), "Alert sounds, Warnings and watches, Warnings only");
  EXPECT_NE(atk_object_get_role(acc(navInert)), ATK_ROLE_PUSH_BUTTON);
  EXPECT_GE(navWithTap->get_allocated_height(), 64);
  EXPECT_LE(navWithTap->get_allocated_width(), 640 - 40);

  EXPECT_EQ(atk_object_get_role(acc(toggle)), ATK_ROLE_TOGGLE_BUTTON);
  EXPECT_FALSE(state(toggle, ATK_STATE_CHECKED));
  toggle->activate();
  EXPECT_TRUE(sound);
  // Locked: fully visible, deaf, reported not enabled. Without a callback: dimmed.
  EXPECT_EQ(locked->get_opacity(), 1.0);
  EXPECT_FALSE(locked->tappable());
  EXPECT_FALSE(state(locked, ATK_STATE_ENABLED));
  EXPECT_TRUE(state(locked, ATK_STATE_CHECKED));
  EXPECT_NEAR(off->get_opacity(), 0.38, 0.01);

  auto chips = tk::findAllWithKeyPrefix(*choice, "");
  ASSERT_GE(chips.size(), 3u);
  for (auto* c : chips) {
    if (std::string(atk_object_get_name(acc(c))) == "Metric") static_cast<tk::Surface*>(c)->activate();
  }
  EXPECT_EQ(units, 2);
}

// What the discs draw, read back from their pixels: the fill that covers most of the disc and the
// glyph's ink at its darkest (soft) or brightest (filled). The wanted colours are worked out by
// hand for #B00020: 18 % over white is (241, 209, 215); lightness 0.345 × 0.7 at the same hue and
// saturation is (123, 0, 22).
TEST(SettingsKit, AlertDiscsDrawTheTintAndTheDeepenedInk) {
  testing::ensureGtk();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  auto* soft = settingsAlertDisc(p, Color(0xFFB00020), false);
  auto* filled = settingsAlertDisc(p, Color(0xFFB00020), true);
  auto* box = tk::row(8);
  box->pack_start(*soft, false, false);
  box->pack_start(*filled, false, false);
  Gtk::Window win;
  win.add(*box);
  win.show_all();
  testing::pump();

  struct Read {
    Color fill, darkest, brightest;
  };
  auto read = [](Gtk::Widget& disc) {
    testing::Snapshot shot(disc);
    EXPECT_EQ(shot.width(), 40);
    EXPECT_EQ(shot.height(), 40);
    std::map<std::uint32_t, int> counts;
    Read r{Color(0), tk::kWhite, Color(0xFF000000)};
    auto lum = [](Color c) { return c.r() * 299 + c.g() * 587 + c.b() * 114; };
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        // Inside the disc, clear of its anti-aliased rim.
        if ((x - 19.5) * (x - 19.5) + (y - 19.5) * (y - 19.5) > 16 * 16) continue;
        const Color c = shot.at(x, y);
        ++counts[c.argb];
        if (lum(c) < lum(r.darkest)) r.darkest = c;
        if (lum(c) > lum(r.brightest)) r.brightest = c;
      }
    }
    r.fill = Color(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                     return a.second < b.second;
                   })->first);
    return r;
  };
  const Read s = read(*soft);
  EXPECT_TRUE(testing::near(s.fill, Color(0xFFF1D1D7), 1));
  EXPECT_TRUE(testing::near(s.darkest, Color(0xFF7B0016), 4));
  const Read f = read(*filled);
  EXPECT_TRUE(testing::near(f.fill, Color(0xFFB00020), 1));
  EXPECT_TRUE(testing::near(f.brightest, tk::kWhite, 4));
}

}  // namespace
}  // namespace hv
