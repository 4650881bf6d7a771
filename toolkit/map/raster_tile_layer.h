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
#include <string>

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

// Named template parameters such as {s} (a scan index), {v} (a scan stamp) or {t} (a time).
using TileParams = std::map<std::string, std::string>;

// {z}, {x} and {y} as decimal numbers; any other {name} from `params`, each value percent-encoded
// so that it stays one path segment or query value; a name without a value becomes empty.
std::string expandTileTemplate(const std::string& urlTemplate, tk::vector::TileId tile, const TileParams& params);

// Requests are never aborted when the layer no longer needs them: their answers are kept.
std::shared_ptr<RasterTileProvider> templateProvider(std::string urlTemplate, std::shared_ptr<HttpFetch> client,
                                                     TileParams params = {});

// Counts the tiles asked of `inner` and the tiles that arrived or failed. `onChange` runs once per
// main loop turn however many tiles settled in it, never after the provider is gone.
class CountingTileProvider final : public RasterTileProvider {
 public:
  CountingTileProvider(std::shared_ptr<RasterTileProvider> inner, std::function<void()> onChange);
  ~CountingTileProvider() override;
  void fetch(tk::vector::TileId tile, std::function<void(std::optional<std::string>, std::string)> done) override;
  int requested() const { return state_->requested; }
  int settled() const { return state_->settled; }
  // Settled without an image.
  int failed() const { return state_->failed; }
  // Something was asked for and everything asked for has settled.
  bool ready() const { return state_->requested >= 1 && state_->settled >= state_->requested; }

 private:
  struct State {
    int requested = 0, settled = 0, failed = 0;
    bool queued = false, alive = true;
    std::function<void()> onChange;
  };
  std::shared_ptr<RasterTileProvider> inner_;
  std::shared_ptr<State> state_;
};

// What a failed tile shows: its previous image (keep), nothing (clear), or its previous image
// without the failure being reported (ignore).
enum class TileErrorPolicy { keep, clear, ignore };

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
  TileErrorPolicy errorPolicy = TileErrorPolicy::keep;
  std::size_t capacity = 256;
  // Decoded pixels kept, whatever the tiles' size: beyond it (or the capacity) the tiles drawn
  // longest ago go first, never one of the view's.
  std::size_t byteBudget = std::size_t(64) << 20;
  int loadAhead = 0;           // rows and columns beyond the view requested but not drawn
  double minShownZoom = 0;     // below this map zoom nothing is drawn or requested
  // A tile found missing while painting starts loading after the frame, unless it was started or
  // dropped meanwhile; so a frame never waits on requests.
  bool startAfterFrame = false;
  // Transparent, the layer still asks for the tiles it would draw, so it is whole once shown.
  bool loadWhileHidden = false;
};

// Decodes PNG or WebP into a premultiplied ARGB32 surface, applying the matrix; null on failure.
tk::CairoSurface decodeRasterTile(const std::string& bytes, const std::optional<ColorMatrix>& matrix);

class RasterTileLayer : public Layer {
 public:
  explicit RasterTileLayer(RasterTileOptions options, WorkerPool& pool = WorkerPool::shared());
  ~RasterTileLayer() override;
  void paint(const PaintContext& ctx) override;
  void paintHidden(const PaintContext& ctx) override;
  std::size_t readyTiles() const;
  int requested() const { return requested_; }
  int settled() const { return settled_; }
  // Tiles a frame found missing that have not started loading yet (startAfterFrame).
  std::size_t queued() const;
  // New addresses for the same tiles (new parameters under a kept layer key): every tile loads
  // again, showing its old image until the new one is in, which then shows at full opacity.
  void setProvider(std::shared_ptr<RasterTileProvider> provider);

 private:
  struct Tile {
    tk::CairoSurface surface;
    bool loading = false;
    bool failed = false;
    bool queued = false;
    int generation = -1;  // of the provider last asked
    gint64 shownAt = 0;  // monotonic µs of the first paint, for the fade
    std::uint64_t drawnIn = 0;  // the paint that last drew it
  };
  void start(tk::vector::TileId id);
  void startQueued();
  void request(tk::vector::TileId id);
  Tile* ready(tk::vector::TileId id);
  void prune(int zoom, int x0, int y0, int x1, int y1);
  // Asks for the view's tiles and, with `draw`, lays down those in.
  void paintTiles(const PaintContext& ctx, bool draw);

  RasterTileOptions o_;
  WorkerPool& pool_;
  std::map<tk::vector::TileId, Tile> tiles_;
  int requested_ = 0, settled_ = 0;
  int generation_ = 0;
  std::uint64_t paints_ = 0;
  tk::SourceId fadeTimer_;
  tk::SourcePtr startSource_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tk::map
