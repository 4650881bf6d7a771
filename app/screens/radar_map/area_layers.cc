/*
 * Draws outlook areas straight onto a cairo context, and turns winter areas into map polygons and
 * the model of a settings pane. For the outlook, one helper projects the rings to screen space and
 * leaves them as the current path, which the painter then hatches or fills. The winter functions
 * paint nothing and only return values; polygons and legend rows take their colour from the same
 * function, so the two match.
 */
#include "app/screens/radar_map/area_layers.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "app/screens/radar_map/map_paint.h"

namespace hv {

namespace {

// Adds every ring (outer, then holes) as a closed subpath; false when nothing was added.
bool areaPath(cairo_t* cr, const tk::map::Camera& cam, const HvOutlookArea& area) {
  bool any = false;
  std::vector<tk::map::LatLng> shape;
  // Each ring kept whole across the 180th meridian; holes on their outer ring's copy of the world.
  auto ring = [&](const std::vector<HvLatLng>& pts, std::optional<double> near) {
    // Fewer than three points enclose no area, so such a ring adds no subpath and leaves `any` as
    // it was.
    if (pts.size() < 3) return;
    shape.clear();
    for (const auto& p : pts) shape.push_back(toMap(p));
    const auto screen = cam.projectShape(shape, near);
    cairo_move_to(cr, screen[0].x, screen[0].y);
    for (std::size_t i = 1; i < screen.size(); ++i) cairo_line_to(cr, screen[i].x, screen[i].y);
    cairo_close_path(cr);
    any = true;
  };
  for (const auto& s : area.shapes) {
    ring(s.outer, std::nullopt);
    if (s.holes.empty()) continue;
    // Filled again because a too short outer ring returns before touching `shape`, which would
    // then still hold an earlier ring.
    shape.clear();
    for (const auto& p : s.outer) shape.push_back(toMap(p));
    const double start = cam.shapeStart(shape);
    for (const auto& h : s.holes) ring(h, start);
  }
  return any;
}

}  // namespace

void paintOutlook(cairo_t* cr, const tk::map::Camera& cam, const std::vector<HvOutlookArea>& areas) {
  cairo_save(cr);
  // Even-odd cuts a hole whichever way its ring is wound; cairo's default rule would fill a hole
  // wound like its outer ring. The hatch's clip follows this rule too.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const auto& area : areas) {
    cairo_new_path(cr);
    if (!areaPath(cr, cam, area)) continue;
    double x0, y0, x1, y1;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    if (x1 <= 0 || x0 >= cam.width || y1 <= 0 || y0 >= cam.height) continue;  // wholly outside
    if (area.significant) {
      const double left = std::max(0.0, x0), right = std::min(cam.width, x1);
      const double top = std::max(0.0, y0), bottom = std::min(cam.height, y1);
      const double h = bottom - top;
      // cairo_clip consumes the path and the hatch builds its own, so the outline is copied first,
      // then stroked once the clip is lifted; inside the clip it would lose its outer half.
      cairo_path_t* path = cairo_copy_path(cr);
      cairo_save(cr);
      cairo_clip(cr);
      cairo_set_line_width(cr, 2.4);
      tk::map::setSourceArgb(cr, withAlpha(kHatchColour, 0.85));
      // Each line rises at 45 degrees, so the first starts `h` left of the box to reach its top
      // left corner. With left 0, right 100, top 0 and bottom 70, lines start at -70, -63 and so
      // on up to 98.
      for (double x = left - h; x < right; x += kHatchSpacing) {
        cairo_move_to(cr, x, bottom);
        cairo_line_to(cr, x + h, top);
      }
      cairo_stroke(cr);
      cairo_restore(cr);
      cairo_new_path(cr);
      cairo_append_path(cr, path);
      cairo_path_destroy(path);
      cairo_set_line_width(cr, 1.4);
      tk::map::setSourceArgb(cr, withAlpha(kHatchColour, 0.9));
      cairo_stroke(cr);
      continue;
    }
    // Fill and stroke each borrow the other's colour when their own is missing; the neutral colour
    // is used only when both are.
    const std::uint32_t fill = area.fill ? argbOf(*area.fill) : area.stroke ? argbOf(*area.stroke) : kOutlookNoColour;
    const std::uint32_t stroke = area.stroke ? argbOf(*area.stroke) : area.fill ? argbOf(*area.fill) : kOutlookNoColour;
    tk::map::setSourceArgb(cr, withAlpha(fill, 0.34));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.6);
    tk::map::setSourceArgb(cr, withAlpha(stroke, 0.95));
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

std::uint32_t winterColour(const WinterArea& a) { return argbOf(winterAreaColor(a)); }

// Gives one polygon per shape, not per area: an area of three shapes yields three polygons of the
// same colour, in the order of the input.
std::vector<tk::map::Polygon> winterPolygons(const std::vector<WinterArea>& areas) {
  std::vector<tk::map::Polygon> out;
  for (const auto& a : areas) {
    const std::uint32_t c = winterColour(a);
    for (const auto& shape : a.shapes) {
      tk::map::Polygon p;
      for (const auto& pt : shape.outer) p.points.push_back(toMap(pt));
      for (const auto& hole : shape.holes) {
        auto& h = p.holes.emplace_back();
        for (const auto& pt : hole) h.push_back(toMap(pt));
      }
      p.fill = withAlpha(c, 0.45);
      p.border = c;
      p.borderWidth = 1.2;
      out.push_back(std::move(p));
    }
  }
  return out;
}

WinterPaneModel winterPaneModel(const std::optional<WinterMapQuery>& query, const std::vector<WinterArea>& areas,
                                bool loading, bool failed) {
  WinterPaneModel m;
  m.title = query && !query->label.empty() ? query->label : "Winter";
  for (const auto& a : winterLegendRows(areas)) m.rows.push_back({winterColour(a), winterLegendText(a)});
  // Rows win over both flags, so areas still held during a reload or after a failure keep their
  // legend. With no rows, loading is tested before failure.
  if (!m.rows.empty()) return m;
  if (loading) {
    m.note = "Loading";
  } else if (failed) {
    m.note = "Could not load this map. Try again in a few minutes.";
  } else {
    m.note = "Nothing in effect on this map right now.";
  }
  return m;
}

}  // namespace hv
