#pragma once
// Vector basemap bands on the map. A VectorTileSource fetches each tile through its provider and
// decodes it once on the worker pool; every band showing that source shares the decoded tile and
// renders it with its own theme into a cached surface per map tile, also on the pool. While a
// tile is not ready the band draws the nearest cached ancestor scaled up; a band without a theme
// (still loading, or failed) draws nothing. The labels band places its labels for the whole view
// instead (VectorLabelLayer, vector_label_layer.h); a band with labels in its theme places them
// tile by tile, each wholly inside its tile.
#include <cairo.h>

#include <list>
#include <map>
#include <memory>
#include <set>

#include "toolkit/map/map_view.h"
#include "toolkit/map/worker_pool.h"
#include "toolkit/runtime/cairo_handles.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/vector/renderer.h"
#include "toolkit/vector/tile_provider.h"

namespace tk::map {

// The tiles of zoom z that the camera's view touches, rows clamped to the grid and columns on
// whichever world copies the view shows (wrapColumn gives the grid's), and the size in logical
// pixels each is drawn at.
struct TileSpan {
  int z, x0, y0, x1, y1;
  double size;
};
TileSpan visibleTiles(const Camera& cam, int z);

class VectorTileSource {
 public:
  VectorTileSource(std::shared_ptr<tk::vector::TileProvider> provider, tk::Clock& clock = tk::Clock::system(),
                   WorkerPool& pool = WorkerPool::shared(), std::size_t capacity = 128);
  ~VectorTileSource();

  // The decoded tile, or null while it loads (the request starts here) or after it failed.
  std::shared_ptr<const tk::vector::PreparedTile> get(tk::vector::TileId id);
  int maxZoom() const { return provider_->maxZoom(); }
  WorkerPool& pool() { return pool_; }
  // A tile arrived or failed for good.
  tk::NotifierOf<tk::vector::TileId> settled;

 private:
  struct Entry {
    std::shared_ptr<const tk::vector::PreparedTile> tile;
    bool loading = false;
    bool failed = false;
    int tries = 0;
    tk::Timer retry;
  };
  void request(tk::vector::TileId id);
  void touch(tk::vector::TileId id);

  std::shared_ptr<tk::vector::TileProvider> provider_;
  tk::Clock& clock_;
  WorkerPool& pool_;
  std::size_t capacity_;
  std::map<tk::vector::TileId, Entry> entries_;
  std::list<tk::vector::TileId> lru_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class VectorBandLayer : public Layer {
 public:
  // Beyond `capacity` tiles or `byteBudget` bytes of rendered surfaces (a high-density screen's
  // tiles weigh four times as much), the tiles drawn longest ago go; never those of the view.
  VectorBandLayer(std::shared_ptr<VectorTileSource> source, std::shared_ptr<const tk::vector::Theme> theme,
                  std::size_t capacity = 160, std::size_t byteBudget = std::size_t(96) << 20);
  ~VectorBandLayer() override;

  void setTheme(std::shared_ptr<const tk::vector::Theme> theme);
  void paint(const PaintContext& ctx) override;
  // Map tiles whose surface is ready (for tests and benchmarks).
  std::size_t readyTiles() const { return surfaces_.size(); }
  std::size_t readyBytes() const { return bytes_; }
  // Tile surfaces rendered so far (for tests: an animation over the band renders none).
  int renders() const { return renders_; }

 private:
  struct Key {
    int z, x, y, scale;
    auto operator<=>(const Key&) const = default;
  };
  cairo_surface_t* surface(const Key& k);
  void want(const Key& k);

  std::shared_ptr<VectorTileSource> source_;
  std::shared_ptr<const tk::vector::Theme> theme_;
  std::size_t capacity_, byteBudget_;
  std::size_t bytes_ = 0;
  std::size_t shown_ = 0;  // tiles the last paint's view spans
  std::map<Key, tk::CairoSurface> surfaces_;
  std::list<Key> lru_;
  std::set<Key> rendering_;
  int generation_ = 0;  // a theme change drops renders in flight
  int renders_ = 0;
  tk::Subscription listener_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tk::map
