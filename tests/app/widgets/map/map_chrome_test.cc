// The map chrome's colour rules and the credit toggle.
#include "app/widgets/map/map_chrome.h"

#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::near;

TEST(MapChrome, HalvaneDarkAtStandardContrastIsTheFixedSet) {
  const auto c = MapChrome::of(RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark));
  // The eleven colours are given by position, so they have to follow the order of MapChrome's
  // fields.
  const MapChrome want{Color(0xFF0F172A), Color(0xFF0F172A), Color(0xFF1E293B), Color(0xFF1A2539),
                       Color(0xFF0B1222), Color(0xFF94A3B8), Color(0xFF475569), Color(0xFF16213A),
                       Color(0xFF121B2F), Color(0xFF243049), Color(0xFF06B6D4)};
  EXPECT_EQ(c, want);
  // Other contrasts of the same palette follow the dark rules instead.
  for (auto contrast : {RefreshContrast::medium, RefreshContrast::high}) {
    // Only the contrast differs from the call above, which shows that the fixed set is chosen by
    // contrast as well as by palette and brightness.
    const auto p = RefreshPalette::resolve(RefreshPaletteName::halvane, HvBrightness::dark, contrast);
    const auto d = MapChrome::of(p);
    EXPECT_EQ(d.panel, tk::lerp(p.surface, p.primaryContainer, 0.55));
    EXPECT_EQ(d.accent, p.primary);
    EXPECT_EQ(d.muted, tk::lerp(p.onSurfaceMuted, p.onSurface, 0.2));
  }
}

TEST(MapChrome, OtherDarkPalettesAreDerived) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::dark);
  const auto c = MapChrome::of(p);
  // The two literals pin the outcome, so they fail if either the palette or the rule changes; the
  // comparisons below restate the rule and move with the palette.
  EXPECT_EQ(c.tileOn, Color(0xFF1B283B));
  EXPECT_EQ(c.muted, Color(0xFFC0C9D4));
  EXPECT_EQ(c.panel, c.sheet);
  EXPECT_EQ(c.nav, p.card);
  EXPECT_EQ(c.handle, p.trackOff);
  EXPECT_EQ(c.tabEdge, tk::lerp(p.primaryContainer, p.outline, 0.5));
}

TEST(MapChrome, LightPalettesUseTheBackgroundForPanelAndSheet) {
  // One rule has to hold for each listed palette, with none set apart as halvane is at standard
  // contrast in the dark.
  for (auto name : kRefreshPaletteNames) {
    const auto& p = RefreshPalette::standard(name, HvBrightness::light);
    const auto c = MapChrome::of(p);
    EXPECT_EQ(c.panel, p.surface);
    EXPECT_EQ(c.sheet, p.surface);
    EXPECT_EQ(c.tileOn, p.primaryContainer);
    EXPECT_EQ(c.tabButton, tk::lerp(p.primaryContainer, p.outline, 0.35));
    EXPECT_EQ(c.handle, p.outline);
  }
}

TEST(MapCreditToggle, TapsOpenAndCloseTheCreditInBothLooks) {
  for (const auto& look : {testing::kDark, testing::kLight}) {
    SCOPED_TRACE(look.name);
    MapCreditToggle* toggle = nullptr;
    // The builder keeps the pointer as it hands the widget over; the window's containers own it,
    // so it is good only while `win` lives. The false puts the button before the credit.
    testing::ControlWindow win(look, [&] { return toggle = Gtk::make_managed<MapCreditToggle>(kMapCredit, false); });
    // The palette is looked up from the toggle's place under the theme host, so this has to wait
    // until the window is built.
    const auto& p = RefreshTheme::of(*toggle);
    // Closed: the button alone, the 28-px circle inside its 10-px margin.
    EXPECT_FALSE(toggle->shown());
    EXPECT_EQ(toggle->get_allocated_width(), 48);
    auto shot = win.snap();
    const Color ground(0xFF808080);
    // The control starts at (20, 20), so its circle spans x 30 to 58. This reads x 33 at
    // mid-height, 3 px inside the edge, and the next line reads x 22, in the margin where the
    // ground shows.
    EXPECT_TRUE(near(shot.at(20 + 10 + 3, 20 + 24), tk::alphaBlend(p.surface.withOpacity(0.92), ground), 3));
    EXPECT_TRUE(near(shot.at(20 + 2, 20 + 24), ground));
    EXPECT_EQ(tk::semanticsOf(win.byKey("map-credit-toggle"))->checked, false);

    win.click("map-credit-toggle");
    EXPECT_TRUE(toggle->shown());
    EXPECT_GT(toggle->get_allocated_width(), 48 + 100);
    EXPECT_EQ(tk::semanticsOf(win.byKey("map-credit-toggle"))->checked, true);
    // Button first: the credit box opens to its right.
    auto opened = win.snap();
    // The button ends at x 68, so x 72 is 4 px into the credit box.
    EXPECT_TRUE(near(opened.at(20 + 48 + 4, 20 + 24), tk::alphaBlend(p.surface.withOpacity(0.92), ground), 3));

    win.click("map-credit-toggle");
    EXPECT_FALSE(toggle->shown());
    EXPECT_EQ(toggle->get_allocated_width(), 48);
  }
}

TEST(MapCreditToggle, CreditFirstOpensBeforeTheButton) {
  MapCreditToggle* toggle = nullptr;
  testing::ControlWindow win(testing::kLight, [&] { return toggle = Gtk::make_managed<MapCreditToggle>(kMapCredit, true); });
  // Called directly rather than by a click, so nothing has been laid out yet; the pump below must
  // come before any position is read.
  toggle->toggle();
  testing::pump();
  auto& button = win.byKey("map-credit-toggle");
  int x = 0, y = 0;
  button.translate_coordinates(*toggle, 0, 0, x, y);
  // Measured inside the toggle, the button's right edge meets the toggle's own, and the credit
  // takes the more than 100 px to its left.
  EXPECT_EQ(x + button.get_allocated_width(), toggle->get_allocated_width());
  EXPECT_GT(x, 100);
}

}  // namespace
}  // namespace hv
