/*
 * Builds raster tile layers for radar on one common set of options: native zoom, a short fade and
 * the colour matrix. The live path adds a provider over the shared client and clears failed tiles,
 * while the frame path takes the provider its loop layer brings and ignores failures. A live layer
 * keeps its url and parameters so that update can tell whether the provider must be replaced.
 */
#include "app/screens/radar_map/live_radar_tiles.h"

namespace hv {
namespace {

std::shared_ptr<tk::map::HttpFetch> liveClient() {
  // Up to three live layers (primary and companions) share these connections.
  static std::weak_ptr<tk::map::HttpFetch> shared;
  // The static holds a weak reference, so the client goes once nobody outside owns it, and the
  // next call makes a fresh one.
  auto client = shared.lock();
  if (!client) {
    client = radarTileFetch(12);
    shared = client;
  }
  return client;
}

tk::map::RasterTileOptions radarOptions() {
  tk::map::RasterTileOptions o;
  o.maxNativeZoom = kRadarNativeZoom;
  o.fadeInMs = 100;
  o.colorMatrix = radarColorFilter();
  return o;
}

tk::map::RasterTileOptions liveOptions(const std::string& url, const tk::map::TileParams& params) {
  auto o = radarOptions();
  o.provider = tk::map::templateProvider(url, liveClient(), params);
  o.errorPolicy = tk::map::TileErrorPolicy::clear;
  o.startAfterFrame = true;
  return o;
}

}  // namespace

const tk::map::ColorMatrix& radarColorFilter() {
  // Each colour row sums to 1.14, so grey stays grey: 100 in all three channels gives 114.
  static const tk::map::ColorMatrix m{1.3014924, -0.146718, -0.0147744, 0, 0,   //
                                      -0.0437076, 1.198482, -0.0147744, 0, 0,   //
                                      -0.0437076, -0.146718, 1.3304256, 0, 0,  //
                                      0, 0, 0, 1, 0};
  return m;
}

LiveRadarTiles::LiveRadarTiles(std::string url, tk::map::TileParams options)
    : RasterTileLayer(liveOptions(url, options)), url_(std::move(url)), options_(std::move(options)) {
  setOpacity(kRadarOpacity);
}

void LiveRadarTiles::update(const std::string& url, const tk::map::TileParams& options) {
  // Unchanged input stops here, as a new provider would load the tiles again.
  if (url == url_ && options == options_) return;
  url_ = url;
  options_ = options;
  setProvider(tk::map::templateProvider(url_, liveClient(), options_));
}

std::unique_ptr<tk::map::RasterTileLayer> radarFrameTiles(const RadarFrameLayer& layer) {
  auto o = radarOptions();
  o.provider = layer.tiles;
  o.errorPolicy = tk::map::TileErrorPolicy::ignore;
  // A frame not on show stands at opacity 0 and still loads, or the loop never gets past it.
  o.loadWhileHidden = true;
  return std::make_unique<tk::map::RasterTileLayer>(std::move(o));
}

}  // namespace hv
