#pragma once
// The services the settings console reads, over the devserver's alert feed on a manual clock:
// a scripted serial port layer, a private secret store, the feed world's preferences and the
// sign-in state over the devserver's provider.
#include "app/state/settings_console/settings_console.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/support/stand_in_browser.h"
#include "toolkit/platform/secure_store.h"

namespace hv::testing {

struct ConsoleServices {
  FeedWorld w;
  tk::MemorySecureStore secrets;
  // Over the devserver's provider, with the stand-in browser for a sign-in a page asks for.
  std::unique_ptr<HvAuth> ownedAuth = authThroughStandInBrowser(w.ds, secrets, w.prefs, w.clock);
  HvAuth& auth = *ownedAuth;
  test::FakePorts* ports = nullptr;
  HvSerialGps serial{test::scriptedPorts(ports), w.clock};
  HvDeviceLocation device{serial, w.settings, w.clock};
  HvDiagnostics diagnostics{{.prefs = [this]() -> tk::PreferenceStore& { return w.prefs; }, .clock = &w.clock}};
  std::unique_ptr<AlertsConsole> alerts;
  std::unique_ptr<SettingsConsole> console;

  // The alerts console over the saved `places` (and the device position when `withDevice`), and
  // the settings console over it all.
  void makeConsole(const std::vector<SavedLocation>& places = {}, bool withDevice = false) {
    if (!places.empty()) w.save(places);
    alerts = withDevice ? std::make_unique<AlertsConsole>(&device, w.places, w.ds.addresses().api, w.clock) : w.console();
    console = std::make_unique<SettingsConsole>(
        SettingsConsoleServices{*alerts, auth, device, serial, diagnostics, w.places, w.settings, nullptr, w.clock});
  }
  // A fix from the receiver, with location sharing on, so the device place is watched.
  void fixAt(const char* lat) {
    w.settings.setLocationSharing();
    device.useSerialPort("/dev/ttyUSB0", 4800);
    w.settle();
    test::feed(ports, test::sentence(std::string("GPGGA,1,") + lat + ",N,09541.000,W,1,08,0.9,345.4,M,46.9,M,,"));
    w.settle();
  }
  void disposeConsole() {
    if (console) console->dispose();
    if (alerts) alerts->dispose();
  }
};

}  // namespace hv::testing
