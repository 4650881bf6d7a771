/*
 * Turns a lightning snapshot into plain frame values and paints them with Cairo inside a GTK
 * widget. ProximityPlot rebuilds its frame on a new snapshot or size, and its draw handler gives
 * that frame to a PlotPainter, which lays the changing parts between two kept images. paintPlot
 * paints the same layers in one go, without those images. Both go back, dots, cells, ping, front,
 * and the order matters because cell labels erase what was drawn beneath them. Frame positions are
 * logical pixels from the square's top left corner; the device scale counts only where sprites and
 * images are made or placed.
 */
#include "app/screens/lightning/proximity_plot.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "toolkit/kit/paint.h"

namespace hv {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180;
constexpr double kPlotMiles = 40;
// Compared strictly: a flash aged 1499 ms is fresh, one aged 1500 ms is not.
constexpr double kFreshMs = 1500;
// 16 dashes, each 55 % of its 22.5-degree step.
constexpr int kDashes = 16;
constexpr double kDashSweep = 0.2159844949342983;

// The 40-mile ring has a radius of 0.42 of the width, which leaves 8 % on each side for the
// compass letters. At width 400 a mile is 0.42 * 400 / 40 = 4.2 pixels.
double scaleFor(double width) { return 0.42 * width / kPlotMiles; }

// `opacity` multiplies the colour's own alpha rather than replacing it. The new sub-path before
// each arc keeps Cairo from joining it to an earlier point with a straight line.
void dashedCircle(cairo_t* cr, double x, double y, double r, Color c, double opacity) {
  tk::setColor(cr, c.withOpacity(c.alpha() * opacity));
  cairo_set_line_width(cr, 1);
  for (int k = 0; k < kDashes; ++k) {
    const double a = k * 22.5 * kRad;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, a, a + kDashSweep);
    cairo_stroke(cr);
  }
}

// Names the point of the text's box that the given x and y stand for. Halves are taken as
// fractions, so a 15-pixel wide text centred on 100 starts at 92.5.
enum class Anchor { topCentre, bottomCentre, centreLeft, centreRight, centreLeftTop };

void text(cairo_t* cr, PangoContext* pc, const std::string& s, const tk::TextStyle& style, double x, double y, Anchor a) {
  auto layout = tk::makeTextLayout(pc, s, style);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout.get(), &w, &h);
  double left = x, top = y;
  switch (a) {
    case Anchor::topCentre:
      left = x - w / 2.0;
      break;
    case Anchor::bottomCentre:
      left = x - w / 2.0, top = y - h;
      break;
    case Anchor::centreLeft:
    case Anchor::centreLeftTop:
      top = y - h / 2.0;
      break;
    case Anchor::centreRight:
      left = x - w, top = y - h / 2.0;
      break;
  }
  tk::setColor(cr, style.color);
  cairo_move_to(cr, left, top);
  pango_cairo_show_layout(cr, layout.get());
}

tk::map::Sprite discSprite(double radius, double sigma, int deviceScale) {
  return tk::map::makeBlurredSprite(
      [radius](cairo_t* c) {
        cairo_arc(c, radius, radius, radius, 0, 2 * kPi);
        cairo_fill(c);
      },
      2 * radius, 2 * radius, sigma, deviceScale);
}

// A sharp disc whose centre lies `dx`, `dy` past the sprite's origin, a whole number of pixels in,
// with a pixel around it for its soft edge.
tk::map::Sprite coreSprite(double radius, double dx, double dy, int deviceScale) {
  // The centre is a whole number, so the sprite's origin can fall on a whole pixel while only the
  // disc inside carries the half-pixel shift. For radius 2.125 the centre is 4 and the sprite 9
  // wide; shifted by 0.5 the disc spans 2.375 to 6.625, well inside.
  const double c = std::ceil(radius) + 1;
  tk::map::Sprite s = tk::map::makeBlurredSprite(
      [=](cairo_t* cr) {
        cairo_arc(cr, c + dx, c + dy, radius, 0, 2 * kPi);
        cairo_fill(cr);
      },
      2 * c + 1, 2 * c + 1, 0, deviceScale);
  // The origin leaves out `dx` and `dy`: were they added, painting at the origin would cancel the
  // shift the mask was made for.
  s.originX = s.originY = c;
  return s;
}

}  // namespace

