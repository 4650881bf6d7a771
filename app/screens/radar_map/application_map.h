#pragma once
// The console map as the running application draws it: the basemap from the bundled styles, the
// device position, and the rows that the radar imagery and weather layers give the stack.
#include <filesystem>
#include <memory>

#include "app/screens/radar_map/console_map.h"

namespace hv {

ConsoleMapRows applicationMapRows(RadarConsole& console);

// Made on `view` for as long as the returned object lives.
// The basemap from the bundled styles, over `tiles` (none: the run's shared offline-first tiles).
std::shared_ptr<Basemap> applicationBasemap(const std::filesystem::path& assetDir,
                                            std::shared_ptr<OfflineFirstTileProvider> tiles = nullptr);

// `more`: rows drawn by layers of the pieces above the map (the radar site marks).
std::shared_ptr<ConsoleMap> applicationConsoleMap(RadarConsole& console, tk::map::MapView& view,
                                                  std::unique_ptr<MapDeviceSource> device,
                                                  const std::filesystem::path& assetDir,
                                                  std::shared_ptr<OfflineFirstTileProvider> tiles,
                                                  std::map<MapRowKind, ConsoleMapRows::Factory> more = {});

}  // namespace hv
