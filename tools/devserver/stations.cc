/*
 * Serves made-up current weather for a table of airfields and buoys. The constructor reads the
 * station tables once and registers two GET handlers: one lists the stations in a box, the other
 * answers for the airfield nearest a point. Both fix a station's last report time from its id,
 * compute the weather as a pure function of place and that time, and convert it to the asked units
 * only while writing the JSON. No reading is stored, so the two handlers agree on a station
 * because they make the same calls.
 */
#include "tools/devserver/stations.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "tools/devserver/product_common.h"
#include "toolkit/runtime/number_text.h"

namespace hv::devserver {

// Reads tab-separated rows of kind, id, latitude, longitude and name, and sorts them by kind into
// airfields and buoys. A malformed row throws with path and line number instead of being dropped.
StationTable StationTable::read(const std::string& path) {
  StationTable t;
  // A data folder without the table (as tests build them) serves no stations.
  if (!std::filesystem::exists(path)) return t;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the station table " + path);
  std::string line;
  // Counts comment and blank lines too, so the number in an error matches the file.
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    for (std::size_t at = 0;;) {
      const auto tab = line.find('\t', at);
      // On the last column `tab` is npos; `tab - at` is then still huge and substr stops at the
      // end of the line. A trailing tab yields an empty last column, so a row with no name still
      // has five.
      cols.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    const bool ok = cols.size() == 5 && (cols[0] == "metar" || cols[0] == "buoy") && !cols[1].empty();
    const auto lat = ok ? tk::readNumber(cols[2]) : std::nullopt;
    const auto lon = ok ? tk::readNumber(cols[3]) : std::nullopt;
    // The comparisons are written negated so that a NaN, which fails every comparison, is refused
    // as well.
    if (!lat || !lon || !(std::fabs(*lat) <= 90) || !(std::fabs(*lon) <= 180)) {
      throw std::runtime_error(path + ":" + std::to_string(n) + ": not a station row");
    }
    (cols[0] == "buoy" ? t.buoys : t.airfields).push_back({cols[1], cols[4], *lat, *lon});
  }
  return t;
}

namespace {

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Only `text` is lowered, so `word` must be given in lower case.
bool mentions(std::string text, std::string_view word) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find(word) != std::string::npos;
}

}  // namespace

