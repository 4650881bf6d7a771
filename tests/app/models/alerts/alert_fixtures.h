#pragma once
// Alerts for the view tests: built by hand, or read from the recorded API answer the way the
// devserver serves it (sent → issued, areaDesc → area, id → CAP id).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/models/alerts/alert.h"
#include "app/models/alerts/alert_texts.h"
#include "app/models/local_time.h"
#include "tools/devserver/product_reader.h"

namespace hv::testing {

inline tk::TimePoint at(const char* iso) { return *parseIso8601(iso, HvTimeZone::utc()); }

inline AlertClock zoneClock(const char* zone, bool clock24 = false) { return {*HvTimeZone::named(zone), clock24}; }

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline HvAlert fromCap(const devserver::CapAlert& c, std::int64_t id) {
  HvAlert a;
  a.id = id;
  a.event = c.event.empty() ? "Alert" : c.event;
  a.area = c.area;
  a.office = c.office;
  a.capId = c.capId;
  if (c.vtec) {
    a.vtecKey = c.vtec->key();
    a.phenomena = c.vtec->phenomenon;
    a.significance = c.vtec->significance;
  }
  auto opt = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
  a.severity = opt(c.severity);
  a.urgency = opt(c.urgency);
  a.certainty = opt(c.certainty);
  a.headline = opt(c.headline);
  a.description = opt(c.description);
  a.instruction = opt(c.instruction);
  a.issued = c.issued;
  a.onset = c.onset;
  a.expires = c.expires;
  a.ends = c.ends;
  for (const auto& r : c.rings) {
    GeoRing ring;
    for (const auto& p : r) ring.push_back({p.lat, p.lon});
    a.rings.push_back(std::move(ring));
  }
  return a;
}

// The heat warning first, then the air quality alert.
inline std::vector<HvAlert> apiAlerts() {
  const auto j = nlohmann::json::parse(readText(HV_SHARED_DATA_DIR "/nws-alerts/geojson/api.json"));
  std::vector<HvAlert> out;
  std::int64_t id = 1;
  for (const auto& c : devserver::readAlertsGeoJson(j)) out.push_back(fromCap(c, id++));
  return out;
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
