/*
 * Draws the wind in two ways: barbs at stations or grid points, and particle trails that give way
 * to still streamlines when animations are off. The barb layer holds one source at a time and
 * places its barbs anew on each paint. The particle layer keeps its segments between paints:
 * frame() refills them while the ticker runs, and draw() does so when the view has changed or they
 * are marked stale. syncTicker() decides whether frames run, and follows each change of grid,
 * lifecycle, motion setting or screen presence.
 */
#include "app/screens/radar_map/wind_layers.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "toolkit/map/fast_paint.h"

namespace hv {

namespace {

// A negative alpha, the default, means the colour's own top byte sets the opacity: 0xE6FFFFFF
// gives 230 / 255, about 0.9.
void setArgb(cairo_t* cr, std::uint32_t argb, double alpha = -1) {
  const double a = alpha >= 0 ? alpha : ((argb >> 24) & 255) / 255.0;
  cairo_set_source_rgba(cr, ((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0, a);
}

// Segments x1, y1, x2, y2 as separate subpaths of one path.
void appendSegments(cairo_t* cr, std::span<const float> f) {
  // An incomplete group at the end is skipped rather than read past: 10 floats give two segments
  // and the last 2 are ignored. The triangle and circle loops do the same with groups of 6 and 3.
  for (std::size_t i = 0; i + 3 < f.size(); i += 4) {
    cairo_move_to(cr, f[i], f[i + 1]);
    cairo_line_to(cr, f[i + 2], f[i + 3]);
  }
}

void appendTriangles(cairo_t* cr, std::span<const float> f) {
  for (std::size_t i = 0; i + 5 < f.size(); i += 6) {
    cairo_move_to(cr, f[i], f[i + 1]);
    cairo_line_to(cr, f[i + 2], f[i + 3]);
    cairo_line_to(cr, f[i + 4], f[i + 5]);
    // Closing matters for the halo, which strokes this path and would otherwise miss the third
    // side.
    cairo_close_path(cr);
  }
}

void appendCircles(cairo_t* cr, std::span<const float> f) {
  for (std::size_t i = 0; i + 2 < f.size(); i += 3) {
    // Without a new subpath, cairo_arc would draw a line from the previous shape to the start of
    // this circle.
    cairo_new_sub_path(cr);
    cairo_arc(cr, f[i], f[i + 1], f[i + 2], 0, 2 * M_PI);
  }
}

}  // namespace

WindView windViewOf(const tk::map::Camera& camera) {
  const tk::map::ScreenPoint o = camera.origin();
  return WindView{.zoom = camera.zoom, .originX = o.x, .originY = o.y, .width = camera.width, .height = camera.height};
}

std::optional<HvStation> barbStationAt(const std::vector<BarbPoint>& points, const tk::map::Camera& camera,
                                       tk::map::ScreenPoint at) {
  BarbBatch batch;
  const auto placed = barbsInto(batch, points, windViewOf(camera));
  const auto hit = barbAt(placed, points, at.x, at.y);
  if (!hit) return std::nullopt;
  // The index counts in points, not in the thinned list of placed barbs.
  return points[hit->index].station;
}

void queueWindStrokes(tk::map::SegmentBatcher& strokes, const WindSegments& segments, bool light, bool still) {
  const auto& colours = windBandColorsFor(light);
  const WindStrokeStyle& style = windStrokeStyle(still);
  for (int band = 0; band < kWindBands; ++band) {
    for (int level = 0; level < kWindLevels; ++level) {
      // Slots run band by band: level 1 of band 2 is at 2 * kWindLevels + 1.
      strokes.add(segments.slots[band * kWindLevels + level].view(), colours[band], style.opacity[level], style.width);
    }
  }
}

// ---- barbs

WindBarbLayer::WindBarbLayer() : PainterLayer([this](cairo_t* cr, const tk::map::Camera& c) { draw(cr, c); }) {}

// The grid has to go, because draw() prefers it over points whenever it is set.
void WindBarbLayer::setPoints(std::vector<BarbPoint> points) {
  points_ = std::move(points);
  grid_.reset();
  markDirty();
}

void WindBarbLayer::setGrid(std::shared_ptr<const WindGrid> grid, std::string unit) {
  // The test for empty points is needed: after setPoints the grid is null, so setGrid(nullptr)
  // with the same unit would look unchanged and leave the old points on the map.
  if (grid == grid_ && unit == unit_ && points_.empty()) return;
  grid_ = std::move(grid);
  unit_ = std::move(unit);
  points_.clear();
  markDirty();
}

void WindBarbLayer::setLight(bool light) {
  if (light == light_) return;
  light_ = light;
  markDirty();
}

// Returns a layout owned by the cache. The pointer is good only until the next call, which may
// empty the cache, so draw() finishes with each label before asking for another.
PangoLayout* WindBarbLayer::label(cairo_t* cr, const std::string& text, std::uint32_t band, std::uint32_t halo) {
  auto key = std::make_tuple(text, band, halo);
  auto it = labels_.find(key);
  if (it != labels_.end()) {
    // A cached layout was made for an earlier context and must be matched to the transformation
    // and font options of this one.
    pango_cairo_update_layout(cr, it->second.get());
    return it->second.get();
  }
  // At 512 entries the whole cache is dropped, which also bounds what old units and colours can
  // hold on to.
  if (labels_.size() >= kLabelCache) labels_.clear();
  auto layout = tk::PangoLayoutPtr::adopt(pango_cairo_create_layout(cr));
  tk::PangoFontDescriptionPtr font(pango_font_description_new());
  pango_font_description_set_family(font.get(), "IBM Plex Sans");
  pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(600));
  // An absolute size is not scaled by the screen's font resolution as a size in points would be.
  pango_font_description_set_absolute_size(font.get(), 11 * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  // A line exactly as tall as the type, so the label's box centres the figures themselves.
  tk::PangoAttrListPtr attrs(pango_attr_list_new());
  pango_attr_list_insert(attrs.get(), pango_attr_line_height_new_absolute(11 * PANGO_SCALE));
  pango_layout_set_attributes(layout.get(), attrs.get());
  pango_layout_set_auto_dir(layout.get(), FALSE);
  pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));  // plain text, never markup
  PangoLayout* raw = layout.get();
  labels_.emplace(std::move(key), std::move(layout));
  return raw;
}

void WindBarbLayer::draw(cairo_t* cr, const tk::map::Camera& camera) {
  const WindView view = windViewOf(camera);
  const std::vector<BarbPoint>* points = &points_;
  if (grid_) {
    // Kept in a member because placed_ refers to these points by index after the paint too.
    drawn_ = gridBarbPoints(*grid_, view, unit_);
    points = &drawn_;
    placed_ = barbsInto(batch_, drawn_, view, false);
  } else {
    placed_ = barbsInto(batch_, points_, view);
  }
  const auto& colours = windBandColorsFor(light_);
  const std::uint32_t halo = light_ ? 0xE6FFFFFF : 0xD9060A0E;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Halo first under every band, then the colours, so no halo covers a neighbour's colour.
  cairo_set_line_width(cr, 3.6);
  setArgb(cr, halo);
  for (int b = 0; b < kWindBands; ++b) {
    cairo_new_path(cr);
    appendSegments(cr, batch_.lines[b].view());
    appendTriangles(cr, batch_.triangles[b].view());
    appendCircles(cr, batch_.circles[b].view());
    cairo_stroke(cr);
  }
  cairo_set_line_width(cr, 1.5);
  for (int b = 0; b < kWindBands; ++b) {
    setArgb(cr, colours[b]);
    if (batch_.lines[b].size() || batch_.circles[b].size()) {
      cairo_new_path(cr);
      appendSegments(cr, batch_.lines[b].view());
      appendCircles(cr, batch_.circles[b].view());
      cairo_stroke(cr);
    }
    if (batch_.triangles[b].size()) {
      cairo_new_path(cr);
      appendTriangles(cr, batch_.triangles[b].view());
      cairo_fill(cr);
    }
  }
  for (const PlacedBarb& p : placed_) {
    const BarbPoint& b = (*points)[p.index];
    if (!b.label) continue;
    const double w = std::hypot(b.u, b.v);
    // Moves the label 11 units along the wind, with v subtracted because screen y grows downwards:
    // u = 3, v = 4 gives w = 5 and a shift of +6.6, -8.8. A calm point has no direction and would
    // divide by zero, so its label stays on the point.
    const double x = w > 0 ? p.x + 11 * b.u / w : p.x, y = w > 0 ? p.y - 11 * b.v / w : p.y;
    const std::uint32_t colour = colours[windBandOf(w)];
    PangoLayout* layout = label(cr, *b.label, colour, halo);
    int lw = 0, lh = 0;
    pango_layout_get_pixel_size(layout, &lw, &lh);
    cairo_new_path(cr);
    cairo_move_to(cr, x - lw / 2.0, y - lh / 2.0);
    pango_cairo_layout_path(cr, layout);
    cairo_set_line_width(cr, 3);
    setArgb(cr, halo);
    // The halo is stroked first and the fill then covers its inner half, so the figures keep their
    // full weight.
    cairo_stroke_preserve(cr);
    setArgb(cr, colour);
    cairo_fill(cr);
  }
}

// ---- particles

WindLayer::WindLayer(tk::desktop::AppLifecycle* lifecycle)
    : AnimatedPainterLayer([this](cairo_t* cr, const tk::map::Camera& c) { draw(cr, c); }) {
  // Without a lifecycle the layer counts as active throughout.
  if (lifecycle) {
    const auto activeIn = [](tk::desktop::AppLifecycleState s) {
      return s == tk::desktop::AppLifecycleState::resumed || s == tk::desktop::AppLifecycleState::inactive;
    };
    active_ = activeIn(lifecycle->state());
    lifecycleWatch_ = lifecycle->listen([this, activeIn](tk::desktop::AppLifecycleState s) {
      active_ = activeIn(s);
      syncTicker();
    });
  }
  // GTK returns null when there is no default screen, and otherwise a borrowed object, hence the
  // reference taken below.
  settings_ = gtk_settings_get_default();
  if (settings_) {
    g_object_ref(settings_);
    settingsId_ = g_signal_connect(settings_, "notify::gtk-enable-animations", G_CALLBACK(onSettingChanged), this);
  }
  readMotionSetting();
}

// The settings object can outlive the layer, and its handler holds a bare pointer to it, so the
// handler must be disconnected first.
WindLayer::~WindLayer() {
  if (settings_) {
    g_signal_handler_disconnect(settings_, settingsId_);
    g_object_unref(settings_);
  }
}

void WindLayer::readMotionSetting() {
  // Without a settings object motion counts as allowed.
  gboolean animations = TRUE;
  if (settings_) g_object_get(settings_, "gtk-enable-animations", &animations, nullptr);
  still_ = !animations;
}

void WindLayer::onSettingChanged(GObject*, GParamSpec*, gpointer self) {
  auto* layer = static_cast<WindLayer*>(self);
  layer->readMotionSetting();
  layer->filled_ = false;  // the next paint fills the segments for the new mode
  layer->syncTicker();
  layer->markDirty();
}

void WindLayer::setGrid(std::shared_ptr<const WindGrid> grid) {
  if (grid == particles_.grid()) return;
  particles_.setGrid(std::move(grid));
  // In still mode no frame will come to refill the segments, so it is done here.
  if (still_) redrawStill();
  syncTicker();
}

void WindLayer::setLight(bool light) {
  if (light == light_) return;
  light_ = light;
  markDirty();
}

void WindLayer::redrawStill() {
  // The view is known only after the first paint; until then the segments are empty and draw()
  // fills them.
  if (particles_.grid() && view_) windStreamlinesInto(segments_, particles_.grid().get(), *view_);
  else segments_.clear();
  filled_ = true;
  markDirty();
}

void WindLayer::screenChanged() { syncTicker(); }

void WindLayer::syncTicker() {
  const bool run = !still_ && active_ && particles_.grid() && onScreen();
  // Restarted only when going from stopped to running, so repeated calls leave the timing of a
  // running animation alone.
  if (run && !animating()) throttle_.restart();
  setAnimating(run);
}

void WindLayer::frame(std::int64_t elapsedUs) {
  const auto dt = throttle_.frame(elapsedUs);
  // No value means this frame is skipped: no step and no repaint.
  if (!dt) return;
  particles_.step(*dt);
  ++steps_;
  particles_.paintInto(segments_);
  filled_ = true;
  markDirty();
}

void WindLayer::draw(cairo_t* cr, const tk::map::Camera& camera) {
  const WindView view = windViewOf(camera);
  if (!view_ || !(*view_ == view) || !filled_) {
    view_ = view;
    // Passed on in still mode too, so the particles already have the current view when motion is
    // allowed again.
    particles_.setView(view);
    if (still_) {
      windStreamlinesInto(segments_, particles_.grid().get(), view);
    } else {
      particles_.paintInto(segments_);
    }
    filled_ = true;
  }
  queueWindStrokes(strokes_, segments_, light_, still_);
  strokes_.flush(cr);
}

}  // namespace hv
