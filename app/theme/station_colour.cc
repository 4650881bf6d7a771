/*
 * Turns a station reading into an opaque ramp colour, or the active palette's neutral500 when the
 * ramp gives none.
 */
#include "app/theme/station_colour.h"

#include "app/models/weather/station.h"
#include "app/theme/palette.h"

namespace hv {

tk::Color stationTempColor(std::optional<double> value, std::string_view unit) {
  auto rgb = stationRampColour(value, unit);
  if (!rgb) return HvColors::neutral500();
  return tk::Color::fromArgb(255, (*rgb)[0], (*rgb)[1], (*rgb)[2]);
}

}  // namespace hv