// The colours are matched to PlotInk's fields by position alone: axis, ring, label, north, dot,
// glow, fresh, home, halo, cell. Reordering the fields would still compile but swap colours, here
// and in plotInkOf.
PlotInk PlotInk::classic() {
  const HvPalette& p = HvColors::palette();
  return {p.neutral900, p.neutral900, p.neutral700, p.neutral600, p.accent200,
          p.accent,     tk::kWhite,   p.accent200,  p.accent,     p.neutral500};
}

PlotInk plotInkOf(const RefreshPalette& p) {
  // Axis lines share the rings' colour at half its alpha, so they stay fainter than the rings.
  return {p.outline.withOpacity(p.outline.alpha() * 0.5),
          p.outline,
          p.onSurfaceMuted,
          p.onSurface,
          p.onSurface,
          p.onSurface,
          p.primary,
          p.primary,
          p.primary,
          p.onSurfaceMuted};
}

// Bearing is in degrees clockwise from north. Since y grows downwards, the cosine is subtracted to
// put north up: at width 400, 10 miles at bearing 90 gives (200 + 42, 200) = (242, 200).
std::pair<double, double> plotPoint(double width, double miles, double bearing) {
  const double s = scaleFor(width), c = width / 2;
  return {c + std::sin(bearing * kRad) * miles * s, c - std::cos(bearing * kRad) * miles * s};
}

PlotDot plotDot(const FlashFix& fix, const LightningView& view, double dotScale, double width) {
  PlotDot d;
  // A fix beyond 40 miles is pinned to the outer ring at its true bearing, so it still shows its
  // direction.
  std::tie(d.x, d.y) = plotPoint(width, std::min(fix.miles, kPlotMiles), fix.bearing);
  const double ageMs =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(view.now - fix.flash.time).count());
  d.fresh = ageMs < kFreshMs;
  // Fades linearly with age: with a 30-minute window a dot starts at 0.88, has 0.57 after 15
  // minutes and 0.26 at the window's end. The upper bound of 0.9 takes effect only when the flash
  // time lies ahead of the view's now.
  d.opacity = std::clamp(0.88 - 0.62 * ageMs / (view.windowMin * 60000.0), 0.08, 0.9);
  // Size share for a flash without a positive energy, which has no usable logarithm. With a
  // dotScale of 5 it gives a radius of (0.35 * 5 + 2.5) / 2 = 2.125.
  double g = 0.35;
  // Logarithmic, so that energies of very different magnitude stay comparable: 1e-13 gives
  // log10(100) / 3.6 = 0.56, and a radius of about 2.6 at dotScale 5. The clamp holds radii at
  // that scale between 1.25 and 3.75.
  if (fix.flash.energy && *fix.flash.energy > 0) g = std::clamp(std::log10(*fix.flash.energy * 1e15) / 3.6, 0.0, 1.0);
  d.radius = (g * dotScale + 2.5) / 2;
  return d;
}

PlotFrame preparePlotFrame(const LightningView& view, std::optional<int> selectedCell, const PlotOptions& options,
                           double width) {
  PlotFrame f;
  f.width = width;
  f.cx = f.cy = width / 2;
  f.scale = scaleFor(width);
  f.radiusMi = view.radiusMi;
  for (int r : {10, 20, 30, 40}) {
    // A ring at the alarm radius is left out, since the dashed circle takes its place; two lines
    // there would hide the dashes.
    if (r != view.radiusMi) f.rings.push_back(r);
  }
  // A selected cell that has left the snapshot shows as no selection.
  const std::optional<int> shown = view.shownCell(selectedCell);
  const std::vector<const FlashFix*> fixes = view.forCell(shown);
  // Keeps the end of the list, where the newest fixes are: of 300 fixes with maxDots 260, the
  // first 40 are skipped. A negative maxDots counts as zero and leaves no dots.
  const std::size_t first = fixes.size() > static_cast<std::size_t>(std::max(0, options.maxDots))
                                ? fixes.size() - static_cast<std::size_t>(std::max(0, options.maxDots))
                                : 0;
  f.dots.reserve(fixes.size() - first);
  for (std::size_t i = first; i < fixes.size(); ++i) f.dots.push_back(plotDot(*fixes[i], view, options.dotScale, width));
  if (options.showCells) {
    for (const auto& c : view.cells) {
      if (shown && c.id != *shown) continue;
      // Unlike a far fix, a far cell is dropped, not pulled in to the edge.
      if (c.miles > kPlotMiles) continue;
      PlotCellRing ring;
      std::tie(ring.x, ring.y) = plotPoint(width, c.miles, c.bearing);
      // Small cells keep a radius of at least 9 pixels: at width 400 a spread of 1 mile would be
      // only 4.2.
      ring.radius = std::max(c.spreadMi * f.scale, 9.0);
      ring.inside = c.miles <= view.radiusMi;
      ring.label = c.label;
      f.cells.push_back(ring);
    }
  }
  // Taken from the fixes before the maxDots cut, so a frame without dots can still have a place
  // for the ping.
  if (!fixes.empty()) f.pingAt = plotPoint(width, std::min(fixes.back()->miles, kPlotMiles), fixes.back()->bearing);
  return f;
}

