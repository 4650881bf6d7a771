// The dark map: the map's subtree turns dark under a light palette while the setting is on,
// follows palette changes above it, and leaves the rest of the window alone.
#include "app/screens/radar_map/dark_map.h"

#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::pump;

TEST(DarkMap, PaletteRules) {
  for (auto name : kRefreshPaletteNames) {
    const auto light = RefreshPalette::resolve(name, HvBrightness::light, RefreshContrast::high);
    const auto d = darkMapPalette(light, true);
    EXPECT_TRUE(d.isDark());
    EXPECT_EQ(d.name, name);
    EXPECT_EQ(d.contrast, RefreshContrast::high);
    EXPECT_EQ(d.surface, RefreshPalette::resolve(name, HvBrightness::dark, RefreshContrast::high).surface);
    EXPECT_FALSE(darkMapPalette(light, false).isDark());
    EXPECT_TRUE(darkMapLook(light, true));
    EXPECT_FALSE(darkMapLook(light, false));
    const auto dark = RefreshPalette::standard(name, HvBrightness::dark);
    EXPECT_TRUE(darkMapLook(dark, false));
  }
}

TEST(DarkMap, SubtreeFollowsTheThemeAboveAndTheSetting) {
  testing::ensureGtk();
  Gtk::Window window;
  Gtk::Widget* inside = nullptr;
  Gtk::Widget* beside = nullptr;
  DarkMap* map = nullptr;
  auto* host = Gtk::make_managed<HvThemeHost>(
      HvLookInputs{.choice = HvThemeChoice::light, .paletteName = RefreshPaletteName::harbor},
      [&](tk::Rebuild&, const HvPalette&) {
        auto* box = tk::row(0);
        inside = tk::gap(10, 10);
        beside = tk::gap(10, 10);
        map = Gtk::make_managed<DarkMap>(*inside, true);
        box->pack_start(*map, false, false);
        box->pack_start(*beside, false, false);
        return box;
      });
  window.add(*host);
  window.show_all();
  pump();
  int told = 0;
  ASSERT_NE(RefreshTheme::scopeOf(*inside), RefreshTheme::scopeOf(*beside));
  tk::Subscription watch = RefreshTheme::scopeOf(*inside)->changed.listen([&] { ++told; });
  EXPECT_TRUE(RefreshTheme::of(*inside).isDark());
  EXPECT_EQ(RefreshTheme::of(*inside).name, RefreshPaletteName::harbor);
  EXPECT_FALSE(RefreshTheme::of(*beside).isDark());

  // A new palette above reaches the map's subtree, still dark.
  host->setInputs({.choice = HvThemeChoice::light, .paletteName = RefreshPaletteName::dusk});
  pump();
  EXPECT_EQ(RefreshTheme::of(*inside).name, RefreshPaletteName::dusk);
  EXPECT_TRUE(RefreshTheme::of(*inside).isDark());

  map->setOn(false);
  EXPECT_FALSE(RefreshTheme::of(*inside).isDark());
  EXPECT_EQ(told, 2);  // the palette above, then the setting
  window.hide();
  pump();
}

}  // namespace
}  // namespace hv
