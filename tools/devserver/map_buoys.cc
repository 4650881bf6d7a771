#include "tools/devserver/map_buoys.h"

#include <chrono>
#include <cmath>

namespace hv::devserver {

namespace {
struct Buoy {
  const char* id;
  const char* name;
  double lat, lon, water;  // water temperature (°C) around which the readings move
};
// Made up: names and places chosen for the map's view, not real stations.
constexpr Buoy kBuoys[] = {
    {"BUOY:LM01", "Lake Michigan, off Chicago", 41.90, -87.45, 14.0},
    {"BUOY:LM02", "Lake Michigan, off Waukegan", 42.40, -87.55, 12.5},
    {"BUOY:LM03", "Lake Michigan, mid lake", 42.70, -87.10, 11.0},
    {"BUOY:GM01", "Gulf of Mexico, off Galveston", 28.90, -94.40, 24.0},
};
}  // namespace

nlohmann::json seaReports(const Box& box, const Units& units, std::size_t limit, tk::TimePoint now, bool& truncated) {
  nlohmann::json out = nlohmann::json::array();
  const double hours = std::chrono::duration<double, std::ratio<3600>>(now.time_since_epoch()).count();
  for (const auto& b : kBuoys) {
    if (!box.contains(b.lat, b.lon)) continue;
    if (out.size() >= limit) {
      truncated = true;
      break;
    }
    // Readings drift slowly with the hour, the same for every request within it.
    const double phase = std::sin(hours / 6.0 + b.lon);
    out.push_back({{"station_id", b.id},
                   {"lat", b.lat},
                   {"lon", b.lon},
                   {"source", "buoy"},
                   {"network", "BUOY"},
                   {"name", b.name},
                   {"age_seconds", 600},
                   {"temperature", units.temp(b.water + 4 + 2 * phase)},
                   {"water_temperature", units.temp(b.water + phase)},
                   {"wave_height", std::round((0.8 + 0.5 * phase) * 10) / 10},
                   {"wind_direction", std::round(200 + 40 * phase)},
                   {"wind_speed", units.wind(6 + 3 * phase)}});
  }
  return out;
}

}  // namespace hv::devserver
