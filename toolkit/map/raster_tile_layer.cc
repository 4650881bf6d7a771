/*
 * Paints a map layer from downloaded image tiles. A paint works out the visible range, requests
 * what is missing and draws what is ready, with a coarser ancestor standing in where a tile has no
 * image yet. A request goes through the provider to a worker job that decodes the bytes; the
 * closure that job returns stores the surface and invalidates, which leads to the next paint. The
 * tile map is the state these steps share, and a generation number tells an earlier provider's
 * answers from current ones. Pruning ends a paint, once the tiles in view are marked.
 */
#include "toolkit/map/raster_tile_layer.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>

#include "toolkit/map/layers.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/task.h"

namespace tk::map {

using tk::vector::TileId;

namespace {

class TemplateProvider final : public RasterTileProvider {
 public:
  TemplateProvider(std::string t, std::shared_ptr<HttpFetch> c, TileParams p)
      : template_(std::move(t)), client_(std::move(c)), params_(std::move(p)) {}
  void fetch(TileId tile, std::function<void(std::optional<std::string>, std::string)> done) override {
    const std::string url = expandTileTemplate(template_, tile, params_);
    // The callback holds the url and `done` but not the provider, so an answer may arrive after
    // the provider is gone. Status 200 alone is success; status 0 means there was no HTTP answer
    // and passes on the client's own error text.
    client_->get(url, std::chrono::seconds(20), [done = std::move(done), url](FetchResponse r) {
      if (r.status == 200) done(std::move(r.body), {});
      else done(std::nullopt, r.status ? "HTTP " + std::to_string(r.status) + ": " + url : r.error);
    });
  }

 private:
  std::string template_;
  std::shared_ptr<HttpFetch> client_;
  TileParams params_;
};

// Rounds and clamps before narrowing, because a matrix can push a channel out of range: 300
// becomes 255, where a bare cast would wrap it to 44.
std::uint8_t clampByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Straight RGBA pixels (row after row) into a premultiplied ARGB32 surface.
tk::CairoSurface toSurface(const std::uint8_t* rgba, int w, int h, int stride, bool hasAlpha, int channels,
                           const std::optional<ColorMatrix>& m) {
  tk::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  cairo_surface_t* s = surface.get();
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return {};
  // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards, or
  // it may draw from stale contents.
  cairo_surface_flush(s);
  std::uint8_t* out = cairo_image_surface_get_data(s);
  const int outStride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = rgba + static_cast<std::size_t>(y) * stride;
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * outStride);
    for (int x = 0; x < w; ++x) {
      double r = in[x * channels], g = in[x * channels + 1], b = in[x * channels + 2];
      // Three-channel input has no fourth byte, so reading it would run into the next pixel or
      // past the end of the last row.
      double a = hasAlpha ? in[x * channels + 3] : 255;
      if (m) {
        const auto& k = *m;
        const double nr = k[0] * r + k[1] * g + k[2] * b + k[3] * a + k[4];
        const double ng = k[5] * r + k[6] * g + k[7] * b + k[8] * a + k[9];
        const double nb = k[10] * r + k[11] * g + k[12] * b + k[13] * a + k[14];
        const double na = k[15] * r + k[16] * g + k[17] * b + k[18] * a + k[19];
        r = nr; g = ng; b = nb; a = na;
      }
      const std::uint8_t A = clampByte(a);
      // The matrix works on straight colour, so premultiplying comes last and uses the clamped
      // alpha. A channel of 200 at alpha 128 gives 200 * 128 / 255 = 100. No channel can then
      // exceed its alpha, as ARGB32 demands.
      const auto pm = [A](double c) { return static_cast<std::uint32_t>(clampByte(c) * A / 255); };
      row[x] = (static_cast<std::uint32_t>(A) << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b);
    }
  }
  cairo_surface_mark_dirty(s);
  return surface;
}

}  // namespace

