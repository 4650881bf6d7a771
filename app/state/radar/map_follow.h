#pragma once
// Stand-in until the radar console work lands map follow and the live map places; they keep
// these operations. Following never engages here.
#include "app/data/gps/device_location.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class SavedLocations;
class AlertsConsole;

class MapFollow {
 public:
  explicit MapFollow(HvDeviceLocation&) {}
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  void pause() {}
  tk::Task<void> resume() { co_return; }
  void dispose() {}

 private:
  tk::Notifier notifier_;
};

class LiveMapPlaces {
 public:
  LiveMapPlaces(AlertsConsole&, SavedLocations&) {}
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  void dispose() {}

 private:
  tk::Notifier notifier_;
};

}  // namespace hv
