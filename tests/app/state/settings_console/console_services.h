#pragma once
// The services the settings console reads, over the devserver's alert feed on a manual clock:
// no serial ports, a private secret store and the feed world's preferences.
#include "app/state/settings_console/settings_console.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "toolkit/platform/secure_store.h"

namespace hv::testing {

struct NoSerialPorts : HvSerialPorts {
  HvSerialResult<std::vector<HvSerialPortChoice>> list() override { return {std::vector<HvSerialPortChoice>{}, {}}; }
  HvSerialResult<std::unique_ptr<HvSerialConnection>> open(const std::string&, int) override {
    return {std::nullopt, "no such port"};
  }
};

struct ConsoleServices {
  FeedWorld w;
  tk::MemorySecureStore secrets;
  HvAuth auth{secrets, w.prefs, w.clock};
  HvSerialGps serial{std::make_unique<NoSerialPorts>(), w.clock};
  HvDeviceLocation device{serial, w.settings, w.clock};
  HvDiagnostics diagnostics{{.prefs = [this]() -> tk::PreferenceStore& { return w.prefs; }, .clock = &w.clock}};
  std::unique_ptr<AlertsConsole> alerts;
  std::unique_ptr<SettingsConsole> console;

  // The alerts console over the saved `places`, and the settings console over it all.
  void makeConsole(const std::vector<SavedLocation>& places = {}) {
    if (!places.empty()) w.save(places);
    alerts = w.console();
    console = std::make_unique<SettingsConsole>(
        SettingsConsoleServices{*alerts, auth, device, serial, diagnostics, w.places, w.settings, nullptr, w.clock});
  }
  void disposeConsole() {
    if (console) console->dispose();
    if (alerts) alerts->dispose();
  }
};

}  // namespace hv::testing