// Reads a table of ten columns split by bars, using id (0), type (2), name (4), payload (5) and
// position (6). Rows of the wrong kind are skipped, but only after the format check, so a
// malformed row throws whatever its type.
std::vector<Airfield> StationTable::readBuoys(const std::string& path) {
  std::vector<Airfield> buoys;
  if (!std::filesystem::exists(path)) return buoys;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the buoy table " + path);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    for (std::size_t at = 0;;) {
      const auto bar = line.find('|', at);
      cols.push_back(line.substr(at, bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    // "34.703 N 72.242 W (34&#176;42'9" N ...)": decimal degrees first.
    const auto at = cols.size() == 10 ? readHemispherePair(cols[6]) : std::nullopt;
    // The numbers must be unsigned, since the hemisphere letter alone carries the sign: "34.703 N
    // 72.242 W" ends up as 34.703, -72.242.
    const bool ok = at && !trimmed(cols[0]).empty() && (at->ns == 'N' || at->ns == 'S') &&
                    (at->ew == 'E' || at->ew == 'W') && at->lat >= 0 && at->lat <= 90 && at->lon >= 0 && at->lon <= 180;
    if (!ok) throw std::runtime_error(path + ":" + std::to_string(n) + ": not a station row");
    const std::string type = trimmed(cols[2]);
    // A tsunami buoy is named by its type or, on a discus hull, by its DART payload.
    if (!mentions(type, "buoy") || mentions(type, "drifting") || mentions(type, "dart") || mentions(type, "tsunami") ||
        mentions(cols[5], "dart"))
      continue;
    std::string id = trimmed(cols[0]);
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A row without a name is known by its type and id, as the table lists it.
    std::string name = trimmed(cols[4]);
    if (name.empty()) name = type + " " + id;
    buoys.push_back({"ndbc:" + id, std::move(name), at->ns == 'S' ? -at->lat : at->lat, at->ew == 'W' ? -at->lon : at->lon});
  }
  return buoys;
}

// Relative humidity as the ratio of vapour pressures by the Magnus formula, whose leading constant
// cancels out. At 31 °C with a dewpoint of 20 °C it gives 52.
double Weather::humidity() const {
  auto e = [](double c) { return std::exp(17.625 * c / (c + 243.04)); };
  return std::clamp(std::round(100 * e(dewpoint) / e(temperature)), 1.0, 100.0);
}

// Smooth waves over latitude, longitude and time stand in for weather. The same arguments always
// give the same result, in °C, m/s, hPa, mm and km.
Weather weatherAt(double lat, double lon, tk::TimePoint t) {
  const double hours = std::chrono::duration<double, std::ratio<3600>>(t.time_since_epoch()).count();
  // Solar time, 15 degrees to the hour: 18:00 UTC at longitude -90 is 12. The added 48 keeps the
  // fmod argument positive for western longitudes close to the epoch.
  const double localHour = std::fmod(hours + lon / 15.0 + 48.0, 24.0);
  Weather w{};
  // Base of 31 °C at latitude 30, falling 0.7 per degree north. The daily swing of 6 peaks at
  // 15:00 local time and bottoms out at 03:00.
  w.temperature = 31 - 0.7 * (lat - 30) + 6 * std::sin(2 * M_PI * (localHour - 9) / 24) +
                  2.5 * std::sin(lon * 0.31 + hours * 0.02) * std::cos(lat * 0.43);
  // The dewpoint stays 4 to 11 degrees below the temperature, so the air never reaches saturation.
  w.dewpoint = w.temperature - (4 + 7 * std::fabs(std::sin(lat * 0.2 + lon * 0.13)));
  // `u` blows toward the east and `v` toward the north, both in m/s.
  const double u = 6 * std::sin(lat * 0.25 + hours * 0.05) + 3, v = 5 * std::cos(lon * 0.21 - hours * 0.03);
  w.windSpeed = std::hypot(u, v);
  // Zero means no gust, and both handlers turn it into a JSON null.
  w.windGust = w.windSpeed > 7 ? w.windSpeed * 1.45 : 0;
  // Meteorological direction: where the wind comes from.
  w.windFromDeg = std::fmod(std::atan2(-u, -v) * 180 / M_PI + 360, 360);
  w.pressure = 1013 + 9 * std::sin(lat * 0.15 + lon * 0.1 + hours * 0.05);
  // Rain falls only where the product of the waves exceeds 0.5, and reaches at most 2 mm an hour.
  w.rain1h = std::max(0.0, 4 * std::sin(lat * 0.9 + hours * 0.1) * std::cos(lon * 0.7) - 2);
  // Built from the hourly amount so that the day's total is never below the last hour's.
  w.rain24h = w.rain1h * 6 + std::max(0.0, 10 * std::sin(lat * 0.5) * std::cos(lon * 0.4) - 4);
  w.visibilityKm = w.rain1h > 0 ? std::max(1.5, 16 - 3 * w.rain1h) : 16;
  return w;
}

// A missing parameter means "us". An unknown one gives nullopt, which the handlers answer with
// 422. "uk" is mixed: Celsius, hPa and mm, but miles and mph.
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
// Inches of mercury keep two decimals: 1013 hPa becomes 2991 hundredths, so 29.91.
double Units::press(double hpa) const { return pressure == "inHg" ? std::round(hpa * 2.953) / 100 : round1(hpa); }
// 0.254 mm is a hundredth of an inch, so 2 mm becomes 8 hundredths, 0.08 in.
double Units::rain(double mm) const { return precip == "in" ? std::round(mm / 0.254) / 100 : round1(mm); }
double Units::dist(double km) const { return round1(distance == "mi" ? km / 1.609344 : km); }

// Each field's "label" is how its unit is written after a value (readers print it as it is);
// "unit" names the unit: a temperature's is "F" or "C", which readers convert by.
nlohmann::json Units::fields() const {
  const nlohmann::json degrees{{"label", temperature == "F" ? "°F" : "°C"}, {"unit", temperature}};
  auto field = [](const std::string& unit) { return nlohmann::json{{"label", unit}, {"unit", unit}}; };
  return {{"temperature", degrees},  {"dewpoint", degrees},         {"wind_speed", field(speed)},
          {"wind_gust", field(speed)},      {"pressure", field(pressure)},        {"pressure_altimeter", field(pressure)},
          {"visibility", field(distance)},  {"precip_1h", field(precip)},         {"precip_24h", field(precip)},
          {"relative_humidity", field("%")}};
}

// The handlers capture `this`, so the object must stay at its address for as long as `api` can
// call them.
Stations::Stations(Origin& api, tk::Clock& clock, const std::string& dataDir, const std::string& airfieldTable)
    : clock_(clock), table_(StationTable::read(dataDir + "/stations/stations.tsv")) {
  // Reading a missing file yields an empty table, so without the exists check a wrong path would
  // wipe the airfields already loaded. A fuller table replaces the airfields but only adds to the
  // buoys.
  if (!airfieldTable.empty() && std::filesystem::exists(airfieldTable)) {
    auto fuller = StationTable::read(airfieldTable);
    table_.airfields = std::move(fuller.airfields);
    table_.buoys.insert(table_.buoys.end(), fuller.buoys.begin(), fuller.buoys.end());
  }
  const auto buoys = StationTable::readBuoys(dataDir + "/ndbc-stations/station_table.txt");
  table_.buoys.insert(table_.buoys.end(), buoys.begin(), buoys.end());
  api.on("/stations", [this](const Request& r) { list(r); });
  api.on("/weather", [this](const Request& r) { current(r); });
}

namespace {

// Readings are at most 50 minutes old: when the airfield last reported.
tk::TimePoint observedAt(const Airfield& a, tk::TimePoint now) {
  // Seeding by id gives each station its own fixed minute of the hour, so repeated requests see
  // the same report time.
  Seeded s(std::hash<std::string>{}(a.id));
  const auto offset = std::chrono::minutes(static_cast<int>(s.uniform(0, 60)));
  auto hour = std::chrono::floor<std::chrono::hours>(now) + offset;
  // Steps back an hour when this hour's report is still to come: at 14:20 a station reporting at
  // minute 35 last did so at 13:35. The age thus stays under an hour.
  if (hour > now) hour -= std::chrono::hours(1);
  return hour;
}

const char* cardinal(double deg) {
  static const char* names[] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
  // Each name covers 22.5 degrees centred on its direction. The modulo wraps the top back to
  // north: 350 gives 16, so index 0. `deg` must not be negative.
  return names[static_cast<int>(std::floor(deg / 22.5 + 0.5)) % 16];
}

// Writes the reading as a METAR line; visibility and cloud are fixed text. The day, hour and
// minute are cut by position from the ISO time.
std::string metar(const Airfield& a, const Weather& w, tk::TimePoint at) {
  const std::string when = isoUtc(at);
  char buf[160];
  const int kt = static_cast<int>(std::round(w.windSpeed * 1.94384)), gust = static_cast<int>(std::round(w.windGust * 1.94384));
  auto temp = [](double c) {
    // Below zero is marked with M, not a minus sign: -3.2 becomes M03.
    return fmt::format("{}{:02}", c < 0 ? "M" : "", static_cast<int>(std::round(std::fabs(c))));
  };
  // Direction is rounded to tens, with 360 written as 000. The gust group appears only if it still
  // exceeds the wind in whole knots: 10 m/s gusting 14.5 gives 19G28KT.
  std::snprintf(buf, sizeof buf, "%s %s%s%sZ %03d%02d%sKT 10SM FEW050 %s/%s A%04d", a.id.c_str(), when.substr(8, 2).c_str(),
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
  // A limit that is given but unreadable leaves this empty and is refused below, while an absent
  // one means 500.
  auto limit = r.query.count("limit") ? queryNumber(r, "limit") : std::optional(500.0);
  const std::string detail = r.query.count("detail") ? r.query.at("detail") : "full";
  if (!box || !units || !limit || *limit < 1 || (detail != "full" && detail != "minimal")) {
    replyJson(r, {{"detail", "bad query"}}, 422);
    return;
  }
  // Asked for sea reports, only the buoys answer; otherwise the airfields, and a source list
  // without "metar" answers none of them.
  const bool sea = r.query.count("reports_sea") && r.query.at("reports_sea") == "true";
  const bool metars = !r.query.count("sources") || r.query.at("sources").find("metar") != std::string::npos;
  // A const vector that outlives the call, so the choice below can bind a reference without
  // copying a table.
  static const std::vector<Airfield> none;
  const auto& rows = sea ? table_.buoys : metars ? table_.airfields : none;
  const auto now = clock_.now();
  nlohmann::json stations = nlohmann::json::array();
  bool truncated = false;
  for (const auto& a : rows) {
    if (!box->contains(a.lat, a.lon)) continue;
    // Checked only once a further station in the box turns up, so a box holding exactly `limit`
    // stations is not reported as truncated.
    if (stations.size() >= static_cast<std::size_t>(*limit)) {
      truncated = true;
      break;
    }
    const auto at = observedAt(a, now);
    // Uses the report time, not `now`, so a reading holds still between reports while its age
    // grows.
    const Weather w = weatherAt(a.lat, a.lon, at);
    nlohmann::json s = {{"station_id", a.id},
                        {"lat", a.lat},
                        {"lon", a.lon},
                        {"source", sea ? "buoy" : "metar"},
                        {"network", sea ? "NDBC" : "ASOS"},
                        {"age_seconds", std::chrono::duration_cast<std::chrono::seconds>(now - at).count()},
                        {"temperature", units->temp(w.temperature)},
                        {"wind_direction", std::round(w.windFromDeg)},
                        {"wind_speed", units->wind(w.windSpeed)},
                        {"wind_gust", w.windGust > 0 ? nlohmann::json(units->wind(w.windGust)) : nlohmann::json()}};
    if (sea) {
      // Water lags the air; waves grow with the wind (a fully developed sea, roughly).
      s["water_temperature"] = units->temp(0.6 * w.temperature + 6);
      // In metres: 10 m/s of wind gives 2.4. Units has no field for wave height, so miles imply
      // feet (7.9 here), also for "uk".
      const double waveM = 0.3 + 0.021 * w.windSpeed * w.windSpeed;
      s["wave_height"] = round1(units->distance == "mi" ? waveM * 3.28084 : waveM);
    }
    if (detail == "full") {
      s["name"] = a.name;
      s["dewpoint"] = units->temp(w.dewpoint);
      s["relative_humidity"] = w.humidity();
      s["pressure_sea_level"] = units->press(w.pressure);
      s["precip_1h"] = sea ? nlohmann::json() : nlohmann::json(units->rain(w.rain1h));
      // In full detail airfields carry the sea fields as null; in minimal detail they lack them.
      if (!sea) s["water_temperature"] = nullptr, s["wave_height"] = nullptr;
      s["raw"] = sea ? nlohmann::json() : nlohmann::json(metar(a, w, at));
    }
    stations.push_back(std::move(s));
  }
  replyJson(r, {{"stations", stations}, {"truncated", truncated}, {"units", {{"fields", units->fields()}}}});
}

// Answers with the nearest airfield's weather, computed at the airfield and not at the asked
// point. Buoys are not considered.
void Stations::current(const Request& r) {
  if (!onlyGet(r)) return;
  auto lat = queryNumber(r, "lat"), lon = queryNumber(r, "lon");
  auto units = Units::of(r);
  if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180 || !units) {
    replyJson(r, {{"detail", "bad query"}}, 422);
    return;
  }
  const Airfield* nearest = nullptr;
  // Kilometres, far beyond any distance on Earth, so the first airfield always replaces it. On a
  // tie the earlier row stays.
  double best = 1e9;
  for (const auto& a : table_.airfields) {
    const double d = distanceKm(*lat, *lon, a.lat, a.lon);
    if (d < best) best = d, nearest = &a;
  }
  const auto at = observedAt(*nearest, clock_.now());
  const Weather w = weatherAt(nearest->lat, nearest->lon, at);
  // Any rain in the last hour decides both the sky text and the icon.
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
