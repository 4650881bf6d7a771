/*
 * Joins couplets found in radar data with those reported by the server, ties them to storm cells
 * and words them for display. mergeCouplets pairs the two sources into one list; gateCouplets
 * takes such a list and keeps only couplets that belong to a cell of a fresh feed, using
 * coupletCellFor and kmToCell to find it. The remaining functions turn metric values into text in
 * the chosen units. All work on their arguments alone and keep no state.
 */
#include "app/data/level2/map_couplets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "app/data/level2/number_text.h"
#include "app/data/level2/shear_detection.h"
#include "app/models/geo.h"

namespace hv {
namespace {

HvTime timeOf(UtcInstant t) { return HvTime(std::chrono::duration_cast<HvTime::duration>(t.time_since_epoch())); }

double secondsApart(HvTime a, HvTime b) { return std::abs(std::chrono::duration<double>(a - b).count()); }

bool metric(HvUnitSystem u) { return u == HvUnitSystem::metric; }

std::string grouped(long long n) {
  std::string digits = std::to_string(std::llabs(n));
  // Works from the right so that earlier positions stay valid: "1234567" becomes "1234,567", then
  // "1,234,567". The sign is added last and never counts as a digit.
  for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(std::size_t(i), ",");
  return (n < 0 ? "-" : "") + digits;
}

}  // namespace

// The prefix keeps radar track ids and server ids apart. A merged couplet uses its radar key, so
// gaining or losing a server match does not change it.
std::string HvCouplet::key() const {
  if (radar) return "r:" + site.value_or("") + ":" + std::to_string(radar->trackId);
  return "s:" + std::to_string(server ? server->coupletId : 0);
}

// Rotation speed, when known, overrides shear: 14 m/s with a shear of 0.01 is weak. With neither
// known the result is weak.
CoupletStrength serverCoupletStrength(const HvServerCouplet& c) {
  if (c.alerted) return CoupletStrength::moderate;
  if (c.vrotMs) return *c.vrotMs >= 15 ? CoupletStrength::moderate : CoupletStrength::weak;
  return c.shear.value_or(0) >= 0.008 ? CoupletStrength::moderate : CoupletStrength::weak;
}

// Pairs greedily, closest first, each couplet used at most once. If all are within the limit and
// r0-s1 is 1 km, r0-s0 2 km and r1-s1 3 km, only r0-s1 is joined; r1 and s0 stay single. The
// result lists the radar couplets in their order, then the unpaired server ones.
std::vector<HvCouplet> mergeCouplets(const std::vector<RadarCouplet>& radar, const std::vector<HvServerCouplet>& server,
                                     std::optional<HvTime> time) {
  struct Pair {
    std::size_t r, s;
    double km;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < radar.size(); ++i) {
    for (std::size_t j = 0; j < server.size(); ++j) {
      const auto reference = server[j].lastSeen ? server[j].lastSeen : time;
      // When either time is unknown, distance alone decides.
      if (radar[i].time && reference && secondsApart(timeOf(*radar[i].time), *reference) > kCoupletMergeSeconds) continue;
      const double km = coupletDistanceKm(radar[i].lat, radar[i].lon, server[j].position.latitude, server[j].position.longitude);
      if (km <= kCoupletMergeKm) pairs.push_back({i, j, km});
    }
  }
  // Equal distances keep the radar couplet's order, then the server couplet's.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.km < b.km; });
  std::vector<std::optional<std::size_t>> matchOf(radar.size());
  std::vector<bool> serverTaken(server.size(), false);
  for (const auto& p : pairs) {
    if (matchOf[p.r] || serverTaken[p.s]) continue;
    matchOf[p.r] = p.s;
    serverTaken[p.s] = true;
  }
  std::vector<HvCouplet> out;
  out.reserve(radar.size() + server.size());
  for (std::size_t i = 0; i < radar.size(); ++i) {
    HvCouplet c;
    c.position = {radar[i].lat, radar[i].lon};
    c.strength = radar[i].strength;
    c.radar = radar[i];
    c.site = radar[i].site;
    if (matchOf[i]) {
      const auto& s = server[*matchOf[i]];
      // The stronger view wins, which needs the enumerators to run from weak to strong. The
      // position stays the radar's.
      c.strength = std::max(c.strength, serverCoupletStrength(s));
      c.server = s;
      c.stormId = s.stormId;
    }
    out.push_back(std::move(c));
  }
  for (std::size_t j = 0; j < server.size(); ++j) {
    if (serverTaken[j]) continue;
    HvCouplet c;
    c.position = server[j].position;
    c.strength = serverCoupletStrength(server[j]);
    c.server = server[j];
    c.stormId = server[j].stormId;
    out.push_back(std::move(c));
  }
  return out;
}

bool cellFeedFresh(std::optional<HvTime> validTime, HvTime now) {
  if (!validTime) return false;
  // An age equal to the limit is still fresh, and so is a time ahead of now.
  return !(now - *validTime > std::chrono::seconds(int(kCellFeedFreshSeconds)));
}

std::vector<HvCouplet> gateCouplets(const std::vector<HvCouplet>& couplets, bool enabled,
                                    const std::vector<HvStormCell>& cells, std::optional<HvTime> validTime, HvTime now) {
  // Past this check validTime is known to hold a value, which the dereference below relies on.
  if (!enabled || !cellFeedFresh(validTime, now)) return {};
  std::map<std::int64_t, const HvStormCell*> byId;
  for (const auto& cell : cells) byId[cell.stormId] = &cell;
  std::vector<HvCouplet> out;
  for (const auto& c : couplets) {
    std::optional<HvStormCell> cell;
    if (c.radar && c.radar->time) cell = coupletCellFor({c.radar->lat, c.radar->lon}, timeOf(*c.radar->time), cells, validTime);
    // The server's data is used only when the radar position found no cell. A storm id missing
    // from cells drops the couplet; position is tried only when there is no id.
    if (!cell && c.server) {
      if (c.server->stormId) {
        if (auto it = byId.find(*c.server->stormId); it != byId.end()) cell = *it->second;
      } else {
        cell = coupletCellFor(c.server->position, *validTime, cells, validTime);
      }
    }
    if (!cell) continue;
    HvCouplet kept = c;
    // Read before cell is moved from on the next line. It replaces the server's storm id if the
    // two differ.
    kept.stormId = cell->stormId;
    kept.cell = std::move(cell);
    out.push_back(std::move(kept));
  }
  return out;
}

std::optional<HvStormCell> coupletCellFor(HvLatLng point, HvTime time, const std::vector<HvStormCell>& cells,
                                          std::optional<HvTime> fallbackTime) {
  double best = kCoupletCellKm;
  const HvStormCell* found = nullptr;
  for (const auto& cell : cells) {
    const auto cellTime = cell.validTime ? cell.validTime : fallbackTime;
    if (!cellTime || secondsApart(*cellTime, time) > kCoupletCellSeconds) continue;
    const double d = kmToCell(point, cell);
    // A distance equal to the limit is accepted, and of two equally near cells the later wins. An
    // outline with under three points is infinitely far and drops out here. The first cell that
    // contains the point ends the search.
    if (d > best) continue;
    if (d == 0) return cell;
    found = &cell;
    best = d;
  }
  if (!found) return std::nullopt;
  return *found;
}

double kmToCell(HvLatLng point, const HvStormCell& cell) {
  const auto& poly = cell.outline;
  const std::size_t n = poly.size();
  if (n < 3) return std::numeric_limits<double>::infinity();
  const double phi = point.latitude, lambda = point.longitude;
  bool inside = false;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const auto& vi = poly[i];
    const auto& vj = poly[j];
    // Counts edges crossed by a line running east from the point; an odd count means inside. Edges
    // of constant latitude fail this test, so the division below is never by zero.
    if ((vi.latitude > phi) != (vj.latitude > phi)) {
      const double x = vi.longitude + (vj.longitude - vi.longitude) * (phi - vi.latitude) / (vj.latitude - vi.latitude);
      if (lambda < x) inside = !inside;
    }
  }
  if (inside) return 0;
  // Kilometres per degree on a locally flat map: a degree of longitude shrinks with latitude, to
  // 55.66 km at 60°.
  const double kx = 111.32 * std::cos(phi * std::numbers::pi / 180), ky = 110.57;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& a = poly[i];
    const auto& b = poly[(i + 1) % n];
    const double ax = (a.longitude - lambda) * kx, ay = (a.latitude - phi) * ky;
    const double dx = (b.longitude - lambda) * kx - ax, dy = (b.latitude - phi) * ky - ay;
    const double len2 = dx * dx + dy * dy;
    // Nearest spot on the edge, with the point as origin. From (-1, 2) to (3, 2), t is 4 / 16 =
    // 0.25, which gives (0, 2) and 2 km. The clamp stays between the ends; a repeated vertex has
    // length 0 and uses t = 0.
    const double t = len2 == 0 ? 0 : std::clamp(-(ax * dx + ay * dy) / len2, 0.0, 1.0);
    best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
  }
  return best;
}

