/*
 * Reads a forecast answer into a place, short-range hours, hourly rows and days, and derives what
 * a screen shows from them. Parsing is strict about the types of known members but lenient about
 * rows: one without a usable time or date is dropped, while a mistyped member fails the whole
 * answer. fromJson turns such a failure into none. The nowcast list is never shown by itself; it
 * is matched to the hourly list by exact instant, to replace temperatures and to count the hours
 * it covers.
 */
#include "app/models/weather/place_forecast.h"

#include <glib.h>

#include <cmath>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "app/models/json_read.h"

namespace hv {

namespace {

// Reads the leading date, so "2024-05-01T06:00" passes as well. The ok() test refuses dates that
// do not exist, such as 2024-02-30.
std::optional<std::chrono::year_month_day> parseDate(const std::string& text) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (text.size() < 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  if (!date.ok()) return std::nullopt;
  return date;
}

// Elements that are not objects are skipped; absent or null is empty; another type fails.
const nlohmann::json* rows(const nlohmann::json& answer, const char* key) {
  const nlohmann::json* v = jsonread::present(answer, key);
  if (v == nullptr) return nullptr;
  if (!v->is_array()) jsonread::wrongType(key, "a list");
  return v;
}

std::vector<HvForecastHour> readHours(const nlohmann::json& answer, const char* key) {
  std::vector<HvForecastHour> out;
  const nlohmann::json* list = rows(answer, key);
  if (list == nullptr) return out;
  for (const auto& row : *list) {
    if (!row.is_object()) continue;
    HvForecastHour h;
    h.temperature = jsonread::number(row, "temperature");
    h.relativeHumidity = jsonread::number(row, "relative_humidity");
    h.precipProbability = jsonread::number(row, "precip_probability");
    h.icon = jsonread::text(row, "icon");
    h.sky = jsonread::text(row, "sky");
    if (const auto* off = jsonread::present(row, "utc_offset_seconds"); off && off->is_number()) {
      // An offset that is no number is ignored instead of failing the answer. The finite and
      // two-day checks come before the cast, which is undefined for a double that does not fit.
      const double s = off->get<double>();
      if (std::isfinite(s) && std::abs(s) < 86400 * 2) h.utcOffset = std::chrono::seconds(static_cast<long long>(s));
    }
    const auto when = jsonread::text(row, "valid_time");
    const auto instant = when ? jsonread::instant(*when) : std::nullopt;
    // Tested after the other members are read, so a mistyped value still fails the answer even in
    // a row that would be dropped here.
    if (!instant) continue;
    h.validTime = *instant;
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace

HvPlaceForecast HvPlaceForecast::parse(const nlohmann::json& answer) {
  if (!answer.is_object()) throw HvFormatError("the forecast is not an object");
  HvPlaceForecast f;
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json* location = jsonread::present(answer, "location");
  // A location that is missing or no object acts as an empty one, leaving the place without name
  // or distance. loc is a reference, so neither case copies the JSON.
  const nlohmann::json& loc = (location != nullptr && location->is_object()) ? *location : kEmpty;
  f.placeName = jsonread::text(loc, "display_name");
  if (!f.placeName) f.placeName = jsonread::text(loc, "name");
  if (const auto* a = jsonread::present(loc, "approximate")) {
    if (!a->is_boolean()) jsonread::wrongType("approximate", "a boolean");
    f.approximate = a->get<bool>();
  }
  f.distanceKm = jsonread::number(loc, "distance_km");
  f.nowcast = readHours(answer, "nowcast");
  f.hourly = readHours(answer, "hourly");
  if (const nlohmann::json* list = rows(answer, "daily")) {
    for (const auto& row : *list) {
      if (!row.is_object()) continue;
      HvForecastDay d;
      d.temperatureMax = jsonread::number(row, "temperature_max");
      d.temperatureMin = jsonread::number(row, "temperature_min");
      d.precipProbabilityMax = jsonread::number(row, "precip_probability_max");
      d.icon = jsonread::text(row, "icon");
      d.sky = jsonread::text(row, "sky");
      const auto text = jsonread::text(row, "date");
      const auto date = text ? parseDate(*text) : std::nullopt;
      // A day without a valid date is left out, as nothing could place it in the week.
      if (!date) continue;
      d.date = *date;
      f.daily.push_back(std::move(d));
    }
  }
  return f;
}

// Callers get either the whole forecast or none, never a half-read one.
std::optional<HvPlaceForecast> HvPlaceForecast::fromJson(const nlohmann::json& answer) noexcept {
  try {
    return parse(answer);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> HvPlaceForecast::placeLine() const {
  std::string name = placeName.value_or("");
  const auto first = name.find_first_not_of(" \t\r\n");
  // A name of only white space counts as no name.
  if (first == std::string::npos) return std::nullopt;
  name = name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
  if (!approximate) return name;
  // An approximate place is named only with its distance, so without one there is no line at all.
  if (!distanceKm) return std::nullopt;
  const double miles = *distanceKm * 0.621371;
  // Tested before rounding, so 20.3 miles is already too far. 12 km is 7.46 miles and reads "7
  // mi"; 0.5 km is 0.31 and reads "<1 mi".
  if (miles > 20) return std::nullopt;
  const std::string amount = miles < 1 ? std::string("<1") : fmt::format("{}", static_cast<long>(std::round(miles)));
  return "Near " + name + " \u00b7 " + amount + " mi";
}

std::optional<std::chrono::seconds> HvPlaceForecast::utcOffset() const {
  // The first hourly row that has an offset decides for the whole forecast, so a clock change
  // later in the list does not show here.
  for (const auto& h : hourly) {
    if (h.utcOffset) return h.utcOffset;
  }
  return std::nullopt;
}

std::vector<HvForecastHour> HvPlaceForecast::hoursFrom(std::chrono::system_clock::time_point time) const {
  // Rounds down to the full UTC hour so that the running hour is included: 14:35 gives the hours
  // from 14:00 up to, but not including, 14:00 the next day.
  const auto start = std::chrono::floor<std::chrono::hours>(time);
  const auto end = start + std::chrono::hours(24);
  std::unordered_map<std::int64_t, double> nowTemps;
  for (const auto& h : nowcast) {
    // emplace keeps the first temperature when two nowcast rows share an instant. Rows without one
    // are left out, so they cannot blank an hourly value.
    if (h.temperature) nowTemps.emplace(h.validTime.time_since_epoch().count(), *h.temperature);
  }
  std::vector<HvForecastHour> out;
  for (const auto& h : hourly) {
    if (h.validTime < start || h.validTime >= end) continue;
    HvForecastHour copy = h;
    // Only the temperature is replaced, and only in the copy; sky, icon and rain chance stay those
    // of the hourly row.
    if (auto it = nowTemps.find(h.validTime.time_since_epoch().count()); it != nowTemps.end()) copy.temperature = it->second;
    out.push_back(std::move(copy));
  }
  return out;
}

int HvPlaceForecast::hrrrHoursIn(const std::vector<HvForecastHour>& hours) const {
  std::set<std::int64_t> times;
  // Takes in nowcast rows without a temperature too, so an hour can count here although hoursFrom
  // kept its hourly value.
  for (const auto& h : nowcast) times.insert(h.validTime.time_since_epoch().count());
  int n = 0;
  for (const auto& h : hours) n += times.count(h.validTime.time_since_epoch().count()) != 0;
  return n;
}

std::vector<HvForecastDay> HvPlaceForecast::week() const {
  // The limit keeps the end iterator inside a list shorter than seven days. The days come in the
  // order of the answer, unsorted and not compared with today.
  return {daily.begin(), daily.begin() + std::min<std::size_t>(daily.size(), 7)};
}

}  // namespace hv
