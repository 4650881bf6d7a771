/*
 * Relates storm cells, storm reports and outlook areas to the user's saved places. stormCellsNear
 * and stormLsrNear drop repeated ids, pair each item with its nearest place, discard what lies too
 * far off and sort by distance; the label functions then word those results. stormReach projects a
 * cell along a straight line to a place's alert circle, for both the nearby list and
 * stormCellOnTrack. outlookAt is separate: it tests a point against the outlook polygons through
 * inOutlookArea and inRing.
 */
#include "app/models/storms/storm_near.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include <fmt/format.h>

#include "app/models/places/outlook_prefs.h"

namespace hv {

namespace {

// boundsAround writes out its own 50, so a change here must be made there too.
constexpr double kNearMiles = 50;

// The nearest place and its distance; the earlier place wins a tie.
std::optional<std::pair<const SavedLocation*, double>> nearest(const std::vector<SavedLocation>& places, HvLatLng at) {
  // The pointer refers into the caller's vector and is valid only as long as that is; callers copy
  // the place into their result. No places gives none.
  std::optional<std::pair<const SavedLocation*, double>> best;
  for (const auto& p : places) {
    const double d = milesBetween(p.point, at);
    if (!best || d < best->second) best = std::make_pair(&p, d);
  }
  return best;
}

}  // namespace

GeoBounds boundsAround(HvLatLng point) {
  // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees k is 34.5, so
  // dLon is about 1.45 against a dLat of about 0.72. The floor of 0.2 keeps the division finite at
  // the poles, where dLon stops at about 3.6 degrees.
  const double k = 69 * std::clamp(std::abs(std::cos(point.latitude * std::numbers::pi / 180)), 0.2, 1.0);
  const double dLat = 50.0 / 69, dLon = 50 / k;
  return {point.longitude - dLon, point.latitude - dLat, point.longitude + dLon, point.latitude + dLat};
}

// Minutes until the cell's straight path enters the circle of r miles around the point. At 20
// miles, heading straight for it with r = 5 and 48.28 km/h (30 mph), the gap is 15 miles, or 30
// minutes; a scan 6 minutes old makes that 24.
std::optional<std::chrono::minutes> stormReach(const HvStormCell& cell, HvLatLng point, double r, tk::TimePoint now) {
  const auto speed = cell.coneSpeedKmh ? cell.coneSpeedKmh : cell.speedKmh;
  // Under 3 km/h a cell counts as standing still, which also keeps the division by speed below
  // away from zero.
  if (!speed || !cell.bearingDeg || *speed < 3) return std::nullopt;
  const double d = milesBetween(cell.position, point);
  // None here means already inside, not out of reach, so callers test the radius themselves.
  if (d <= r) return std::nullopt;
  // The difference needs no wrapping to 0-360, since only its sine and cosine are used.
  const double theta = (bearingBetween(cell.position, point) - *cell.bearingDeg) * std::numbers::pi / 180;
  const double cross = std::abs(d * std::sin(theta));
  const double along = d * std::cos(theta);
  // The circle must lie ahead and the path must pass within r of its centre. The second condition
  // also keeps the square root below from going negative.
  if (!(along > 0 && cross <= r)) return std::nullopt;
  const double gap = std::max(0.0, along - std::sqrt(r * r - cross * cross));
  double minutes = gap / (*speed / 1.609344) * 60;
  if (cell.validTime) {
    // The position dates from validTime, so the time since then has already been travelled.
    // Without a validTime the position is taken as current.
    minutes -= static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(now - *cell.validTime).count()) / 60;
  }
  // An arrival that is already due shows as 1 minute, which leaves 0 free for stormCellOnTrack to
  // mean inside.
  const long m = std::lround(std::max(minutes, 1.0));
  if (m > 90) return std::nullopt;
  return std::chrono::minutes(m);
}

std::string stormReachLabel(std::chrono::minutes reach) {
  const long m = reach.count();
  if (m < 60) return fmt::format("about {} min", m);
  const long h = m / 60, rest = m - 60 * h;
  return rest == 0 ? fmt::format("about {} hr", h) : fmt::format("about {} hr {} min", h, rest);
}

std::vector<StormNearCell> stormCellsNear(const std::vector<HvStormCell>& cells, const std::vector<SavedLocation>& places,
                                          tk::TimePoint now) {
  std::vector<StormNearCell> out;
  std::set<std::int64_t> seen;
  for (const auto& cell : cells) {
    // The first entry with an id decides, even if the distance test then drops it.
    if (!seen.insert(cell.stormId).second) continue;
    auto best = nearest(places, cell.position);
    if (!best || best->second > kNearMiles) continue;
    const SavedLocation& place = *best->first;
    out.push_back({cell, place, best->second, bearingBetween(place.point, cell.position),
                   stormReach(cell, place.point, place.alertRadiusMi, now), best->second <= place.alertRadiusMi});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.distanceMi < b.distanceMi; });
  return out;
}

std::string stormCellWhere(const StormNearCell& near) {
  return fmt::format("{} mi {}", std::lround(near.distanceMi), compassPoint(near.bearingDeg));
}

std::string stormCellEta(const StormNearCell& near, HvUnitSystem units) {
  // Must come before the reach test: stormReach gives none inside the radius, and the text would
  // otherwise fall through to the motion.
  if (near.inside) return "Over " + near.place.name + " now";
  if (!near.reach) {
    auto motion = stormMotionLabel(near.cell, units);
    return motion ? upperFirst(*motion) : "Motion not yet measured";
  }
  return "Reaches " + near.place.name + " in " + stormReachLabel(*near.reach);
}