bool shouldPing(const LightningView& view, const std::optional<std::string>& lastId) {
  if (view.fixes.empty()) return false;
  const HvFlash& newest = view.fixes.back().flash;
  // An empty `lastId` equals no id, so the first snapshot can ping too.
  if (lastId == newest.id) return false;
  // The cast drops the fraction: 3.9 s counts as 3 and pings, 4.0 s does not. This goes by when
  // the flash was heard, whereas the dot's freshness goes by when it struck, so a flash reported
  // late can ping without looking fresh.
  return std::chrono::duration_cast<std::chrono::seconds>(view.now - newest.heardTime).count() < 4;
}

namespace {

// The parts of a frame, in drawing order. The rings and their labels lie under the dots, the
// centre marker and the compass over them; those two layers change only with the size, the ink
// or the alarm radius, so the plot keeps them as images.
void paintBack(cairo_t* cr, PangoContext* pc, const PlotFrame& f, const PlotInk& ink, const PlotOptions& o) {
  const double w = f.width;
  if (o.axes) {
    tk::setColor(cr, ink.axis);
    cairo_set_line_width(cr, 1);
    const double inset = 0.02 * w;
    cairo_move_to(cr, f.cx, inset);
    cairo_line_to(cr, f.cx, w - inset);
    cairo_move_to(cr, inset, f.cy);
    cairo_line_to(cr, w - inset, f.cy);
    cairo_stroke(cr);
  }
  tk::setColor(cr, ink.ring);
  cairo_set_line_width(cr, 1);
  for (int r : f.rings) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, f.cx, f.cy, r * f.scale, 0, 2 * kPi);
    cairo_stroke(cr);
  }
  dashedCircle(cr, f.cx, f.cy, f.radiusMi * f.scale, kAlarmRed, 0.45);

  tk::TextStyle ringStyle;
  ringStyle.families = {ink.sansFamily};
  ringStyle.size = 14;
  ringStyle.lineHeight = 1;
  ringStyle.tabular = true;
  ringStyle.color = ink.label;
  // All four distances are labelled, even the one whose solid ring was left out for the alarm
  // circle. Each label is centred vertically on the top of its ring, 5 pixels right of the
  // vertical axis.
  for (int r : {10, 20, 30, 40}) {
    text(cr, pc, std::to_string(r) + o.ringSuffix, ringStyle, f.cx + 5, f.cy - r * f.scale, Anchor::centreLeft);
  }
}

// Sprites are put down at whole device pixels: at a fraction of one, every pixel of the mask was
// resampled, which cost more than the discs themselves. The glow is too soft for half a pixel to
// show; a core keeps half-pixel places through a sprite for each of the four half-pixel phases.
double snapped(double v, int deviceScale, int steps) { return std::floor(v * deviceScale * steps + 0.5) / (deviceScale * steps); }

