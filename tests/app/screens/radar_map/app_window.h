#pragma once
// The application in a real window against the in-process devserver on a manual clock, in a
// given size and look: the map tests wait on its first answers and read what it draws.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/screens/root/halvane_app.h"
#include "app/state/root/start_up.h"
#include "app/widgets/map/map_chrome.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/widgets/shell_fixture.h"

namespace hv::testing {

struct AppWindow {
  FeedWorld world;
  tk::MemorySecureStore secrets;
  HvDiagnostics diagnostics;
  HvSerialGps serial{std::make_unique<test::FakePorts>(), world.clock};
  Gtk::Window window;
  HalvaneApp* app = nullptr;

  AppWindow(int w, int h, bool classic) {
    g_setenv(BasemapPrefetch::kTestModeVariable, "1", TRUE);
    ensureGtk();
    world.save({underwood()});
    HalvaneAppServices services{nullptr, serial, diagnostics, secrets, world.prefs, world.clock, nullptr, nullptr, {}};
    services.apiBase = world.ds.addresses().api;
    app = Gtk::make_managed<HalvaneApp>(std::move(services));
    // The look as the settings would give it (dark, the product's palette).
    app->shell().setInputs({.choice = HvThemeChoice::dark, .paletteName = RefreshPaletteName::halvane, .classic = classic});
    window.add(*app);
    window.set_default_size(w, h);
    window.show_all();
    for (int i = 0; i < 200 && (window.get_allocated_width() != w || window.get_allocated_height() != h); ++i)
      pump();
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
  std::unique_ptr<Snapshot> shot() {
    auto s = std::make_unique<Snapshot>(window);
    for (int i = 0; i < 200 && s->blank(); ++i) {
      pump();
      s = std::make_unique<Snapshot>(window);
    }
    return s;
  }
  ~AppWindow() {
    window.hide();
    pump();
  }
};

}  // namespace hv::testing
