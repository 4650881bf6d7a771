#include "app/screens/storm_center/tropical_symbols.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "app/models/storms/tropical.h"
#include "toolkit/map/sprites.h"
#include "toolkit/runtime/handles.h"

namespace hv {

namespace {

constexpr std::uint32_t kOutline = 0x0C1422;

void setRgb(cairo_t* cr, const HvRgba& c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha * alpha);
}

// The code centred in the box, bold, in the refreshed body face at a fixed pixel size: symbol
// text keeps its size whatever the user's text scale.
void paintCode(cairo_t* cr, const std::string& code, double px, double w, double h) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("IBM Plex Sans Bold");
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, code.c_str(), -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  setRgb(cr, tropicalCodeInk(code));
  cairo_move_to(cr, (w - logical.width) / 2.0 - logical.x, (h - logical.height) / 2.0 - logical.y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void armPath(cairo_t* cr, const ArmPath& a) {
  // Cairo draws cubic curves: a quadratic one from p0 through control q to p1 is the cubic with
  // controls p0 + 2/3 (q - p0) and p1 + 2/3 (q - p1).
  auto quad = [cr](double x0, double y0, double qx, double qy, double x1, double y1) {
    cairo_curve_to(cr, x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), x1 + 2.0 / 3 * (qx - x1),
                   y1 + 2.0 / 3 * (qy - y1), x1, y1);
  };
  cairo_move_to(cr, a.startX, a.startY);
  quad(a.startX, a.startY, a.c1x, a.c1y, a.e1x, a.e1y);
  quad(a.e1x, a.e1y, a.c2x, a.c2y, a.e2x, a.e2y);
  cairo_close_path(cr);
}

void outlinePath(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_path(cr);
  armPath(cr, tropicalArm(0, cx, cy, r));
  armPath(cr, tropicalArm(M_PI, cx, cy, r));
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, 1.18 * r, 0, 2 * M_PI);
  cairo_close_path(cr);
}

// The shadow of an outline at elevation 2 over the map, as the refreshed look's light casts it: a
// faint ambient shadow all round and a key shadow cast a pixel down, both blurred. The outline is
// the same for every code, so its blurred masks are made once per size and reused.
struct ShadowLayer {
  double sigma, dy, alpha;
};
constexpr ShadowLayer kElevation2[] = {{1.0, 0, 0.10}, {1.35, 1.0, 0.25}};

void paintElevationShadow(cairo_t* cr, double cx, double cy, double size) {
  static tk::map::SpriteCache cache(8);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  const int scale = std::max(1, static_cast<int>(std::lround(std::max(sx, sy))));
  for (const auto& layer : kElevation2) {
    const auto& sprite = cache.get(0, size, layer.sigma, scale, [scale](double s, double sigma) {
      return tk::map::makeBlurredSprite(
          [s](cairo_t* c) {
            // The occluder: the outline as it shows, its stroke's outer half included.
            outlinePath(c, s / 2, s / 2, 0.27 * s);
            cairo_set_line_width(c, 3.2);
            cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke_preserve(c);
            cairo_fill(c);
          },
          s, s, sigma, scale);
    });
    const std::uint32_t ink = 0xFF000000u | kOutline;
    sprite.paint(cr, cx - size / 2, cy - size / 2 + layer.dy, ink, layer.alpha);
  }
}

}  // namespace

ArmPath tropicalArm(double theta, double cx, double cy, double r) {
  const double a = theta - M_PI / 2;
  auto at = [&](double k, double t, double& x, double& y) {
    x = cx + k * r * std::cos(t);
    y = cy + k * r * std::sin(t);
  };
  ArmPath p{};
  at(0.9, a, p.startX, p.startY);
  at(1.9, a + 0.35, p.c1x, p.c1y);
  at(1.85, theta, p.e1x, p.e1y);
  at(1.0, theta - 0.5, p.c2x, p.c2y);
  at(0.8, theta, p.e2x, p.e2y);
  return p;
}

void paintTropicalStormSymbol(cairo_t* cr, const std::string& code, double w, double h) {
  const double cx = w / 2, cy = h / 2, r = 0.27 * std::min(w, h);
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  paintElevationShadow(cr, cx, cy, std::min(w, h));
  // Cairo has no path union: the outline is stroked under the fill, so the strokes inside the
  // union are covered and the outline shows only along its edge.
  outlinePath(cr, cx, cy, r);
  setRgb(cr, HvRgba::hex(kOutline));
  cairo_set_line_width(cr, 3.2);
  cairo_stroke_preserve(cr);
  setRgb(cr, tropicalCodeColor(code));
  cairo_fill(cr);
  cairo_restore(cr);
  paintCode(cr, code, (code.size() == 1 ? 0.34 : 0.27) * std::min(w, h), w, h);
}

void paintTropicalPointSymbol(cairo_t* cr, const std::string& code, double size) {
  const double c = size / 2;
  cairo_new_path(cr);
  cairo_arc(cr, c, c, c - 0.75, 0, 2 * M_PI);
  setRgb(cr, tropicalCodeColor(code));
  cairo_fill_preserve(cr);
  setRgb(cr, HvRgba::hex(kOutline));
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  paintCode(cr, code, (code.size() == 1 ? 0.48 : 0.38) * size, size, size);
}

tk::Painted* tropicalStormSymbol(const std::string& code, double size) {
  return Gtk::make_managed<tk::Painted>(tk::Size{static_cast<int>(size), static_cast<int>(size)},
                                        [code](cairo_t* cr, double w, double h) { paintTropicalStormSymbol(cr, code, w, h); });
}

tk::Painted* tropicalPointSymbol(const std::string& code, double size) {
  return Gtk::make_managed<tk::Painted>(tk::Size{static_cast<int>(size), static_cast<int>(size)},
                                        [code, size](cairo_t* cr, double, double) { paintTropicalPointSymbol(cr, code, size); });
}

}  // namespace hv
