#pragma once
// Land and border outlines cut into vector tiles: the census nation and state outlines and the
// other countries' outlines, read from TopoJSON once and kept in Web Mercator, simplified per zoom.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/devserver/mvt_writer.h"

namespace hv::devserver {

// Web Mercator, the world as the unit square (x east, y south).
struct MPoint {
  double x = 0, y = 0;
};
MPoint mercator(double lon, double lat);

struct MercatorBox {
  double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
  void add(const MPoint& p);
  bool meets(const MercatorBox& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

// A polygon's rings, the exterior first; a line with the kind of border it is.
struct Polygon {
  std::vector<std::vector<MPoint>> rings;
  MercatorBox box;
};
struct Line {
  std::vector<MPoint> points;
  int kindDetail = 0;
  MercatorBox box;
};

// What a TopoJSON object holds, in lon/lat: each geometry's polygons (rings exterior first), and
// the arcs that two of its geometries share (the borders between them).
struct TopoObject {
  struct Geometry {
    std::string id;
    std::vector<std::vector<std::vector<std::array<double, 2>>>> polygons;
  };
  std::vector<Geometry> geometries;
  std::vector<std::vector<std::array<double, 2>>> sharedArcs;
};
// Throws std::runtime_error on a document that is not a topology or lacks the object.
TopoObject readTopoObject(const std::string& json, const std::string& object);

class Outlines {
 public:
  // Reads basemap/states-10m.json and basemap/countries-110m.json under dataDir; throws
  // std::runtime_error naming what is missing or malformed.
  static Outlines load(const std::string& dataDir);

  // The tile's `earth` and `boundaries` layers (extent 4096, clipped to the tile plus a buffer).
  std::string cut(int z, int x, int y) const;

  std::size_t polygonCount() const { return levels_.back().polygons.size(); }

 private:
  struct Level {
    std::vector<Polygon> polygons;
    std::vector<Line> lines;
  };
  // One level per zoom up to kFullDetail, the last unsimplified.
  static constexpr int kFullDetail = 8;
  std::array<Level, kFullDetail + 1> levels_;
};

}  // namespace hv::devserver
