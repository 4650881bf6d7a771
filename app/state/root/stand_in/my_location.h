#pragma once
// Stand-in until the saved-places work [J] lands my-location and the locations console; they
// keep these operations. The device place follows nothing here.
#include <optional>

#include "app/data/gps/device_location.h"
#include "app/state/root/stand_in/saved_locations.h"

namespace hv {

class MyLocation {
 public:
  MyLocation(HvDeviceLocation&, SavedLocations&, HvSettings&) {}
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  tk::Task<void> locate() { co_return; }
  // The device position's place, once there is one.
  std::optional<SavedLocation> place;
  void dispose() {}

 private:
  tk::Notifier notifier_;
};

class AlertsConsole;
class ConditionsConsole;

class LocationsConsole {
 public:
  LocationsConsole(AlertsConsole&, ConditionsConsole&, SavedLocations&) {}
  void open(int placeId) { opened = placeId; }
  std::optional<int> opened;
  void dispose() {}
};

}  // namespace hv
