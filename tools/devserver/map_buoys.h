#pragma once
// Sea reports for the map's buoy layer: a few made-up buoys on Lake Michigan, inside the Chicago
// view the storm feed's cell, couplet and spotters share, and one in the Gulf of Mexico.
#include <cstddef>

#include <nlohmann/json.hpp>

#include "tools/devserver/product_common.h"
#include "tools/devserver/stations.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

// The stations of a /stations answer for `reports_sea=true` (water temperature, wave height).
nlohmann::json seaReports(const Box& box, const Units& units, std::size_t limit, tk::TimePoint now, bool& truncated);

}  // namespace hv::devserver
