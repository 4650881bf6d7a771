/*
 * Turns alerts and the device's fix into shapes the map can draw: polygons, warning labels, an
 * accuracy circle and a position mark. Marker drawing is handed over as closures that carry their
 * own copies of the text or heading, so they do not depend on the alerts or fix they came from.
 * The camera functions at the end share fittingInsets, which keeps some free view between the
 * insets before a point is centred or an alert is fitted.
 */
#include "app/screens/radar_map/map_marks.h"

#include <algorithm>
#include <cmath>

#include "app/screens/radar_map/map_paint.h"
#include "toolkit/kit/paint.h"
#include "app/theme/palette.h"

namespace hv {

std::vector<tk::map::Polygon> alertPolygons(const std::vector<HvAlert>& painted, std::optional<std::int64_t> selectedId,
                                            std::optional<std::int64_t> hoveredId, bool outlineInBaseColour) {
  // Pointers into `painted`, used within this call; the order is kept except that the selected
  // alert moves to the end.
  std::vector<const HvAlert*> order;
  const HvAlert* selected = nullptr;
  for (const auto& a : painted) {
    if (selectedId && a.id == *selectedId) {
      selected = &a;
    } else {
      order.push_back(&a);
    }
  }
  if (selected) order.push_back(selected);  // its outline on top
  std::vector<tk::map::Polygon> out;
  for (const HvAlert* a : order) {
    const std::uint32_t base = HvSignificance::of(a->severity, a->significance);
    const std::uint32_t outline = outlineInBaseColour ? base : HvSignificance::inkFor(base);
    // Selected and hovered look the same, but a hovered alert keeps its place in the order.
    // Emphasis takes precedence over the warning style below.
    const bool emphasised = (selectedId && a->id == *selectedId) || (hoveredId && a->id == *hoveredId);
    const bool warning = a->significance == "W";
    for (const auto& ring : a->rings) {
      tk::map::Polygon p;
      for (const auto& pt : ring) p.points.push_back({pt.lat, pt.lon});
      p.fill = withAlpha(base, emphasised ? 0.34 : warning ? 0.2 : 0.08);
      p.border = withAlpha(outline, emphasised ? 1.0 : 0.85);
      p.borderWidth = emphasised ? 3 : warning ? 2 : 1.5;
      out.push_back(std::move(p));
    }
  }
  return out;
}

namespace {
// With these heights the pill spans y 0 to 22 of the 24 px box, 2 px clear of the vertex. Its left
// edge at -8 and the 8 px of padding put the start of the text right above the vertex.
constexpr double kLabelBoxW = 240, kLabelBoxH = 24, kLabelH = 22;
const MapTextStyle kLabelText{"IBM Plex Sans", 12, 600, 0xFFFFFFFF};

// The pill within the marker's box: the box's bottom-left sits on the vertex and the pill is
// moved by (−8, −2) from there, as wide as its text and 8 px either side.
tk::map::ScreenBox labelPill(const TextExtent& text) { return {-8, kLabelBoxH - kLabelH - 2, text.width + 16, kLabelH}; }
// Uses the same width limit as paintWarningLabel, so the pill made from this measure fits the text
// drawn later.
TextExtent labelText(const std::string& event) { return mapText(nullptr, event, kLabelText, 0, 0, kLabelBoxW - 16); }

// `t` is the event's text as measured when the marker was made: a frame only draws it.
void paintWarningLabel(cairo_t* cr, const std::string& event, const TextExtent& t) {
  const tk::map::ScreenBox pill = labelPill(t);
  tk::roundedRect(cr, pill.x, pill.y, pill.width, pill.height, tk::Corners::all(4));
  tk::map::setSourceArgb(cr, 0xFFDC2626);
  cairo_fill(cr);
  mapText(cr, event, kLabelText, pill.x + 8, pill.y + (kLabelH - t.height) / 2, kLabelBoxW - 16);
}
}  // namespace

std::vector<tk::map::Marker> warningLabelMarkers(const std::vector<HvAlert>& alerts) {
  std::vector<tk::map::Marker> out;
  for (const auto& a : alerts) {
    // The label stands on the first ring, so an alert whose first ring is empty gets none even if
    // it has others.
    if (a.significance != "W" || a.rings.empty() || a.rings[0].empty()) continue;
    const GeoPoint* north = &a.rings[0][0];
    for (const auto& p : a.rings[0]) {
      if (p.lat > north->lat) north = &p;  // of equal latitudes the first wins
    }
    tk::map::Marker m;
    m.point = {north->lat, north->lon};
    m.width = kLabelBoxW;
    m.height = kLabelBoxH;
    m.alignX = 0;
    m.alignY = 1;
    m.takesTaps = false;
    // A label that would lie on an earlier one or under the chrome is left out, not moved: moved
    // off its vertex it would name another area.
    m.yields = true;
    const TextExtent text = labelText(a.event);
    // The pill as drawn, not the whole 240 px box: text 60 px wide gives a footprint 76 px wide.
    m.footprint = labelPill(text);
    m.key = "label/" + std::to_string(a.id);
    m.look = a.event;
    m.draw = [event = a.event, text](cairo_t* cr, double, double) { paintWarningLabel(cr, event, text); };
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<tk::map::Circle> accuracyCircles(const std::optional<DeviceFix>& fix) {
  // No circle without a fix, without an accuracy, or with one of zero or less.
  if (!fix || !fix->accuracyM || *fix->accuracyM <= 0) return {};
  const std::uint32_t accent = HvColors::accent400().argb;
  tk::map::Circle c;
  c.center = toMap(fix->point);
  c.radius = std::min(*fix->accuracyM, kAccuracyCapM);
  c.inMetres = true;
  c.fill = withAlpha(accent, 0.12);
  c.border = withAlpha(accent, 0.45);
  c.borderWidth = 1;
  return {c};
}

void paintPositionMark(cairo_t* cr, double width, double height, std::optional<double> headingDeg) {
  const double cx = width / 2, cy = height / 2;
  if (headingDeg) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // Cairo's y axis points down, so a positive angle turns clockwise: 0 points up and 90 points
    // right.
    cairo_rotate(cr, *headingDeg * M_PI / 180);
    cairo_move_to(cr, 0, -15);
    cairo_line_to(cr, 6.5, -4);
    cairo_line_to(cr, -6.5, -4);
    cairo_close_path(cr);
    tk::map::setSourceArgb(cr, HvColors::accent300().argb);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  // Largest first, as each disc covers the middle of the one before. That leaves rings 1 and 2 px
  // wide around a core of radius 5, and hides the base of the heading arrow, which is drawn
  // earlier.
  const std::pair<double, std::uint32_t> discs[] = {
      {8, HvColors::bg().argb}, {7, HvColors::accent100().argb}, {5, HvColors::accent500().argb}};
  for (const auto& [r, colour] : discs) {
    // Without a new path the arc would be joined by a line to a current point left from earlier
    // drawing.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    tk::map::setSourceArgb(cr, colour);
    cairo_fill(cr);
  }
}

std::vector<tk::map::Marker> positionMarkers(const std::optional<DeviceFix>& fix) {
  if (!fix) return {};
  tk::map::Marker m;
  m.point = toMap(fix->point);
  // Half of 30 is 15, just the reach of the arrow's tip, so it stays in the box at any heading.
  m.width = m.height = 30;
  m.takesTaps = false;
  m.label = "Your location";
  m.key = "position";
  m.draw = [heading = fix->headingDeg](cairo_t* cr, double w, double h) { paintPositionMark(cr, w, h, heading); };
  return {m};
}

tk::map::Padding fittingInsets(const tk::map::Padding& in, double width, double height) {
  auto shrink = [](double& a, double& b, double size) {
    // Negative and non-finite insets count as 0, so the sum below is finite for ordinary sizes.
    a = std::max(0.0, std::isfinite(a) ? a : 0.0);
    b = std::max(0.0, std::isfinite(b) ? b : 0.0);
    // A third of the size stays free, at least 32 px, or all of it when the size is smaller than
    // that.
    const double keep = std::min(size, std::max(32.0, size / 3));
    const double room = std::max(0.0, size - keep);
    if (a + b > room && a + b > 0) {
      // Both sides shrink by one factor and keep their proportion. For size 300 with insets 200
      // and 100, 100 stays free, room is 200 and they become about 133 and 67.
      const double k = room / (a + b);
      a *= k;
      b *= k;
    }
  };
  tk::map::Padding p = in;
  shrink(p.left, p.right, width);
  shrink(p.top, p.bottom, height);
  return p;
}

tk::map::LatLng centreInView(const tk::map::Camera& view, tk::map::LatLng point, double zoom,
                             const tk::map::Padding& insets) {
  // Without a size there is nothing to offset against, so the point itself is the centre.
  if (view.width <= 0 || view.height <= 0) return point;
  const tk::map::Padding p = fittingInsets(insets, view.width, view.height);
  tk::map::Camera at = view;
  at.center = point;
  at.zoom = zoom;
  // The point sits at the middle of the free box when the centre lies as far the other way.
  const double x = (p.left + view.width - p.right) / 2, y = (p.top + view.height - p.bottom) / 2;
  // With width 400 and a left inset of 100, the free middle is x 250. The camera centred on the
  // point has it at 200, so taking x 150 as the new centre moves the point to 250.
  return at.unproject({view.width - x, view.height - y});
}

void zoomToAlert(tk::map::MapView& view, const HvAlert& alert, const tk::map::Padding& insets) {
  bool any = false;
  // Starts inside out, so the first usable point sets all four sides.
  tk::map::GeoBox box{180, 90, -180, -90};
  for (const auto& ring : alert.rings) {
    for (const auto& p : ring) {
      // An infinite coordinate would stretch the box without limit, so such points are skipped; if
      // none are left, the view stays as it is.
      if (!std::isfinite(p.lat) || !std::isfinite(p.lon)) continue;
      any = true;
      box.west = std::min(box.west, p.lon);
      box.east = std::max(box.east, p.lon);
      box.south = std::min(box.south, p.lat);
      box.north = std::max(box.north, p.lat);
    }
  }
  const auto& cam = view.camera();
  if (!any || cam.width <= 0 || cam.height <= 0) return;
  tk::map::FitOptions o;
  o.padding = fittingInsets(insets, cam.width, cam.height);
  o.minZoom = 0;
  view.fitTo(box, o);
}

}  // namespace hv
