#pragma once
// The panes the map's layer controls open, as the application provides them: the observation
// and places panes, the alert types, the outlook, the storm controls and the radar's section and
// legend.
#include <functional>

#include "app/screens/radar_map/layers/map_layers.h"

namespace hv {

// `lightMap` says whether the map under the panes is drawn light (none: as the look says).
LayerPanes applicationLayerPanes(std::function<bool()> lightMap = nullptr);

}  // namespace hv
