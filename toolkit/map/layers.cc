/*
 * Paints the overlay layers with Cairo and answers taps on them. The shape setters compare new
 * shapes with the held ones and call invalidate only when something differs; paint then projects
 * the geographic points through the context's camera. Marker painting and hit testing share one
 * rule for which yielding markers are shown, so a hidden label takes no tap. PainterLayer keeps
 * its drawing in a surface and repaints what is stale, and LayerGroup passes painting, taps and
 * attachment on to layers it does not own.
 */
#include "toolkit/map/layers.h"

#include <algorithm>
#include <cmath>

#include "toolkit/map/fast_paint.h"

namespace tk::map {

void setSourceArgb(cairo_t* cr, std::uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0,
                        ((argb >> 24) & 255) / 255.0);
}

namespace {

// Adds the points as a path, kept whole across the 180th meridian on the world copy nearest the
// camera (or, given `near`, beside that longitude); returns its length in pixels.
double addPath(cairo_t* cr, const Camera& cam, const std::vector<LatLng>& pts, bool close,
               std::optional<double> near = std::nullopt) {
  const auto screen = cam.projectShape(pts, near);
  double len = 0;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    const ScreenPoint s = screen[i];
    if (i == 0) {
      cairo_move_to(cr, s.x, s.y);
    } else {
      cairo_line_to(cr, s.x, s.y);
      len += std::hypot(s.x - screen[i - 1].x, s.y - screen[i - 1].y);
    }
  }
  // The closing edge counts towards the length, so a dash fitted to it also meets at the start
  // point. Two points or fewer stay open.
  if (close && screen.size() > 2) {
    len += std::hypot(screen.front().x - screen.back().x, screen.front().y - screen.back().y);
    cairo_close_path(cr);
  }
  return len;
}

// A pattern whose period is stretched so that a whole number of periods fills the length.
void setFittedDash(cairo_t* cr, std::vector<double> dashes, double length) {
  // The dashes are a copy because they are scaled in place. With a period of 10 and a length of
  // 96, round(9.6) gives 10 periods and k = 0.96, so each period becomes 9.6; a length of 3 still
  // gets one period, squeezed by 0.3.
  double period = 0;
  for (double d : dashes) period += d;
  // Nothing to fit: the dash in force stays, which the callers reset to none after each stroke.
  if (period <= 0 || length <= 0) return;
  const double n = std::max(1.0, std::round(length / period));
  const double k = length / (n * period);
  for (auto& d : dashes) d *= k;
  cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
}

bool onScreen(const Camera& cam, ScreenPoint s, double margin) {
  return s.x >= -margin && s.y >= -margin && s.x <= cam.width + margin && s.y <= cam.height + margin;
}

}  // namespace

namespace {
// Shapes as drawn: a layer given the same ones again has nothing new to draw.
bool same(const LatLng& a, const LatLng& b) { return a.lat == b.lat && a.lon == b.lon; }
bool same(const std::vector<LatLng>& a, const std::vector<LatLng>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const LatLng& x, const LatLng& y) { return same(x, y); });
}
bool same(const Polygon& a, const Polygon& b) {
  return same(a.points, b.points) &&
         std::equal(a.holes.begin(), a.holes.end(), b.holes.begin(), b.holes.end(),
                    [](const auto& x, const auto& y) { return same(x, y); }) &&
         a.fill == b.fill && a.border == b.border && a.borderWidth == b.borderWidth && a.dotted == b.dotted &&
         a.dashes == b.dashes;
}
bool same(const Polyline& a, const Polyline& b) {
  return same(a.points, b.points) && a.color == b.color && a.width == b.width && a.pattern == b.pattern &&
         a.dashes == b.dashes;
}
bool same(const Circle& a, const Circle& b) {
  return same(a.center, b.center) && a.radius == b.radius && a.inMetres == b.inMetres && a.fill == b.fill &&
         a.border == b.border && a.borderWidth == b.borderWidth;
}
template <class T>
bool sameShapes(const std::vector<T>& a, const std::vector<T>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const T& x, const T& y) { return same(x, y); });
}
}  // namespace