std::vector<std::string> stormCellHazards(const HvStormCell& c) {
  std::vector<std::string> out;
  if (c.probTor.value_or(0) >= 5) out.push_back("tornado");
  if (c.probHail.value_or(0) >= 30) out.push_back("hail");
  if (c.probWind.value_or(0) >= 30) out.push_back("wind");
  // The general "severe" stands in only when no specific hazard qualifies: tornado 6 with severe
  // 50 lists just the tornado.
  if (out.empty() && c.probSevere.value_or(0) >= 30) out.push_back("severe");
  return out;
}

std::string stormCellHeadline(const HvStormCell& cell) {
  std::vector<std::string> phrases;
  for (const auto& h : stormCellHazards(cell)) {
    phrases.push_back(h == "tornado" ? "a tornado" : h == "hail" ? "large hail" : h == "wind" ? "damaging wind" : "severe weather");
  }
  if (phrases.empty()) return cell.tierName.value_or("Storm cell");
  std::string text = phrases.front();
  for (std::size_t i = 1; i < phrases.size(); ++i) text += (i + 1 == phrases.size() ? " and " : ", ") + phrases[i];
  text += " possible";
  // Lets the sentence open without its article: "a tornado, large hail and damaging wind possible"
  // becomes "Tornado, large hail and damaging wind possible".
  if (text.rfind("a ", 0) == 0) text.erase(0, 2);
  return upperFirst(std::move(text));
}

// Checks each saved place, not just the nearest, and keeps those inside now or reached within 30
// minutes.
std::vector<StormOnTrack> stormCellOnTrack(const HvStormCell& cell, const std::vector<SavedLocation>& places,
                                           tk::TimePoint now) {
  std::vector<StormOnTrack> out;
  for (const auto& p : places) {
    if (milesBetween(p.point, cell.position) <= p.alertRadiusMi) {
      out.push_back({0, p});
    } else if (auto r = stormReach(cell, p.point, p.alertRadiusMi, now); r && r->count() <= 30) {
      out.push_back({static_cast<int>(r->count()), p});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.inMinutes < b.inMinutes; });
  return out;
}

std::vector<StormNearLsr> stormLsrNear(const std::vector<HvLsrReport>& reports, const std::vector<SavedLocation>& places) {
  std::vector<StormNearLsr> out;
  std::set<std::int64_t> seen;
  for (const auto& r : reports) {
    if (!seen.insert(r.id).second) continue;
    auto best = nearest(places, r.position);
    if (!best || best->second > kNearMiles) continue;
    out.push_back({r, *best->first, best->second, bearingBetween(best->first->point, r.position)});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // Compares whole miles, as displayed: reports at 11.6 and 12.4 miles both count as 12, so the
    // newer goes first.
    const long da = std::lround(a.distanceMi), db = std::lround(b.distanceMi);
    if (da != db) return da < db;
    return a.report.validAt > b.report.validAt;
  });
  return out;
}

std::string stormLsrWhere(const StormNearLsr& near) {
  if (near.distanceMi < 1) return "At " + near.place.name;
  return fmt::format("{} mi {} of {}", std::lround(near.distanceMi), compassPoint(near.bearingDeg), near.place.name);
}

// Casts a ray east and flips the answer at each edge crossed; an odd count means inside. Starting
// j at the last point closes the ring whether or not its first point is repeated. For an empty
// ring the size wraps, but the loop does not run.
bool inRing(const std::vector<HvLatLng>& ring, HvLatLng pt) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const auto& a = ring[i];
    const auto& b = ring[j];
    // Strict on both ends, so a vertex shared by two edges is not counted twice, and a level edge
    // is skipped before it could divide by zero.
    if ((a.latitude > pt.latitude) != (b.latitude > pt.latitude)) {
      const double x = a.longitude + (b.longitude - a.longitude) * (pt.latitude - a.latitude) / (b.latitude - a.latitude);
      if (pt.longitude < x) in = !in;
    }
  }
  return in;
}

bool inOutlookArea(const HvOutlookArea& area, HvLatLng point) {
  for (const auto& shape : area.shapes) {
    // A hole excludes the point from its own shape only; a later shape of the area may still cover
    // it.
    if (!inRing(shape.outer, point)) continue;
    if (std::none_of(shape.holes.begin(), shape.holes.end(), [&](const auto& h) { return inRing(h, point); })) {
      return true;
    }
  }
  return false;
}

OutlookHere outlookAt(const HvOutlook& outlook, HvLatLng point) {
  OutlookHere here;
  for (const auto& area : outlook.areas) {
    if (!inOutlookArea(area, point)) continue;
    // Significant areas set the flag and never become the area itself, so their rank cannot
    // displace the risk level. Among the others the highest rank wins and a tie keeps the earlier
    // one.
    if (area.significant) {
      here.significant = true;
    } else if (!here.area || area.rank > here.area->rank) {
      here.area = area;
    }
  }
  return here;
}

std::optional<std::string> outlookHereLabel(const HvOutlookSummary& summary, const OutlookHere& here) {
  if (!here.area) return std::nullopt;
  if (summary.isCategorical()) {
    for (auto level : {HvOutlookLevel::tstm, HvOutlookLevel::mrgl, HvOutlookLevel::slgt, HvOutlookLevel::enh,
                       HvOutlookLevel::mdt, HvOutlookLevel::high}) {
      if (code(level) == here.area->level) return std::string(longLabel(level));
    }
    return here.area->legendLabel();
  }
  std::string text = summary.hazard.empty() ? here.area->level : upperFirst(summary.hazard) + " " + here.area->level;
  if (here.significant) text += ", significant";
  return text;
}

}  // namespace hv