std::string expandTileTemplate(const std::string& tmpl, TileId tile, const TileParams& params) {
  std::string out;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    // A '{' with no '}' after it is copied literally. Substituted values go straight to `out` and
    // are not scanned again, so braces inside a value are not expanded.
    const std::size_t close = tmpl[i] == '{' ? tmpl.find('}', i) : std::string::npos;
    if (close == std::string::npos) {
      out += tmpl[i];
      continue;
    }
    const std::string name = tmpl.substr(i + 1, close - i - 1);
    if (name == "z") out += std::to_string(tile.z);
    else if (name == "x") out += std::to_string(tile.x);
    else if (name == "y") out += std::to_string(tile.y);
    else if (auto it = params.find(name); it != params.end())
      out += tk::adoptString(g_uri_escape_string(it->second.c_str(), nullptr, FALSE));
    i = close;
  }
  return out;
}

std::shared_ptr<RasterTileProvider> templateProvider(std::string urlTemplate, std::shared_ptr<HttpFetch> client,
                                                     TileParams params) {
  return std::make_shared<TemplateProvider>(std::move(urlTemplate), std::move(client), std::move(params));
}

CountingTileProvider::CountingTileProvider(std::shared_ptr<RasterTileProvider> inner, std::function<void()> onChange)
    : inner_(std::move(inner)), state_(std::make_shared<State>()) {
  state_->onChange = std::move(onChange);
}

// The shared state outlives the provider through the callbacks that hold it; this flag is what
// stops a late answer or an already posted task from calling onChange.
CountingTileProvider::~CountingTileProvider() { state_->alive = false; }

void CountingTileProvider::fetch(TileId tile, std::function<void(std::optional<std::string>, std::string)> done) {
  ++state_->requested;
  inner_->fetch(tile, [state = state_, done = std::move(done)](std::optional<std::string> bytes, std::string error) {
    // Counts change before `done` runs, so a caller that reads them from its callback sees this
    // tile included.
    ++state->settled;
    if (!bytes) ++state->failed;
    done(std::move(bytes), std::move(error));
    // Tested after `done`, which may itself have destroyed the provider. While a post is pending,
    // further tiles only add to the counts: ten tiles settling in one turn post one task.
    if (!state->alive || state->queued) return;
    state->queued = true;
    tk::post([state] {
      // Cleared before the call, so a tile that settles while onChange runs can post another
      // round.
      state->queued = false;
      if (state->alive && state->onChange) state->onChange();
    });
  });
}

tk::CairoSurface decodeRasterTile(const std::string& bytes, const std::optional<ColorMatrix>& matrix) {
  // A WebP file starts with a 12-byte RIFF header: "RIFF", four bytes of size, then "WEBP". The
  // length test comes first so that short input falls through to the pixbuf loader.
  if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0) {
    int w = 0, h = 0;
    std::uint8_t* px = WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &w, &h);
    if (!px) return {};
    tk::CairoSurface s;
    if (w > 0 && h > 0 && w <= 4096 && h <= 4096) s = toSurface(px, w, h, w * 4, true, 4, matrix);
    WebPFree(px);
    return s;
  }
  const auto owned = tk::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  GdkPixbufLoader* loader = owned.get();
  const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns this pixbuf, so `owned` has to live until toSurface has copied the pixels. The
  // image is complete once the loader has been closed, hence the close before this call.
  GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  tk::CairoSurface s;
  if (pb && gdk_pixbuf_get_bits_per_sample(pb) == 8 && gdk_pixbuf_get_width(pb) <= 4096 &&
      gdk_pixbuf_get_height(pb) <= 4096) {
    s = toSurface(gdk_pixbuf_get_pixels(pb), gdk_pixbuf_get_width(pb), gdk_pixbuf_get_height(pb),
                  gdk_pixbuf_get_rowstride(pb), gdk_pixbuf_get_has_alpha(pb), gdk_pixbuf_get_n_channels(pb), matrix);
  }
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  return s;
}

RasterTileLayer::RasterTileLayer(RasterTileOptions options, WorkerPool& pool) : o_(std::move(options)), pool_(pool) {}

// Pending callbacks hold weak pointers to alive_ and give up once it has expired, so the layer can
// go while downloads and decodes are still under way.
RasterTileLayer::~RasterTileLayer() { *alive_ = false; }

std::size_t RasterTileLayer::readyTiles() const {
  return std::count_if(tiles_.begin(), tiles_.end(), [](const auto& kv) { return static_cast<bool>(kv.second.surface); });
}

