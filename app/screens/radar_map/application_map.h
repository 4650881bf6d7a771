#pragma once
// The console map as the running application draws it: the basemap from the bundled styles, the
// device position, and the rows that the radar imagery and weather layers give the stack.
#include <filesystem>
#include <memory>

#include "app/screens/radar_map/console_map.h"
#include "toolkit/platform/desktop/app_lifecycle.h"

namespace hv {

// `lifecycle`: the application's, which stops the wind's flow while it is hidden or paused.
ConsoleMapRows applicationMapRows(RadarConsole& console, tk::desktop::AppLifecycle* lifecycle = nullptr);

// Made on `view` for as long as the returned object lives.
// The basemap from the bundled styles, over `tiles` (none: the run's shared offline-first tiles).
std::shared_ptr<Basemap> applicationBasemap(const std::filesystem::path& assetDir,
                                            std::shared_ptr<OfflineFirstTileProvider> tiles = nullptr);

struct ApplicationMapExtras {
  std::shared_ptr<SpotterPhotos> photos;           // none: spotters show their initials only
  tk::desktop::AppLifecycle* lifecycle = nullptr;  // none: the wind flows whenever it is on screen
};

// `more`: rows drawn by layers of the pieces above the map (the radar site marks).
// `basemap`: the application's one basemap, whose decoded styles and themes every map shares.
std::shared_ptr<ConsoleMap> applicationConsoleMap(RadarConsole& console, tk::map::MapView& view,
                                                  std::unique_ptr<MapDeviceSource> device,
                                                  std::shared_ptr<Basemap> basemap,
                                                  std::map<MapRowKind, ConsoleMapRows::Factory> more = {},
                                                  ApplicationMapExtras extras = {});

}  // namespace hv