void paintDots(cairo_t* cr, const PlotFrame& f, const PlotInk& ink, tk::map::SpriteCache& sprites, int deviceScale) {
  const double px = 1.0 / deviceScale;
  // Dots come oldest first, so newer ones land on top where they overlap.
  for (const PlotDot& d : f.dots) {
    const double glowR = d.radius + (d.fresh ? 3 : 2);
    const double sigma = d.fresh ? 4 : 2.5;
    // Kind 0 is the glow; the cores use kinds 1 to 4. The kind keeps sprites of equal size but
    // different shape apart in the shared cache.
    const auto& glow = sprites.get(0, glowR, sigma, deviceScale,
                                   [&](double size, double blur) { return discSprite(size, blur, deviceScale); });
    const Color glowInk = d.fresh ? ink.fresh : ink.glow;
    glow.paint(cr, snapped(d.x - glowR, deviceScale, 1), snapped(d.y - glowR, deviceScale, 1), glowInk.argb,
               d.opacity * (d.fresh ? 0.45 : 0.22));
    const double x = snapped(d.x, deviceScale, 2), y = snapped(d.y, deviceScale, 2);
    // Splits the snapped place into a whole device pixel and a half-pixel phase. At device scale
    // 2, x = 10.3 snaps to 10.25; its base is 10 and the remainder 0.25, which is the half phase.
    // The threshold of a quarter pixel lies midway between the two possible remainders, so
    // rounding errors cannot flip the choice.
    const double baseX = std::floor(x * deviceScale) * px, baseY = std::floor(y * deviceScale) * px;
    const bool halfX = x - baseX > px / 4, halfY = y - baseY > px / 4;
    // The phase has to be part of the key, because the maker draws the shift into the mask:
    // without it, the first phase cached for a radius would serve the other three.
    const auto& core = sprites.get(1 + halfX + 2 * halfY, d.radius, 0, deviceScale, [&](double size, double) {
      return coreSprite(size, halfX ? px / 2 : 0, halfY ? px / 2 : 0, deviceScale);
    });
    const Color coreInk = d.fresh ? ink.fresh : ink.dot;
    core.paint(cr, baseX, baseY, coreInk.argb, d.opacity);
  }
}

tk::TextStyle serifStyle(const PlotInk& ink) {
  tk::TextStyle serif;
  serif.families = {ink.serifFamily};
  serif.size = 14;
  serif.weight = 500;
  serif.lineHeight = 1;
  return serif;
}

// `layout` gives a cell's label laid out in its colour. Each label stands where
// `placeCellLabels` puts it, on ground cleared of the dots and rings under it, so that neither
// another label nor a flash prints over its letters.
template <class Layout>
void paintCells(cairo_t* cr, const PlotFrame& f, const PlotInk& ink, Layout&& layout) {
  // Borrowed pointers: whoever supplies `layout` must keep the layouts alive until the second loop
  // has drawn them.
  std::vector<PangoLayout*> layouts;
  std::vector<std::pair<double, double>> sizes;
  std::vector<Color> colours;
  for (const auto& c : f.cells) {
    const Color colour = c.inside ? kAlarmRed : ink.cell;
    dashedCircle(cr, c.x, c.y, c.radius, colour, 0.5);
    colours.push_back(colour.withOpacity(colour.alpha() * 0.85));
    layouts.push_back(layout(c.label, colours.back()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layouts.back(), &w, &h);
    sizes.push_back({double(w), double(h)});
  }
  // Placement needs all the sizes, and all the dashed circles must be down before any ground is
  // cleared, or a later cell's circle would run through an earlier label.
  const auto boxes = placeCellLabels(f, sizes);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const auto& b = boxes[i];
    cairo_save(cr);
    // Erases to transparent, so the target must be the plot's own group or image. The restore
    // brings back the normal operator before the letters are drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    tk::roundedRect(cr, b.x - 2, b.y - 1, b.w + 4, b.h + 2, tk::Corners::all(3));
    cairo_fill(cr);
    cairo_restore(cr);
    tk::setColor(cr, colours[i]);
    cairo_move_to(cr, b.x, b.y);
    pango_cairo_show_layout(cr, layouts[i]);
  }
}

}  // namespace

