#pragma once
// Wind barbs made from the weather stations on the map: each station that reports a wind becomes
// one point with its wind vector, a placing priority (airfield reports first, then buoys, then the
// rest, freshest first) and the speed text drawn beside it. Pure functions.
#include <optional>
#include <string>
#include <vector>

#include "app/models/weather/station.h"
#include "app/models/wind/barbs.h"

namespace hv {

// Whole knots rounded to the nearest five below which a barb is drawn as calm.
bool calmBarb(double metresPerSecond);
// `unit` is the station page's wind speed unit; without one no barb can be read.
std::vector<BarbPoint> stationBarbPoints(const std::vector<HvStation>& stations, const std::optional<std::string>& unit);
// Every field equal: a reload that brings the same page changes nothing drawn.
bool sameStations(const std::vector<HvStation>& a, const std::vector<HvStation>& b);

}  // namespace hv
