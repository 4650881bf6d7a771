#pragma once
// The colour of a station's temperature bubble or value: the temperature ramp, and the current
// look's neutral colour where there is no reading.
#include <optional>
#include <string_view>

#include "toolkit/kit/color.h"

namespace hv {

tk::Color stationTempColor(std::optional<double> value, std::string_view unit);

}  // namespace hv
