#pragma once
// The points a still map is fitted to, with longitudes made continuous so that a set on both
// sides of the 180th meridian stays together.
#include <vector>

#include "toolkit/map/camera.h"

namespace hv {

// Each longitude moved by whole turns to the turn nearest the first point; then the set is
// brought back into -180..180 by the middle of its longitudes.
std::vector<tk::map::LatLng> stormFitPoints(const std::vector<tk::map::LatLng>& points);
// The larger of the longitude and latitude spans of the fitted points; 0 for fewer than two.
double stormFitSpanDeg(const std::vector<tk::map::LatLng>& points);

}  // namespace hv
