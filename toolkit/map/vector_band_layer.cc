/*
 * Draws vector map tiles from cached bitmaps. A paint that finds no bitmap asks for the tile's
 * data; the source fetches and prepares it on a worker, then notifies, and the layer invalidates.
 * The next paint finds the data and submits a render job, whose result is cached and triggers one
 * more paint. Until then a scaled ancestor fills the place. Prepared data and rendered bitmaps
 * have separate least-recently-used lists, changed outside the worker jobs' own bodies.
 */
#include "toolkit/map/vector_band_layer.h"

#include <cmath>

#include "toolkit/map/layers.h"
#include "toolkit/runtime/log.h"

namespace tk::map {

using tk::vector::TileId;

TileSpan visibleTiles(const Camera& cam, int z) {
  // At zoom 3.5 with z = 4 a tile is 256 / sqrt(2), about 181 pixels. Columns are left unclamped
  // so that they can run into neighbouring world copies; rows end at the map's edge.
  const double size = 256 * std::exp2(cam.zoom - z);
  const ScreenPoint o = cam.origin();
  const int n = 1 << z;
  return {z,
          static_cast<int>(std::floor(o.x / size)),
          std::max(0, static_cast<int>(std::floor(o.y / size))),
          static_cast<int>(std::floor((o.x + cam.width) / size)),
          std::min(n - 1, static_cast<int>(std::floor((o.y + cam.height) / size))),
          size};
}

VectorTileSource::VectorTileSource(std::shared_ptr<tk::vector::TileProvider> provider, tk::Clock& clock,
                                   WorkerPool& pool, std::size_t capacity)
    : provider_(std::move(provider)), clock_(clock), pool_(pool), capacity_(capacity) {}

VectorTileSource::~VectorTileSource() { *alive_ = false; }

void VectorTileSource::touch(TileId id) {
  lru_.remove(id);
  lru_.push_front(id);
  while (lru_.size() > capacity_) {
    const TileId old = lru_.back();
    auto it = entries_.find(old);
    // Eviction stops at a loading tile instead of skipping it, so the list may exceed its capacity
    // until that answer is in.
    if (it != entries_.end() && it->second.loading) break;  // keep what is still arriving
    entries_.erase(old);
    lru_.pop_back();
  }
}

std::shared_ptr<const tk::vector::PreparedTile> VectorTileSource::get(TileId id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) {
    request(id);
    return nullptr;
  }
  touch(id);
  // Null while the tile is loading or after it failed; a known entry is not requested again from
  // here. The shared pointer keeps the data usable by a render job even if the entry is evicted.
  return it->second.tile;
}

void VectorTileSource::request(TileId id) {
  Entry& e = entries_[id];
  if (e.loading) return;
  e.loading = true;
  e.failed = false;
  ++e.tries;
  // Comes after `loading` is set, which protects the new entry from eviction by this very call.
  touch(id);
  std::weak_ptr<bool> alive = alive_;
  provider_->provide(id, [this, alive, id](tk::vector::TileAnswer answer) {
    if (alive.expired()) return;
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    if (!answer.bytes) {
      Entry& e = it->second;
      e.loading = false;
      e.failed = true;
      // Back off 1 s, 2 s, 4 s, then leave the tile empty for this view.
      if (answer.failure.retry && e.tries < 3) {
        e.retry = clock_.after(std::chrono::milliseconds(1000 << (e.tries - 1)), [this, alive, id] {
          if (!alive.expired()) request(id);
        });
      }
      return;
    }
    auto bytes = std::make_shared<std::string>(std::move(*answer.bytes));
    auto result = std::make_shared<std::shared_ptr<const tk::vector::PreparedTile>>();
    pool_.submit([bytes, result, alive, id, this]() -> std::function<void()> {
      std::string why;
      *result = tk::vector::prepareTile(*bytes, &why);
      if (!*result) tk::log::debug("Vector tile {} not drawn: {}", id.text(), why);
      return [this, alive, id, result] {
        if (alive.expired()) return;
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        it->second.loading = false;
        it->second.tile = *result;
        it->second.failed = !*result;
        // Notified last, so a listener that calls get() finds the entry complete.
        settled.notify(id);
      };
    });
  });
}

VectorBandLayer::VectorBandLayer(std::shared_ptr<VectorTileSource> source,
                                 std::shared_ptr<const tk::vector::Theme> theme, std::size_t capacity,
                                 std::size_t byteBudget)
    : source_(std::move(source)), theme_(std::move(theme)), capacity_(capacity), byteBudget_(byteBudget) {
  listener_ = source_->settled.listen([this](TileId) { invalidate(); });
}

VectorBandLayer::~VectorBandLayer() { *alive_ = false; }

void VectorBandLayer::setTheme(std::shared_ptr<const tk::vector::Theme> theme) {
  theme_ = std::move(theme);
  // Renders still running with the old theme carry the old number and are dropped when they
  // finish. Clearing rendering_ lets the same keys be rendered again at once.
  ++generation_;
  surfaces_.clear();
  lru_.clear();
  bytes_ = 0;
  rendering_.clear();
  invalidate();
}

namespace {
std::size_t surfaceBytes(cairo_surface_t* s) {
  return std::size_t(cairo_image_surface_get_stride(s)) * std::size_t(cairo_image_surface_get_height(s));
}
}  // namespace