std::string coupletTrendLabel(const RadarCouplet& c, HvUnitSystem units) {
  std::optional<std::string> change;
  if (c.previousDeltaV) {
    const double dv = c.deltaV() - *c.previousDeltaV;
    const long n = metric(units) ? std::lround(dv * 3.6) : std::lround(dv * 2.236936);
    // Negative numbers bring their own sign: a rise of 3 m/s reads "+11 km/h" or "+7 mph".
    change = (n > 0 ? "+" : "") + std::to_string(n) + (metric(units) ? " km/h" : " mph");
  }
  switch (c.trend) {
    case CoupletTrend::fresh: return "New this scan";
    case CoupletTrend::strengthening: return change ? "Strengthening, " + *change : "Strengthening";
    case CoupletTrend::steady: return "Steady";
    case CoupletTrend::weakening: return change ? "Weakening, " + *change : "Weakening";
  }
  return {};
}

std::string coupletFromRadar(const RadarCouplet& c, HvUnitSystem units) {
  return coupletDistance(units, c.rangeKm) + " " + std::string(compassPoint(c.azimuth)) + " (" +
         std::to_string(std::lround(c.azimuth)) + "°)";
}

std::string coupletHeights(const RadarCouplet& c, HvUnitSystem units) {
  if (c.tilts < 2) return coupletHeight(units, c.baseM) + ", 1 tilt";
  std::string low = coupletHeight(units, c.baseM);
  // Feet are named once, at the end. Metric keeps both units because they can differ, as in "800 m
  // to 2.4 km".
  if (!metric(units) && low.ends_with(" ft")) low.resize(low.size() - 3);
  return low + " to " + coupletHeight(units, c.topM) + ", " + std::to_string(c.tilts) + " tilts";
}

