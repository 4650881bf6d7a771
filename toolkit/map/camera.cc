/*
 * Turns degrees into world pixels and world pixels into view pixels, and back, and builds cameras
 * from those steps. World pixels start at the north-west corner and grow east and south;
 * subtracting origin() makes them view pixels. Projection doesn't wrap longitudes, so one past 180
 * lands on the next world copy, and the shape functions rely on this. The camera methods change
 * nothing in place: zooming and panning work on a copy's centre in world pixels and clamp its
 * latitude when turning it back.
 */
#include "toolkit/map/camera.h"

#include <algorithm>
#include <cmath>

namespace tk::map {

double clampLatitude(double lat) { return std::clamp(lat, -kMaxLatitude, kMaxLatitude); }
double clampZoom(double zoom) { return std::clamp(zoom, kMinZoom, kMaxZoom); }

double wrapLongitude(double lon) {
  // A longitude already in range is returned as it is: the shift and back would round it.
  if (lon >= -180.0 && lon < 180.0) return lon;
  double l = std::fmod(lon + 180.0, 360.0);
  // fmod keeps the sign of its first argument: -190 gives -10 here, then 350, and so 170.
  if (l < 0) l += 360.0;
  return l - 180.0;
}

double longitudeNear(double lon, double near) {
  // For 179 near -179 the difference is 358, which wraps to -2 and gives -181.
  if (lon - near >= -180.0 && lon - near < 180.0) return lon;
  return near + wrapLongitude(lon - near);
}

static double worldSize(double zoom) { return kTileSize * std::exp2(zoom); }

double worldX(double lon, double zoom) { return (lon + 180.0) / 360.0 * worldSize(zoom); }

double worldY(double lat, double zoom) {
  // Clamped first because the logarithm below grows without bound towards a pole.
  const double phi = clampLatitude(lat) * M_PI / 180.0;
  return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0 * worldSize(zoom);
}

double lonAt(double x, double zoom) { return x / worldSize(zoom) * 360.0 - 180.0; }

double latAt(double y, double zoom) {
  const double n = M_PI * (1.0 - 2.0 * y / worldSize(zoom));
  return std::atan(std::sinh(n)) * 180.0 / M_PI;
}

int tileColumn(double lon, int zoom) {
  const int n = 1 << zoom;
  // A longitude off the grid takes the edge column instead of wrapping: at zoom 2, 190 gives
  // column 3.
  const double l = std::clamp(lon, -180.0, 179.9999);
  return std::clamp(static_cast<int>(std::floor((l + 180.0) / 360.0 * n)), 0, n - 1);
}

int tileRow(double lat, int zoom) {
  const int n = 1 << zoom;
  const double phi = clampLatitude(lat) * M_PI / 180.0;
  const double v = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0 * n;
  return std::clamp(static_cast<int>(std::floor(v)), 0, n - 1);
}

ScreenPoint Camera::origin() const {
  return {worldX(center.lon, zoom) - width / 2, worldY(center.lat, zoom) - height / 2};
}

ScreenPoint Camera::project(LatLng p) const {
  const ScreenPoint o = origin();
  return {worldX(p.lon, zoom) - o.x, worldY(p.lat, zoom) - o.y};
}

ScreenPoint Camera::projectNear(LatLng p) const { return project({p.lat, longitudeNear(p.lon, center.lon)}); }

namespace {
// The shape's longitudes made continuous from its first one.
std::vector<double> continuousLongitudes(const std::vector<LatLng>& points) {
  std::vector<double> lons;
  lons.reserve(points.size());
  // Compares with the last longitude already moved, so turns carry on: 179, -179, -178 become 179,
  // 181, 182.
  for (const auto& p : points) lons.push_back(lons.empty() ? p.lon : longitudeNear(p.lon, lons.back()));
  return lons;
}
}  // namespace

double Camera::shapeStart(const std::vector<LatLng>& points) const {
  if (points.empty()) return 0;
  const auto lons = continuousLongitudes(points);
  const auto [lo, hi] = std::minmax_element(lons.begin(), lons.end());
  const double middle = (*lo + *hi) / 2;
  // The middle picks the world copy, and the first point moves by the same whole turns. With
  // longitudes 170 to 190 and the centre at -175, the middle 180 goes to -180 and the start to
  // -190.
  return lons.front() + longitudeNear(middle, center.lon) - middle;
}

std::vector<ScreenPoint> Camera::projectShape(const std::vector<LatLng>& points, std::optional<double> near) const {
  std::vector<ScreenPoint> out;
  if (points.empty()) return out;
  const auto lons = continuousLongitudes(points);
  const double start = near ? longitudeNear(lons.front(), *near) : shapeStart(points);
  const double shift = start - lons.front();
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) out.push_back(project({points[i].lat, lons[i] + shift}));
  return out;
}

