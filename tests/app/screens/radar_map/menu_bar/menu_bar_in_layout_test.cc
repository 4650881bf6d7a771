// The menu strip and the status sheet through their slot factories in the refreshed map layouts:
// the wide form at 1280 × 720 and the phone form at 400 × 800, sampled at pixels.
#include <gtest/gtest.h>

#include "app/screens/radar_map/map_layout_base.h"
#include "app/screens/radar_map/menu_bar/map_sheet_nav.h"
#include "app/screens/radar_map/menu_bar/map_status_sheet.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/radar_map/menu_bar/menu_fixture.h"
#include "tests/app/widgets/shell_fixture.h"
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
    auto& strip = m.byKey("refresh-map/menu-strip");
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

}  // namespace
}  // namespace hv
