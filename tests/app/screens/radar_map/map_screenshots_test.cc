// The application showing the map against the in-process devserver, in both looks and both
// width classes: pictures saved under build/screenshots and sampled where the colour is the
// behaviour.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/screens/radar_map/national_count.h"
#include "app/theme/palette.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"

namespace hv {
namespace {

using testing::AppWindow;

TEST(MapScreenshots, RefreshedWideAndPhone) {
  struct Case {
    int w, h;
    const char* name;
    const char* layoutKey;
  } cases[] = {{1280, 720, "map-refreshed-1280x720", "refresh-map/wide"},
               {400, 800, "map-refreshed-400x800", "refresh-map/phone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppWindow win(c.w, c.h, false);
    ASSERT_TRUE(win.ready());
    ASSERT_TRUE(win.placed("refresh-map/menu-strip"));
    win.world.settle();
    ASSERT_NE(tk::findByKey(win.window, c.layoutKey), nullptr);
    const auto held = win.shot();
    const testing::Snapshot& shot = *held;
    shot.save(c.name);
    // The menu strip along the bottom: the dark map's nav colour.
    EXPECT_TRUE(testing::near(shot.at(c.w - 60, c.h - 10), Color(0xFF0B1222), 2));
    Gtk::Widget* count = tk::findByKey(win.window, "national-count");
    if (c.w > 900) {
      ASSERT_NE(count, nullptr);
      EXPECT_NE(static_cast<NationalCount*>(count)->text().find("active alerts nationally"), std::string::npos);
      // The list panel on the dark map's background.
      Gtk::Widget& panel = *tk::findByKey(win.window, "refresh-map/list-panel");
      int x = 0, y = 0;
      panel.translate_coordinates(win.window, 0, 0, x, y);
      // The panel stands right beside the rail, 340 wide; the map takes the rest.
      EXPECT_EQ(x, 88);
      EXPECT_EQ(panel.get_allocated_width(), 340);
      EXPECT_TRUE(testing::near(shot.at(x + 300, c.h - 20), Color(0xFF020617), 2));
      // The list's hazard types open the layout's own layers panel at the alert types.
      ASSERT_TRUE(win.placed("map-hazard-types"));
      testing::clickCentre(win.window, *tk::findByKey(win.window, "map-hazard-types"));
      EXPECT_TRUE(win.placed("refresh-map/layers"));
      EXPECT_EQ(win.app->state().radar().layersSection, "polygons");
    }
  }
}

TEST(MapScreenshots, ClassicDesktopAndPhone) {
  struct Case {
    int w, h;
    const char* name;
    const char* sheetKey;  // a surface of the classic look, sampled clear of its content
    double sampleX;        // across it, as a fraction of its width
  } cases[] = {{1280, 720, "map-classic-1280x720", "classic-map/header", 0.5},
               {400, 800, "map-classic-400x800", "phone/list-sheet", 0.9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppWindow win(c.w, c.h, true);
    ASSERT_TRUE(win.ready());
    ASSERT_TRUE(win.placed(c.sheetKey));
    win.world.settle();
    const auto held = win.shot();
    const testing::Snapshot& shot = *held;
    shot.save(c.name);
    Gtk::Widget* surface = tk::findByKey(win.window, c.sheetKey);
    ASSERT_NE(surface, nullptr);
    int x = 0, y = 0;
    surface->translate_coordinates(win.window, 0, 0, x, y);
    EXPECT_TRUE(testing::near(shot.at(x + int(surface->get_allocated_width() * c.sampleX), y + surface->get_allocated_height() / 2),
                              HvPalette::dark().surface, 12));
  }
}

}  // namespace
}  // namespace hv
