#pragma once
// Made-up surface weather over real airfields: one smooth field of temperature, moisture, wind,
// pressure and rain that the station readings, current conditions and observation tiles all
// sample, so they agree with each other.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devserver/http.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

// A reporting station of the table in the data folder: an airfield's METAR site or a buoy.
struct Airfield {
  std::string id, name;
  double lat, lon;
};
struct StationTable {
  std::vector<Airfield> airfields, buoys;
  // Lines "kind<TAB>id<TAB>lat<TAB>lon<TAB>name"; a malformed line is a startup error.
  static StationTable read(const std::string& path);
  // The moored weather buoys of the buoy centre's station table (ten '|'-separated fields a line:
  // id, owner, type, hull, name, payload, location, ...); drifting and tsunami (DART) buoys report
  // no weather and are left out. Ids become "ndbc:<ID>" in upper case, as the centre's observations
  // write them. A missing file gives none; a malformed line is a startup error.
  static std::vector<Airfield> readBuoys(const std::string& path);
};

// The field at a point and time, in metric units (°C, m/s, hPa, mm).
struct Weather {
  double temperature, dewpoint, windSpeed, windGust, windFromDeg, pressure, rain1h, rain24h, visibilityKm;
  double humidity() const;
};
Weather weatherAt(double lat, double lon, tk::TimePoint t);

// The unit systems of the `units` query: us (also auto and absent), metric, uk.
struct Units {
  std::string temperature, speed, pressure, precip, distance;
  static std::optional<Units> of(const Request& r);
  double temp(double c) const;
  double wind(double ms) const;
  double press(double hpa) const;
  double rain(double mm) const;
  double dist(double km) const;
  nlohmann::json fields() const;
};

class Stations {
 public:
  // The data folder's airfields and buoys; a fuller table of airfields (see scripts/stations), when
  // given and present, replaces its airfields.
  Stations(Origin& api, tk::Clock& clock, const std::string& dataDir, const std::string& airfieldTable = "");
  const std::vector<Airfield>& airfields() const { return table_.airfields; }
  const std::vector<Airfield>& buoys() const { return table_.buoys; }

 private:
  void list(const Request& r);
  void current(const Request& r);
  tk::Clock& clock_;
  StationTable table_;
};

}  // namespace hv::devserver
