// The settings kit in a window: rows, toggles (locked and disabled), choices, banner, hero switch.
#include <atk/atk.h>

#include <algorithm>
#include <map>

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include "app/refresh/settings_kit.h"
#include "app/refresh/settings_page.h"
#include "app/refresh/screen_theme.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "tests/app/widgets/shell_fixture.h"

namespace hv {
namespace {

AtkObject* acc(Gtk::Widget* w) { return gtk_widget_get_accessible(w->gobj()); }
// Tells whether the widget's accessible object reports the given state. atk_object_ref_state_set
// hands over a reference, so the set is released once it has been read.
bool state(Gtk::Widget* w, AtkStateType t) {
  AtkStateSet* s = atk_object_ref_state_set(acc(w));
  const bool has = atk_state_set_contains_state(s, t);
  g_object_unref(s);
  return has;
}

TEST(SettingsKit, RowsTogglesAndChoices) {
  // GTK has to be initialised before the first widget is made.
  testing::ensureGtk();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  // The callbacks write to these two through references, so they are declared ahead of the widgets
  // and the window and outlive them.
  bool sound = false;
  int units = 0;
  auto* navWithTap = settingsNavRow(p, {.title = "Alert sounds", .icon = 0xE4E0u, .subtitle = "Warnings and watches",
                                        .value = "Warnings only", .onTap = [] {}, .key = "s/nav"});
  // Without onTap the row must not present itself as a button.
  auto* navInert = settingsNavRow(p, {.title = "Version", .value = "1.0", .key = "s/inert"});
  auto* toggle = settingsToggleRow(p, {.title = "Quiet times", .value = sound,
                                       .onChanged = [&](bool v) { sound = v; }, .subtitle = "At night",
                                       .key = "s/toggle"});
  // Has a callback, yet must ignore taps because it is locked. The next toggle is the opposite
  // case: not locked, but without a callback.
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
  // Writes the picture out for viewing; no expectation below reads it.
  testing::Snapshot(win).save("settings-kit-harbor-light");

  EXPECT_EQ(atk_object_get_role(acc(navWithTap)), ATK_ROLE_PUSH_BUTTON);
  // The title, subtitle and value are joined with commas, so the row is announced as one item.
  EXPECT_STREQ(atk_object_get_name(acc(navWithTap)), "Alert sounds, Warnings and watches, Warnings only");
  EXPECT_NE(atk_object_get_role(acc(navInert)), ATK_ROLE_PUSH_BUTTON);
  EXPECT_GE(navWithTap->get_allocated_height(), 64);
  // The window is 900 wide, so a row of at most 600 shows that the page limits its column to 640
  // instead of stretching the rows.
  EXPECT_LE(navWithTap->get_allocated_width(), 640 - 40);

  EXPECT_EQ(atk_object_get_role(acc(toggle)), ATK_ROLE_TOGGLE_BUTTON);
  EXPECT_FALSE(state(toggle, ATK_STATE_CHECKED));
  // Goes through the widget's own activation, so it checks that the callback gets the new value,
  // not the one the toggle was built with.
  toggle->activate();
  EXPECT_TRUE(sound);
  // Locked: fully visible, deaf, reported not enabled. Without a callback: dimmed.
  EXPECT_EQ(locked->get_opacity(), 1.0);
  EXPECT_FALSE(locked->tappable());
  EXPECT_FALSE(state(locked, ATK_STATE_ENABLED));
  EXPECT_TRUE(state(locked, ATK_STATE_CHECKED));
  EXPECT_NEAR(off->get_opacity(), 0.38, 0.01);

  // An empty prefix matches any key, so this returns all keyed widgets in the field; the wanted
  // chip is then picked by its accessible name.
  auto chips = tk::findAllWithKeyPrefix(*choice, "");
  ASSERT_GE(chips.size(), 3u);
  for (auto* c : chips) {
    if (std::string(atk_object_get_name(acc(c))) == "Metric") static_cast<tk::Surface*>(c)->activate();
  }
  // 2 is the value paired with "Metric" in the option list, not a count of taps.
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
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a lambda
    // returning Read cannot do.
    EXPECT_EQ(shot.width(), 40);
    EXPECT_EQ(shot.height(), 40);
    std::map<std::uint32_t, int> counts;
    // Each extreme starts at the opposite end of the scale, so the first pixels read can replace
    // it.
    Read r{Color(0), tk::kWhite, Color(0xFF000000)};
    // Integer luma weights that add up to 1000; they are used only to rank colours, so the sum is
    // not divided back.
    auto lum = [](Color c) { return c.r() * 299 + c.g() * 587 + c.b() * 114; };
    // The disc is 40 px wide, so its centre is at 19.5. Keeping to a radius of 16 out of 20 leaves
    // out the outer 4 px, where the edge blends with what lies behind.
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
    // The fill is the most frequent exact colour, which works because the glyph's ink and its
    // blended edges cover less of the disc than the flat ground.
    r.fill = Color(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                     return a.second < b.second;
                   })->first);
    return r;
  };
  const Read s = read(*soft);
  // Red, for example, is 0.82 × 255 + 0.18 × 176 = 240.8, which rounds to F1.
  EXPECT_TRUE(testing::near(s.fill, Color(0xFFF1D1D7), 1));
  // At full saturation, scaling the lightness scales the channels alike: 176 × 0.7 = 123.2 and 32
  // × 0.7 = 22.4. The tolerance is wider than for the fill, since thin strokes may not cover a
  // pixel completely.
  EXPECT_TRUE(testing::near(s.darkest, Color(0xFF7B0016), 4));
  const Read f = read(*filled);
  EXPECT_TRUE(testing::near(f.fill, Color(0xFFB00020), 1));
  EXPECT_TRUE(testing::near(f.brightest, tk::kWhite, 4));
}

