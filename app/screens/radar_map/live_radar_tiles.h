#pragma once
// Tile radar on the map: the live layer of the chosen product (and of each companion site), the
// layer of one loop frame, and the colour treatment both share.
#include <memory>
#include <string>

#include "app/state/radar/radar_loop.h"
#include "app/screens/radar_map/console_map_rows.h"
#include "toolkit/map/raster_tile_layer.h"

namespace hv {

inline constexpr int kRadarNativeZoom = 12;

// Saturation raised by 1.18 around the luminance weights 0.213, 0.715 and 0.072, then red, green
// and blue scaled by 1.14; alpha and offsets unchanged.
const tk::map::ColorMatrix& radarColorFilter();

// One template (absolute) and its parameters. All live layers share one plain client; a failed
// tile is cleared so nothing stale stays on show; a tile found missing during a frame starts
// loading after it. Keyed by the console's layer key, so new parameters reload in place.
class LiveRadarTiles final : public tk::map::RasterTileLayer {
 public:
  LiveRadarTiles(std::string url, tk::map::TileParams options);
  // New parameters (a newer scan) for the same key: the tiles load again over the old ones.
  void update(const std::string& url, const tk::map::TileParams& options);
  const std::string& url() const { return url_; }
  const tk::map::TileParams& options() const { return options_; }

 private:
  std::string url_;
  tk::map::TileParams options_;
};

// One loop frame drawn from its counting provider; failures are the loop's concern only.
std::unique_ptr<tk::map::RasterTileLayer> radarFrameTiles(const RadarFrameLayer& layer);

}  // namespace hv
