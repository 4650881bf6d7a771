#pragma once
// The saved places with the warning that ranks first among the alerts covering each, for the
// map's place pins and the menu bar.
#include <optional>
#include <vector>

#include "app/data/places/saved_locations.h"
#include "app/state/alerts/alerts_console.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

struct MapPlaceStatus {
  SavedLocation place;
  std::optional<HvAlert> warning;
  const std::string& name() const { return place.name; }
};

class LiveMapPlaces {
 public:
  LiveMapPlaces(AlertsConsole& alerts, SavedLocations& places);
  LiveMapPlaces(const LiveMapPlaces&) = delete;
  LiveMapPlaces& operator=(const LiveMapPlaces&) = delete;
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  std::vector<MapPlaceStatus> places() const;
  std::optional<MapPlaceStatus> warned() const;
  void dispose();

 private:
  AlertsConsole& alerts_;
  SavedLocations& places_;
  tk::Subscription alertsSub_, placesSub_;
  tk::Notifier notifier_;
};

}  // namespace hv