LatLng Camera::unproject(ScreenPoint s) const {
  const ScreenPoint o = origin();
  return {latAt(o.y + s.y, zoom), lonAt(o.x + s.x, zoom)};
}

GeoBox Camera::visibleBox() const {
  // The longitudes stay unwrapped, so east can pass 180.
  const LatLng nw = unproject({0, 0});
  const LatLng se = unproject({width, height});
  return {nw.lon, se.lat, se.lon, nw.lat};
}

Camera Camera::zoomedAbout(ScreenPoint anchor, double newZoom) const {
  Camera c = *this;
  c.zoom = clampZoom(newZoom);
  // Read through this camera, not the copy, whose zoom has already changed.
  const LatLng under = unproject(anchor);
  // Put `under` at `anchor` at the new zoom: centre = under's world point − (anchor − middle).
  const double cx = worldX(under.lon, c.zoom) - (anchor.x - width / 2);
  const double cy = worldY(under.lat, c.zoom) - (anchor.y - height / 2);
  // Near a pole the latitude clamp wins, and the anchored point then shifts.
  c.center = {clampLatitude(latAt(cy, c.zoom)), lonAt(cx, c.zoom)};
  return c;
}

Camera Camera::panned(double dx, double dy) const {
  Camera c = *this;
  // Content dragged right brings the west into view, hence the minus.
  const double cx = worldX(center.lon, zoom) - dx;
  const double cy = worldY(center.lat, zoom) - dy;
  c.center = {clampLatitude(latAt(cy, zoom)), lonAt(cx, zoom)};
  return c;
}

Camera fitBounds(const GeoBox& box, double width, double height, const FitOptions& o) {
  Camera c;
  c.width = width;
  c.height = height;
  // At least one pixel, so padding larger than the view can't give log2 a zero or negative ratio.
  const double availW = std::max(1.0, width - o.padding.left - o.padding.right);
  const double availH = std::max(1.0, height - o.padding.top - o.padding.bottom);
  // Box size in world pixels at zoom 0, then the zoom that scales it into the space.
  const double bw = std::max(1e-9, worldX(box.east, 0) - worldX(box.west, 0));
  const double bh = std::max(1e-9, worldY(box.south, 0) - worldY(box.north, 0));
  // A box 128 pixels wide at zoom 0 in 512 available pixels gives log2(4) = 2, if its height
  // allows.
  double zoom = std::log2(std::min(availW / bw, availH / bh));
  zoom = std::max(zoom, o.minZoom);
  // Applied after minZoom, so maxZoom wins when the two conflict.
  if (o.maxZoom) zoom = std::min(zoom, *o.maxZoom);
  zoom = clampZoom(zoom);
  c.zoom = zoom;
  // The box's middle goes to the middle of the padded space.
  const double mx = (worldX(box.west, zoom) + worldX(box.east, zoom)) / 2;
  const double my = (worldY(box.north, zoom) + worldY(box.south, zoom)) / 2;
  // With 100 pixels of padding on the left only, the centre moves 50 west and the box appears 50
  // right of the view's middle.
  const double cx = mx - (o.padding.left - o.padding.right) / 2;
  const double cy = my - (o.padding.top - o.padding.bottom) / 2;
  c.center = {clampLatitude(latAt(cy, zoom)), lonAt(cx, zoom)};
  return c;
}

}  // namespace tk::map
