/*
 * Turns station readings into wind barb points and compares two station lists. Speeds are brought
 * to metres per second for the vector and the calm test, while the label keeps the page's own
 * unit.
 */
#include "app/state/radar/station_barbs.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include <fmt/format.h>

namespace hv {

namespace {

double metresPerSecond(double speed, const std::string& unit) {
  if (unit == "mph") return speed / 2.236936;
  if (unit == "km/h") return speed / 3.6;
  if (unit == "kt") return speed / kKnotsPerMetre;
  // Any other unit is taken as metres per second already.
  return speed;
}

int sourceClass(const std::optional<std::string>& source) {
  if (source == "metar") return 0;
  if (source == "ndbc") return 1;
  return 2;
}

// The tuple holds references into `s`, so it must not outlive the station.
auto fields(const HvStation& s) {
  return std::tie(s.stationId, s.position, s.source, s.network, s.name, s.ageSeconds, s.temperature, s.dewpoint,
                  s.relativeHumidity, s.windDirection, s.windSpeed, s.windGust, s.pressureSeaLevel, s.precip1h,
                  s.waterTemperature, s.waveHeight, s.raw);
}

}  // namespace

bool calmBarb(double metresPerSecond) {
  return barbParts(std::abs(metresPerSecond) * kKnotsPerMetre).calm;
}

std::vector<BarbPoint> stationBarbPoints(const std::vector<HvStation>& stations, const std::optional<std::string>& unit) {
  std::vector<BarbPoint> out;
  if (!unit) return out;
  for (const auto& s : stations) {
    // Calm needs no direction: at speed 0 the vector is zero whatever angle is filled in.
    if (!s.windSpeed || (!s.windDirection && *s.windSpeed > 0)) continue;
    const double speed = metresPerSecond(*s.windSpeed, *unit);
    const double from = s.windDirection.value_or(0) * std::numbers::pi / 180;
    // Capping the age at 99999 keeps it below the 100000 step between source classes. A metar
    // report 600 s old gets 600, an ndbc one 60 s old gets 100060.
    const long long age = std::clamp<long long>(s.ageSeconds.value_or(99999), 0, 99999);
    // The direction is where the wind comes from, so both parts are negated: 10 m/s from 270
    // degrees gives u = 10 and v near 0.
    BarbPoint p{.lat = s.position.latitude,
                .lon = s.position.longitude,
                .u = -speed * std::sin(from),
                .v = -speed * std::cos(from),
                .priority = age + 100000LL * sourceClass(s.source),
                .station = s};
    if (!calmBarb(speed)) {
      p.label = *unit == "m/s" ? fmt::format("{:.1f}", *s.windSpeed) : std::to_string(std::lround(*s.windSpeed));
    }
    out.push_back(std::move(p));
  }
  return out;
}

bool sameStations(const std::vector<HvStation>& a, const std::vector<HvStation>& b) {
  return std::ranges::equal(a, b, [](const HvStation& x, const HvStation& y) { return fields(x) == fields(y); });
}

}  // namespace hv
