#pragma once
// The map's camera in spherical Web Mercator: 256 logical pixels per tile, fractional zoom,
// north up. Pure maths, no GTK: screens, layers and tests share it.
#include <optional>
#include <vector>

namespace tk::map {

inline constexpr double kTileSize = 256;
inline constexpr double kMinZoom = 2;
inline constexpr double kMaxZoom = 19;
inline constexpr double kMaxLatitude = 85.0511;

struct LatLng {
  double lat = 0, lon = 0;
};

struct ScreenPoint {
  double x = 0, y = 0;
};

// A box on screen, in view coordinates.
struct ScreenBox {
  double x = 0, y = 0, width = 0, height = 0;
  bool intersects(double w, double h) const { return x < w && y < h && x + width > 0 && y + height > 0; }
};

// West, south, east, north in degrees.
struct GeoBox {
  double west = 0, south = 0, east = 0, north = 0;
  bool contains(LatLng p) const { return p.lat >= south && p.lat <= north && p.lon >= west && p.lon <= east; }
};

struct Padding {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// World pixel coordinates at a zoom (the whole world is 256·2^zoom pixels wide).
double worldX(double lon, double zoom);
double worldY(double lat, double zoom);
double lonAt(double worldX, double zoom);
double latAt(double worldY, double zoom);
double clampLatitude(double lat);
double clampZoom(double zoom);
// The world repeats every 360 degrees of longitude: a longitude within -180 (included) .. 180, and
// one moved by whole turns to the turn nearest `near`.
double wrapLongitude(double lon);
double longitudeNear(double lon, double near);

// The tile (x or y) that holds a longitude or latitude at an integer zoom, clamped to the grid.
int tileColumn(double lon, int zoom);
int tileRow(double lat, int zoom);
// The grid's column of a column of any world copy (the grid repeats east and west).
inline int wrapColumn(int x, int zoom) {
  const int n = 1 << zoom;
  return ((x % n) + n) % n;
}

struct Camera {
  LatLng center;
  double zoom = kMinZoom;
  double width = 0, height = 0;  // logical pixels of the view

  // Top-left corner of the view in world pixels.
  ScreenPoint origin() const;
  // Where a point lies on the world copy the camera is on (none is nearer: longitudes are taken as
  // they are).
  ScreenPoint project(LatLng p) const;
  // A point on the world copy nearest the camera's centre, whichever turn its longitude is given in.
  ScreenPoint projectNear(LatLng p) const;
  // A shape's points on screen, kept whole: each longitude taken within half a turn of the one
  // before it (a line across the 180th meridian goes the short way), the whole moved by turns to the
  // world copy nearest the camera's centre; or, given `near`, to the copy that puts its first point
  // within half a turn of that longitude (a hole with its polygon).
  std::vector<ScreenPoint> projectShape(const std::vector<LatLng>& points,
                                        std::optional<double> near = std::nullopt) const;
  // The longitude projectShape puts a shape's first point at.
  double shapeStart(const std::vector<LatLng>& points) const;
  LatLng unproject(ScreenPoint s) const;
  GeoBox visibleBox() const;

  // The camera after zooming to newZoom while the geographic point under `anchor` stays put.
  Camera zoomedAbout(ScreenPoint anchor, double newZoom) const;
  // The camera after the content moved by (dx, dy) screen pixels (a drag).
  Camera panned(double dx, double dy) const;
};

struct FitOptions {
  Padding padding;
  double minZoom = 0;
  std::optional<double> maxZoom;
};

// The camera that shows box whole inside the padded view, at the largest zoom that fits (not
// rounded), within the options' zoom range and then the map's 2..19.
Camera fitBounds(const GeoBox& box, double width, double height, const FitOptions& options);

}  // namespace tk::map
