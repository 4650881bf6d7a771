/*
 * Ranks, orders and counts alerts, and words the sentences for an empty list and for station
 * barbs. The ranking makes a key from dangerRank and dangerDistance for each alert and sorts
 * positions; the vector versions wrap the position versions and copy the alerts at the end.
 * paintedAt reuses the area order for one moment in time. Nothing here keeps state between calls.
 */
#include "app/state/radar/map_alerts.h"

#include "app/data/feeds/obs_field/obs_field_feed.h"
#include "app/models/radar/replay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace hv {

// Significance decides before severity, with one exception: Extreme lifts an alert to 5 whatever
// its letter. Severe counts only without a known letter, so a Severe watch (A) stays at 3 while a
// Severe alert with no significance gets 4.
int dangerRank(const HvAlert& a) {
  const std::string sig = a.significance.value_or("");
  const std::string ph = a.phenomena.value_or("");
  if (sig == "W" && (ph == "TO" || ph == "FF" || ph == "EW")) return 5;
  if (a.severity && *a.severity == "Extreme") return 5;
  if (sig == "W") return 4;
  if (sig == "A") return 3;
  if (sig == "Y") return 2;
  if (sig == "S") return 1;
  if (a.severity && *a.severity == "Severe") return 4;
  return 1;
}

double dangerDistance(const HvAlert& a, std::optional<GeoPoint> anchor) {
  if (!anchor) return 0;
  constexpr double inf = std::numeric_limits<double>::infinity();
  double south = inf, north = -inf, west = inf, east = -inf;
  for (const auto& ring : a.rings) {
    for (const auto& p : ring) {
      south = std::min(south, p.lat), north = std::max(north, p.lat);
      west = std::min(west, p.lon), east = std::max(east, p.lon);
    }
  }
  if (south > north) return inf;
  if (anchor->lat >= south && anchor->lat <= north && anchor->lon >= west && anchor->lon <= east) return 0;
  // Outside the box the distance runs to its middle, with longitude shrunk by the cosine of the
  // anchor's latitude: at 60° north, 2 degrees of longitude count as 1.
  const double dLat = (south + north) / 2 - anchor->lat;
  const double dLon = ((west + east) / 2 - anchor->lon) * std::cos(anchor->lat * M_PI / 180);
  const double d = std::sqrt(dLat * dLat + dLon * dLon);
  // A NaN distance would break the ordering: it sorts as the farthest.
  return std::isnan(d) ? inf : d;
}

std::vector<std::size_t> dangerOrder(const std::vector<const HvAlert*>& alerts, std::optional<GeoPoint> anchor) {
  struct Key {
    double d;
    int rank;
    tk::TimePoint issued;
    std::size_t pos;
  };
  std::vector<Key> keys;
  keys.reserve(alerts.size());
  for (std::size_t i = 0; i < alerts.size(); ++i) {
    const HvAlert& a = *alerts[i];
    keys.push_back({dangerDistance(a, anchor), dangerRank(a), a.issued.value_or(tk::TimePoint::min()), i});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    // A rank 5 alert at 1.2 degrees goes before a rank 3 one at 0.2, but at 3 and 2 degrees the
    // nearer goes first whatever its rank. With no anchor each distance is 0, so danger leads
    // throughout.
    const bool nearA = a.d <= kNearDegrees, nearB = b.d <= kNearDegrees;
    if (nearA != nearB) return nearA;
    if (nearA) {
      if (a.rank != b.rank) return a.rank > b.rank;
      if (a.d != b.d) return a.d < b.d;
    } else {
      if (a.d != b.d) return a.d < b.d;
      if (a.rank != b.rank) return a.rank > b.rank;
    }
    if (a.issued != b.issued) return a.issued > b.issued;
    // Positions are unique, so no two keys tie and std::sort, which is not stable, still gives one
    // fixed order.
    return a.pos < b.pos;
  });
  std::vector<std::size_t> order;
  order.reserve(keys.size());
  for (const auto& k : keys) order.push_back(k.pos);
  return order;
}

std::vector<std::size_t> areaOrder(const std::vector<const HvAlert*>& alerts) {
  std::vector<std::size_t> order(alerts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return alerts[a]->bboxArea() > alerts[b]->bboxArea(); });
  return order;
}

