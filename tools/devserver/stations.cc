#include "tools/devserver/stations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/devserver/product_common.h"
#include "tools/devserver/map_buoys.h"

namespace hv::devserver {

const std::vector<Airfield>& airfields() {
  // Real airfields (ICAO id, name, position to about 0.01 degree), listed from memory: the
  // Chicago and Iowa areas of the replayed data, their neighbours, and a few far away.
  static const std::vector<Airfield> list = {
      {"KORD", "Chicago O'Hare International", 41.98, -87.90},   {"KMDW", "Chicago Midway", 41.79, -87.75},
      {"KDPA", "DuPage", 41.91, -88.25},                          {"KUGN", "Waukegan National", 42.42, -87.87},
      {"KJOT", "Joliet Regional", 41.52, -88.18},                 {"KRFD", "Chicago Rockford", 42.20, -89.10},
      {"KGYY", "Gary/Chicago", 41.62, -87.41},                    {"KMKE", "Milwaukee Mitchell", 42.95, -87.90},
      {"KMSN", "Madison Dane County", 43.14, -89.34},             {"KSBN", "South Bend", 41.71, -86.32},
      {"KPIA", "Peoria", 40.66, -89.69},                          {"KBMI", "Bloomington-Normal", 40.48, -88.92},
      {"KCMI", "Champaign-Urbana Willard", 40.04, -88.28},        {"KSPI", "Springfield Capital", 39.84, -89.68},
      {"KMLI", "Quad Cities Moline", 41.45, -90.51},              {"KDSM", "Des Moines International", 41.53, -93.66},
      {"KAMW", "Ames Municipal", 41.99, -93.62},                  {"KMCW", "Mason City Municipal", 43.16, -93.33},
      {"KALO", "Waterloo Regional", 42.56, -92.40},               {"KCID", "Cedar Rapids Eastern Iowa", 41.88, -91.71},
      {"KDBQ", "Dubuque Regional", 42.40, -90.71},                {"KFOD", "Fort Dodge Regional", 42.55, -94.19},
      {"KSUX", "Sioux Gateway", 42.40, -96.38},                   {"KOMA", "Omaha Eppley", 41.30, -95.89},
      {"KLNK", "Lincoln", 40.85, -96.76},                         {"KMSP", "Minneapolis-St Paul", 44.88, -93.22},
      {"KRST", "Rochester International", 43.91, -92.50},         {"KFSD", "Sioux Falls", 43.58, -96.74},
      {"KMCI", "Kansas City International", 39.30, -94.71},       {"KSTL", "St Louis Lambert", 38.75, -90.37},
      {"KIND", "Indianapolis International", 39.72, -86.29},      {"KDTW", "Detroit Metro Wayne County", 42.21, -83.35},
      {"KSLN", "Salina Regional", 38.79, -97.65},                 {"KHUT", "Hutchinson Regional", 38.07, -97.86},
      {"KICT", "Wichita Eisenhower", 37.65, -97.43},              {"KOKC", "Oklahoma City Will Rogers", 35.39, -97.60},
      {"KTUL", "Tulsa International", 36.20, -95.89},             {"KDFW", "Dallas/Fort Worth", 32.90, -97.04},
      {"KJAN", "Jackson-Medgar Evers", 32.31, -90.08},            {"KMEM", "Memphis International", 35.04, -89.98},
      {"KBHM", "Birmingham-Shuttlesworth", 33.56, -86.75},        {"KATL", "Atlanta Hartsfield-Jackson", 33.64, -84.43},
      {"KDEN", "Denver International", 39.86, -104.67},           {"KBOS", "Boston Logan", 42.36, -71.01},
  };
  return list;
}

double Weather::humidity() const {
  auto e = [](double c) { return std::exp(17.625 * c / (c + 243.04)); };
  return std::clamp(std::round(100 * e(dewpoint) / e(temperature)), 1.0, 100.0);
}

Weather weatherAt(double lat, double lon, tk::TimePoint t) {
  const double hours = std::chrono::duration<double, std::ratio<3600>>(t.time_since_epoch()).count();
  const double localHour = std::fmod(hours + lon / 15.0 + 48.0, 24.0);
  Weather w{};
  w.temperature = 31 - 0.7 * (lat - 30) + 6 * std::sin(2 * M_PI * (localHour - 9) / 24) +
                  2.5 * std::sin(lon * 0.31 + hours * 0.02) * std::cos(lat * 0.43);
  w.dewpoint = w.temperature - (4 + 7 * std::fabs(std::sin(lat * 0.2 + lon * 0.13)));
  const double u = 6 * std::sin(lat * 0.25 + hours * 0.05) + 3, v = 5 * std::cos(lon * 0.21 - hours * 0.03);
  w.windSpeed = std::hypot(u, v);
  w.windGust = w.windSpeed > 7 ? w.windSpeed * 1.45 : 0;
  // Meteorological direction: where the wind comes from.
  w.windFromDeg = std::fmod(std::atan2(-u, -v) * 180 / M_PI + 360, 360);
  w.pressure = 1013 + 9 * std::sin(lat * 0.15 + lon * 0.1 + hours * 0.05);
  w.rain1h = std::max(0.0, 4 * std::sin(lat * 0.9 + hours * 0.1) * std::cos(lon * 0.7) - 2);
  w.rain24h = w.rain1h * 6 + std::max(0.0, 10 * std::sin(lat * 0.5) * std::cos(lon * 0.4) - 4);
  w.visibilityKm = w.rain1h > 0 ? std::max(1.5, 16 - 3 * w.rain1h) : 16;
  return w;
}

std::optional<Units> Units::of(const Request& r) {
  auto it = r.query.find("units");
  const std::string u = it == r.query.end() ? "us" : it->second;
  if (u == "us" || u == "auto") return Units{"F", "mph", "inHg", "in", "mi"};
  if (u == "metric") return Units{"C", "km/h", "hPa", "mm", "km"};
  if (u == "uk") return Units{"C", "mph", "hPa", "mm", "mi"};
  return std::nullopt;
}

namespace {
double round1(double v) { return std::round(v * 10) / 10; }
}  // namespace

double Units::temp(double c) const { return round1(temperature == "F" ? c * 9 / 5 + 32 : c); }
double Units::wind(double ms) const { return round1(speed == "mph" ? ms * 2.23694 : ms * 3.6); }
double Units::press(double hpa) const { return pressure == "inHg" ? std::round(hpa * 2.953) / 100 : round1(hpa); }
double Units::rain(double mm) const { return precip == "in" ? std::round(mm / 0.254) / 100 : round1(mm); }
double Units::dist(double km) const { return round1(distance == "mi" ? km / 1.609344 : km); }

nlohmann::json Units::fields() const {
  return {{"temperature", {{"label", "Temperature"}, {"unit", temperature == "F" ? "°F" : "°C"}}},
          {"dewpoint", {{"label", "Dew point"}, {"unit", temperature == "F" ? "°F" : "°C"}}},
          {"wind_speed", {{"label", "Wind"}, {"unit", speed}}},
          {"wind_gust", {{"label", "Gusts"}, {"unit", speed}}},
          {"pressure", {{"label", "Pressure"}, {"unit", pressure}}},
          {"pressure_altimeter", {{"label", "Altimeter"}, {"unit", pressure}}},
          {"visibility", {{"label", "Visibility"}, {"unit", distance}}},
          {"precip_1h", {{"label", "Rain, last hour"}, {"unit", precip}}},
          {"precip_24h", {{"label", "Rain, last 24 hours"}, {"unit", precip}}},
          {"relative_humidity", {{"label", "Humidity"}, {"unit", "%"}}}};
}

Stations::Stations(Origin& api, tk::Clock& clock) : clock_(clock) {
  api.on("/stations", [this](const Request& r) { list(r); });
  api.on("/weather", [this](const Request& r) { current(r); });
}

namespace {

// Readings are at most 50 minutes old: when the airfield last reported.
tk::TimePoint observedAt(const Airfield& a, tk::TimePoint now) {
  Seeded s(std::hash<std::string>{}(a.id));
  const auto offset = std::chrono::minutes(static_cast<int>(s.uniform(0, 60)));
  auto hour = std::chrono::floor<std::chrono::hours>(now) + offset;
  if (hour > now) hour -= std::chrono::hours(1);
  return hour;
}

const char* cardinal(double deg) {
  static const char* names[] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
  return names[static_cast<int>(std::floor(deg / 22.5 + 0.5)) % 16];
}

std::string metar(const Airfield& a, const Weather& w, tk::TimePoint at) {
  const std::string when = isoUtc(at);
  char buf[160];
  const int kt = static_cast<int>(std::round(w.windSpeed * 1.94384)), gust = static_cast<int>(std::round(w.windGust * 1.94384));
  auto temp = [](double c) {
    char t[8];
    std::snprintf(t, sizeof t, "%s%02d", c < 0 ? "M" : "", static_cast<int>(std::round(std::fabs(c))));
    return std::string(t);
  };
  std::snprintf(buf, sizeof buf, "%s %s%s%sZ %03d%02d%sKT 10SM FEW050 %s/%s A%04d", a.id, when.substr(8, 2).c_str(),
                when.substr(11, 2).c_str(), when.substr(14, 2).c_str(),
                static_cast<int>(std::round(w.windFromDeg / 10)) * 10 % 360, kt,
                gust > kt ? ("G" + std::to_string(gust)).c_str() : "", temp(w.temperature).c_str(),
                temp(w.dewpoint).c_str(), static_cast<int>(std::round(w.pressure * 2.953)));
  return buf;
}

}  // namespace

void Stations::list(const Request& r) {
  if (!onlyGet(r)) return;
  auto box = queryBox(r);
  auto units = Units::of(r);
  auto limit = r.query.count("limit") ? queryNumber(r, "limit") : std::optional(500.0);
  const std::string detail = r.query.count("detail") ? r.query.at("detail") : "full";
  if (!box || !units || !limit || *limit < 1 || (detail != "full" && detail != "minimal")) {
    replyJson(r, {{"detail", "bad query"}}, 422);
    return;
  }
  // The buoy feed's sea reports come from map_buoys.
  if (r.query.count("reports_sea") && r.query.at("reports_sea") == "true") {
    bool cut = false;
    const auto sea = seaReports(*box, *units, static_cast<std::size_t>(*limit), clock_.now(), cut);
    replyJson(r, {{"stations", sea}, {"truncated", cut}, {"units", {{"fields", units->fields()}}}});
    return;
  }
  // Only METAR airfields are kept here: a source list without them answers none.
  const bool metars = !r.query.count("sources") || r.query.at("sources").find("metar") != std::string::npos;
  const auto now = clock_.now();
  nlohmann::json stations = nlohmann::json::array();
  bool truncated = false;
  for (const auto& a : airfields()) {
    if (!metars || !box->contains(a.lat, a.lon)) continue;
    if (stations.size() >= static_cast<std::size_t>(*limit)) {
      truncated = true;
      break;
    }
    const auto at = observedAt(a, now);
    const Weather w = weatherAt(a.lat, a.lon, at);
    nlohmann::json s = {{"station_id", a.id},
                        {"lat", a.lat},
                        {"lon", a.lon},
                        {"source", "metar"},
                        {"network", "ASOS"},
                        {"age_seconds", std::chrono::duration_cast<std::chrono::seconds>(now - at).count()},
                        {"temperature", units->temp(w.temperature)},
                        {"wind_direction", std::round(w.windFromDeg)},
                        {"wind_speed", units->wind(w.windSpeed)},
                        {"wind_gust", w.windGust > 0 ? nlohmann::json(units->wind(w.windGust)) : nlohmann::json()}};
    if (detail == "full") {
      s["name"] = a.name;
      s["dewpoint"] = units->temp(w.dewpoint);
      s["relative_humidity"] = w.humidity();
      s["pressure_sea_level"] = units->press(w.pressure);
      s["precip_1h"] = units->rain(w.rain1h);
      s["water_temperature"] = nullptr;
      s["wave_height"] = nullptr;
      s["raw"] = metar(a, w, at);
    }
    stations.push_back(std::move(s));
  }
  replyJson(r, {{"stations", stations}, {"truncated", truncated}, {"units", {{"fields", units->fields()}}}});
}

void Stations::current(const Request& r) {
  if (!onlyGet(r)) return;
  auto lat = queryNumber(r, "lat"), lon = queryNumber(r, "lon");
  auto units = Units::of(r);
  if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180 || !units) {
    replyJson(r, {{"detail", "bad query"}}, 422);
    return;
  }
  const Airfield* nearest = nullptr;
  double best = 1e9;
  for (const auto& a : airfields()) {
    const double d = distanceKm(*lat, *lon, a.lat, a.lon);
    if (d < best) best = d, nearest = &a;
  }
  const auto at = observedAt(*nearest, clock_.now());
  const Weather w = weatherAt(nearest->lat, nearest->lon, at);
  const bool rain = w.rain1h > 0;
  replyJson(r, {{"current",
                 {{"temperature", units->temp(w.temperature)},
                  {"dewpoint", units->temp(w.dewpoint)},
                  {"wind_speed", units->wind(w.windSpeed)},
                  {"wind_gust", w.windGust > 0 ? nlohmann::json(units->wind(w.windGust)) : nlohmann::json()},
                  {"wind_direction_cardinal", cardinal(w.windFromDeg)},
                  {"relative_humidity", w.humidity()},
                  {"pressure", units->press(w.pressure)},
                  {"visibility", units->dist(w.visibilityKm)},
                  {"precip_1h", units->rain(w.rain1h)},
                  {"precip_24h", units->rain(w.rain24h)},
                  {"sky", rain ? "Rain" : "Partly cloudy"},
                  {"icon", rain ? "rain" : "partly-cloudy"},
                  {"observed_at", isoUtc(at)},
                  {"station", {{"station_id", nearest->id}, {"name", nearest->name}, {"distance_m", std::round(best * 1000)}}}}},
                {"units", {{"fields", units->fields()}}}});
}

}  // namespace hv::devserver
