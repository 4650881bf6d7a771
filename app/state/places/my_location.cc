/*
 * Turns the device's position into a saved place and publishes it again only when the change
 * matters. Device, saved-places and settings changes all arrive in onChanged, which builds a
 * candidate and compares it with the place published last. The constructor builds the first place
 * before it subscribes, so that one is held without a notification.
 */
#include "app/state/places/my_location.h"

#include <cmath>

#include "app/data/gps/device_location.h"

namespace hv {

HvDevicePosition HvDevicePosition::of(HvDeviceLocation& device) {
  return {[&device] { return device.point(); }, [&device](std::function<void()> fn) { return device.listen(std::move(fn)); },
          [&device] { (void)device.current(); }};
}

double metresBetween(HvLatLng from, HvLatLng to) {
  // milesBetween already holds whole metres (and its antipodal fallback) in miles.
  return std::round(milesBetween(from, to) * 1609.344);
}

MyLocation::MyLocation(HvDevicePosition device, SavedLocations& places, HvSettings& settings)
    : device_(std::move(device)), places_(places), settings_(settings) {
  sharing_ = settings_.locationSharing();
  place_ = build();
  if (device_.listen) subscriptions_.push_back(device_.listen([this] { onChanged(); }));
  subscriptions_.push_back(places_.listen([this] { onChanged(); }));
  subscriptions_.push_back(settings_.listen([this] { onChanged(); }));
}

std::optional<SavedLocation> MyLocation::build() const {
  if (!settings_.locationSharing() || !device_.point) return std::nullopt;
  auto point = device_.point();
  if (!point) return std::nullopt;
  return SavedLocation::device(*point, places_.deviceRadiusMi());
}

void MyLocation::onChanged() {
  const bool sharing = settings_.locationSharing();
  auto candidate = build();
  bool changed = sharing != sharing_ || place_.has_value() != candidate.has_value();
  if (!changed && place_ && candidate) {
    // Measured from the published place, not from the last fix, so small steps add up: after fixes
    // 500 m and then 900 m away from it, the second one publishes.
    changed = place_->alertRadiusMi != candidate->alertRadiusMi ||
              metresBetween(place_->point, candidate->point) > kMoveMetres;
  }
  sharing_ = sharing;
  if (!changed) return;
  place_ = std::move(candidate);
  notifier_.notify();
}

}  // namespace hv
