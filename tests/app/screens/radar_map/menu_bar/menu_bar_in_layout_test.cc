// The menu strip and the status sheet through their slot factories in the refreshed map layouts:
// the wide form at 1280 × 720 and the phone form at 400 × 800, sampled at pixels.
#include <gtest/gtest.h>

#include "app/screens/radar_map/map_layout_base.h"
#include "app/screens/radar_map/menu_bar/map_sheet_nav.h"
#include "app/screens/radar_map/menu_bar/map_status_sheet.h"
#include "app/screens/radar_map/menu_bar/menu_drag_overlay.h"
#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/radar_map/menu_bar/menu_fixture.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/app/widgets/map/loop_log.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/shell_back.h"

namespace hv {
namespace {

using tk::testing::pump;

struct MapWindow {
  MapWindow(int w, int h) {
    tk::setAnimationsEnabled(false);
    MapLayoutParts parts;
    parts.haptics = &haptics;
    parts.clock = &world.clock;
    parts.menu = &world.menu;
    parts.loop = &loop;
    parts.arrangement = mapArrangementOf(arranger);
    parts.slots.menuBar = menuBarSlot({.menu = world.menu, .arranger = arranger, .clock = world.clock,
                                       .layers = &world.layers});
    parts.slots.statusSheet = statusSheetSlot({.expanded = [] { return false; }});
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(w, h);
    auto* host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::dark}, [this, parts](tk::Rebuild&, const HvPalette&) {
          screen = Gtk::make_managed<RadarMapScreen>(world.console, nullptr, mapLayouts(parts));
          arranger.setArea(screen);
          return Gtk::make_managed<ShellBackHost>(*screen, [] { return true; }, [] {});
        });
    window->add(*host);
    window->show_all();
    for (int i = 0; i < 12; ++i) pump();
  }
  ~MapWindow() {
    window->hide();
    pump();
    tk::setAnimationsEnabled(true);
  }
  Gtk::Widget& byKey(std::string_view key) {
    Gtk::Widget* w = tk::findByKey(*window, key);
    EXPECT_NE(w, nullptr) << key;
    return w ? *w : *window;
  }
  std::pair<int, int> origin(Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(*window, 0, 0, x, y);
    return {x, y};
  }

  testing::MenuWorld world;
  testing::LoopLog loop;
  MapHaptics haptics;
  MenuArranger arranger{world.menu, &haptics, &world.layers};
  std::unique_ptr<Gtk::Window> window;
  RadarMapScreen* screen = nullptr;
};

TEST(MenuBarInLayouts, TheStripAndAnOnTileInTheWideAndPhoneForms) {
  for (auto [W, H] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    MapWindow m(W, H);
    m.world.layers.toggle("polygons", m.world.console);
    for (int i = 0; i < 6; ++i) pump();
    testing::Snapshot shot(*m.window);
    shot.save("menu-bar-in-layout-" + std::to_string(W));
    auto& strip = m.byKey("refresh-map/menu-bar");
    auto [sx, sy] = m.origin(strip);
    EXPECT_TRUE(testing::near(shot.at(sx + 2, sy + 3), tk::Color(0xFF0B1222))) << W;
    auto& tile = m.byKey("menu/polygons");
    auto [tx, ty] = m.origin(tile);
    const int cx = tx + tile.get_allocated_width() / 2, th = tile.get_allocated_height();
    EXPECT_TRUE(testing::near(shot.at(cx, ty + 3), tk::Color(0xFF1A2539))) << W;
    EXPECT_TRUE(testing::near(shot.at(cx, ty + th - 1), tk::Color(0xFFF87171))) << W;
    EXPECT_EQ(tk::findByKey(*m.window, "menu/layers"), nullptr) << "All layers stands for it";
    EXPECT_NE(tk::findByKey(*m.window, "map-nav/all-layers"), nullptr);
    if (W == 400) {
      EXPECT_EQ(tk::semanticsOf(m.byKey("map-status/tab"))->label,
                "No warnings at your places. 0 alerts on this map. Open the list.");
    }
  }
}

