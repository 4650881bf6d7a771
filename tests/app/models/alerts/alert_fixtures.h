#pragma once
// Alerts for the view tests: built by hand, or read from the recorded API answer the way the
// devserver serves it.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/models/alerts/alert.h"
#include "app/models/alerts/alert_texts.h"
#include "app/models/local_time.h"
#include "tools/inspect/alert_records.h"

namespace hv::testing {

inline tk::TimePoint at(const char* iso) { return *parseIso8601(iso, HvTimeZone::utc()); }

inline AlertClock zoneClock(const char* zone, bool clock24 = false) { return {*HvTimeZone::named(zone), clock24}; }

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The heat warning first, then the air quality alert.
inline std::vector<HvAlert> apiAlerts() {
  return inspect::alertsOfDocument(readText(HV_TEST_DATA_DIR "/nws-alerts/geojson/api.json"));
}

inline HvAlert makeAlert(std::int64_t id, std::string event, std::optional<std::string> significance,
                         std::vector<GeoRing> rings = {}) {
  HvAlert a;
  a.id = id;
  a.event = std::move(event);
  a.significance = std::move(significance);
  a.rings = std::move(rings);
  return a;
}

inline GeoRing boxRing(double south, double west, double north, double east) {
  return {{south, west}, {south, east}, {north, east}, {north, west}, {south, west}};
}

}  // namespace hv::testing
