#pragma once
// The storm feed's scan on the map: cones, past tracks, forecast tracks with their time ticks and
// the cells, coloured by tornado probability. During replay only the cells, moved to where each
// would have been.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "app/models/storms/storm_scan.h"
#include "toolkit/map/layers.h"

namespace hv {

inline constexpr double kSevereHalo = 70;

struct StormLayerData {
  std::vector<tk::map::Polygon> cones, cells;
  std::vector<tk::map::Polyline> tracks, forecasts;
  std::vector<tk::map::Circle> ticks;
};

// offsets: during replay, the storm id → (latitude, longitude) shift at the replay time; a cell
// without one is not drawn. None when live.
StormLayerData stormLayers(const HvStormScan& scan, std::optional<std::int64_t> selectedStormId,
                           const std::optional<std::map<std::int64_t, HvLatLng>>& offsets);

}  // namespace hv