TEST(SettingsPage, ScreenThemeBackButtonWhenPoppableAndItsPaletteFollowsTheTheme) {
  testing::ensureGtk();
  auto theme = std::make_shared<RefreshTheme>();
  theme->palette = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  // Gets one entry for each run of a page's section builder, so the last entry is the palette of
  // the latest build.
  std::vector<RefreshPalette> builtWith;
  auto page = [&](const char* title) {
    // The sections are passed as a function of the palette, not as finished widgets, so that the
    // page can build them again when the theme changes.
    return settingsPage({.title = title, .eyebrow = "Settings", .sections = [&](const RefreshPalette& p) {
                           builtWith.push_back(p);
                           return std::vector<Gtk::Widget*>{settingsValueLine(p, "Radius", "15 miles")};
                         }});
  };
  auto* nav = Gtk::make_managed<tk::Navigator>(page("Root"));
  auto* holder = tk::column(0);
  // The theme is provided on a widget above the navigator, so pages pushed later find it too.
  tk::provide(*holder, theme);
  holder->pack_start(*nav, true, true);
  Gtk::Window win;
  win.set_default_size(1000, 600);
  win.move(-4000, 0);
  win.add(*holder);
  win.show_all();
  testing::pump();
  // Counts the mapped widgets labelled "Back" under the top page only, so a page lower in the
  // stack does not add to the count.
  auto backButtons = [&] {
    int n = 0;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (w.get_mapped())
        if (const auto* s = tk::semanticsOf(w); s && s->label == "Back") ++n;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* ch : c->get_children()) walk(*ch);
    };
    walk(*nav->top());
    return n;
  };
  // Gives the button's left edge in window coordinates, or -1 if none is mapped.
  auto backLeft = [&] {
    int x = -1, y = 0;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (const auto* s = tk::semanticsOf(w); s && s->label == "Back" && w.get_mapped())
        w.translate_coordinates(win, 0, 0, x, y);
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* ch : c->get_children()) walk(*ch);
    };
    walk(*nav->top());
    return x;
  };
  EXPECT_EQ(backButtons(), 0);  // the first page cannot be popped
  ASSERT_FALSE(builtWith.empty());
  EXPECT_EQ(builtWith.back(), theme->palette);
  nav->push(page("Sounds"));
  testing::pump();
  EXPECT_EQ(backButtons(), 1);

  // On surface, inside the screen theme, the column at most 640 wide and centred.
  testing::Snapshot dark(win);
  // In a window 1000 wide the 640 column starts at x = 180, so the pixel at x = 10 lies beside it
  // and shows the page's ground.
  EXPECT_TRUE(testing::near(dark.at(10, 590), theme->palette.surface));
  ASSERT_NE(dynamic_cast<RefreshScreenTheme*>(nav->top()), nullptr);
  // The column starts at (1000 - 640) / 2 = 180, and the button sits 12 px inside it, at 192.
  EXPECT_EQ(backLeft(), (1000 - 640) / 2 + 12);

  theme->palette = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  // The palette is set first and announced second, because pages that rebuild on the notice read
  // the palette at that moment.
  theme->changed.notify();
  testing::pump();
  EXPECT_EQ(builtWith.back(), theme->palette);
  testing::Snapshot light(win);
  EXPECT_TRUE(testing::near(light.at(10, 590), theme->palette.surface));
  // The rebuild must neither lose the back button nor add a second one.
  EXPECT_EQ(backButtons(), 1);
}

