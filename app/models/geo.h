#pragma once
// Distances and directions between two points on the WGS-84 ellipsoid, and the west-south-east-
// north box handed to the backend.
#include <optional>
#include <string_view>

namespace hv {

// Degrees, WGS 84.
struct HvLatLng {
  double latitude = 0;
  double longitude = 0;
  friend bool operator==(const HvLatLng&, const HvLatLng&) = default;
};

struct GeoBounds {
  double west = 0;   // least longitude
  double south = 0;  // least latitude
  double east = 0;   // greatest longitude
  double north = 0;  // greatest latitude
  friend bool operator==(const GeoBounds&, const GeoBounds&) = default;
};

// A map's view as the backend reads boxes, whichever world copy the view lies on (its longitudes
// may run past 180 or -180): across the 180th meridian, with both longitudes within -180..180 and
// the western one the greater when the box crosses it (the whole band when wider than the world);
// or cut to the world, for the reads that take no such box.
GeoBounds boundsAcrossDateLine(GeoBounds box);
GeoBounds boundsWithinWorld(GeoBounds box);

struct HvOffset {
  double bearing = 0;  // degrees, initial
  double miles = 0;    // statute miles
};

// Vincenty's inverse on WGS 84, rounded to whole metres, in statute miles. Nearly antipodal
// points, where that iteration does not settle, get the exact geodesic instead; never throws.
double milesBetween(HvLatLng from, HvLatLng to);
// Initial great-circle bearing on a sphere, 0 inclusive to 360 exclusive.
double bearingBetween(HvLatLng from, HvLatLng to);
// None when the points are less than 0.05 mile apart.
std::optional<HvOffset> offsetBetween(HvLatLng from, HvLatLng to);
// One of the 16 compass points; a bearing on a boundary takes the next name clockwise.
std::string_view compassPoint(double bearing);

// Vincenty's iteration alone: metres, or none when it does not settle within 200 rounds.
std::optional<double> vincentyMetres(HvLatLng from, HvLatLng to);

// The point reached from `from` along an initial bearing (degrees clockwise from north) over a
// distance in metres, by Vincenty's direct formula on WGS 84. Where that iteration does not settle
// (very long lines) the exact geodesic answers instead, so any input returns promptly; a
// non-finite input gives `from` back. Longitude in [-180, 180).
HvLatLng destinationFrom(HvLatLng from, double bearingDeg, double metres);
// Vincenty's direct iteration alone: none when it does not settle within 200 rounds.
std::optional<HvLatLng> vincentyDestination(HvLatLng from, double bearingDeg, double metres);

}  // namespace hv