cairo_surface_t* VectorBandLayer::surface(const Key& k) {
  auto it = surfaces_.find(k);
  if (it == surfaces_.end()) return nullptr;
  // Lookup counts as use, so an ancestor standing in for missing tiles is also kept from early
  // eviction. The returned pointer is borrowed from the cache.
  lru_.remove(k);
  lru_.push_front(k);
  return it->second.get();
}

void VectorBandLayer::want(const Key& k) {
  if (!theme_ || surfaces_.count(k) || rendering_.count(k)) return;
  // The data tile: the map tile itself, or its ancestor at the provider's deepest zoom.
  const int dz = std::min(k.z, source_->maxZoom());
  const int shift = k.z - dz;
  const TileId data{dz, k.x >> shift, k.y >> shift};
  auto tile = source_->get(data);
  if (!tile) return;  // the source calls back when it arrives
  rendering_.insert(k);
  ++renders_;
  // The job shares ownership of the theme, so setTheme can replace it while rendering goes on.
  auto theme = theme_;
  const int gen = generation_;
  std::weak_ptr<bool> alive = alive_;
  source_->pool().submit([tile, theme, k, shift, data, gen, alive, this]() -> std::function<void()> {
    const int px = 256 * k.scale;
    auto s = std::make_shared<tk::CairoSurface>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px));
    {
      tk::CairoContext cr(cairo_create(s->get()));
      cairo_scale(cr.get(), k.scale, k.scale);
      cairo_rectangle(cr.get(), 0, 0, 256, 256);
      cairo_clip(cr.get());
      tk::vector::RenderParams p;
      p.zoom = k.z;
      // Past the deepest data zoom, the data tile is enlarged and shifted so that this tile's part
      // fills the bitmap. For z = 16, data at 14 and x = 35210, the data column is 8802, the size
      // 1024 and originX -256 * (35210 - 35208) = -512.
      p.tileSize = 256.0 * (1 << shift);
      p.originX = -256.0 * (k.x - (data.x << shift));
      p.originY = -256.0 * (k.y - (data.y << shift));
      tk::vector::renderTile(cr.get(), *tile, *theme, p);
    }
    cairo_surface_flush(s->get());
    return [s, k, gen, alive, this] {
      // An outdated result must leave before the erase below, since the key may by now belong to a
      // render with the new theme.
      if (alive.expired() || gen != generation_) return;
      rendering_.erase(k);
      bytes_ += surfaceBytes(s->get());
      surfaces_[k] = std::move(*s);
      lru_.push_front(k);
      // The capacity is a firm limit, but the byte budget yields to the number of tiles in view.
      // Evicting those would make the next paint render them again, and each result would push out
      // another.
      while (lru_.size() > capacity_ || (bytes_ > byteBudget_ && lru_.size() > shown_)) {
        auto old = surfaces_.find(lru_.back());
        if (old != surfaces_.end()) {
          bytes_ -= surfaceBytes(old->second.get());
          surfaces_.erase(old);
        }
        lru_.pop_back();
      }
      invalidate();
    };
  });
}

void VectorBandLayer::paint(const PaintContext& ctx) {
  if (!theme_) return;
  const Camera& cam = ctx.camera;
  const int z = static_cast<int>(std::round(cam.zoom));
  const TileSpan span = visibleTiles(cam, z);
  // Columns 3..6 and rows 2..4 give 4 * 3 = 12 bitmaps that the byte budget may not push out.
  shown_ = std::size_t(span.x1 - span.x0 + 1) * std::size_t(span.y1 - span.y0 + 1);
  const double tile = span.size;
  const double scale = tile / 256;
  const ScreenPoint o = cam.origin();
  cairo_t* cr = ctx.cr;
  // A draw of part of the view (a damaged area, a glass's backdrop) lays only the tiles it meets.
  const PaintClip clip(cr);
  for (int y = span.y0; y <= span.y1; ++y) {
    for (int x = span.x0; x <= span.x1; ++x) {
      const int wx = wrapColumn(x, z);  // the grid's tile, drawn on this world copy
      const Key k{z, wx, y, ctx.deviceScale};
      const double sx = x * tile - o.x, sy = y * tile - o.y;
      cairo_surface_t* s = surface(k);
      // Tested once a bitmap exists, so a missing tile outside the clip is still asked for.
      if (s && clip.misses(sx, sy, tile, tile)) continue;
      int up = 0;
      if (!s) {
        want(k);
        // Meanwhile the nearest ancestor that is ready, scaled up.
        for (up = 1; up <= 4 && z - up >= 0 && !s; ++up) s = surface({z - up, wx >> up, y >> up, ctx.deviceScale});
        --up;
        if (!s) continue;
      }
      cairo_save(cr);
      cairo_rectangle(cr, std::floor(sx), std::floor(sy), std::ceil(sx + tile) - std::floor(sx),
                      std::ceil(sy + tile) - std::floor(sy));
      cairo_clip(cr);
      const double part = tile * (1 << up);  // drawn size of the surface's whole tile
      const double ax = sx - (x - ((x >> up) << up)) * tile, ay = sy - (y - ((y >> up) << up)) * tile;
      cairo_translate(cr, ax, ay);
      // The bitmap is 256 * deviceScale pixels wide, so at scale 2 a tile drawn 256 wide is halved
      // in logical units and maps one to one onto the device.
      cairo_scale(cr, part / (256.0 * ctx.deviceScale), part / (256.0 * ctx.deviceScale));
      cairo_set_source_surface(cr, s, 0, 0);
      // At native size there is nothing to interpolate, and smoothing would just soften lines and
      // text.
      if (scale == 1 && up == 0) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }
}

}  // namespace tk::map
