#pragma once
// What the tray reads, over a device location with no receiver attached.
#include <memory>

#include "app/data/gps/device_location.h"
#include "app/data/settings/settings.h"
#include "app/state/alerts/alerts_console.h"
#include "app/data/places/saved_locations.h"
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
  SavedLocations places{nullptr, &prefs};
  AlertsConsole alerts{device, places};
  ConditionsConsole conditions{places};

  // Stores the list as a user would have saved it, and has the places read it.
  void savePlaces(std::vector<SavedLocation> list) {
    prefs.setString(SavedLocations::kListKey, writePlaceList(list));
    places.load();
  }
};

inline SavedLocation place(std::int64_t id, std::string name, HvLatLng point) {
  SavedLocation p;
  p.id = id;
  p.name = name;
  p.displayName = std::move(name);
  p.point = point;
  return p;
}

}  // namespace hv::test