std::size_t RasterTileLayer::queued() const {
  return std::count_if(tiles_.begin(), tiles_.end(), [](const auto& kv) { return kv.second.queued; });
}

// Raising the generation makes the stored tiles count as not yet asked for, and the next paint
// requests those it needs again. A download already running is left to finish; its tile is asked
// for again afterwards, since it carries the old number.
void RasterTileLayer::setProvider(std::shared_ptr<RasterTileProvider> provider) {
  o_.provider = std::move(provider);
  ++generation_;
  invalidate();
}

void RasterTileLayer::request(TileId id) {
  Tile& t = tiles_[id];
  // A failed tile also carries the current generation, so it is not retried on each paint, but
  // only after a new provider is set or its entry has been pruned.
  if (t.loading || t.queued || t.generation == generation_) return;
  if (!o_.startAfterFrame) {
    start(id);
    return;
  }
  t.queued = true;
  // One source serves the whole batch of queued tiles. It runs at default priority rather than
  // idle priority, so a busy main loop does not keep putting the downloads off.
  if (!startSource_) startSource_ = tk::idle([this] { startQueued(); }, G_PRIORITY_DEFAULT);
}

void RasterTileLayer::startQueued() {
  // Reset first, so that a tile queued from here on can schedule a new source. Looping while
  // starting is fine for the map: start() looks up a key that is already present and inserts
  // nothing.
  startSource_.reset();
  for (auto& [id, t] : tiles_) {
    if (t.queued) start(id);
  }
}

void RasterTileLayer::start(TileId id) {
  Tile& t = tiles_[id];
  t.queued = false;
  if (t.loading || t.generation == generation_) return;
  // Both marks are set before fetch, because a provider that answers from inside the call would
  // otherwise have its result overwritten and the tile would stay loading for good.
  t.loading = true;
  t.generation = generation_;
  const int generation = generation_;
  ++requested_;
  std::weak_ptr<bool> alive = alive_;
  // Copied here so that the decode job works on its own matrix and reads no layer member from the
  // worker thread.
  auto matrix = o_.colorMatrix;
  o_.provider->fetch(id, [this, alive, id, matrix, generation](std::optional<std::string> bytes, std::string error) {
    if (alive.expired()) return;
    auto fail = [this, id, generation](const std::string& why) {
      ++settled_;
      auto it = tiles_.find(id);
      if (it != tiles_.end()) {
        it->second.loading = false;
        it->second.failed = true;
        // Only an image on show has anything to take down: a tile never drawn leaves the map as it is.
        if (o_.errorPolicy == TileErrorPolicy::clear && generation == generation_ && it->second.surface) {
          it->second.surface = {};
          // Zero makes the next image fade in like a first one.
          it->second.shownAt = 0;
          invalidate();
        }
      }
      if (o_.onError && o_.errorPolicy != TileErrorPolicy::ignore) o_.onError(id, why);
    };
    if (!bytes) {
      fail(error);
      return;
    }
    auto data = std::make_shared<std::string>(std::move(*bytes));
    // The job itself touches just its captured data. The layer is used in the returned closure,
    // which checks `alive` before anything else.
    pool_.submit([this, alive, id, data, matrix, fail, generation]() -> std::function<void()> {
      auto s = std::make_shared<tk::CairoSurface>(decodeRasterTile(*data, matrix));
      return [this, alive, id, s, fail, generation] {
        if (alive.expired()) return;
        if (!*s) {
          fail("not an image");
          return;
        }
        ++settled_;
        auto it = tiles_.find(id);
        if (it == tiles_.end()) return;
        it->second.loading = false;
        // An answer to older addresses is still better than nothing until the new one is in.
        if (generation != generation_ && it->second.surface) return;
        // shownAt stays as it is: zero for a tile not yet drawn, which will fade in, and the old
        // time for a replacement, whose fade is normally long over.
        it->second.failed = false;
        it->second.surface = std::move(*s);
        invalidate();
      };
    });
  });
}

// The pointer leads into a map node, so it survives insertions by later requests but not the
// erasure of its tile.
RasterTileLayer::Tile* RasterTileLayer::ready(TileId id) {
  auto it = tiles_.find(id);
  return it != tiles_.end() && it->second.surface ? &it->second : nullptr;
}

