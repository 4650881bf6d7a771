#pragma once
// The device's own place, published only when it changes in a way that matters: sharing switched,
// a position gained or lost, another radius, or a move of more than 800 m.
#include <functional>
#include <optional>
#include <vector>

#include "app/data/places/saved_locations.h"
#include "app/data/settings/settings.h"
#include "app/models/geo.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class HvDeviceLocation;

// What my-location reads of the device position service.
struct HvDevicePosition {
  std::function<std::optional<HvLatLng>()> point;  // a position no older than 30 min
  std::function<tk::Subscription(std::function<void()>)> listen;
  std::function<void()> locate;
  static HvDevicePosition of(HvDeviceLocation& device);
};

// Whole metres on the ellipsoid; never throws, also for nearly antipodal points.
double metresBetween(HvLatLng from, HvLatLng to);

class MyLocation {
 public:
  static constexpr double kMoveMetres = 800;

  MyLocation(HvDevicePosition device, SavedLocations& places, HvSettings& settings);
  ~MyLocation() { dispose(); }
  MyLocation(const MyLocation&) = delete;
  MyLocation& operator=(const MyLocation&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  const std::optional<SavedLocation>& place() const { return place_; }
  bool sharing() const { return sharing_; }
  void locate() {
    if (device_.locate) device_.locate();
  }
  void dispose() { subscriptions_.clear(); }

 private:
  std::optional<SavedLocation> build() const;
  void onChanged();

  HvDevicePosition device_;
  SavedLocations& places_;
  HvSettings& settings_;
  std::optional<SavedLocation> place_;
  bool sharing_ = false;
  std::vector<tk::Subscription> subscriptions_;
  tk::Notifier notifier_;
};

}  // namespace hv
