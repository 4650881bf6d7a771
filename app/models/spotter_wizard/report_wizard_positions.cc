/*
 * Holds where the spotter and the event are, and derives the offset, map start and spoken location
 * from them. In a direct report the spotter's point is the device fix brought in by locate; in a
 * relayed one it is the point set by hand, and it counts only while positionSource_ is saidOnAir.
 * The other methods read it through spotterPoint, so that choice is made in one place.
 */
#include "app/models/spotter_wizard/report_wizard.h"

#include <fmt/format.h>

#include "toolkit/runtime/log.h"

namespace hv {

tk::Task<void> HvReportWizard::locate(std::function<tk::Task<Fix>()> fix) {
  if (locating_) co_return;
  // The wizard may be destroyed while the fix is awaited. This weak pointer outlives it in the
  // coroutine's frame, and no member may be touched after the wait until it has been checked.
  const std::weak_ptr<int> alive = life_;
  locating_ = true;
  notify();
  std::optional<Fix> result;
  try {
    auto call = fix();
    result.emplace(co_await call);
  } catch (...) {
    if (!alive.expired()) {
      locating_ = false;
      notify();
    }
    throw;
  }
  if (alive.expired()) co_return;
  // A result without a point leaves the earlier fix and its accuracy in place.
  if (result->point) {
    deviceFix_ = result->point;
    fixAccuracyM_ = result->accuracyM;
  }
  locating_ = false;
  notify();
}

std::optional<HvLatLng> HvReportWizard::spotterPoint() const {
  if (!relay()) return deviceFix_;
  return positionSource_ == HvSpotterPositionSource::saidOnAir ? relaySpotterPoint_ : std::nullopt;
}

void HvReportWizard::setPlacing(HvPlacingPoint point) {
  if (!relay() || placingPoint_ == point) return;
  placingPoint_ = point;
  if (point == HvPlacingPoint::spotter) positionSource_ = HvSpotterPositionSource::saidOnAir;
  notify();
}

void HvReportWizard::placeAt(HvLatLng point) {
  if (relay() && placingPoint_ == HvPlacingPoint::spotter) {
    setRelaySpotterPoint(point);
  } else {
    setEventPoint(point);
  }
}

void HvReportWizard::setEventPoint(std::optional<HvLatLng> point) {
  eventPoint_ = point;
  notify();
}

void HvReportWizard::setRelaySpotterPoint(std::optional<HvLatLng> point) {
  relaySpotterPoint_ = point;
  positionSource_ = HvSpotterPositionSource::saidOnAir;
  notify();
}

bool HvReportWizard::setPositionSource(HvSpotterPositionSource source) {
  if (!positionSourceSelectable(source)) return false;
  if (source == positionSource_) return true;
  positionSource_ = source;
  // Placing must move back to the event as well: otherwise the next placeAt would set the
  // spotter's point and turn the source back to saidOnAir.
  if (source == HvSpotterPositionSource::unknown) {
    relaySpotterPoint_.reset();
    placingPoint_ = HvPlacingPoint::event;
  }
  notify();
  return true;
}

std::optional<HvLatLng> HvReportWizard::mapStart() const {
  std::optional<HvLatLng> chosen;
  if (relay() && placingPoint_ == HvPlacingPoint::spotter) {
    chosen = relaySpotterPoint_;
  } else {
    chosen = eventPoint_ ? eventPoint_ : spotterPoint();
  }
  return chosen ? chosen : startPoint_;
}

std::optional<HvEventOffset> HvReportWizard::eventOffset() const {
  const auto from = spotterPoint();
  if (!from || !eventPoint_) return std::nullopt;
  const auto offset = offsetBetween(*from, *eventPoint_);
  if (!offset) return std::nullopt;
  // The offset is computed in miles, so metric display divides by miles per kilometer: 10 miles
  // become about 16.1 km.
  return HvEventOffset{metric_ ? offset->miles / 0.621371 : offset->miles, metric_ ? "km" : "mi", offset->bearing};
}

std::optional<std::string> HvReportWizard::eventFromSpotter() const {
  const auto offset = eventOffset();
  if (!offset) return std::nullopt;
  return fmt::format("{} {} {} of {}", offset->distanceText(), offset->unit, compassPoint(offset->bearingDeg),
                     spotterName());
}

std::string HvReportWizard::spotterName() const {
  if (!relay()) return "you";
  if (observer_) {
    if (auto name = spokenName(*observer_)) return *name;
  }
  return "the spotter";
}

std::string HvReportWizard::locationMethod() const {
  if (relay()) return "relayed";
  return deviceFix_ ? "device_gps" : "map_pin";
}

}  // namespace hv