namespace {

std::vector<const HvAlert*> pointers(const std::vector<HvAlert>& alerts) {
  std::vector<const HvAlert*> out;
  out.reserve(alerts.size());
  for (const auto& a : alerts) out.push_back(&a);
  return out;
}

std::vector<HvAlert> inOrder(const std::vector<HvAlert>& alerts, const std::vector<std::size_t>& order) {
  std::vector<HvAlert> out;
  out.reserve(order.size());
  for (auto i : order) out.push_back(alerts[i]);
  return out;
}

}  // namespace

std::vector<HvAlert> rankByDanger(const std::vector<HvAlert>& alerts, std::optional<GeoPoint> anchor) {
  return inOrder(alerts, dangerOrder(pointers(alerts), anchor));
}

std::vector<HvAlert> sortByArea(std::vector<HvAlert> alerts) { return inOrder(alerts, areaOrder(pointers(alerts))); }

std::vector<HvAlert> paintedAt(const std::vector<HvAlert>& byArea, const std::vector<HvAlert>& ended,
                               tk::TimePoint at, const std::function<bool(const HvAlert&)>& passes) {
  std::vector<HvAlert> all = byArea;
  for (const auto& e : ended) {
    // Matched by id; an alert in both lists keeps the byArea copy. The passes test is asked only
    // about ended alerts, so byArea must arrive already filtered.
    const bool known = std::any_of(byArea.begin(), byArea.end(), [&](const HvAlert& a) { return a.id == e.id; });
    if (!known && passes(e)) all.push_back(e);
  }
  // Ended alerts were appended at the back, where a large one would cover smaller polygons, so the
  // list is sorted again.
  all = sortByArea(std::move(all));
  std::erase_if(all, [at](const HvAlert& a) {
    const bool notEnded = !a.endedAt || at < *a.endedAt;
    return !(alertOutBy(at, a.issued, a.onset) && notEnded);
  });
  return all;
}

std::array<int, 4> badgeCounts(const std::vector<HvAlert>& alerts) {
  std::array<int, 4> counts{};
  for (const auto& a : alerts) {
    const std::string sig = a.significance.value_or("");
    // A missing or other letter counts as a statement, so the four counts add up to the number of
    // alerts. The enum value is the index and must stay within 0 to 3.
    const AlertKind kind = sig == "W"   ? AlertKind::warning
                           : sig == "A" ? AlertKind::watch
                           : sig == "Y" ? AlertKind::advisory
                                        : AlertKind::statement;
    ++counts[static_cast<std::size_t>(kind)];
  }
  return counts;
}

std::string emptyNote(const FilterShape& f) {
  if (f.wide) return "No active alerts in this view. Pan or zoom out to find some.";
  if (f.noKinds) return "No alert kind is selected, so nothing can show. Pick one above.";
  if (f.hiddenInView < 1) return "No alerts of these types in this view. Pan or zoom out to find some.";
  return "Nothing here matches the alert types you have picked. " + std::to_string(f.hiddenInView) + " other " +
         (f.hiddenInView == 1 ? "alert is" : "alerts are") + " in this view.";
}

bool pointInRing(const std::vector<ScreenXY>& ring, ScreenXY p) {
  bool inside = false;
  const std::size_t n = ring.size();
  // j trails i and starts at the last point, which brings in the closing edge. For an empty ring n
  // - 1 wraps round, but the loop body never runs.
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const auto& a = ring[i];
    const auto& b = ring[j];
    // Counts an edge only when its ends lie on different sides of p.y, so level edges drop out and
    // the division never meets zero. In a rectangle from (0,0) to (4,10), the point (1,5) has only
    // the right edge beyond it, at x = 4: one flip, so inside.
    if ((a.y > p.y) != (b.y > p.y)) {
      const double x = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
      if (p.x < x) inside = !inside;
    }
  }
  return inside;
}

std::string stationBarbsStatus(const StationBarbState& s) {
  if (s.tooWide) {
    return "Zoom in for station barbs, or choose Grid. This view is wider than the station service will answer "
           "for.";
  }
  if (s.failed) return "Station reports unavailable. Retrying on the next refresh.";
  if (s.stations == 0) return "No station winds in this view yet.";
  if (!s.speedUnit) return "The station service did not say what unit its winds are in, so no barbs are drawn.";
  return "Barbs at " + groupedCount(s.barbPoints) +
         " reporting stations, thinned so none overlap. Barbs are in knots." +
         (s.airfieldsOnly ? " Airfields only at this zoom." : "");
}

}  // namespace hv
