/*
 * Turns a stations reply into rows with the units they are shown in, and supplies the age text and
 * temperature colour for a reading. The page parser hands each object in the list to the row
 * parser, and an exception from one row rejects the whole page. Readings are stored as sent,
 * without conversion, so they have to be read together with the page's units. The ramp is defined
 * in Celsius and converts a value itself from the unit it is given.
 */
#include "app/models/weather/station.h"

#include <cmath>

#include "app/models/json_read.h"
#include "app/models/storms/storm_scan.h"

namespace hv {

namespace {

using nlohmann::json;

// Absent or null gives none; another type than an object rejects the reply.
const json* objectOrNone(const json& obj, const char* key) {
  const json* v = jsonread::present(obj, key);
  if (v && !v->is_object()) jsonread::wrongType(key, "an object");
  return v;
}

// True for an empty string as well.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

struct Stop {
  double celsius;
  int r, g, b;
};
// Stops must rise strictly in celsius: the lookup takes the first one not below the value and
// divides by the gap to the one before.
constexpr Stop kRamp[] = {{-25, 179, 157, 219}, {-10, 143, 184, 232}, {4, 74, 144, 217},  {16, 63, 166, 106},
                          {24, 216, 201, 74},   {29, 231, 156, 60},   {32, 240, 124, 30}, {40, 217, 43, 43}};

}  // namespace

HvStation HvStation::fromJson(const json& obj) {
  HvStation s;
  s.stationId = jsonread::text(obj, "station_id").value_or("");
  s.position = {looseNumber(obj, "lat").value_or(0), looseNumber(obj, "lon").value_or(0)};
  s.source = jsonread::text(obj, "source");
  s.network = jsonread::text(obj, "network");
  s.name = jsonread::text(obj, "name");
  s.raw = jsonread::text(obj, "raw");
  // NaN and infinity have no integer value, so they leave the age unset. Rounding comes before
  // truncation: 89.6 becomes 90, which stationAge shows as "1m" instead of "now".
  if (auto age = jsonread::number(obj, "age_seconds"); age && std::isfinite(*age)) {
    s.ageSeconds = jsonread::truncated(std::round(*age));
  }
  // Checked for their type only: the age comes from "age_seconds".
  (void)jsonread::text(obj, "station_type");
  (void)jsonread::text(obj, "observed_at");
  s.temperature = looseNumber(obj, "temperature");
  s.dewpoint = looseNumber(obj, "dewpoint");
  s.relativeHumidity = looseNumber(obj, "relative_humidity");
  s.windDirection = looseNumber(obj, "wind_direction");
  s.windSpeed = looseNumber(obj, "wind_speed");
  s.windGust = looseNumber(obj, "wind_gust");
  s.pressureSeaLevel = looseNumber(obj, "pressure_sea_level");
  s.precip1h = looseNumber(obj, "precip_1h");
  s.waterTemperature = looseNumber(obj, "water_temperature");
  s.waveHeight = looseNumber(obj, "wave_height");
  return s;
}

// Cuts at the first colon, so "AB:CD:1" gives "CD:1"; an id without a colon is returned whole.
std::string HvStation::shortId() const {
  const auto colon = stationId.find(':');
  return colon == std::string::npos ? stationId : stationId.substr(colon + 1);
}

// The name is returned untrimmed; the blank test just decides whether to use it.
std::string HvStation::label() const { return name && !blank(*name) ? *name : shortId(); }

HvStationsPage HvStationsPage::fromJson(const json& reply) {
  HvStationsPage page;
  if (const json* list = jsonread::present(reply, "stations")) {
    if (!list->is_array()) jsonread::wrongType("stations", "an array");
    page.stations.reserve(list->size());
    for (const auto& e : *list) {
      // Entries that are not objects are skipped, so the page can hold fewer stations than the
      // list has entries.
      if (e.is_object()) page.stations.push_back(HvStation::fromJson(e));
    }
  }
  // Read more leniently than the other members: a value that is not a boolean counts as false and
  // does not throw.
  auto truncated = reply.find("truncated");
  page.truncated = truncated != reply.end() && truncated->is_boolean() && truncated->get<bool>();
  // Each level may be absent or null. The chain then stops and the page keeps its defaults, "C"
  // and "°", with no wind or pressure unit.
  const json* units = objectOrNone(reply, "units");
  const json* fields = units ? objectOrNone(*units, "fields") : nullptr;
  if (fields) {
    if (const json* t = objectOrNone(*fields, "temperature")) {
      page.unit = jsonread::text(*t, "unit").value_or("C");
      page.label = jsonread::text(*t, "label").value_or("°");
    }
    if (const json* w = objectOrNone(*fields, "wind_speed")) page.windSpeedUnit = jsonread::text(*w, "unit");
    if (const json* p = objectOrNone(*fields, "pressure_altimeter")) page.pressureUnit = jsonread::text(*p, "unit");
  }
  return page;
}

// Whole units are cut, not rounded: 90 seconds is "1m", 3599 is "59m" and 86399 is "23h". A
// negative age falls under the first limit and reads "now".
std::string stationAge(std::optional<std::int64_t> seconds) {
  if (!seconds) return {};
  const std::int64_t s = *seconds;
  if (s < 90) return "now";
  if (s < 3600) return std::to_string(s / 60) + "m";
  if (s > 86399) return std::to_string(s / 86400) + "d";
  return std::to_string(s / 3600) + "h";
}

std::optional<std::array<int, 3>> stationRampColour(std::optional<double> value, std::string_view unit) {
  // NaN compares false with both end stops and would reach the interpolation, where it has no
  // integer result.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  double c = *value;
  // A unit other than "F" or "K" is taken as Celsius.
  if (unit == "F") {
    c = (c - 32) * 5 / 9;
  } else if (unit == "K") {
    c -= 273.15;
  }
  const auto& first = kRamp[0];
  const auto& last = kRamp[std::size(kRamp) - 1];
  if (c <= first.celsius) return std::array{first.r, first.g, first.b};
  if (c >= last.celsius) return std::array{last.r, last.g, last.b};
  // The end stops are handled above, so c lies strictly between them and a segment is found. 50 F
  // is 10 C, halfway between the stops at 4 and 16, which gives 69, 155, 162.
  for (std::size_t i = 1; i < std::size(kRamp); ++i) {
    const Stop& hi = kRamp[i];
    if (hi.celsius < c) continue;
    const Stop& lo = kRamp[i - 1];
    const double t = (c - lo.celsius) / (hi.celsius - lo.celsius);
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return std::array{mix(lo.r, hi.r), mix(lo.g, hi.g), mix(lo.b, hi.b)};
  }
  return std::array{last.r, last.g, last.b};
}

}  // namespace hv
