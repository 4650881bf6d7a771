#pragma once
// What the tray reads, over a device location with no receiver attached.
#include <memory>

#include "app/data/gps/device_location.h"
#include "app/data/settings/settings.h"
#include "app/state/alerts/alerts_console.h"
#include "app/state/root/stand_in/saved_locations.h"
#include "app/state/weather/conditions_console.h"

namespace hv::test {

struct NoSerialPorts : HvSerialPorts {
  HvSerialResult<std::vector<HvSerialPortChoice>> list() override { return {std::vector<HvSerialPortChoice>{}, {}}; }
  HvSerialResult<std::unique_ptr<HvSerialConnection>> open(const std::string&, int) override {
    return {std::nullopt, "no such port"};
  }
};

struct TrayInputs {
  tk::MemoryPreferenceStore prefs;
  HvSettings settings{&prefs};
  HvSerialGps serial{std::make_unique<NoSerialPorts>()};
  HvDeviceLocation device{serial, settings};
  SavedLocations places;
  AlertsConsole alerts{device, places};
  ConditionsConsole conditions{places};
};

}  // namespace hv::test