void RasterTileLayer::prune(int zoom, int x0, int y0, int x1, int y1) {
  std::size_t bytes = 0;
  for (const auto& [id, t] : tiles_) {
    // A 256×256 tile takes 1024 * 256 = 262144 bytes, so the default budget of 64 MiB holds 256 of
    // them, but only 64 tiles of 512×512.
    if (t.surface) bytes += std::size_t(cairo_image_surface_get_stride(t.surface.get())) *
                            std::size_t(cairo_image_surface_get_height(t.surface.get()));
  }
  if (tiles_.size() <= o_.capacity && bytes <= o_.byteBudget) return;
  const int k = o_.keepBuffer;
  // Columns wrap: a kept column is one of the grid's columns under the view's copies.
  auto keptColumn = [&](int column) {
    // When the padded view is at least as wide as the world, no column can be spared. Otherwise
    // each one is wrapped: at zoom 3, a view of columns 7..8 with one ring covers 6..9, which
    // keeps 6, 7, 0 and 1.
    if (x1 - x0 + 2 * k + 1 >= (1 << zoom)) return true;
    for (int x = x0 - k; x <= x1 + k; ++x) {
      if (wrapColumn(x, zoom) == column) return true;
    }
    return false;
  };
  std::vector<std::map<TileId, Tile>::iterator> spare;
  for (auto it = tiles_.begin(); it != tiles_.end(); ++it) {
    const TileId& id = it->first;
    const bool keep = id.z == zoom && id.y >= y0 - k && id.y <= y1 + k && keptColumn(id.x);
    // A loading tile stays, since its answer finds the entry by id and would be thrown away
    // without it.
    if (!keep && !it->second.loading) spare.push_back(it);
  }
  std::stable_sort(spare.begin(), spare.end(), [](auto a, auto b) { return a->second.drawnIn < b->second.drawnIn; });
  for (auto it : spare) {
    if (tiles_.size() <= o_.capacity && bytes <= o_.byteBudget) break;
    if (it->second.surface) {
      bytes -= std::size_t(cairo_image_surface_get_stride(it->second.surface.get())) *
               std::size_t(cairo_image_surface_get_height(it->second.surface.get()));
    }
    tiles_.erase(it);
  }
}

void RasterTileLayer::paint(const PaintContext& ctx) { paintTiles(ctx, true); }

void RasterTileLayer::paintHidden(const PaintContext& ctx) {
  if (o_.loadWhileHidden) paintTiles(ctx, false);
}