// Rearranging the bar in the wide and phone forms: the edit strip takes the transport's place,
// the drag overlay lies over the map while a drag lasts, a toast waits until "Done", and a layer
// dropped from the panel closes the panel and says so.
TEST(MenuBarInLayouts, ArrangingSwapsTheTransportForTheEditStripAndHoldsTheToast) {
  for (auto [W, H] : {std::pair{1280, 720}, std::pair{900, 400}}) {
    MapWindow m(W, H);
    auto has = [&](std::string_view key) { return tk::findByKey(*m.window, key) != nullptr; };
    EXPECT_TRUE(has("refresh-map/transport")) << W;
    EXPECT_FALSE(has("menu-edit")) << W;
    EXPECT_EQ(m.arranger.area(), tk::findByKey(*m.window, "refresh-map/stack")) << "drags are measured on the map";
    EXPECT_EQ(m.arranger.removeDepth, W == 1280 ? 96 : 76) << W;

    auto& tile = m.byKey("menu/polygons");
    int gx = 0, gy = 0;
    m.window->get_window()->get_origin(gx, gy);
    auto [tx, ty] = m.origin(tile);
    const MenuPoint onTile{double(gx + tx + 10), double(gy + ty + 10)};
    m.arranger.begin("polygons", onTile);
    pump();
    EXPECT_TRUE(m.byKey("menu-drag").is_visible()) << W;
    EXPECT_TRUE(has("menu-drag/pill")) << "the remove band over the map";
    EXPECT_FALSE(has("refresh-map/transport")) << "no transport while a drag lasts";
    {
      // The lifted tile is drawn larger than its box: its ground shows just outside the box.
      for (int i = 0; i < 4; ++i) pump();
      testing::Snapshot shot(*m.window);
      auto& lifted = m.byKey("menu-drag/tile");
      auto [lx, ly] = m.origin(lifted);
      const RefreshPalette& p = RefreshTheme::of(lifted);
      EXPECT_TRUE(testing::near(shot.at(lx + lifted.get_allocated_width() + 1, ly + lifted.get_allocated_height() / 2), p.surface, 6)) << W;
    }
    m.arranger.end(true);
    pump();
    EXPECT_FALSE(m.byKey("menu-drag").is_visible()) << W;
    EXPECT_TRUE(has("menu-edit")) << "arranging lasts until Done";
    // The strip is glass over the map.
    auto* strip = dynamic_cast<tk::Surface*>(tk::findByKey(*m.window, "menu-edit"));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->backdrop(), m.screen->camera().widget()) << W;
    EXPECT_FALSE(has("refresh-map/transport")) << W;
    if (W == 1280) {
      // Centred in the map column, as wide as the transport would be: 640 of 1280 − 88 (rail-less here).
      auto& strip = m.byKey("menu-edit");
      EXPECT_EQ(strip.get_allocated_width(), 640);
    }

    // A layer row dropped on the bar from the panel: the panel closes, the toast waits for Done.
    // While the row travels, the scrim (the same one) clears and lets the pointer through.
    dynamic_cast<RefreshMapLayout*>(m.screen->layout())->openLayers();
    pump();
    Gtk::Widget* scrim = tk::findByKey(*m.window, "refresh-map/layers-scrim");
    ASSERT_NE(scrim, nullptr);
    auto* stack = dynamic_cast<Gtk::Overlay*>(scrim->get_parent());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(scrim->get_opacity(), 1);
    EXPECT_FALSE(stack->get_overlay_pass_through(*scrim));
    ASSERT_FALSE(m.world.menu.contains("satellite"));
    m.arranger.begin("satellite", onTile, true);
    m.arranger.move(onTile);
    pump();
    EXPECT_EQ(tk::findByKey(*m.window, "refresh-map/layers-scrim"), scrim) << W;
    EXPECT_EQ(scrim->get_opacity(), 0) << W;
    EXPECT_TRUE(stack->get_overlay_pass_through(*scrim)) << W;
    EXPECT_FALSE(has("menu-edit")) << "a row drag from the panel hides the edit strip";
    m.arranger.end();
    pump();
    EXPECT_TRUE(m.world.menu.contains("satellite"));
    EXPECT_FALSE(has("refresh-map/toast")) << "no toast while arranging";
    testing::clickCentre(*m.window, m.byKey("menu-edit/done"));
    testing::pumpUntil([&] { return !m.arranger.arranging() && has("refresh-map/toast"); });
    pump();
    EXPECT_FALSE(m.arranger.arranging());
    EXPECT_TRUE(has("refresh-map/toast")) << W;
    EXPECT_TRUE(has("refresh-map/transport")) << W;
    m.world.clock.advance(std::chrono::milliseconds(2200));
    pump();
    EXPECT_FALSE(has("refresh-map/toast")) << W;
  }
}

}  // namespace
}  // namespace hv
