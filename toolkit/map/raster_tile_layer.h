#pragma once
// Raster tiles (PNG or WebP) from an address template or a pluggable provider. Downloads run
// concurrently and decoding (with the optional colour matrix) runs on the worker pool, so the UI
// thread only paints ready surfaces. Tiles fade in, zooms beyond the native range draw the
// deepest native tile scaled, and a few rings of tiles around the view stay loaded.
#include <cairo.h>

#include <array>
#include <list>
#include <map>
#include <memory>
#include <optional>

#include "toolkit/map/http_fetch.h"
#include "toolkit/map/map_view.h"
#include "toolkit/map/worker_pool.h"
#include "toolkit/runtime/cairo_handles.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/vector/tile_provider.h"

namespace tk::map {

// Where raster tile bytes come from. The default fetches the template's address.
class RasterTileProvider {
 public:
  virtual ~RasterTileProvider() = default;
  // done(bytes) on success, done(nothing, error text) on failure; always on the main loop.
  virtual void fetch(tk::vector::TileId tile, std::function<void(std::optional<std::string>, std::string)> done) = 0;
};

std::shared_ptr<RasterTileProvider> templateProvider(std::string urlTemplate, std::shared_ptr<HttpFetch> client);

// 4×5 matrix over straight RGBA in 0..255 (rows: R, G, B, A; the fifth column is an offset).
using ColorMatrix = std::array<double, 20>;

struct RasterTileOptions {
  std::shared_ptr<RasterTileProvider> provider;
  int minNativeZoom = 0;
  int maxNativeZoom = 19;
  int keepBuffer = 2;          // rings of tiles kept around the view
  int fadeInMs = 100;
  std::optional<GeoBox> bounds;  // no requests outside it
  std::optional<ColorMatrix> colorMatrix;
  std::function<void(tk::vector::TileId, const std::string&)> onError;
  std::size_t capacity = 256;
};

// Decodes PNG or WebP into a premultiplied ARGB32 surface, applying the matrix; null on failure.
tk::CairoSurface decodeRasterTile(const std::string& bytes, const std::optional<ColorMatrix>& matrix);

class RasterTileLayer : public Layer {
 public:
  explicit RasterTileLayer(RasterTileOptions options, WorkerPool& pool = WorkerPool::shared());
  ~RasterTileLayer() override;
  void paint(const PaintContext& ctx) override;
  std::size_t readyTiles() const;
  int requested() const { return requested_; }
  int settled() const { return settled_; }

 private:
  struct Tile {
    tk::CairoSurface surface;
    bool loading = false;
    bool failed = false;
    gint64 shownAt = 0;  // monotonic µs of the first paint, for the fade
  };
  void request(tk::vector::TileId id);
  Tile* ready(tk::vector::TileId id);
  void prune(int zoom, int x0, int y0, int x1, int y1);

  RasterTileOptions o_;
  WorkerPool& pool_;
  std::map<tk::vector::TileId, Tile> tiles_;
  int requested_ = 0, settled_ = 0;
  tk::SourceId fadeTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tk::map