PaintClip::PaintClip(cairo_t* cr) : boxes_(clipBoxes(cr).boxes) {}

bool PaintClip::misses(double x, double y, double w, double h) const {
  // Touching edges count as a hit, so a shape is passed over only when it lies clear of every box.
  // With no boxes at all, everything misses.
  return std::none_of(boxes_.begin(), boxes_.end(),
                      [&](const ScreenBox& b) { return x <= b.x + b.width && y <= b.y + b.height && x + w >= b.x && y + h >= b.y; });
}

void PolygonLayer::setPolygons(std::vector<Polygon> polygons) {
  if (sameShapes(polygons, polygons_)) return;
  polygons_ = std::move(polygons);
  invalidate();
}

void PolygonLayer::paint(const PaintContext& ctx) {
  cairo_t* cr = ctx.cr;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const auto& p : polygons_) {
    if (p.points.size() < 3) continue;
    cairo_new_path(cr);
    // Even-odd filling cuts the holes out whichever way their rings wind, as long as outline and
    // holes share one path.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    // Holes go with their polygon, on its world copy.
    const double start = ctx.camera.shapeStart(p.points);
    if (p.fill >> 24) {
      addPath(cr, ctx.camera, p.points, true);
      for (const auto& h : p.holes) addPath(cr, ctx.camera, h, true, start);
      setSourceArgb(cr, p.fill);
      cairo_fill(cr);
    }
    if (p.borderWidth > 0 && (p.border >> 24)) {
      setSourceArgb(cr, p.border);
      cairo_set_line_width(cr, p.borderWidth);
      // Each ring is stroked by itself because the dash is fitted to that ring's own length. A
      // dotted border of width 4 asks for zero-length dashes every 10 pixels, which the round caps
      // turn into dots.
      auto ring = [&](const std::vector<LatLng>& pts, std::optional<double> near) {
        const double len = addPath(cr, ctx.camera, pts, true, near);
        if (p.dotted) {
          setFittedDash(cr, {0, 2.5 * p.borderWidth}, len);
        } else if (!p.dashes.empty()) {
          setFittedDash(cr, p.dashes, len);
        }
        cairo_stroke(cr);
        // The dash outlives the stroke in the context; left set, it would break up the next solid
        // outline.
        cairo_set_dash(cr, nullptr, 0, 0);
      };
      ring(p.points, std::nullopt);
      for (const auto& h : p.holes) ring(h, start);
    }
  }
}

void PolylineLayer::setPolylines(std::vector<Polyline> lines) {
  if (sameShapes(lines, lines_)) return;
  lines_ = std::move(lines);
  invalidate();
}

