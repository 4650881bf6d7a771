/*
 * Unrolls longitudes around the first point so that a box or span over them is the short way
 * round. With 179 and -179, the second becomes 181 and the span is 2 degrees, not 358.
 */
#include "app/widgets/storms/storm_fit.h"

#include <algorithm>
#include <cmath>

namespace hv {

std::vector<tk::map::LatLng> stormFitPoints(const std::vector<tk::map::LatLng>& points) {
  std::vector<tk::map::LatLng> out;
  if (points.empty()) return out;
  const double first = points.front().lon;
  out.reserve(points.size());
  double lo = 0, hi = 0;
  for (const auto& p : points) {
    // std::round takes halves away from zero.
    const double k = std::round((p.lon - first) / 360.0);
    // For -179 after a first point of 179, k = round(-358 / 360) = -1, giving 181.
    const double lon = p.lon - 360.0 * k;
    lo = out.empty() ? lon : std::min(lo, lon);
    hi = out.empty() ? lon : std::max(hi, lon);
    out.push_back({p.lat, lon});
  }
  const double mid = (lo + hi) / 2;
  // The whole set moves together, so its span is kept: -179 and -190 have their middle at -184.5
  // and become 181 and 170.
  const double shift = mid > 180 ? -360 : mid < -180 ? 360 : 0;
  if (shift != 0) {
    for (auto& p : out) p.lon += shift;
  }
  return out;
}

double stormFitSpanDeg(const std::vector<tk::map::LatLng>& points) {
  const auto fit = stormFitPoints(points);
  if (fit.size() < 2) return 0;
  auto [minLat, maxLat] = std::minmax_element(fit.begin(), fit.end(), [](auto& a, auto& b) { return a.lat < b.lat; });
  auto [minLon, maxLon] = std::minmax_element(fit.begin(), fit.end(), [](auto& a, auto& b) { return a.lon < b.lon; });
  return std::max(maxLon->lon - minLon->lon, maxLat->lat - minLat->lat);
}

}  // namespace hv
