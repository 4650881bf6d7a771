/*
 * Reads land and border outlines from TopoJSON and cuts them into vector tiles. Outlines::load()
 * decodes the files, projects them to a unit Mercator square, and stores the full outlines plus a
 * simplified level for each lower zoom. Outlines::cut() picks the level for a zoom, rejects shapes
 * by bounding box, scales the rest to tile units, clips them to the tile with a buffer, rounds
 * them and passes them to the tile writer. Rings are kept open throughout, without a repeated
 * closing point.
 */
#include "tools/devserver/outlines.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace hv::devserver {

namespace {

// Must equal the extent the layers declare; cut() relies on LayerWriter's default of 4096.
constexpr int kExtent = 4096;
// Wide enough that a border's stroke never shows a seam at the tile's edge.
constexpr double kBuffer = 64;
// The latitude at which the Mercator map becomes a square, so projected y stays within 0 to 1.
constexpr double kMaxLat = 85.0511287798;
// Values of the "kind_detail" property that tell the two sorts of border apart.
constexpr std::int64_t kCountryBorder = 2, kStateBorder = 4;
// ISO numeric code of the United States in the Natural Earth countries, drawn from the census.
constexpr const char* kUnitedStates = "840";

using LonLat = std::array<double, 2>;

// GLib allocates the buffer, so it is copied by its size and then released with g_free().
std::string readFile(const std::string& path) {
  gchar* text = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &text, &size, nullptr)) throw std::runtime_error("cannot read " + path);
  std::string out(text, size);
  g_free(text);
  return out;
}

// Only the sign matters to the caller: positive means clockwise with y down.
double twiceArea(const std::vector<MPoint>& r) {
  double a = 0;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) a += r[j].x * r[i].y - r[i].x * r[j].y;
  return a;
}

// Douglas–Peucker, keeping both ends.
std::vector<MPoint> simplify(const std::vector<MPoint>& pts, double tolerance) {
  if (pts.size() < 3) return pts;
  std::vector<bool> keep(pts.size(), false);
  keep.front() = keep.back() = true;
  // Ranges still to examine are kept on an explicit stack, so a long coastline cannot exhaust the
  // call stack.
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, pts.size() - 1}};
  const double tol2 = tolerance * tolerance;
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    const double dx = pts[b].x - pts[a].x, dy = pts[b].y - pts[a].y, len2 = dx * dx + dy * dy;
    double worst = -1;
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
      double ex = pts[i].x - pts[a].x, ey = pts[i].y - pts[a].y, d2;
      // The ends coincide when simplifyRing() passes a closed ring. The chord then has no
      // direction, so the distance to that point is used.
      if (len2 == 0) {
        d2 = ex * ex + ey * ey;
      } else {
        // Squared distance from the chord's line, with no square root: for a chord (0,0) to (4,0)
        // and the point (2,3), cross is -12 and 144 / 16 = 9.
        const double cross = ex * dy - ey * dx;
        d2 = cross * cross / len2;
      }
      if (d2 > worst) worst = d2, at = i;
    }
    // A range without inner points keeps worst at -1 and ends here; otherwise the farthest point
    // is kept and both halves are examined.
    if (worst > tol2) {
      keep[at] = true;
      stack.push_back({a, at});
      stack.push_back({at, b});
    }
  }
  std::vector<MPoint> out;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (keep[i]) out.push_back(pts[i]);
  }
  return out;
}

// Repeats the first point at the end so the closing edge is treated like the others, then removes
// it again. The ring must not be empty, and the result may have fewer than 3 points, which load()
// checks.
std::vector<MPoint> simplifyRing(const std::vector<MPoint>& ring, double tolerance) {
  auto closed = ring;
  closed.push_back(ring.front());
  auto out = simplify(closed, tolerance);
  out.pop_back();
  return out;
}