TEST(SettingsPageBody, AKeyedListKeepsItsScrollPositionAcrossRebuilds) {
  testing::ensureGtk();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  // Makes a completely new page on each call. Forty rows overflow the 400 px window; if they
  // fitted, the adjustment would clamp the positions set below to 0.
  auto build = [&](const std::string& key) {
    std::vector<Gtk::Widget*> sections;
    for (int i = 0; i < 40; ++i) sections.push_back(settingsValueLine(p, "Row " + std::to_string(i), "value"));
    return settingsPageBody(p, {.title = "Long", .sections = sections, .scrollKey = key});
  };
  Gtk::Window win;
  win.set_default_size(500, 400);
  win.move(-4000, 0);
  // Swaps the page in and returns its scroller, or null if no key starts with "page/". Removing
  // the old page destroys it, so a scroller from an earlier call must not be used after the next
  // one, and a position can survive only outside the widgets, under the scroll key.
  auto show = [&](Gtk::Widget* page) -> Gtk::ScrolledWindow* {
    if (win.get_child()) win.remove();  // the page goes with it
    win.add(*page);
    win.show_all();
    testing::pump();
    return dynamic_cast<Gtk::ScrolledWindow*>(tk::findAllWithKeyPrefix(*page, "page/").empty()
                                                  ? nullptr
                                                  : tk::findAllWithKeyPrefix(*page, "page/").front());
  };
  Gtk::ScrolledWindow* first = show(build("page/units"));
  ASSERT_NE(first, nullptr);
  first->get_vadjustment()->set_value(250);
  testing::pump();
  Gtk::ScrolledWindow* again = show(build("page/units"));
  ASSERT_NE(again, nullptr);
  // This is a new widget, so 250 can only have come from what was remembered for "page/units".
  EXPECT_EQ(again->get_vadjustment()->get_value(), 250);
  Gtk::ScrolledWindow* other = show(build("page/sounds"));
  ASSERT_NE(other, nullptr);
  // Another key has its own position, so the page opens at the top although the last one was
  // scrolled.
  EXPECT_EQ(other->get_vadjustment()->get_value(), 0);
  // Scrolling the kept page again is remembered too.
  again = show(build("page/units"));
  // Replaces the remembered 250, which shows that a page whose position was restored goes on
  // recording.
  again->get_vadjustment()->set_value(40);
  testing::pump();
  EXPECT_EQ(show(build("page/units"))->get_vadjustment()->get_value(), 40);
}

}  // namespace
}  // namespace hv
