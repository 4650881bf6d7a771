/*
 * Converts a storm scan into polygons, lines and circles for the map's layers. Each cell becomes
 * two or three outlines on the same ring, coloured by its tornado probability. With replay offsets
 * only the cells are filled in and the function returns early; otherwise cones, tracks, forecasts
 * and ticks follow.
 */
#include "app/screens/radar_map/storm_layers.h"

#include "app/models/alerts/alert.h"
#include "app/screens/radar_map/map_paint.h"
#include "app/theme/palette.h"

namespace hv {

namespace {
// The shift is in degrees and defaults to zero, which is what live shapes use.
std::vector<tk::map::LatLng> line(const std::vector<HvLatLng>& pts, HvLatLng by = {}) {
  std::vector<tk::map::LatLng> out;
  out.reserve(pts.size());
  for (const auto& p : pts) out.push_back({p.latitude + by.latitude, p.longitude + by.longitude});
  return out;
}
std::uint32_t tor(std::optional<double> p) { return argbOf(torColor(p)); }
}  // namespace

StormLayerData stormLayers(const HvStormScan& scan, std::optional<std::int64_t> selectedStormId,
                           const std::optional<std::map<std::int64_t, HvLatLng>>& offsets) {
  StormLayerData d;
  for (const auto& cell : scan.cells) {
    // Fewer than three points enclose no area.
    if (cell.outline.size() < 3) continue;
    HvLatLng by{};
    if (offsets) {
      auto it = offsets->find(cell.stormId);
      if (it == offsets->end()) continue;
      by = it->second;
    }
    const auto ring = line(cell.outline, by);
    const bool selected = selectedStormId && *selectedStormId == cell.stormId;
    // A missing probability counts as 0, and 70 itself earns the halo. Outlines are pushed widest
    // first, so in list order each leaves a rim of the one before: unselected, 1.7 of the 7.4 halo
    // shows outside the 4.0 dark line, and 1.3 of that outside the 1.4 coloured one.
    if (cell.probSevere.value_or(0) >= kSevereHalo) {
      d.cells.push_back({ring, {}, 0, 0xB8FFFFFF, 7.4});
    }
    d.cells.push_back({ring, {}, 0, 0xCC04080C, selected ? 5.0 : 4.0});
    const std::uint32_t c = tor(cell.probTor);
    d.cells.push_back({ring, {}, withAlpha(c, selected ? 0.3 : 0.12), c, selected ? 2.4 : 1.4});
  }
  if (offsets) return d;

  for (const auto& s : scan.turnCones) {
    if (s.points.size() < 3) continue;
    const std::uint32_t c = tor(s.probTor);
    d.cones.push_back({line(s.points), {}, withAlpha(c, 0.06), withAlpha(c, 0.315), 1, true});
  }
  for (const auto& s : scan.cones) {
    if (s.points.size() < 3) continue;
    const std::uint32_t c = tor(s.probTor);
    d.cones.push_back({line(s.points), {}, withAlpha(c, 0.1), withAlpha(c, 0.45), 1, false});
  }
  for (const auto& s : scan.tracks) {
    // A track may come in several runs, each drawn as its own line, so gaps are not bridged.
    for (const auto& run : s.runs()) {
      if (run.size() < 2) continue;
      d.tracks.push_back({line(run), withAlpha(tor(s.probTor), 0.75), 1.6, tk::map::StrokePattern::Solid});
    }
  }
  const std::uint32_t neutral = HvColors::neutral200().argb;
  for (const auto& s : scan.coupletTracks) {
    if (s.points.size() < 2) continue;
    d.tracks.push_back({line(s.points), withAlpha(neutral, 0.65), 1.2, tk::map::StrokePattern::Solid});
  }
  const std::uint32_t ring = withAlpha(HvColors::neutral900().argb, 0.8);
  for (const auto& s : scan.forecastTracks) {
    if (s.points.size() >= 2) {
      d.forecasts.push_back({line(s.points), withAlpha(tor(s.probTor), 0.9), 1.6, tk::map::StrokePattern::Dotted});
    }
    // Ticks are added even when the track is too short for a line.
    for (const auto& t : s.ticks) d.ticks.push_back({toMap(t.position), 2.6, false, tor(s.probTor), ring, 1});
  }
  for (const auto& s : scan.coupletForecasts) {
    // Couplets carry no probability colour here: warning ink when alerted, neutral otherwise.
    const std::uint32_t c = s.alerted ? HvSignificance::warningInk() : neutral;
    if (s.points.size() >= 2) d.forecasts.push_back({line(s.points), c, 1.4, tk::map::StrokePattern::Dotted});
    for (const auto& t : s.ticks) d.ticks.push_back({toMap(t.position), 2.2, false, c, ring, 1});
  }
  return d;
}

}  // namespace hv