// Works greedily in cell order: a label takes its cheapest place given those already placed, and
// is not moved afterwards. If the two lists differ in length, the surplus entries get no box.
std::vector<PlotLabelBox> placeCellLabels(const PlotFrame& f, const std::vector<std::pair<double, double>>& sizes) {
  constexpr double kGap = 4;
  std::vector<PlotLabelBox> placed;
  for (std::size_t i = 0; i < f.cells.size() && i < sizes.size(); ++i) {
    const auto& c = f.cells[i];
    const auto [w, h] = sizes[i];
    std::vector<PlotLabelBox> candidates = {{c.x - w / 2, c.y + c.radius + kGap, w, h},
                                            {c.x - w / 2, c.y - c.radius - kGap - h, w, h},
                                            {c.x + c.radius + kGap, c.y - h / 2, w, h},
                                            {c.x - c.radius - kGap - w, c.y - h / 2, w, h}};
    // Six further steps below and above. A step of h + 2 leaves exactly the 2-pixel gap the
    // overlap test asks for, so labels can stack.
    for (int k = 1; k <= 6; ++k) {
      candidates.push_back({c.x - w / 2, c.y + c.radius + kGap + k * (h + 2), w, h});
      candidates.push_back({c.x - w / 2, c.y - c.radius - kGap - h - k * (h + 2), w, h});
    }
    double best = 0;
    std::optional<PlotLabelBox> choice;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const auto& b = candidates[k];
      // The weights rank the faults. A flash underneath costs 3, as much as six places down the
      // list; leaving the square costs 1000 and touching a label 10000. With 260 dots, flashes and
      // list position add at most 780 + 7.5, so they cannot outweigh the square's edge, nor can
      // all of these together outweigh another label.
      double cost = k * 0.5;
      for (const auto& other : placed) cost += b.meets(other, 2) ? 10000 : 0;
      if (b.x < 0 || b.y < 0 || b.x + b.w > f.width || b.y + b.h > f.width) cost += 1000;
      for (const auto& d : f.dots) {
        const PlotLabelBox dot{d.x - d.radius, d.y - d.radius, 2 * d.radius, 2 * d.radius};
        cost += b.meets(dot, 0) ? 3 : 0;
      }
      // The strict comparison lets the earlier candidate win a tie. The first one is taken
      // whatever it costs, so `choice` is set by the end of the loop.
      if (!choice || cost < best) best = cost, choice = b;
    }
    placed.push_back(*choice);
  }
  return placed;
}

namespace {

void paintPing(cairo_t* cr, const PlotFrame& f, const PlotInk& ink, std::optional<double> ping) {
  // Both ends are excluded, so a ping that has started but not yet ticked draws nothing.
  if (ping && f.pingAt && *ping > 0 && *ping < 1) {
    const double v = *ping;
    tk::setColor(cr, ink.dot.withOpacity(ink.dot.alpha() * (1 - v) * 0.9));
    cairo_set_line_width(cr, 1);
    cairo_new_sub_path(cr);
    // The radius grows from 9 to 39 pixels whatever the plot's width, passing 24 at half way,
    // while the alpha falls to zero.
    cairo_arc(cr, f.pingAt->first, f.pingAt->second, (2 * v + 0.6) * 15, 0, 2 * kPi);
    cairo_stroke(cr);
  }
}

void paintFront(cairo_t* cr, PangoContext* pc, const PlotFrame& f, const PlotInk& ink, const PlotOptions& o) {
  const double w = f.width;
  const double homeR = o.homeSize / 2;
  tk::setColor(cr, ink.halo.withOpacity(ink.halo.alpha() * 0.17));
  cairo_new_sub_path(cr);
  // The halo reaches 4 pixels past the large plot's marker and 3 past the small one's, whose
  // homeSize is 9.
  cairo_arc(cr, f.cx, f.cy, homeR + (o.homeSize > 9 ? 4 : 3), 0, 2 * kPi);
  cairo_fill(cr);
  tk::setColor(cr, ink.home);
  cairo_new_sub_path(cr);
  cairo_arc(cr, f.cx, f.cy, homeR, 0, 2 * kPi);
  cairo_fill(cr);

  tk::TextStyle compass = serifStyle(ink);
  compass.letterSpacing = 1.44;
  // North is drawn even with the compass option off, as the plot's orientation depends on it.
  text(cr, pc, "N", compass.withColor(ink.north), f.cx, 0, Anchor::topCentre);
  if (o.compass) {
    text(cr, pc, "S", compass.withColor(ink.label), f.cx, w, Anchor::bottomCentre);
    text(cr, pc, "E", compass.withColor(ink.label), w, f.cy, Anchor::centreRight);
    text(cr, pc, "W", compass.withColor(ink.label), 0, f.cy, Anchor::centreLeft);
  }
}

// An image of the frame's square at the device scale, cleared.
tk::CairoSurface squareImage(double width, int deviceScale) {
  // Rounded up so a fractional width loses no edge, and never below one pixel. With the device
  // scale set on the surface, callers go on drawing in logical pixels.
  const int side = std::max(1, static_cast<int>(std::ceil(width * deviceScale)));
  tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
  cairo_surface_set_device_scale(s.get(), deviceScale, deviceScale);
  return s;
}

// A Pango context for drawing on `cr` that renders glyphs as the screen's surface does.
tk::GObjectPtr<PangoContext> contextLike(cairo_t* cr, const cairo_font_options_t* screen) {
  auto pc = tk::GObjectPtr<PangoContext>::adopt(pango_cairo_create_context(cr));
  // An image surface does not know the screen's antialiasing and hinting, so they are passed on by
  // hand.
  if (screen) pango_cairo_context_set_font_options(pc.get(), screen);
  return pc;
}

}  // namespace