void RasterTileLayer::paintTiles(const PaintContext& ctx, bool draw) {
  const Camera& cam = ctx.camera;
  if (cam.zoom < o_.minShownZoom) return;
  // Tiles come from the nearest native zoom and are scaled to fit. Zoom 12.4 uses level 12 at
  // about 338 pixels a tile; zoom 21 with a native maximum of 19 uses level 19 at 1024 pixels.
  const int z = std::clamp(static_cast<int>(std::round(cam.zoom)), o_.minNativeZoom, o_.maxNativeZoom);
  const double tile = 256 * std::exp2(cam.zoom - z);
  const ScreenPoint o = cam.origin();
  const double ox = o.x, oy = o.y;
  const int n = 1 << z;
  // Columns of whichever world copies the view shows; a layer with bounds keeps to the first.
  int x0 = static_cast<int>(std::floor(ox / tile));
  // Rows do not repeat as columns do, so they are cut to 0..n-1, while x0 may be negative and x1
  // may reach n or more.
  int y0 = std::max(0, static_cast<int>(std::floor(oy / tile)));
  int x1 = static_cast<int>(std::floor((ox + cam.width) / tile));
  int y1 = std::min(n - 1, static_cast<int>(std::floor((oy + cam.height) / tile)));
  // The tiles a layer with bounds may ask for at all; loading ahead keeps to them too.
  int bx0 = x0 - o_.loadAhead, bx1 = x1 + o_.loadAhead, by0 = 0, by1 = n - 1;
  if (o_.bounds) {
    bx0 = std::max(0, tileColumn(o_.bounds->west, z)), bx1 = std::min(n - 1, tileColumn(o_.bounds->east, z));
    by0 = std::max(0, tileRow(o_.bounds->north, z)), by1 = std::min(n - 1, tileRow(o_.bounds->south, z));
    x0 = std::max(x0, bx0), x1 = std::min(x1, bx1);
    y0 = std::max(y0, by0), y1 = std::min(y1, by1);
  }
  for (int k = 1; k <= o_.loadAhead; ++k) {
    for (int y = y0 - k; y <= y1 + k; ++y) {
      for (int x = x0 - k; x <= x1 + k; ++x) {
        // Just the rim of the k-th rectangle is requested; what lies inside belongs to the view or
        // to a smaller k.
        const bool ring = y == y0 - k || y == y1 + k || x == x0 - k || x == x1 + k;
        if (ring && y >= by0 && y <= by1 && x >= bx0 && x <= bx1) request({z, wrapColumn(x, z), y});
      }
    }
  }
  cairo_t* cr = ctx.cr;
  const gint64 now = g_get_monotonic_time();
  ++paints_;
  bool fading = false;
  // A draw of part of the view (a damaged area, a glass's backdrop) lays only the tiles it meets.
  const PaintClip clip(cr);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const int wx = wrapColumn(x, z);  // the grid's tile, drawn on this world copy
      const TileId id{z, wx, y};
      request(id);  // nothing when it is loaded or loading from the current addresses
      if (!draw || clip.misses(x * tile - ox, y * tile - oy, tile, tile)) {
        if (Tile* kept = ready(id)) kept->drawnIn = paints_;  // still in view: not pruned
        continue;
      }
      Tile* t = ready(id);
      int up = 0;
      if (!t) {
        // The loop steps once more after a hit, which the decrement undoes: with the parent
        // missing and the grandparent ready, it leaves with up at 3 and ends at 2. Ancestors are
        // looked up but not requested.
        for (up = 1; up <= 4 && z - up >= o_.minNativeZoom && !t; ++up) t = ready({z - up, wx >> up, y >> up});
        --up;
        if (!t) continue;
      }
      t->drawnIn = paints_;
      double alpha = 1;
      if (up == 0 && o_.fadeInMs > 0) {
        if (!t->shownAt) t->shownAt = now;
        alpha = std::min(1.0, (now - t->shownAt) / (o_.fadeInMs * 1000.0));
        fading |= alpha < 1;
      }
      const double sx = x * tile - ox, sy = y * tile - oy;
      const double part = tile * (1 << up);
      // Finds where the ancestor's own corner falls. For x = 5 and up = 2 its first column is 4,
      // so it starts one tile to the left of sx and spans four tiles; the clip below shows just
      // the part belonging to this tile.
      const double ax = sx - (x - ((x >> up) << up)) * tile, ay = sy - (y - ((y >> up) << up)) * tile;
      const int w = cairo_image_surface_get_width(t->surface.get());
      cairo_save(cr);
      // The clip is widened to whole pixels, since a fractional edge would be antialiased and show
      // a seam between neighbours. From 10.3 to 266.3 it becomes 10 to 267.
      cairo_rectangle(cr, std::floor(sx), std::floor(sy), std::ceil(sx + tile) - std::floor(sx),
                      std::ceil(sy + tile) - std::floor(sy));
      cairo_clip(cr);
      cairo_translate(cr, ax, ay);
      // Dividing by the image width lets tiles of other pixel sizes fit: a 512-pixel image drawn
      // 256 wide is scaled by 0.5. The width sets both axes.
      cairo_scale(cr, part / w, part / w);
      cairo_set_source_surface(cr, t->surface.get(), 0, 0);
      cairo_paint_with_alpha(cr, alpha);
      cairo_restore(cr);
    }
  }
  // Runs after the drawing loop, when no pointer from ready() is in use and drawnIn is up to date.
  prune(z, x0, y0, x1, y1);
  if (fading && !fadeTimer_) {
    fadeTimer_.reset(g_timeout_add(16, [](gpointer p) -> gboolean {
      auto* self = static_cast<RasterTileLayer*>(p);
      // Returning G_SOURCE_REMOVE already ends the source, so the handle gives up its id first;
      // otherwise it would later try to remove a source that no longer exists. An empty handle
      // also lets the next paint start a new timer.
      self->fadeTimer_.release();
      self->invalidate();
      return G_SOURCE_REMOVE;
    }, this));
  }
}

}  // namespace tk::map