// Sutherland–Hodgman against the square [lo, hi]², one edge at a time.
std::vector<MPoint> clipRing(std::vector<MPoint> ring, double lo, double hi) {
  auto edge = [&](auto inside, auto cross) {
    if (ring.empty()) return;
    std::vector<MPoint> out;
    out.reserve(ring.size() + 4);
    // Starting from the last point brings in the edge that closes the ring.
    MPoint prev = ring.back();
    bool prevIn = inside(prev);
    for (const auto& p : ring) {
      const bool in = inside(p);
      // The crossing goes in before the point itself, which keeps the ring's order both on
      // entering and on leaving.
      if (in != prevIn) out.push_back(cross(prev, p));
      if (in) out.push_back(p);
      prev = p;
      prevIn = in;
    }
    ring = std::move(out);
  };
  // The division is sound because a crossing is only asked for when the two points lie on
  // different sides of the line, so their x differs.
  auto atX = [](double x) {
    return [x](const MPoint& a, const MPoint& b) { return MPoint{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
  };
  auto atY = [](double y) {
    return [y](const MPoint& a, const MPoint& b) { return MPoint{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
  };
  // Each call works on the previous one's result. A ring wholly outside becomes empty, and the
  // later calls return at once.
  edge([lo](const MPoint& p) { return p.x >= lo; }, atX(lo));
  edge([hi](const MPoint& p) { return p.x <= hi; }, atX(hi));
  edge([lo](const MPoint& p) { return p.y >= lo; }, atY(lo));
  edge([hi](const MPoint& p) { return p.y <= hi; }, atY(hi));
  return ring;
}

// Liang–Barsky per segment; a line leaving and re-entering the square becomes several parts.
std::vector<std::vector<MPoint>> clipLine(const std::vector<MPoint>& line, double lo, double hi) {
  std::vector<std::vector<MPoint>> parts;
  std::vector<MPoint> current;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const MPoint a = line[i - 1], b = line[i];
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // For each side, the visible stretch of the segment satisfies p * t <= q. In a square from 0
    // to 10, the segment (-5,5) to (15,5) gets t0 = 0.25 and t1 = 0.75, so it is cut to (0,5) and
    // (10,5).
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - lo, hi - a.x, a.y - lo, hi - a.y};
    bool visible = true;
    for (int k = 0; k < 4 && visible; ++k) {
      // Parallel to this side: the segment is wholly on one side of it, and q alone decides.
      if (p[k] == 0) {
        visible = q[k] >= 0;
      } else {
        const double t = q[k] / p[k];
        // A negative p means the segment is entering across this side, a positive one that it is
        // leaving.
        if (p[k] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        visible = t0 <= t1;
      }
    }
    if (!visible) {
      if (!current.empty()) parts.push_back(std::move(current)), current.clear();
      continue;
    }
    const MPoint s{a.x + t0 * dx, a.y + t0 * dy}, e{a.x + t1 * dx, a.y + t1 * dy};
    // While a part is open, the previous segment ended inside, so this one starts at the point
    // already stored.
    if (current.empty()) current.push_back(s);
    current.push_back(e);
    // The segment ended beyond the square, so the part stops at the edge.
    if (t1 < 1) parts.push_back(std::move(current)), current.clear();
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// Rounding can make neighbouring points equal; the command writers drop such repeats.
std::vector<mvt::IPoint> rounded(const std::vector<MPoint>& pts) {
  std::vector<mvt::IPoint> out;
  out.reserve(pts.size());
  for (const auto& p : pts) out.push_back({static_cast<std::int32_t>(std::lround(p.x)), static_cast<std::int32_t>(std::lround(p.y))});
  return out;
}

std::vector<MPoint> projected(const std::vector<LonLat>& in) {
  std::vector<MPoint> out;
  out.reserve(in.size());
  for (const auto& p : in) out.push_back(mercator(p[0], p[1]));
  return out;
}

MercatorBox boxOf(const std::vector<MPoint>& pts) {
  MercatorBox b;
  for (const auto& p : pts) b.add(p);
  return b;
}

}  // namespace

// Maps to a unit square with the origin in the north-west: 0, 0 gives (0.5, 0.5). The clamp keeps
// the poles from running to infinity.
MPoint mercator(double lon, double lat) {
  lat = std::clamp(lat, -kMaxLat, kMaxLat) * M_PI / 180;
  return {(lon + 180) / 360, (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / M_PI) / 2};
}

void MercatorBox::add(const MPoint& p) {
  x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
}

// Every failure leaves as std::runtime_error, JSON errors included, so callers need to handle only
// one type.
TopoObject readTopoObject(const std::string& text, const std::string& object) {
  try {
    const auto doc = nlohmann::json::parse(text);
    if (doc.at("type") != "Topology") throw std::runtime_error("not a topology");
    double sx = 1, sy = 1, tx = 0, ty = 0;
    const bool quantized = doc.contains("transform");
    if (quantized) {
      const auto& t = doc["transform"];
      sx = t.at("scale").at(0), sy = t.at("scale").at(1), tx = t.at("translate").at(0), ty = t.at("translate").at(1);
    }
    // Quantized positions are deltas from the previous one of the arc.
    std::vector<std::vector<LonLat>> arcs;
    for (const auto& a : doc.at("arcs")) {
      std::vector<LonLat> pts;
      double x = 0, y = 0;
      for (const auto& p : a) {
        const double px = p.at(0), py = p.at(1);
        if (quantized) {
          // With scale 0.1 and offset -180, the stored x values 5 and 3 give -179.5 and then
          // -179.2. The sum restarts at zero for each arc.
          x += px, y += py;
          pts.push_back({x * sx + tx, y * sy + ty});
        } else {
          pts.push_back({px, py});
        }
      }
      arcs.push_back(std::move(pts));
    }
    // A negative index means the arc is run backwards: -1 is arc 0 reversed, -3 is arc 2. The
    // points are copied, so reversing leaves the stored arc as it was.
    auto arc = [&](int i) -> std::vector<LonLat> {
      const std::size_t at = static_cast<std::size_t>(i < 0 ? ~i : i);
      if (at >= arcs.size()) throw std::runtime_error("arc index out of range");
      auto pts = arcs[at];
      if (i < 0) std::reverse(pts.begin(), pts.end());
      return pts;
    };
    auto ring = [&](const nlohmann::json& indexes) {
      std::vector<LonLat> out;
      for (int i : indexes) {
        auto pts = arc(i);
        // Each arc starts where the previous one ended.
        out.insert(out.end(), pts.begin() + (out.empty() ? 0 : 1), pts.end());
      }
      if (out.size() > 1 && out.front() == out.back()) out.pop_back();
      return out;
    };
    TopoObject result;
    std::map<int, int> users;  // arc → geometries that use it
    for (const auto& g : doc.at("objects").at(object).at("geometries")) {
      const std::string type = g.value("type", "");
      if (type != "Polygon" && type != "MultiPolygon") continue;
      TopoObject::Geometry out;
      // Ids may be text or numbers; both become text so they can be compared with "840".
      if (g.contains("id")) out.id = g["id"].is_string() ? g["id"].get<std::string>() : g["id"].dump();
      // A Polygon is wrapped in an array of one, so the loop below handles both types alike.
      const auto polygons = type == "Polygon" ? nlohmann::json::array({g.at("arcs")}) : g.at("arcs");
      // A set, so an arc used twice by one geometry counts as one user and is not mistaken for a
      // border.
      std::set<int> used;
      for (const auto& polygon : polygons) {
        std::vector<std::vector<LonLat>> rings;
        for (const auto& r : polygon) {
          for (int i : r) used.insert(i < 0 ? ~i : i);
          rings.push_back(ring(r));
        }
        out.polygons.push_back(std::move(rings));
      }
      for (int i : used) ++users[i];
      result.geometries.push_back(std::move(out));
    }
    // An arc used by at least two geometries is a border between them; one with a single user,
    // such as a coast, is left out.
    for (const auto& [i, n] : users) {
      if (n >= 2) result.sharedArcs.push_back(arcs[static_cast<std::size_t>(i)]);
    }
    return result;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("malformed topology: ") + e.what());
  }
}

Outlines Outlines::load(const std::string& dataDir) {
  const std::string states = readFile(dataDir + "/basemap/states-10m.json");
  const std::string countries = readFile(dataDir + "/basemap/countries-110m.json");
  Level full;
  auto addPolygons = [&full](const TopoObject::Geometry& g) {
    for (const auto& rings : g.polygons) {
      Polygon p;
      for (const auto& r : rings) {
        if (r.size() < 3) continue;
        auto ring = projected(r);
        // Exterior rings positive (clockwise with y down), holes negative, as tiles want them.
        const bool exterior = p.rings.empty();
        if ((twiceArea(ring) > 0) != exterior) std::reverse(ring.begin(), ring.end());
        p.rings.push_back(std::move(ring));
      }
      if (p.rings.empty()) continue;
      // The exterior's box serves for the whole polygon, since holes lie within it.
      p.box = boxOf(p.rings.front());
      full.polygons.push_back(std::move(p));
    }
  };
  auto addLines = [&full](const TopoObject& o, int kindDetail) {
    for (const auto& a : o.sharedArcs) {
      Line l{projected(a), kindDetail, {}};
      l.box = boxOf(l.points);
      full.lines.push_back(std::move(l));
    }
  };
  for (const auto& g : readTopoObject(states, "nation").geometries) addPolygons(g);
  addLines(readTopoObject(states, "states"), kStateBorder);
  const auto world = readTopoObject(countries, "countries");
  // The nation outline was added above, so drawing this one too would cover the same land twice.
  // Its borders still come from this file through addLines().
  for (const auto& g : world.geometries) {
    if (g.id != kUnitedStates) addPolygons(g);
  }
  addLines(world, kCountryBorder);

  Outlines out;
  for (int z = 0; z < kFullDetail; ++z) {
    // About half a tile unit at that zoom: finer detail cannot show.
    const double tolerance = 0.5 / (double(1 << z) * kExtent);
    Level& level = out.levels_[static_cast<std::size_t>(z)];
    for (const auto& p : full.polygons) {
      // Four tolerances are two tile units; a polygon smaller than that both ways is dropped at
      // this zoom.
      if (p.box.x1 - p.box.x0 < tolerance * 4 && p.box.y1 - p.box.y0 < tolerance * 4) continue;
      // The full outline's box still holds, because simplifying only removes points.
      Polygon s{{}, p.box};
      for (const auto& r : p.rings) {
        auto ring = simplifyRing(r, tolerance);
        if (ring.size() >= 3) s.rings.push_back(std::move(ring));
        else if (s.rings.empty()) break;  // the exterior vanished: so does the polygon
      }
      if (!s.rings.empty()) level.polygons.push_back(std::move(s));
    }
    // Simplifying keeps both ends of a line, so borders that meet at a point still meet.
    for (const auto& l : full.lines) level.lines.push_back({simplify(l.points, tolerance), l.kindDetail, l.box});
  }
  // Moved only now, because the simplified levels are all made from it.
  out.levels_[kFullDetail] = std::move(full);
  return out;
}

// Zooms beyond kFullDetail reuse the full outlines. The coordinates address one of 2^z by 2^z
// tiles, and a tile with nothing in it comes out as an empty string.
std::string Outlines::cut(int z, int x, int y) const {
  const Level& level = levels_[static_cast<std::size_t>(std::min(z, kFullDetail))];
  const double n = std::ldexp(1.0, z);
  // The buffer as a Mercator distance: at zoom 1 it is 64 / 4096 / 2 = 0.0078125. It matches the
  // clipping square below, so the box test does not reject what clipping would keep.
  const double margin = kBuffer / kExtent / n;
  const MercatorBox tile{x / n - margin, y / n - margin, (x + 1) / n + margin, (y + 1) / n + margin};
  auto toTile = [&](const std::vector<MPoint>& pts) {
    std::vector<MPoint> out;
    out.reserve(pts.size());
    // At zoom 1 in column 1, a Mercator x of 0.75 becomes (1.5 - 1) * 4096 = 2048, the middle of
    // the tile.
    for (const auto& p : pts) out.push_back({(p.x * n - x) * kExtent, (p.y * n - y) * kExtent});
    return out;
  };
  const double lo = -kBuffer, hi = kExtent + kBuffer;
  mvt::LayerWriter earth("earth"), boundaries("boundaries");
  for (const auto& p : level.polygons) {
    if (!p.box.meets(tile)) continue;
    std::vector<std::vector<mvt::IPoint>> rings;
    for (const auto& r : p.rings) {
      // If the exterior is clipped away, the loop stops, so that a hole is not written as the
      // first ring.
      auto clipped = clipRing(toTile(r), lo, hi);
      if (clipped.size() >= 3) rings.push_back(rounded(clipped));
      else if (rings.empty()) break;
    }
    if (!rings.empty()) earth.add(mvt::GeomType::Polygon, mvt::polygonCommands(rings), {});
  }
  for (const auto& l : level.lines) {
    if (!l.box.meets(tile)) continue;
    std::vector<std::vector<mvt::IPoint>> parts;
    // A border that leaves the tile and returns gives several parts, which stay together in one
    // feature.
    for (const auto& part : clipLine(toTile(l.points), lo, hi)) parts.push_back(rounded(part));
    if (!parts.empty()) boundaries.add(mvt::GeomType::LineString, mvt::lineCommands(parts), {{"kind_detail", std::int64_t{l.kindDetail}}});
  }
  std::vector<mvt::LayerWriter> layers;
  layers.push_back(std::move(earth));
  layers.push_back(std::move(boundaries));
  return mvt::encodeTile(layers);
}

}  // namespace hv::devserver
