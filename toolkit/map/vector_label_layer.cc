/*
 * Draws the map labels from one surface made for the whole view and remade when that view settles.
 * paint() notes each changed view and restarts a quiet timer; when it fires, place() collects the
 * decoded tiles and submits a job, whose completion swaps in the new surface and invalidates the
 * layer. The job body works only on its captures, and the layer's members change in the
 * completion, back on the submitting context.
 */
#include "toolkit/map/vector_label_layer.h"

#include <algorithm>
#include <cmath>

namespace tk::map {

using tk::vector::TileId;

bool VectorLabelLayer::View::operator==(const View& o) const {
  return camera.center.lat == o.camera.center.lat && camera.center.lon == o.camera.center.lon &&
         camera.zoom == o.camera.zoom && camera.width == o.camera.width && camera.height == o.camera.height &&
         scale == o.scale;
}

VectorLabelLayer::VectorLabelLayer(std::shared_ptr<VectorTileSource> source,
                                   std::shared_ptr<const tk::vector::Theme> theme, tk::Clock& clock)
    : source_(std::move(source)), theme_(std::move(theme)), clock_(clock) {
  listener_ = source_->settled.listen([this](TileId id) {
    // While the camera still moves, the pending quiet timer will place anyway, and a tile outside
    // missing_ cannot change the result.
    if (settled_ && missing_.count(id)) place();
  });
}

VectorLabelLayer::~VectorLabelLayer() { *alive_ = false; }

void VectorLabelLayer::setTheme(std::shared_ptr<const tk::vector::Theme> theme) {
  theme_ = std::move(theme);
  // A job in flight keeps the old number, so its completion is discarded.
  ++generation_;
  surface_.reset();
  place();
  invalidate();
}

std::optional<Camera> VectorLabelLayer::placedFor() const {
  if (!surface_) return std::nullopt;
  return surfaceView_.camera;
}

void VectorLabelLayer::place() {
  if (!theme_ || !current_ || !settled_) return;
  // One job runs at a time; however many calls arrive meanwhile, they collapse into a single
  // rerun.
  if (busy_) {
    again_ = true;
    return;
  }
  const View view = *current_;
  const Camera& cam = view.camera;
  // The data tiles: those of the view's zoom, or of the provider's deepest zoom when it stops short.
  const int z = std::clamp(static_cast<int>(std::round(cam.zoom)), 0, source_->maxZoom());
  const TileSpan span = visibleTiles(cam, z);
  const ScreenPoint o = cam.origin();
  std::vector<tk::vector::TileInView> tiles;
  missing_.clear();
  for (int y = span.y0; y <= span.y1; ++y) {
    for (int x = span.x0; x <= span.x1; ++x) {
      const TileId id{z, wrapColumn(x, z), y};  // the grid's tile, placed on this world copy
      // Position uses the unwrapped x: at zoom 2, column -1 fetches column 3 but is drawn at -size
      // - o.x.
      if (auto t = source_->get(id)) tiles.push_back({std::move(t), span.size, x * span.size - o.x, y * span.size - o.y});
      else missing_.insert(id);  // the source calls back when it arrives
    }
  }
  if (tiles.empty()) return;
  busy_ = true;
  ++stats_.started;
  auto theme = theme_;
  const int gen = generation_;
  std::weak_ptr<bool> alive = alive_;
  source_->pool().submit([tiles = std::move(tiles), theme, view, gen, alive, this]() -> std::function<void()> {
    const int w = static_cast<int>(std::ceil(view.camera.width * view.scale));
    const int h = static_cast<int>(std::ceil(view.camera.height * view.scale));
    auto s = std::make_shared<tk::CairoSurface>(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1)));
    {
      tk::CairoContext cr(cairo_create(s->get()));
      cairo_scale(cr.get(), view.scale, view.scale);
      cairo_rectangle(cr.get(), 0, 0, view.camera.width, view.camera.height);
      cairo_clip(cr.get());
      tk::vector::renderLabels(cr.get(), tiles, *theme, view.camera.zoom);
    }
    cairo_surface_flush(s->get());
    return [s, view, gen, alive, this] {
      // This must precede every member access, as the layer may be gone by now.
      if (alive.expired()) return;
      busy_ = false;
      if (gen != generation_ || !current_ || !(*current_ == view)) {
        ++stats_.dropped;
      } else {
        surface_ = std::move(*s);
        surfaceView_ = view;
        ++stats_.shown;
        invalidate();
      }
      // busy_ is already false here; otherwise place() would only set again_ once more.
      if (again_) {
        again_ = false;
        place();
      }
    };
  });
}

void VectorLabelLayer::paint(const PaintContext& ctx) {
  if (!theme_) return;
  const View view{ctx.camera, ctx.deviceScale};
  if (!current_ || !(*current_ == view)) {
    current_ = view;
    settled_ = false;
    quiet_ = clock_.after(kQuiet, [this] {
      settled_ = true;
      place();
    });
  }
  if (!surface_) return;
  // Map the surface's camera onto the current one: a point at world pixel p (at the surface's
  // zoom) lies at p·k − origin on screen now.
  const Camera& was = surfaceView_.camera;
  // Going from zoom 10 to 11 gives k = 2: with from.x 1000 and to.x 2100, surface x 100 lands at
  // 200 - 100 = 100.
  const double k = std::exp2(ctx.camera.zoom - was.zoom);
  const ScreenPoint from = was.origin(), to = ctx.camera.origin();
  cairo_t* cr = ctx.cr;
  cairo_save(cr);
  cairo_translate(cr, from.x * k - to.x, from.y * k - to.y);
  // The surface holds device pixels, so its scale is divided out again.
  cairo_scale(cr, k / surfaceView_.scale, k / surfaceView_.scale);
  cairo_set_source_surface(cr, surface_.get(), 0, 0);
  // An unchanged view needs no resampling, which would blur the text.
  if (view == surfaceView_) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace tk::map