std::string coupletHeight(HvUnitSystem units, double metres) {
  if (metric(units)) {
    if (metres >= 1000) return fixedHalfAway(metres / 1000, 1) + " km";
    return std::to_string(std::lround(metres / 10) * 10) + " m";
  }
  // Rounded to whole hundreds: 1234 m is 4048.6 ft and reads "4,000 ft".
  return grouped(std::llround(metres * 3.28084 / 100) * 100) + " ft";
}

std::string coupletDistance(HvUnitSystem units, double km) {
  const double v = metric(units) ? km : km / 1.609344;
  // The choice is made before rounding: 16 km is 9.94 miles and reads "9.9 mi".
  return (v >= 10 ? std::to_string(std::lround(v)) : fixedHalfAway(v, 1)) + (metric(units) ? " km" : " mi");
}

std::string coupletSpeed(HvUnitSystem units, double metresPerSecond) {
  const double v = std::abs(metresPerSecond);
  // Knots come from the unrounded speed, so 30 m/s reads "67 mph (58 kt)". The sign of the input
  // is dropped.
  const long knots = std::lround(1.943844 * v);
  if (metric(units)) return std::to_string(std::lround(v * 3.6)) + " km/h (" + std::to_string(knots) + " kt)";
  return std::to_string(std::lround(v * 2.236936)) + " mph (" + std::to_string(knots) + " kt)";
}

}  // namespace hv
