#pragma once
// What the tray reads, over a device location with a scripted receiver and an alert feed whose
// backend answers every place with the list a test sets.
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/gps/device_location.h"
#include "app/data/settings/settings.h"
#include "app/state/alerts/alerts_console.h"
#include "app/data/places/saved_locations.h"
#include "app/state/weather/conditions_console.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "toolkit/runtime/task.h"

namespace hv::test {

struct TrayInputs {
  tk::MemoryPreferenceStore prefs;
  HvSettings settings{&prefs};
  FakePorts* ports = nullptr;  // the receiver's scripted port layer: no receiver until fixAt
  HvSerialGps serial{scriptedPorts(ports)};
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

  // A fix from the receiver with location sharing on: the feed then sweeps the device's
  // position beside the saved places.
  void fixAt(const char* lat, const char* lon) {
    settings.setLocationSharing();
    device.useSerialPort("/dev/ttyUSB0", 4800);
    testing::pumpUntil([this] { return ports->last && ports->last->subscribed; });
    hv::test::feed(ports, sentence(std::string("GPGGA,1,") + lat + ",N," + lon + ",W,1,08,0.9,345.4,M,46.9,M,,"));
    testing::pumpUntil([this] { return device.available(); });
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