void paintPlot(cairo_t* cr, const PlotFrame& f, const PlotInk& ink, const PlotOptions& o, std::optional<double> ping,
               tk::map::SpriteCache& sprites, int deviceScale) {
  PangoContext* pc = pango_cairo_create_context(cr);
  cairo_save(cr);
  // The labels clear their ground: drawn into a group of their own plot, not onto what lies under it.
  cairo_push_group(cr);
  paintBack(cr, pc, f, ink, o);
  paintDots(cr, f, ink, sprites, deviceScale);
  const tk::TextStyle serif = serifStyle(ink);
  // Owns the layouts that paintCells borrows. Growing the vector moves only the handles, so
  // pointers already given out stay valid.
  std::vector<tk::PangoLayoutPtr> kept;
  paintCells(cr, f, ink, [&](const std::string& label, Color colour) {
    kept.push_back(tk::makeTextLayout(pc, label, serif.withColor(colour)));
    return kept.back().get();
  });
  paintPing(cr, f, ink, ping);
  paintFront(cr, pc, f, ink, o);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  cairo_restore(cr);
  // The layouts in `kept` hold their own references to the context, so it may be released before
  // them.
  g_object_unref(pc);
}

void PlotPainter::paint(cairo_t* cr, const PlotFrame& f, const PlotInk& ink, const PlotOptions& o,
                        std::optional<double> ping, int deviceScale) {
  if (f.width <= 0) return;
  deviceScale = std::max(1, deviceScale);
  tk::Handle<cairo_font_options_t, cairo_font_options_destroy> screen(cairo_font_options_create());
  cairo_surface_get_font_options(cairo_get_target(cr), screen.get());
  // The font families are listed besides the ink because PlotInk's comparison covers only its
  // colours. Dots, cells and ping are absent on purpose: they change from frame to frame and must
  // not cause the layers to be redrawn.
  const LayerKey key{f.width, f.radiusMi, f.rings, ink, ink.sansFamily, ink.serifFamily, o, deviceScale,
                     cairo_font_options_hash(screen.get())};
  if (!(key == key_) || !back_) {
    key_ = key;
    ++layersMade_;
    // Kept layouts were made for the old fonts and scale, so they go together with the layers.
    labels_.clear();
    back_ = squareImage(f.width, deviceScale);
    front_ = squareImage(f.width, deviceScale);
    image_ = squareImage(f.width, deviceScale);
    {
      tk::CairoContext c(cairo_create(back_.get()));
      paintBack(c.get(), contextLike(c.get(), screen.get()).get(), f, ink, o);
    }
    {
      tk::CairoContext c(cairo_create(front_.get()));
      paintFront(c.get(), contextLike(c.get(), screen.get()).get(), f, ink, o);
    }
    tk::CairoContext c(cairo_create(image_.get()));
    labelContext_ = contextLike(c.get(), screen.get());
  }
  {
    tk::CairoContext c(cairo_create(image_.get()));
    // Replaces every pixel, transparent ones included, which wipes the previous frame. Drawn with
    // the normal operator, old dots would show through the clear parts of the back layer.
    cairo_set_operator(c.get(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(c.get(), back_.get(), 0, 0);
    cairo_paint(c.get());
    cairo_set_operator(c.get(), CAIRO_OPERATOR_OVER);
    paintDots(c.get(), f, ink, sprites_, deviceScale);
    const tk::TextStyle serif = serifStyle(ink);
    // Cells come and go; a handful of labels is all a plot shows at once.
    if (labels_.size() > 32) labels_.clear();
    paintCells(c.get(), f, ink, [&](const std::string& label, Color colour) {
      // The colour belongs to the key because it is part of the layout: a cell that crosses the
      // alarm radius keeps its label but changes colour.
      const std::string id = label + '/' + std::to_string(colour.argb);
      auto it = labels_.find(id);
      if (it == labels_.end()) it = labels_.emplace(id, tk::makeTextLayout(labelContext_.get(), label, serif.withColor(colour))).first;
      return it->second.get();
    });
    paintPing(c.get(), f, ink, ping);
    // Laid on last, so that a label's cleared ground cannot cut into the centre marker or the
    // compass letters.
    cairo_set_source_surface(c.get(), front_.get(), 0, 0);
    cairo_paint(c.get());
  }
  cairo_surface_flush(image_.get());
  cairo_save(cr);
  cairo_set_source_surface(cr, image_.get(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

ProximityPlot::ProximityPlot(PlotOptions options, std::optional<PlotInk> ink)
    : Glib::ObjectBase("HvProximityPlot"), options_(std::move(options)), ink_(std::move(ink)) {
}

void ProximityPlot::set(std::shared_ptr<const LightningView> view, std::optional<int> selectedCell,
                        std::optional<PlotInk> ink) {
  // Has to be compared before `ink_` is overwritten below. Leaving the ink argument out returns
  // the plot to the classic ink.
  const bool inkChanged = !(ink_ == ink);
  view_ = std::move(view);
  selected_ = selectedCell;
  ink_ = std::move(ink);
  if (view_ && shouldPing(*view_, lastPingId_)) {
    // Remembered at once, so that the next snapshot with the same newest flash does not start the
    // ping again.
    lastPingId_ = view_->fixes.back().flash.id;
    ++pings_;
    pingValue_ = 0;
    ping_.start(*this, kPingMs, tk::Curve::linear, [this](double v) {
      pingValue_ = v;
      queue_draw();
    });
  } else if (view_ && !view_->fixes.empty()) {
    // Also notes a newest flash that did not ping, so the id stands for the last one seen.
    lastPingId_ = view_->fixes.back().flash.id;
  }
  // Compares drawn values rather than snapshots. Opacity depends on the view's now, so ageing dots
  // normally cause a repaint, while an empty plot stays untouched from one snapshot to the next.
  const PlotFrame before = frame_;
  rebuildFrame();
  if (inkChanged || !(before == frame_)) queue_draw();
}

void ProximityPlot::rebuildFrame() {
  const double w = std::min(get_allocated_width(), get_allocated_height());
  if (!view_ || w <= 0) {
    // A frame of width 0 is the mark for nothing to draw, which on_draw and the painter both test.
    frame_ = PlotFrame{};
    return;
  }
  frame_ = preparePlotFrame(*view_, selected_, options_, w);
}

void ProximityPlot::on_size_allocate(Gtk::Allocation& a) {
  // The base class goes first, as it stores the allocation that rebuildFrame reads.
  Gtk::DrawingArea::on_size_allocate(a);
  rebuildFrame();
}

void ProximityPlot::on_unmap() {
  ping_.stop();
  // Cleared along with the tween, so no half-finished ring is left for when the plot is shown
  // again.
  pingValue_.reset();
  Gtk::DrawingArea::on_unmap();
}

bool ProximityPlot::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (frame_.width <= 0) rebuildFrame();
  if (frame_.width <= 0) return true;
  ++repaints_;
  // The classic palette is looked up at each draw, so a changed theme shows at the next repaint;
  // the new colours alter the painter's key and its layers follow.
  const PlotInk ink = ink_ ? *ink_ : PlotInk::classic();
  std::optional<double> ping;
  if (ping_.running() && pingValue_) ping = pingValue_;
  // A square as wide as the shorter side, centred across the longer one.
  cr->translate(std::floor((get_allocated_width() - frame_.width) / 2), 0);
  // The shift above is rounded down to whole pixels, 75 spare pixels giving 37, so the image is
  // not resampled off the pixel grid. Only x moves; the square starts at the top.
  painter_.paint(cr->cobj(), frame_, ink, options_, ping, get_scale_factor());
  return true;
}

Gtk::SizeRequestMode ProximityPlot::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void ProximityPlot::get_preferred_width_vfunc(int& min, int& nat) const {
  min = 120;
  nat = maxWidth_ > 0 ? maxWidth_ : 326;
}

void ProximityPlot::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  min = nat = width;
}

// Answers a height request made without a width, using the width's own numbers so that the plot
// still asks for a square.
void ProximityPlot::get_preferred_height_vfunc(int& min, int& nat) const {
  int wmin = 0, wnat = 0;
  get_preferred_width_vfunc(wmin, wnat);
  min = wmin;
  nat = wnat;
}

}  // namespace hv
