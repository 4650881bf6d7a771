// The application showing the map against the in-process devserver, in both looks and both
// width classes: pictures saved under build/screenshots and sampled where the colour is the
// behaviour.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/screens/radar_map/national_count.h"
#include "app/screens/root/halvane_app.h"
#include "app/state/root/start_up.h"
#include "app/theme/palette.h"
#include "app/widgets/map/map_chrome.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/app/widgets/shell_fixture.h"

namespace hv {
namespace {

struct AppWindow {
  testing::FeedWorld world;
  tk::MemorySecureStore secrets;
  HvDiagnostics diagnostics;
  HvSerialGps serial{std::make_unique<test::FakePorts>(), world.clock};
  Gtk::Window window;
  HalvaneApp* app = nullptr;

  AppWindow(int w, int h, bool classic) {
    g_setenv(BasemapPrefetch::kTestModeVariable, "1", TRUE);
    testing::ensureGtk();
    world.save({testing::underwood()});
    HalvaneAppServices services{nullptr, serial, diagnostics, secrets, world.prefs, world.clock, nullptr, nullptr, {}};
    services.apiBase = world.ds.addresses().api;
    app = Gtk::make_managed<HalvaneApp>(std::move(services));
    // The look as the settings would give it (dark, the product's palette).
    app->shell().setInputs({.choice = HvThemeChoice::dark, .paletteName = RefreshPaletteName::halvane, .classic = classic});
    window.add(*app);
    window.set_default_size(w, h);
    window.show_all();
    for (int i = 0; i < 200 && (window.get_allocated_width() != w || window.get_allocated_height() != h); ++i)
      testing::pump();
  }
  // The map's first answers: the national count the console asks for on its refresh tick,
  // once the start-up has started it.
  bool ready() {
    auto& radar = app->state().radar();
    if (!world.until([&] { return radar.started(); }, 5000)) return false;
    world.advance(RadarConsole::kRefreshEvery);
    return world.until([&] { return radar.nationalCount().has_value(); }, 5000);
  }
  // The keyed element laid out: the layouts place their elements just after GTK has laid the
  // window out, which a loaded machine may take a while to reach.
  bool placed(const char* key) {
    return world.until(
        [&] {
          Gtk::Widget* w = tk::findByKey(window, key);
          return w && w->get_mapped() && w->get_allocated_width() > 1 && w->get_allocated_height() > 1;
        },
        10000);
  }
  // The window as drawn once it has been laid out.
  std::unique_ptr<testing::Snapshot> shot() {
    auto s = std::make_unique<testing::Snapshot>(window);
    for (int i = 0; i < 200 && s->blank(); ++i) {
      testing::pump();
      s = std::make_unique<testing::Snapshot>(window);
    }
    return s;
  }
  ~AppWindow() {
    window.hide();
    testing::pump();
  }
};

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
