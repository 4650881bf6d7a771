// The settings kit in a window: rows, toggles (locked and disabled), choices, banner, hero switch.
#include <atk/atk.h>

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
  win.move(-4000, 0);  // out of the way of tests that click (they share the X server)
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

TEST(SettingsKit, AlertDiscColours) {
  testing::ensureGtk();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  auto* soft = static_cast<tk::Surface*>(settingsAlertDisc(p, Color(0xFFB00020), false));
  EXPECT_EQ(soft->look().fill, tk::alphaBlend(Color(0xFFB00020).withOpacity(0.18), tk::kWhite));
  auto* filled = static_cast<tk::Surface*>(settingsAlertDisc(p, Color(0xFFB00020), true));
  EXPECT_EQ(filled->look().fill, Color(0xFFB00020));
  // The soft disc's glyph is the colour deepened: darker than the colour itself.
  const Color deep = tk::scaleLightness(Color(0xFFB00020), 0.7);
  EXPECT_LT(deep.r(), 0xB0);
  delete soft;
  delete filled;
}

}  // namespace
}  // namespace hv
