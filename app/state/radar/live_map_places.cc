/*
 * Joins the saved places with the alerts covering them, afresh on each call, and stores no result.
 * A change in either source only notifies the listeners, who can then read places() or warned()
 * again.
 */
#include "app/state/radar/live_map_places.h"

namespace hv {

LiveMapPlaces::LiveMapPlaces(AlertsConsole& alerts, SavedLocations& places)
    : alerts_(alerts),
      places_(places),
      alertsSub_(alerts.listen([this] { notifier_.notify(); })),
      placesSub_(places.listen([this] { notifier_.notify(); })) {}

std::vector<MapPlaceStatus> LiveMapPlaces::places() const {
  std::vector<MapPlaceStatus> out;
  for (const auto& place : places_.items()) {
    if (place.id == SavedLocation::deviceId) continue;
    MapPlaceStatus status{place, std::nullopt};
    for (const auto& scoped : ranked(alerts_.alertsFor(place.id))) {
      // The list is ranked, so the first warning met ranks highest; a watch ranked above it is
      // passed over.
      if (scoped.alert.isWarning()) {
        status.warning = scoped.alert;
        break;
      }
    }
    out.push_back(std::move(status));
  }
  return out;
}

std::optional<MapPlaceStatus> LiveMapPlaces::warned() const {
  for (auto& status : places()) {
    if (status.warning) return status;
  }
  return std::nullopt;
}

void LiveMapPlaces::dispose() {
  alertsSub_.reset();
  placesSub_.reset();
}

}  // namespace hv
