#pragma once
// The application in a real 1280 × 720 window over the in-process devserver, with error reporting
// running against the devserver's ingest. `prepare` runs once the devserver is up, before the
// application is made: what the devserver answers and what the stores hold at the start.
#include <gtkmm/window.h>

#include <functional>

#include "app/data/diagnostics/error_reporting.h"
#include "app/screens/root/halvane_app.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/toolkit/kit/gtk_support.h"

namespace hv::testing {

struct ReportingApp {
  FeedWorld world;
  tk::MemorySecureStore secrets;
  ScratchDir scratch{"reporting-app"};
  HvDiagnostics diagnostics;
  HvSerialGps serial{std::make_unique<test::FakePorts>(), world.clock};
  Gtk::Window window;
  HalvaneApp* app = nullptr;

  explicit ReportingApp(const std::function<void(ReportingApp&)>& prepare = {}) {
    g_setenv(BasemapPrefetch::kTestModeVariable, "1", TRUE);
    tk::testing::ensureGtk();
    if (prepare) prepare(*this);
    const auto marker = scratch / "crash-marker";
    EXPECT_TRUE(tk::runUntilDone(hvStartSentry({.dsn = world.ds.addresses().sentryDsn, .crashMarker = marker.string()})));
    HalvaneAppServices services{nullptr, serial, diagnostics, secrets, world.prefs, world.clock, nullptr, nullptr, {}};
    services.apiBase = world.ds.addresses().api;
    app = Gtk::make_managed<HalvaneApp>(std::move(services));
    window.add(*app);
    window.set_default_size(1280, 720);
    window.show_all();
  }
  ~ReportingApp() {
    window.hide();
    tk::testing::pump();
    hvStopSentry();
  }
  ReportingApp(const ReportingApp&) = delete;
  ReportingApp& operator=(const ReportingApp&) = delete;
};

}  // namespace hv::testing
