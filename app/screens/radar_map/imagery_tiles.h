#pragma once
// The map's imagery tile layers: the satellite layers of the frame the satellite feed chose
// (city lights, clouds, detail) and one observation-field image. Each element first decides its
// layers as plain plans (what the map must draw and how), then keeps one tile layer per plan key
// so loaded tiles survive rebuilds.
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/map/camera.h"
#include "toolkit/map/http_fetch.h"
#include "toolkit/map/layers.h"
#include "toolkit/map/raster_tile_layer.h"

namespace hv {

struct TileLayerPlan {
  std::string key;
  std::string urlTemplate;  // {z}, {x}, {y} and the named parameters left for the layer
  tk::map::TileParams params;
  double opacity = 1;
  int maxZoom = 19;
  int minNativeZoom = 0, maxNativeZoom = 19;
  std::optional<int> drawnFromZoom;  // nothing is drawn or fetched below this rounded zoom
  int fadeInMs = 100;
  int keepBuffer = 0, loadAhead = 0;
  tk::map::TileErrorPolicy onFailure = tk::map::TileErrorPolicy::keep;
  std::optional<tk::map::GeoBox> bounds;
};

// The tile layer options of a plan, its tiles asked of `client`. A tile found missing while
// painting starts loading after the frame, so a frame never waits on requests.
tk::map::RasterTileOptions tileLayerOptions(const TileLayerPlan& plan, std::shared_ptr<tk::map::HttpFetch> client);

struct SatelliteTilesInput {
  tk::map::TileParams urlOptions;
  int maxZoom = 7;
  bool hasDetail = false;
  int detailMinZoom = 8, detailMaxZoom = 9;
  bool lights = false;
  int lightsMaxZoom = 9;
};

// Bottom to top: lights (when offered), cloud, detail (when the frame has it and the rounded
// camera zoom reaches the detail range).
std::vector<TileLayerPlan> satelliteTilePlans(const std::string& base, const SatelliteTilesInput& in,
                                              double cameraZoom);

struct ObsFieldTilesInput {
  std::string key;
  std::string urlTemplate;
  tk::map::TileParams urlOptions;
  double opacity = 1;
  std::optional<tk::map::GeoBox> bounds;
  int maxNativeZoom = 19, minNativeZoom = 0;
};

TileLayerPlan obsFieldTilePlan(const ObsFieldTilesInput& in);

// Keeps a tile layer per plan key, made again only when its address or zoom range changes; one
// request client for all satellite tiles.
class ImageryTiles {
 public:
  explicit ImageryTiles(std::shared_ptr<tk::map::HttpFetch> client = nullptr);
  // The layers of these plans, in order; layers of keys no longer planned are let go.
  std::vector<tk::map::RasterTileLayer*> layersFor(const std::vector<TileLayerPlan>& plans);
  // Whether these plans keep every layer held (none made, none let go).
  bool keepsAll(const std::vector<TileLayerPlan>& plans) const;
  // Tile layers made so far (a kept one is not made again).
  int made() const { return made_; }

 private:
  struct Held {
    TileLayerPlan plan;
    std::unique_ptr<tk::map::RasterTileLayer> layer;
  };
  bool keeps(const std::string& key, const TileLayerPlan& plan) const;

  std::shared_ptr<tk::map::HttpFetch> client_;
  std::map<std::string, Held> held_;
  int made_ = 0;
};

class SatelliteTiles {
 public:
  explicit SatelliteTiles(std::string base, std::shared_ptr<tk::map::HttpFetch> client = nullptr)
      : base_(std::move(base)), tiles_(std::move(client)) {}
  std::vector<tk::map::RasterTileLayer*> layers(const SatelliteTilesInput& in, double cameraZoom) {
    return tiles_.layersFor(satelliteTilePlans(base_, in, cameraZoom));
  }

 private:
  std::string base_;
  ImageryTiles tiles_;
};

class ObsFieldTiles {
 public:
  explicit ObsFieldTiles(std::shared_ptr<tk::map::HttpFetch> client = nullptr) : tiles_(std::move(client)) {}
  tk::map::RasterTileLayer* layer(const ObsFieldTilesInput& in) { return tiles_.layersFor({obsFieldTilePlan(in)}).front(); }
  int made() const { return tiles_.made(); }

 private:
  ImageryTiles tiles_;
};

// One row of the map's stack drawn by the tile layers of its plans. Layers of a plan kept from
// the last update keep their loaded tiles.
class ImageryLayer : public tk::map::LayerGroup {
 public:
  explicit ImageryLayer(std::shared_ptr<tk::map::HttpFetch> client = nullptr) : tiles_(std::move(client)) {}
  ~ImageryLayer() override { setLayers({}); }
  void show(const std::vector<TileLayerPlan>& plans);
  int made() const { return tiles_.made(); }

 private:
  ImageryTiles tiles_;
};

// The satellite row: planned again when the camera's rounded zoom crosses into or out of the
// detail range, which the stack does not rebuild for.
class SatelliteLayer : public ImageryLayer {
 public:
  explicit SatelliteLayer(std::string base, std::shared_ptr<tk::map::HttpFetch> client = nullptr)
      : ImageryLayer(std::move(client)), base_(std::move(base)) {}
  void update(const SatelliteTilesInput& in, double cameraZoom);
  void paint(const tk::map::PaintContext& ctx) override;

 private:
  bool detailAt(double zoom) const { return in_.hasDetail && std::lround(zoom) >= in_.detailMinZoom; }
  std::string base_;
  SatelliteTilesInput in_;
  bool detailShown_ = false;
};

}  // namespace hv
