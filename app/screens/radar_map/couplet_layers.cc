/*
 * Draws a rotation couplet as curved arrows around a centre dot, and turns a list of couplets into
 * map markers that carry this glyph. Strength decides the colour, the number of arcs and the dot;
 * selection decides the radius, the line widths and the outer ring. Each marker holds its own
 * painter and its own copy of the couplet, so nothing refers back to the caller's list.
 */
#include "app/screens/radar_map/couplet_layers.h"

#include <algorithm>
#include <cmath>

#include "app/screens/radar_map/map_paint.h"

namespace hv {

std::uint32_t CoupletGlyphPainter::colour(CoupletStrength s) {
  switch (s) {
    case CoupletStrength::strong: return 0xFFFF6EE8;
    case CoupletStrength::moderate: return 0xFFFF9636;
    case CoupletStrength::weak: return 0xFFFFD400;
  }
  return 0xFFFFD400;
}

// In the 34-pixel marker box this gives 10.88, or 12.24 when emphasised.
double CoupletGlyphPainter::radius(double w, double h) const { return std::min(w, h) * (emphasis_ ? 0.36 : 0.32); }

void CoupletGlyphPainter::paint(cairo_t* cr, double w, double h) const {
  const double cx = w / 2, cy = h / 2, r = radius(w, h);
  const std::uint32_t c = colour(strength_);
  const bool weak = strength_ == CoupletStrength::weak;
  const int arcs = weak ? 1 : 2;
  // A weak couplet gets one arc of 270 degrees. The others get two of about 130 degrees each,
  // which leaves gaps of about 50 degrees for the arrow heads.
  const double sweep = weak ? 1.5 * M_PI : 0.72 * M_PI;
  auto pass = [&](std::uint32_t argb, double width) {
    tk::map::setSourceArgb(cr, argb);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < arcs; ++i) {
      // The first arc starts at the top of the circle and the second half a turn away, at the
      // bottom. Cairo's y axis points down, so falling angles run counter-clockwise.
      const double start = -M_PI / 2 - i * M_PI;
      const double end = start - sweep;  // counter-clockwise on screen
      cairo_new_path(cr);
      cairo_arc_negative(cr, cx, cy, r, start, end);
      cairo_stroke(cr);
      const double ex = cx + r * std::cos(end), ey = cy + r * std::sin(end);
      // The tip lies 5 units ahead along the tangent, in the direction of travel, and the base
      // spans 8.4 units across the line. These sizes are fixed and do not grow with the box.
      cairo_move_to(cr, ex + 5 * std::sin(end), ey - 5 * std::cos(end));
      cairo_line_to(cr, ex + 4.2 * std::cos(end), ey + 4.2 * std::sin(end));
      cairo_line_to(cr, ex - 4.2 * std::cos(end), ey - 4.2 * std::sin(end));
      cairo_close_path(cr);
      cairo_fill(cr);
    }
  };
  cairo_save(cr);
  // The wide dark pass must come first: the coloured one then covers its middle and leaves a dark
  // edge on both sides of the arc, (5.4 - 2.6) / 2 = 1.4 wide, or 1.6 when emphasised.
  pass(withAlpha(0xFF071517, 0.85), emphasis_ ? 6.4 : 5.4);
  pass(c, emphasis_ ? 3.2 : 2.6);
  const bool strong = strength_ == CoupletStrength::strong;
  cairo_new_path(cr);
  // Only a strong couplet's dot scales with the radius, to about 4.6 for a radius of 10.88; the
  // others keep a fixed small dot.
  cairo_arc(cr, cx, cy, strong ? 0.42 * r : 2.6, 0, 2 * M_PI);
  tk::map::setSourceArgb(cr, 0xFF071517);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, strong ? 0.3 * r : 1.6, 0, 2 * M_PI);
  tk::map::setSourceArgb(cr, c);
  cairo_fill(cr);
  if (emphasis_) {
    cairo_arc(cr, cx, cy, r + 6, 0, 2 * M_PI);
    cairo_set_line_width(cr, 1.6);
    tk::map::setSourceArgb(cr, withAlpha(0xFFFFFFFF, 0.9));
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

bool coupletSelected(const HvCouplet& c, const std::optional<std::string>& key) {
  if (!key) return false;
  if (*key == c.key()) return true;
  // A couplet with server data also answers to its server id, so id 12 is selected by "s:12" as
  // well as by its own key.
  return c.server && *key == "s:" + std::to_string(c.server->coupletId);
}

std::string coupletLabel(CoupletStrength s) {
  switch (s) {
    case CoupletStrength::strong: return "Strong rotation";
    case CoupletStrength::moderate: return "Moderate rotation";
    case CoupletStrength::weak: return "Weak rotation";
  }
  return "Weak rotation";
}

std::vector<tk::map::Marker> coupletMarkers(const std::vector<HvCouplet>& couplets,
                                            const std::optional<std::string>& selectedKey,
                                            std::function<void(const HvCouplet&)> onTap) {
  // Sorting works on a copy, and equal strengths keep their incoming order. The order rests on the
  // numeric values of the CoupletStrength enumerators, so renumbering them changes which glyphs
  // lie on top.
  std::vector<HvCouplet> sorted = couplets;
  std::stable_sort(sorted.begin(), sorted.end(), [](const HvCouplet& a, const HvCouplet& b) {
    return static_cast<int>(a.strength) < static_cast<int>(b.strength);
  });
  std::vector<tk::map::Marker> out;
  for (const auto& c : sorted) {
    const bool selected = coupletSelected(c, selectedKey);
    tk::map::Marker m;
    m.point = toMap(c.position);
    m.width = m.height = 34;
    m.label = coupletLabel(c.strength);
    m.key = "couplet/" + c.key();
    // The string differs whenever strength or selection does, the two things the painter's output
    // depends on besides the box size.
    m.look = std::to_string(static_cast<int>(c.strength)) + (selected ? "*" : "");
    m.draw = [painter = CoupletGlyphPainter(c.strength, selected)](cairo_t* cr, double w, double h) {
      painter.paint(cr, w, h);
    };
    m.onTap = [c, onTap] { if (onTap) onTap(c); };
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace hv
