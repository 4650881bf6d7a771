/*
 * Builds the map's markers for saved places, storm reports and stations, and paints them with
 * cairo. The builders copy what they need into the draw and tap callbacks, so a marker does not
 * depend on the list it was made from. Stations take one step more: groupStations merges them by
 * screen distance under a given camera, and stationMarkers makes one bubble per group, so the
 * groups must be made again when the camera changes scale. A marker's key says which thing it is,
 * and its look spells out what its drawing depends on.
 */
#include "app/screens/radar_map/marker_layers.h"

#include <algorithm>
#include <cmath>

#include "app/models/alerts/alert_tone.h"
#include "app/screens/radar_map/map_paint.h"
#include "app/widgets/map/centred_glyph.h"
#include "toolkit/kit/paint.h"
#include "toolkit/map/sprites.h"
#include "app/theme/palette.h"
#include "app/theme/station_colour.h"

namespace hv {

namespace {

void pinPath(cairo_t* cr) {
  cairo_new_path(cr);
  cairo_move_to(cr, 11, 26.5);
  cairo_curve_to(cr, 11, 26.5, 19.5, 18.9, 19.5, 12.3);
  cairo_arc_negative(cr, 11, 12.3, 8.5, 0, M_PI);
  cairo_curve_to(cr, 2.5, 18.9, 11, 26.5, 11, 26.5);
  cairo_close_path(cr);
}

// The pin raised to elevation 2 in 0x99000000: a faint ambient shadow all round and a key shadow
// a pixel down, both blurred, as the map's other raised marks cast them. The blurred masks are
// made once per device scale.
void paintPinShadow(cairo_t* cr) {
  static tk::map::SpriteCache cache(4);
  struct Layer {
    double sigma, dy, alpha;
  };
  constexpr Layer kElevation2[] = {{1.0, 0, 0.10}, {1.35, 1.0, 0.25}};
  constexpr double kShadowAlpha = 0x99 / 255.0;
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  // Masks are made for whole scales of at least 1, so a scale of 1.5 uses the one for 2 and nearby
  // fractions share a mask.
  const int scale = std::max(1, static_cast<int>(std::lround(std::max(sx, sy))));
  for (const Layer& layer : kElevation2) {
    // The blur is part of the cache key, which keeps the two layers apart.
    const auto& sprite = cache.get(0, 28, layer.sigma, scale, [scale](double, double sigma) {
      return tk::map::makeBlurredSprite(
          [](cairo_t* c) {
            pinPath(c);
            cairo_fill(c);
          },
          22, 28, sigma, scale);
    });
    // Offset and strength are applied when painting, not baked into the mask. 0x99 is 0.6 of full,
    // so the layers come out at 0.06 and 0.15.
    sprite.paint(cr, 0, layer.dy, 0xFF000000, kShadowAlpha * layer.alpha);
  }
}

}  // namespace

// The coordinates are fixed for the 260 by 56 box that placeMarkers asks for; drawing in a box of
// another size would move the tip off the place.
void paintPlacePin(cairo_t* cr, const std::string& name) {
  // Pin glyph at (119, 1): its tip (11, 26.5) falls on the box's (130, 27.5), the place.
  cairo_save(cr);
  cairo_translate(cr, 119, 1);
  paintPinShadow(cr);
  pinPath(cr);
  tk::map::setSourceArgb(cr, 0xFFC58AF9);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.5);
  tk::map::setSourceArgb(cr, 0xFF1B1424);
  cairo_stroke(cr);
  // The stroke has used up the path, so the dot starts a new one, and it keeps the outline's dark
  // colour.
  cairo_arc(cr, 11, 12, 3.1, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_restore(cr);

  const MapTextStyle style{"Newsreader", 14, 600, HvColors::neutral100().argb, false, false, 1.3};
  // Measured first because the box is drawn under the name. The text may take 138, and 6 on either
  // side brings the box to 150 at most; a longer name ends in an ellipsis.
  const TextExtent t = mapText(nullptr, name, style, 0, 0, 150 - 12);
  const double x = 141, y = 4, w = t.width + 12, h = t.height + 4;
  // The name stays legible over any map; the shadow is kept from under the see-through fill.
  tk::paintShadowsAround(cr, x, y, w, h, tk::Corners::all(4), {{tk::Color(0x73000000), 0, 2, 6, 0}});
  tk::roundedRect(cr, x, y, w, h, tk::Corners::all(4));
  tk::map::setSourceArgb(cr, withAlpha(HvColors::well().argb, 0.88));
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  tk::map::setSourceArgb(cr, withAlpha(0xFFC58AF9, 0.55));
  cairo_stroke(cr);
  mapText(cr, name, style, x + 6, y + 2, 150 - 12);
}

std::vector<tk::map::Marker> placeMarkers(const std::vector<SavedLocation>& places) {
  std::vector<tk::map::Marker> out;
  for (const auto& p : places) {
    tk::map::Marker m;
    m.point = toMap(p.point);
    m.width = 260;
    m.height = 56;
    m.takesTaps = false;
    m.label = "Saved place: " + p.name;
    m.key = "place/" + std::to_string(p.id);
    m.look = p.name;
    m.draw = [name = p.name](cairo_t* cr, double, double) { paintPlacePin(cr, name); };
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<HvLsrReport> lsrShown(const std::vector<HvLsrReport>& drawn, std::optional<tk::TimePoint> replayAt) {
  return shownAt(drawn, replayAt, [](const HvLsrReport& r) { return r.validAt; });
}

void paintLsrMarker(cairo_t* cr, double w, double h, const HvLsrReport& report, bool selected) {
  const double d = selected ? 24 : 22;
  // A path left over from earlier drawing would otherwise be joined to the circle by a line.
  cairo_new_path(cr);
  cairo_arc(cr, w / 2, h / 2, d / 2, 0, 2 * M_PI);
  tk::map::setSourceArgb(cr, argbOf(lsrCategoryColor(report.category)));
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, selected ? 2 : 1.4);
  tk::map::setSourceArgb(cr, selected ? HvColors::text().argb : kLsrGlyphInk);
  cairo_stroke(cr);
  paintCentredGlyph(cr, nullptr, lsrCategoryGlyph(report.category), kLsrMarkerGlyphSize, tk::Color(kLsrGlyphInk), w, h);
}

std::vector<tk::map::Marker> lsrMarkers(const std::vector<HvLsrReport>& shown, std::optional<std::int64_t> selectedId,
                                        std::function<void(const HvLsrReport&)> onTap) {
  std::vector<tk::map::Marker> out;
  for (const auto& r : shown) {
    const bool selected = selectedId && *selectedId == r.id;
    tk::map::Marker m;
    m.point = toMap(r.position);
    m.label = "NWS storm report: " + r.headline();
    m.key = "lsr/" + std::to_string(r.id);
    // Category and selection are what changes the drawing, so nothing else of the report goes in;
    // category value 3 gives "3", or "3*" when selected.
    m.look = std::to_string(static_cast<int>(r.category)) + (selected ? "*" : "");
    m.draw = [r, selected](cairo_t* cr, double w, double h) { paintLsrMarker(cr, w, h, r, selected); };
    // The handler may be empty, which is checked when the tap comes.
    m.onTap = [r, onTap] { if (onTap) onTap(r); };
    out.push_back(std::move(m));
  }
  return out;
}

// Takes the stations in order and puts each into the first group whose anchor is near enough.
// Distance is measured to the group's first station, not to its latest member, so groups do not
// grow into chains: at x = 0, 40 and 80 on one line, the second joins the first and the third
// starts its own. The order of the input therefore decides the groups.
std::vector<StationGroup> groupStations(const std::vector<HvStation>& stations, const tk::map::Camera& cam, bool sea) {
  std::vector<StationGroup> groups;
  // Runs parallel to groups, index for index, so both must be extended together.
  std::vector<tk::map::ScreenPoint> anchors;
  for (const auto& s : stations) {
    const auto p = cam.projectNear(toMap(s.position));
    bool joined = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      // Both limits are strict: stations exactly 48 apart across stay separate.
      if (std::abs(anchors[i].x - p.x) < kGroupDx && std::abs(anchors[i].y - p.y) < kGroupDy) {
        groups[i].stations.push_back(s);
        joined = true;
        break;
      }
    }
    if (!joined) {
      groups.push_back({s, {s}, s.position, std::nullopt});
      anchors.push_back(p);
    }
  }
  for (auto& g : groups) {
    double sum = 0;
    int n = 0;
    for (const auto& s : g.stations) {
      // At sea the water temperature comes first and the air temperature stands in for it. A
      // station with neither still counts as a member but not in the mean: 60, none and 63 give
      // 61.5, shown as "62".
      const auto t = sea && s.waterTemperature ? s.waterTemperature : s.temperature;
      if (t) sum += *t, ++n;
    }
    if (n > 0) g.mean = sum / n;
  }
  return groups;
}

std::string bubbleText(std::optional<double> mean) {
  // Infinity and NaN have to be caught here, as converting them to an integer is undefined.
  if (!mean || !std::isfinite(*mean)) return "\u2013";
  // Going through an integer also avoids a minus before zero: -0.4 gives "0", while -0.5 gives
  // "-1".
  return std::to_string(static_cast<long long>(std::round(*mean)));  // round: halves away from zero
}

void paintBubble(cairo_t* cr, double w, double h, const StationGroup& g, const std::string& unit, bool sea,
                 bool selected) {
  const tk::Color colour = stationTempColor(g.mean, unit);
  // Dark ink on light colours and white on dark ones, so the figure stays readable across the
  // temperature scale.
  const std::uint32_t ink = relativeLuminance(colour.argb) > 0.5 ? 0xFF10131C : 0xFFFFFFFF;
  // Lines exactly as tall as the type: the bubble is 3 above and below the figures.
  const MapTextStyle main{"IBM Plex Sans", 13, 600, ink, true, false, 1.0};
  const MapTextStyle count{"IBM Plex Sans", 10, 400, withAlpha(ink, 0.6), false, false, 1.0};
  const std::string text = bubbleText(g.mean);
  const std::string more = g.grouped() ? "\u00B7" + std::to_string(g.stations.size()) : "";
  const TextExtent t = mapText(nullptr, text, main);
  const TextExtent c = more.empty() ? TextExtent{} : mapText(nullptr, more, count);
  // Padding of 6 at both ends and a gap of 3 before the count, if there is one: a figure 16 wide
  // with a count 12 wide makes 43.
  const double bw = 6 + t.width + (more.empty() ? 0 : 3 + c.width) + 6;
  const double bh = std::max(t.height, c.height) + 6;
  const double x = (w - bw) / 2, y = (h - bh) / 2;
  tk::roundedRect(cr, x, y, bw, bh, tk::Corners::all(sea ? 3 : 999));
  tk::map::setSourceArgb(cr, withAlpha(colour.argb, 0.92));
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, selected ? 1.6 : 1);
  tk::map::setSourceArgb(cr, selected ? HvColors::text().argb : 0x33000000);
  cairo_stroke(cr);
  mapText(cr, text, main, x + 6, y + 3);
  // The smaller count is lowered by the difference in height so that both end on the same bottom
  // edge: 3 for heights of 13 and 10.
  if (!more.empty()) mapText(cr, more, count, x + 6 + t.width + 3, y + 3 + (t.height - c.height));
}

std::vector<tk::map::Marker> stationMarkers(const std::vector<StationGroup>& groups, const std::string& unit, bool sea,
                                            const std::optional<std::string>& selectedId,
                                            std::function<void(const StationGroup&)> onTap) {
  std::vector<tk::map::Marker> out;
  for (const auto& g : groups) {
    bool selected = false;
    // Any member counts, so a selected station stays marked even when it is merged into a bubble
    // named after another.
    for (const auto& s : g.stations) selected = selected || (selectedId && s.stationId == *selectedId);
    tk::map::Marker m;
    m.point = toMap(g.position);
    m.width = 66;
    m.height = 26;
    m.label = g.first.label();
    // The prefix keeps a buoy and a land station with the same id apart.
    m.key = (sea ? "buoy/" : "station/") + g.first.stationId;
    m.look = bubbleText(g.mean) + "|" + std::to_string(g.stations.size()) + "|" +
             std::to_string(stationTempColor(g.mean, unit).argb) + (sea ? "|sea" : "") + (selected ? "*" : "");
    m.draw = [g, unit, sea, selected](cairo_t* cr, double w, double h) { paintBubble(cr, w, h, g, unit, sea, selected); };
    m.onTap = [g, onTap] { if (onTap) onTap(g); };
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace hv
