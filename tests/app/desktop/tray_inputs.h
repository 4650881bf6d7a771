#pragma once
// What the tray reads, over a device location with no receiver attached and an alert feed whose
// backend answers every place with the list a test sets.
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/gps/device_location.h"
#include "app/data/settings/settings.h"
#include "app/state/alerts/alerts_console.h"
#include "app/data/places/saved_locations.h"
#include "app/state/weather/conditions_console.h"
#include "tests/support/loopback_server.h"
#include "toolkit/runtime/task.h"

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
  testing::LoopbackServer backend;
  std::string answer = "[]";
  AlertsConsole alerts{&device, places, backend.base()};
  ConditionsConsole conditions{places};

  TrayInputs() {
    backend.on("/alerts/at", [this](SoupServerMessage* m) { testing::reply(m, 200, answer); });
  }

  // The backend answers every saved place with these alerts, and the feed takes them in one sweep.
  void feed(const std::vector<HvAlert>& list) {
    auto out = nlohmann::json::array();
    for (const auto& a : list) {
      nlohmann::json p = {{"id", a.id}, {"event", a.event}};
      if (a.significance) p["significance"] = *a.significance;
      out.push_back(std::move(p));
    }
    answer = out.dump();
    tk::runUntilDone(alerts.refresh());
  }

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
