// The navigation rail and drawer in both looks, drawn in a real window.
#include "app/theme/hv_theme.h"
#include "app/widgets/shell_chrome.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/toolkit/kit/gtk_support.h"

namespace hv {
namespace {

using testing::near;
using testing::ShellWindow;

HvLookInputs refreshed(RefreshPaletteName name, HvThemeChoice choice) {
  return {.choice = choice, .paletteName = name, .contrast = RefreshContrast::standard, .classic = false};
}

TEST(RefreshRail, CollapsedAndExpandedInHalvaneDark) {
  ShellWindow w(refreshed(RefreshPaletteName::halvane, HvThemeChoice::dark));
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  Gtk::Widget& map = w.byKey("rail/map");
  auto* rail = tk::ancestor<RefreshRail>(map);
  ASSERT_NE(rail, nullptr);
  EXPECT_EQ(rail->get_allocated_width(), RefreshRail::kCollapsed);
  auto s = w.snap();
  s.save("refresh-rail-halvane-dark-collapsed");
  EXPECT_TRUE(near(s.at(44, 700), p.surface));
  // The selected entry (the map) is a stadium of primaryContainer, 12 in from either side.
  int x = 0, y = 0;
  map.translate_coordinates(*w.window, 0, 0, x, y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(map.get_allocated_width(), 64);
  EXPECT_EQ(map.get_allocated_height(), 56);
  EXPECT_TRUE(near(s.at(44, y + 6), p.primaryContainer));

  w.click("rail/toggle");
  EXPECT_TRUE(rail->expanded());
  EXPECT_EQ(rail->get_allocated_width(), RefreshRail::kExpanded);
  auto e = w.snap();
  e.save("refresh-rail-halvane-dark-expanded");
  Gtk::Widget& mapRow = w.byKey("rail/map");
  mapRow.translate_coordinates(*w.window, 0, 0, x, y);
  EXPECT_EQ(mapRow.get_allocated_width(), 280 - 24);
  EXPECT_TRUE(near(e.at(200, y + 28), p.primaryContainer));
  EXPECT_TRUE(near(e.at(200, 700), p.surface));
}

TEST(RefreshRail, ConsoleNoticesThatChangeNothingShownLeaveTheRailAsBuiltInBothLooks) {
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    HvLookInputs look = refreshed(RefreshPaletteName::halvane, HvThemeChoice::dark);
    look.classic = classic;
    ShellWindow w(look);
    auto content = [&] { return tk::ancestor<tk::Rebuild>(w.byKey("rail/alerts")); };
    tk::Rebuild* rail = content();
    ASSERT_NE(rail, nullptr);
    const int built = rail->builds();
    // Every Level II chunk and poll of the radar reaches the navigation as a console notice.
    for (int i = 0; i < 50; ++i) w.console.changed();
    testing::pump();
    EXPECT_EQ(rail->builds(), built);
    EXPECT_EQ(content(), rail);
    // What it shows from the console does rebuild it: the destination, the feeds' trouble.
    w.console.go(HvDestination::alerts);
    testing::pump();
    EXPECT_EQ(rail->builds(), built + 1);
    EXPECT_EQ(tk::semanticsOf(w.byKey("rail/alerts"))->selected, true);
    EXPECT_EQ(tk::semanticsOf(w.byKey(classic ? "rail/radarMap" : "rail/map"))->selected, false);
    w.console.alertsFailed = true;
    w.console.changed();
    w.console.changed();
    testing::pump();
    EXPECT_EQ(rail->builds(), built + 2);
    EXPECT_NE(tk::findByKey(*w.window, "rail/trouble"), nullptr);
    w.console.alertsFailed = false;
    w.console.changed();
    testing::pump();
    EXPECT_EQ(rail->builds(), built + 3);
    EXPECT_EQ(tk::findByKey(*w.window, "rail/trouble"), nullptr);
  }
}

// A new destination's stadium fills over 200 ms, and the one left empties likewise, though the
// rail's rows are made anew for it; a rebuild for anything else moves nothing.
TEST(RefreshRail, TheSelectionFillChangesOverTime) {
  ShellWindow w(refreshed(RefreshPaletteName::halvane, HvThemeChoice::dark));
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  auto fillOf = [&](const char* key) {
    int x = 0, y = 0;
    w.byKey(key).translate_coordinates(*w.window, 0, 0, x, y);
    return w.snap().at(x + 32, y + 6);
  };
  auto between = [&](tk::Color c) { return !near(c, p.primaryContainer) && !near(c, p.surface); };
  tk::testing::Animated animated;
  w.console.go(HvDestination::alerts);
  animated.advance(0);
  EXPECT_TRUE(near(fillOf("rail/alerts"), p.surface)) << "not at once";
  EXPECT_TRUE(near(fillOf("rail/map"), p.primaryContainer));
  animated.advance(100);
  EXPECT_TRUE(between(fillOf("rail/alerts"))) << std::hex << fillOf("rail/alerts").argb;
  EXPECT_TRUE(between(fillOf("rail/map"))) << std::hex << fillOf("rail/map").argb;
  animated.advance(150);
  EXPECT_TRUE(near(fillOf("rail/alerts"), p.primaryContainer));
  EXPECT_TRUE(near(fillOf("rail/map"), p.surface));
  w.console.alertsFailed = true;  // the feeds' trouble: made anew, the selection as it was
  w.console.changed();
  animated.advance(0);
  EXPECT_TRUE(near(fillOf("rail/alerts"), p.primaryContainer));
  EXPECT_TRUE(near(fillOf("rail/map"), p.surface));
}

TEST(RefreshRail, LightPaletteColours) {
  ShellWindow w(refreshed(RefreshPaletteName::harbor, HvThemeChoice::light));
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  w.click("rail/toggle");
  auto s = w.snap();
  s.save("refresh-rail-harbor-light-expanded");
  int x = 0, y = 0;
  w.byKey("rail/account").translate_coordinates(*w.window, 0, 0, x, y);
  EXPECT_TRUE(near(s.at(x + 120, y + 4), p.primaryContainer));
  EXPECT_TRUE(near(s.at(150, 700), p.surface));
}

TEST(ClassicRail, CollapsedExpandedAndDrawer) {
  ShellWindow w({.choice = HvThemeChoice::dark, .classic = true});
  const HvPalette& c = HvPalette::dark();
  Gtk::Widget& map = w.byKey("rail/radarMap");
  auto* rail = tk::ancestor<HvRail>(map);
  ASSERT_NE(rail, nullptr);
  EXPECT_EQ(rail->get_allocated_width(), HvRail::kCollapsed);
  auto s = w.snap();
  s.save("classic-rail-dark-collapsed");
  int x = 0, y = 0;
  map.translate_coordinates(*w.window, 0, 0, x, y);
  EXPECT_EQ(map.get_allocated_height(), 42);
  // Selected: accent at 12 % over the rail's fill, with a 2 px accent marker at the left.
  const Color railFill = tk::alphaBlend(c.railFill(), c.bg);
  EXPECT_TRUE(near(s.at(0, y + 20), c.accent));
  EXPECT_TRUE(near(s.at(30, y + 2), tk::alphaBlend(c.accentRow(), railFill)));
  EXPECT_TRUE(near(s.at(57, 700), c.neutral900));  // right border
  EXPECT_TRUE(near(s.at(30, 700), railFill));

  w.click("rail/toggle");
  EXPECT_EQ(rail->get_allocated_width(), HvRail::kExpanded);
  auto e = w.snap();
  e.save("classic-rail-dark-expanded");
  EXPECT_TRUE(near(e.at(207, 700), c.neutral900));

  openShellDrawer(w.root->frame());
  testing::pump();
  auto d = w.snap();
  d.save("classic-drawer-dark");
  EXPECT_TRUE(near(d.at(100, 700), c.surface));
  EXPECT_TRUE(near(d.at(HvDrawer::kClassicWidth + 40, 700), tk::alphaBlend(c.scrim, c.bg)));
}

TEST(ClassicRail, GroupHeadingsFadeAndFoldAwayWhenTheRailCollapses) {
  ShellWindow w({.choice = HvThemeChoice::dark, .classic = true});
  auto rowTop = [&] {
    int x = 0, y = 0;
    w.byKey("rail/radarMap").translate_coordinates(*w.window, 0, 0, x, y);
    return y;
  };
  const int collapsed = rowTop();
  w.click("rail/toggle");
  const int expanded = rowTop();
  EXPECT_GT(expanded, collapsed + 20) << "the group heading stands above the first row";

  tk::testing::Animated on;
  w.click("rail/toggle");
  on.advance(100);
  testing::pump();
  const int midway = rowTop();
  EXPECT_GT(midway, collapsed + 2) << "the heading folds over time instead of vanishing";
  EXPECT_LT(midway, expanded - 2);
  on.advance(150);
  testing::pump();
  EXPECT_EQ(rowTop(), collapsed);
}

// Opened and closed again, the collapsed rail is as narrow for the pointer and for screen readers
// as it is drawn: the screen beside it takes its own clicks.
TEST(ClassicRail, OnceOpenedAndClosedItTakesOnlyItsOwnClicks) {
  ShellWindow w({.choice = HvThemeChoice::dark, .classic = true});
  w.click("rail/toggle");
  w.click("rail/toggle");
  testing::pump();
  auto* rail = tk::ancestor<HvRail>(w.byKey("rail/locations"));
  ASSERT_NE(rail, nullptr);
  ASSERT_FALSE(rail->expanded());
  for (const char* key : {"rail/toggle", "rail/radarMap", "rail/alerts", "rail/locations", "rail/settings", "rail/account"}) {
    SCOPED_TRACE(key);
    Gtk::Widget& row = w.byKey(key);
    int x = 0, y = 0;
    row.translate_coordinates(*w.window, 0, 0, x, y);
    EXPECT_LE(x + row.get_allocated_width(), HvRail::kCollapsed);
    // A click beside the rail, level with the row, stays on the screen.
    w.clickAt(150, y + row.get_allocated_height() / 2);
    testing::pump();
    EXPECT_EQ(w.console.destination(), HvDestination::radarMap);
  }
  // Opened again, the rows reach across the open rail.
  w.click("rail/toggle");
  EXPECT_EQ(w.byKey("rail/locations").get_allocated_width(), HvRail::kExpanded);
}

// Every screen has a rail of its own, which starts collapsed, in both looks.
TEST(ClassicRail, AnotherDestinationStartsWithTheRailCollapsed) {
  for (const bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    ShellWindow w({.choice = HvThemeChoice::dark, .classic = classic});
    w.click("rail/toggle");
    auto* rail = w.root->rail();
    ASSERT_NE(rail, nullptr);
    const int open = rail->get_allocated_width();
    EXPECT_GT(open, classic ? HvRail::kCollapsed : RefreshRail::kCollapsed);
    w.console.go(HvDestination::alerts);
    testing::pump();
    EXPECT_FALSE(rail->expanded());
    EXPECT_EQ(w.root->rail()->get_allocated_width(), classic ? HvRail::kCollapsed : RefreshRail::kCollapsed);
  }
}

// A look change reaches the classic rail's content while the rail around it is being replaced:
// the content must not reach for a frame that is already gone.
TEST(ClassicRail, LookChangesWhileShownRebuildInPlace) {
  ShellWindow w({.choice = HvThemeChoice::light, .classic = true});
  w.root->setWide(false);
  w.root->setWide(true);
  testing::pump();
  w.click("rail/toggle");
  for (const auto choice : {HvThemeChoice::light, HvThemeChoice::dark, HvThemeChoice::light}) {
    w.root->setInputs({.choice = choice, .classic = true});
    testing::pump();
    EXPECT_NE(tk::findByKey(*w.window, "rail/radarMap"), nullptr);
  }
  EXPECT_TRUE(near(w.snap().at(600, 700), HvPalette::light().bg));
}

TEST(ClassicRail, DrawerLogoIs128WideAndCollapsedRowsCarryKitTooltips) {
  for (const bool fromImage : {true, false}) {
    SCOPED_TRACE(fromImage);
    setShellAssetDir(fromImage ? std::filesystem::path(HV_SOURCE_DIR) / "assets" : std::filesystem::path());
    ShellWindow w({.choice = HvThemeChoice::light, .classic = true});
    Gtk::Widget& map = w.byKey("rail/radarMap");
    EXPECT_EQ(hvTooltipText(map), labelOf(HvDestination::radarMap));
    EXPECT_FALSE(map.get_has_tooltip());  // no plain GTK tooltip beside the kit's
    // The frame is themed by the classic theme of the active palette.
    auto* scope = tk::ancestor<HvThemeScope>(map);
    ASSERT_NE(scope, nullptr);
    EXPECT_TRUE(scope->get_style_context()->has_class("hv-classic-light"));
    w.click("rail/toggle");
    EXPECT_EQ(hvTooltipText(w.byKey("rail/radarMap")), "");  // expanded rows show their labels

    openShellDrawer(w.root->frame());
    testing::pump();
    Gtk::Widget& logo = w.byKey("drawer/logo");
    EXPECT_EQ(logo.get_allocated_width(), 128);
    // Drawn across that width: ink reaches the last few columns.
    const int lw = logo.get_allocated_width(), lh = logo.get_allocated_height();
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, lw, lh);
    cairo_t* cr = cairo_create(img);
    gtk_widget_draw(logo.gobj(), cr);
    cairo_destroy(cr);
    cairo_surface_flush(img);
    int lastInk = -1;
    for (int y = 0; y < lh; ++y)
      for (int x = 0; x < lw; ++x)
        if (cairo_image_surface_get_data(img)[y * cairo_image_surface_get_stride(img) + x * 4 + 3] > 64)
          lastInk = std::max(lastInk, x);
    cairo_surface_destroy(img);
    EXPECT_GE(lastInk, 116);
  }
  setShellAssetDir({});
}

}  // namespace
}  // namespace hv