void PolylineLayer::paint(const PaintContext& ctx) {
  cairo_t* cr = ctx.cr;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const auto& l : lines_) {
    if (l.points.size() < 2) continue;
    cairo_new_path(cr);
    const double len = addPath(cr, ctx.camera, l.points, false);
    setSourceArgb(cr, l.color);
    cairo_set_line_width(cr, l.width);
    // Explicit dashes win over the pattern. Either is stretched to the line's length: dotted at
    // width 4 starts from a period of 6 pixels.
    if (!l.dashes.empty()) {
      setFittedDash(cr, l.dashes, len);
    } else if (l.pattern == StrokePattern::Dotted) {
      setFittedDash(cr, {0, 1.5 * l.width}, len);
    } else if (l.pattern == StrokePattern::Dashed) {
      setFittedDash(cr, {4, 4}, len);
    }
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

void CircleLayer::setCircles(std::vector<Circle> circles) {
  if (sameShapes(circles, circles_)) return;
  circles_ = std::move(circles);
  invalidate();
}

void CircleLayer::paint(const PaintContext& ctx) {
  cairo_t* cr = ctx.cr;
  for (const auto& c : circles_) {
    const ScreenPoint s = ctx.camera.projectNear(c.center);
    double r = c.radius;
    if (c.inMetres) {
      // Metres per pixel at this latitude and zoom on the spherical Mercator.
      const double mpp = 40075016.686 * std::cos(c.center.lat * M_PI / 180) / (kTileSize * std::exp2(ctx.camera.zoom));
      // The cosine shrinks mpp away from the equator: at latitude 60 it is 0.5, so the same metres
      // cover twice as many pixels.
      r = c.radius / mpp;
    }
    if (r <= 0 || !onScreen(ctx.camera, s, r + c.borderWidth)) continue;
    // cairo_arc would draw a line from a leftover current point, so the path starts empty. The
    // preserve calls keep it for both fill and stroke until it is dropped at the end.
    cairo_new_path(cr);
    cairo_arc(cr, s.x, s.y, r, 0, 2 * M_PI);
    if (c.fill >> 24) {
      setSourceArgb(cr, c.fill);
      cairo_fill_preserve(cr);
    }
    if (c.borderWidth > 0 && (c.border >> 24)) {
      setSourceArgb(cr, c.border);
      cairo_set_line_width(cr, c.borderWidth);
      cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
  }
}

namespace {
bool sameLook(const Marker& a, const Marker& b) {
  // The draw and onTap functions cannot be compared, so look stands for what draw paints. An empty
  // look never matches, not even another empty one.
  return !a.look.empty() && a.look == b.look && a.point.lat == b.point.lat && a.point.lon == b.point.lon &&
         a.width == b.width && a.height == b.height && a.alignX == b.alignX && a.alignY == b.alignY &&
         a.offsetX == b.offsetX && a.offsetY == b.offsetY && a.takesTaps == b.takesTaps && a.label == b.label &&
         a.key == b.key && a.yields == b.yields && a.footprint.x == b.footprint.x && a.footprint.y == b.footprint.y &&
         a.footprint.width == b.footprint.width && a.footprint.height == b.footprint.height;
}

bool overlaps(const ScreenBox& a, const ScreenBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool sameBoxes(const std::vector<ScreenBox>& a, const std::vector<ScreenBox>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ScreenBox& p, const ScreenBox& q) {
    return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
  });
}
}  // namespace

void MarkerLayer::setMarkers(std::vector<Marker> markers) {
  // Compared before the move, as afterwards the old list is gone. An equal list skips
  // markersChanged and the redraw but still brings its new callbacks.
  const bool same = std::equal(markers.begin(), markers.end(), markers_.begin(), markers_.end(), sameLook);
  // The new handlers are kept either way.
  markers_ = std::move(markers);
  anyYields_ = std::any_of(markers_.begin(), markers_.end(), [](const Marker& m) { return m.yields; });
  if (same) return;
  if (view_) view_->markersChanged();
  invalidate();
}

ScreenBox markerBox(const Marker& m, const Camera& cam) {
  const ScreenPoint s = cam.projectNear(m.point);
  return {s.x - m.alignX * m.width + m.offsetX, s.y - m.alignY * m.height + m.offsetY, m.width, m.height};
}

void MarkerLayer::setKeepClear(std::vector<ScreenBox> areas) {
  if (sameBoxes(areas, keepClear_)) return;
  // Only a change in what is drawn costs a frame: chrome moving over empty map does not.
  const bool check = anyYields_ && view_;
  std::vector<bool> before;
  // shown() reads keepClear_, so it has to run once before the new areas are stored and once
  // after.
  if (check) before = shown(view_->camera());
  keepClear_ = std::move(areas);
  if (check && shown(view_->camera()) != before) invalidate();
}

std::vector<bool> MarkerLayer::shown(const Camera& camera) const {
  std::vector<bool> out(markers_.size(), false);
  std::vector<ScreenBox> taken;
  // Places are given out greedily in list order. With footprints in one row at 0 to 40, 30 to 70
  // and 60 to 100, the second yields to the first, and the third is shown because the second never
  // entered taken. Markers on screen that do not yield are shown regardless and hold no place.
  for (std::size_t i = 0; i < markers_.size(); ++i) {
    const Marker& m = markers_[i];
    const ScreenBox o = markerBox(m, camera);
    // Markers off the screen drop out first, so they cannot push a visible label out.
    if (o.x > camera.width || o.y > camera.height || o.x + m.width < 0 || o.y + m.height < 0) continue;
    if (m.yields) {
      const ScreenBox f = m.footprint.width > 0
                              ? ScreenBox{o.x + m.footprint.x, o.y + m.footprint.y, m.footprint.width, m.footprint.height}
                              : o;
      const auto covers = [&](const ScreenBox& b) { return overlaps(f, b); };
      if (std::any_of(keepClear_.begin(), keepClear_.end(), covers) || std::any_of(taken.begin(), taken.end(), covers))
        continue;
      taken.push_back(f);
    }
    out[i] = true;
  }
  return out;
}

void MarkerLayer::paint(const PaintContext& ctx) {
  cairo_t* cr = ctx.cr;
  std::vector<bool> show;
  // The yield pass checks footprints against each other, so it runs only when some marker yields;
  // otherwise show is empty and must not be indexed.
  if (anyYields_) show = shown(ctx.camera);
  for (std::size_t i = 0; i < markers_.size(); ++i) {
    const Marker& m = markers_[i];
    if (!m.draw || (anyYields_ && !show[i])) continue;
    const ScreenBox o = markerBox(m, ctx.camera);
    if (o.x > ctx.camera.width || o.y > ctx.camera.height || o.x + m.width < 0 || o.y + m.height < 0) continue;
    cairo_save(cr);
    cairo_translate(cr, o.x, o.y);
    m.draw(cr, m.width, m.height);
    cairo_restore(cr);
  }
}

int MarkerLayer::hit(ScreenPoint p, const Camera& camera) const {
  std::vector<bool> show;
  if (anyYields_) show = shown(camera);
  for (int i = static_cast<int>(markers_.size()) - 1; i >= 0; --i) {
    const Marker& m = markers_[i];
    if (!m.takesTaps || (anyYields_ && !show[i])) continue;
    const ScreenBox o = markerBox(m, camera);
    // The right and bottom edges are excluded, so of two boxes standing side by side only one
    // holds a tap on their border. The whole box counts, not the footprint.
    if (p.x >= o.x && p.x < o.x + m.width && p.y >= o.y && p.y < o.y + m.height) return i;
  }
  return -1;
}

bool MarkerLayer::tap(ScreenPoint p, const Camera& camera) {
  const int i = hit(p, camera);
  if (i < 0) return false;
  // The tap counts as taken even when the marker has no onTap; a LayerGroup then looks no further
  // down.
  activate(i);
  return true;
}

void MarkerLayer::activate(int i) {
  if (i < 0 || i >= static_cast<int>(markers_.size()) || !markers_[i].onTap) return;
  auto fn = markers_[i].onTap;  // the handler may replace the markers
  fn();
}

void PainterLayer::markDirty() {
  dirtyAll_ = true;
  dirtyAreas_.clear();
  invalidate();
}

void PainterLayer::markDirty(const ScreenBox& area) {
  // Many areas waiting (a layer off the screen keeps being told) count as everything.
  if (dirtyAreas_.size() >= kMostAreas) {
    dirtyAll_ = true;
    dirtyAreas_.clear();
  }
  if (!dirtyAll_) dirtyAreas_.push_back(area);
  invalidateArea(area);
}

void PainterLayer::paint(const PaintContext& ctx) {
  const Camera& cam = ctx.camera;
  const bool moved = cam.center.lat != cached_.center.lat || cam.center.lon != cached_.center.lon ||
                     cam.zoom != cached_.zoom || cam.width != cached_.width || cam.height != cached_.height;
  // A whole repaint is due on the first paint, after markDirty(), or when camera, size or scale
  // differ from those the cache was painted with. Otherwise only the dirty areas are painted, and
  // with none the cache is shown as it is.
  const bool whole = !cache_ || dirtyAll_ || moved || cachedScale_ != ctx.deviceScale;
  if (whole || !dirtyAreas_.empty()) {
    const int w = std::max(1, static_cast<int>(std::ceil(cam.width * ctx.deviceScale)));
    const int h = std::max(1, static_cast<int>(std::ceil(cam.height * ctx.deviceScale)));
    if (!cache_ || cairo_image_surface_get_width(cache_.get()) != w || cairo_image_surface_get_height(cache_.get()) != h) {
      cache_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
      cairo_surface_set_device_scale(cache_.get(), ctx.deviceScale, ctx.deviceScale);
    }
    tk::CairoContext cr(cairo_create(cache_.get()));
    // Only the areas that changed are painted anew; the rest of the cache still holds.
    if (!whole) {
      // Whole pixels, so that painters writing pixels themselves can keep to the clip.
      const double k = ctx.deviceScale;
      for (const auto& a : dirtyAreas_) {
        // At scale 2 an area from 10.3 to 15.4 spans pixels 20.6 to 30.8, widened to 20 to 31, so
        // the rectangle runs from 10 to 15.5.
        const double x0 = std::floor(a.x * k) / k, y0 = std::floor(a.y * k) / k;
        cairo_rectangle(cr.get(), x0, y0, std::ceil((a.x + a.width) * k) / k - x0, std::ceil((a.y + a.height) * k) / k - y0);
      }
      cairo_clip(cr.get());
    }
    // The old pixels are cleared within the clip first: the painter draws over what is there, and
    // translucent shapes would build up with each repaint.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    painter_(cr.get(), cam);
    cr.reset();
    cached_ = cam;
    cachedScale_ = ctx.deviceScale;
    dirtyAll_ = false;
    dirtyAreas_.clear();
    ++paints_;
  }
  cairo_set_source_surface(ctx.cr, cache_.get(), 0, 0);
  cairo_paint(ctx.cr);
}

void ImageOverlayLayer::setImage(cairo_surface_t* image, const GeoBox& box) {
  image_.reset(image ? cairo_surface_reference(image) : nullptr);
  box_ = box;
  invalidate();
}

void ImageOverlayLayer::paint(const PaintContext& ctx) {
  if (!image_) return;
  const ScreenPoint nw = ctx.camera.project({box_.north, box_.west});
  const ScreenPoint se = ctx.camera.project({box_.south, box_.east});
  const double w = cairo_image_surface_get_width(image_.get()), h = cairo_image_surface_get_height(image_.get());
  // A zero scale would put the Cairo context into an error state, so empty boxes are skipped, as
  // are ones whose corners come out swapped.
  if (w <= 0 || h <= 0 || se.x <= nw.x || se.y <= nw.y) return;
  cairo_t* cr = ctx.cr;
  cairo_save(cr);
  cairo_translate(cr, nw.x, nw.y);
  cairo_scale(cr, (se.x - nw.x) / w, (se.y - nw.y) / h);
  cairo_set_source_surface(cr, image_.get(), 0, 0);
  // The filter belongs to the pattern, and setting the source makes a new one, so this has to
  // follow that call.
  cairo_pattern_set_filter(cairo_get_source(cr), filter_);
  if (alpha_ < 1) {
    cairo_paint_with_alpha(cr, alpha_);
  } else {
    cairo_paint(cr);
  }
  cairo_restore(cr);
}

void LayerGroup::setLayers(std::vector<Layer*> layers) {
  // The same children again (a rebuild that changed nothing here): nothing to draw.
  if (layers == layers_) return;
  for (Layer* old : layers_) {
    // Dropped layers are still called here, so they must stay alive until this returns.
    if (std::find(layers.begin(), layers.end(), old) == layers.end()) attachChild(*old, nullptr);
  }
  layers_ = std::move(layers);
  for (Layer* l : layers_) attachChild(*l, view_);
  invalidate();
}

void LayerGroup::paint(const PaintContext& ctx) {
  for (Layer* l : layers_) paintAtOpacity(*l, ctx);
}

bool LayerGroup::tap(ScreenPoint p, const Camera& camera) {
  // Topmost child first, the reverse of painting. The first that takes the tap ends the search,
  // and fully transparent ones are passed over.
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    if ((*it)->opacity() > 0 && (*it)->tap(p, camera)) return true;
  }
  return false;
}

void LayerGroup::attached(MapView* view) {
  for (Layer* l : layers_) attachChild(*l, view);
}

void LayerGroup::detached() {
  for (Layer* l : layers_) attachChild(*l, nullptr);
}

}  // namespace tk::map
