/*
 * Carries wind from a grid to drawable barbs and back from the pointer to a barb. gridBarbPoints
 * picks geographic points, barbsInto projects them to view pixels, drops those outside, thins the
 * rest and has addBarb write each glyph into the batch. The placed list refers to points by index,
 * so barbAt needs that list with the same unchanged vector. Speeds are in metres per second
 * throughout; knots decide the feathers and whether a barb is calm.
 */
#include "app/models/wind/barbs.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include <fmt/format.h>

namespace hv {

double WindView::worldSize() const { return 256 * std::exp2(zoom); }
double WindView::worldXOf(double lon) const { return (lon + 180) / 360 * worldSize(); }
// Web Mercator: y is 0 at about 85.05 degrees north, half the world size at the equator, and grows
// southwards. Towards the poles it runs off to infinity.
double WindView::worldYOf(double lat) const {
  const double phi = lat * std::numbers::pi / 180;
  return (1 - std::log(std::tan(phi / 2 + std::numbers::pi / 4)) / std::numbers::pi) / 2 * worldSize();
}
// Not wrapped: an x outside the world gives a longitude beyond 180 degrees either way.
double WindView::lonAt(double x) const { return x / worldSize() * 360 - 180; }
double WindView::latAt(double y) const {
  return (2 * std::atan(std::exp((1 - 2 * y / worldSize()) * std::numbers::pi)) - std::numbers::pi / 2) * 180 /
         std::numbers::pi;
}

BarbParts barbParts(double knots) {
  BarbParts p;
  // Below 2.5 knots this is 0 and the barb is calm; 2.5 already gives 5.
  p.knots = static_cast<int>(std::round(knots / 5)) * 5;
  p.calm = p.knots == 0;
  if (p.calm) return p;
  const int k = std::abs(p.knots);
  // 65 knots splits into one pennant (50), one full barb (10) and one half (5).
  p.pennants = k / 50;
  p.full = (k % 50) / 10;
  p.half = (k % 50) % 10 == 5 ? 1 : 0;
  return p;
}

double speedInUnit(double metresPerSecond, std::string_view unit) {
  if (unit == "mph") return metresPerSecond * 2.236936;
  if (unit == "km/h") return metresPerSecond * 3.6;
  if (unit == "kt") return metresPerSecond * kKnotsPerMetre;
  return metresPerSecond;
}

std::optional<std::string> barbLabel(std::string_view unit, double speed, double shown) {
  // Calm is judged from the speed in metres per second, not from the shown number, so a label is
  // missing exactly when addBarb draws a circle.
  if (barbParts(speed * kKnotsPerMetre).calm) return std::nullopt;
  if (unit == "m/s") return fmt::format("{:.1f}", shown);
  return roundedText(shown);
}

namespace {

// Priority stays 0 for grid points, so thinning takes them in the order they were generated.
BarbPoint gridPoint(double lat, double lon, const WindSample& s, const std::optional<std::string>& unit) {
  BarbPoint p{.lat = lat, .lon = lon, .u = s.u, .v = s.v};
  if (unit) {
    const double speed = std::hypot(s.u, s.v);
    p.label = barbLabel(*unit, speed, speedInUnit(speed, *unit));
  }
  return p;
}

}  // namespace

std::vector<BarbPoint> gridBarbPoints(const WindGrid& grid, const WindView& view,
                                      const std::optional<std::string>& unit) {
  std::vector<BarbPoint> out;
  // A zero column step would make f zero and the stride sep / f infinite.
  if (grid.nx <= 0 || grid.ny <= 0 || !(grid.dx != 0) || !(grid.dy != 0)) return out;
  constexpr double sep = BarbStyle::separation;
  // Screen pixels per grid column. At zoom 3 the world is 2048 pixels wide, so a 1 degree step is
  // about 5.7 pixels and every 8th node is used; at zoom 6 it is about 45.5 and the lattice branch
  // runs.
  const double f = view.worldSize() * grid.dx / 360;
  WindSample s;
  if (1.15 * f >= sep) {
    // Starts at a multiple of the spacing in world pixels, not at the view's edge, so that panning
    // does not shift the lattice. The loop runs on past the far edge to cover glyphs that reach
    // into the view.
    for (double y = std::floor(view.originY / sep) * sep; y < view.originY + view.height + sep; y += sep) {
      const double lat = view.latAt(y);
      for (double x = std::floor(view.originX / sep) * sep; x < view.originX + view.width + sep; x += sep) {
        const double lon = wrapLongitude(view.lonAt(x));
        if (grid.sampleInto(s, lon, lat)) out.push_back(gridPoint(lat, lon, s, unit));
      }
    }
    return out;
  }
  const int j = std::max(1, static_cast<int>(std::ceil(sep / f)));
  const double west = std::floor(grid.colOf(view.lonAt(view.originX)));
  const double east = std::ceil(grid.colOf(view.lonAt(view.originX + view.width)));
  const double north = std::floor(grid.rowOf(view.latAt(view.originY)));
  const double south = std::ceil(grid.rowOf(view.latAt(view.originY + view.height)));
  // One sum tests all four bounds, since a NaN or infinity in any of them makes it non-finite.
  // Converting such a value to an integer below would be undefined.
  if (!std::isfinite(west + east + north + south)) return out;
  // Starting at multiples of j keeps the same nodes while the map pans.
  auto range = [j](double a, double b, int n) {
    // The bounds are ordered here because rows may run north or south. With j = 8, columns 13 to
    // 30 give 8, 16 and 24; a window wholly off the grid gives lo above hi, and the loops do not
    // run.
    const double lo = std::max(0.0, j * std::floor(std::min(a, b) / j));
    const double hi = std::min(std::max(a, b), static_cast<double>(n - 1));
    return std::pair{static_cast<long long>(lo), static_cast<long long>(hi)};
  };
  const auto [c0, c1] = range(west, east, grid.nx);
  const auto [r0, r1] = range(north, south, grid.ny);
  for (long long r = r0; r <= r1; r += j) {
    for (long long c = c0; c <= c1; c += j) {
      // Values are stored row by row, nx to a row.
      const std::size_t i = static_cast<std::size_t>(grid.nx) * r + c;
      const float u = grid.u[i], v = grid.v[i];
      if (std::isnan(u) || std::isnan(v)) continue;
      out.push_back(gridPoint(grid.la1 + r * grid.dy, grid.lo1 + c * grid.dx, WindSample{u, v}, unit));
    }
  }
  return out;
}

void BarbBatch::clear() {
  for (auto* kind : {&lines, &triangles, &circles}) {
    for (auto& b : *kind) b.clear();
  }
  count = 0;
}

void addBarb(BarbBatch& batch, double x, double y, bool south, double u, double v) {
  const double w = std::hypot(u, v);
  const BarbParts parts = barbParts(w * kKnotsPerMetre);
  // The band comes from the exact speed, not from the one rounded to five knots.
  const int band = windBandOf(w);
  ++batch.count;
  if (parts.calm) {
    batch.circles[band].add(x, y, BarbStyle::calmRadius);
    return;
  }
  // The calm return above guarantees w is not zero here. For a west wind (u = 10, v = 0) this is
  // (-1, 0), so the staff points left, to where the wind comes from.
  const double dx = -u / w, dy = v / w;  // into the wind, y down
  // A unit vector at right angles to the staff, on which the feathers stand; for that west wind
  // they point up in the north and down in the south.
  const double px = south ? v / w : -v / w, py = south ? u / w : -u / w;
  // Leans the feathers towards the staff's outer end.
  const double sx = 2.8 * dx, sy = 2.8 * dy;
  const double L = BarbStyle::staff, B = BarbStyle::barb, S = BarbStyle::spacing;
  auto& lines = batch.lines[band];
  lines.add(x, y, x + L * dx, y + L * dy);
  // t is the distance from the point along the staff to the next feather, counted from the outer
  // end inwards. For 65 knots the pennant starts at 19, the full barb stands at 11.64 and the half
  // barb at 8.44.
  double t = L;
  for (int i = 0; i < parts.pennants; ++i) {
    batch.triangles[band].add(x + t * dx, y + t * dy, x + t * dx + B * px + 0.3 * sx, y + t * dy + B * py + 0.3 * sy,
                              x + (t - 1.6 * S) * dx, y + (t - 1.6 * S) * dy);
    t -= 2 * S;
  }
  if (parts.pennants > 0) t -= 0.3 * S;
  for (int i = 0; i < parts.full; ++i) {
    lines.add(x + t * dx, y + t * dy, x + t * dx + B * px + sx, y + t * dy + B * py + sy);
    t -= S;
  }
  if (parts.half) {
    // A lone half barb stands one spacing in from the staff's end.
    if (parts.pennants == 0 && parts.full == 0) t -= S;
    lines.add(x + t * dx, y + t * dy, x + t * dx + B / 2 * px + 0.5 * sx, y + t * dy + B / 2 * py + 0.5 * sy);
  }
}

std::vector<PlacedBarb> barbsInto(BarbBatch& batch, const std::vector<BarbPoint>& points, const WindView& view,
                                  bool thin) {
  batch.clear();
  constexpr double margin = BarbStyle::staff, sep = BarbStyle::separation;
  std::vector<PlacedBarb> candidates;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double x = view.worldXOf(points[i].lon) - view.originX, y = view.worldYOf(points[i].lat) - view.originY;
    // The margin is a staff length because a barb just outside can still reach into the view. NaN
    // positions fail these comparisons and are dropped.
    if (x >= -margin && x <= view.width + margin && y >= -margin && y <= view.height + margin) {
      candidates.push_back({i, x, y});
    }
  }
  std::vector<PlacedBarb> placed;
  if (thin) {
    // A stable sort keeps points of equal priority in their given order, so the same input always
    // keeps the same barbs.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const PlacedBarb& a, const PlacedBarb& b) {
      return points[a.index].priority < points[b.index].priority;
    });
    // Packs both cell indexes into one key. The mask keeps the sign bits of a negative cy out of
    // the half that holds cx.
    auto key = [](long long cx, long long cy) { return (cx << 32) ^ (cy & 0xFFFFFFFF); };
    std::unordered_map<long long, std::vector<std::size_t>> cells;  // placed barbs by 44 px cell
    for (const auto& c : candidates) {
      // Cells are as wide as the separation, so a barb that is too close can only be in this cell
      // or one of its eight neighbours. floor is needed because x can be as low as -19, which
      // belongs to cell -1, not 0.
      const long long cx = static_cast<long long>(std::floor(c.x / sep)), cy = static_cast<long long>(std::floor(c.y / sep));
      bool crowded = false;
      for (long long ix = cx - 1; ix <= cx + 1 && !crowded; ++ix) {
        for (long long iy = cy - 1; iy <= cy + 1 && !crowded; ++iy) {
          auto it = cells.find(key(ix, iy));
          if (it == cells.end()) continue;
          for (std::size_t k : it->second) {
            const double ddx = placed[k].x - c.x, ddy = placed[k].y - c.y;
            if (ddx * ddx + ddy * ddy < sep * sep) {
              crowded = true;
              break;
            }
          }
        }
      }
      if (crowded) continue;
      // The size before the push is the index this barb is about to get, so these two lines must
      // stay in this order.
      cells[key(cx, cy)].push_back(placed.size());
      placed.push_back(c);
    }
  } else {
    placed = std::move(candidates);
  }
  // Glyphs are added after the selection is complete; a latitude of exactly 0 is drawn as
  // northern.
  for (const auto& p : placed) {
    const BarbPoint& b = points[p.index];
    addBarb(batch, p.x, p.y, b.lat < 0, b.u, b.v);
  }
  return placed;
}

std::optional<PlacedBarb> barbAt(const std::vector<PlacedBarb>& placed, const std::vector<BarbPoint>& points, double x,
                                 double y) {
  double best = 18.0 * 18.0;
  std::optional<PlacedBarb> hit;
  for (const auto& p : placed) {
    const BarbPoint& b = points[p.index];
    const double w = std::hypot(b.u, b.v);
    // 9.5 is half the staff, so a pointer along the staff also hits. For a west wind, 25 pixels
    // left of the point is too far from the point itself but 15.5 from the middle. Without wind
    // both test spots are the point, which avoids dividing by zero.
    const double mx = w > 0 ? p.x + 9.5 * -b.u / w : p.x, my = w > 0 ? p.y + 9.5 * b.v / w : p.y;
    for (auto [sx, sy] : {std::pair{p.x, p.y}, std::pair{mx, my}}) {
      const double d = (sx - x) * (sx - x) + (sy - y) * (sy - y);
      if (d < best) {
        best = d;
        hit = p;
      }
    }
  }
  return hit;
}

}  // namespace hv
