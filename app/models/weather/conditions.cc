/*
 * Turns a weather reply into a set of optional readings plus the unit label of each field, then
 * builds display texts and a feels-like temperature from them. fromWeather fills the object once,
 * and the const methods work from its fields without converting the stored values. The labels
 * steer everything after that: they are printed behind the numbers and decide which conversion
 * feelsLike uses. A missing reading gives no text, whereas a missing label only leaves the number
 * bare.
 */
#include "app/models/weather/conditions.h"

#include <cmath>

#include <fmt/format.h>

#include "app/models/json_read.h"
#include "app/models/local_time.h"

namespace hv {

namespace {

using nlohmann::json;

// Halves away from zero, written without decimals.
std::string whole(double v) { return fmt::format("{}", static_cast<long long>(std::round(v))); }

// Labels must match exactly, and an unknown or missing one gives none, which leaves feelsLike
// without a result. 20 with "°C" gives 68.
std::optional<double> toFahrenheit(double v, const std::string& label) {
  if (label == "°F") return v;
  if (label == "°C") return v * 9 / 5 + 32;
  if (label == "K") return v * 9 / 5 - 459.67;
  return std::nullopt;
}

// Inverse of toFahrenheit. The label must be one that function accepted, since anything else is
// returned as if it were Fahrenheit.
double fromFahrenheit(double f, const std::string& label) {
  if (label == "°C") return (f - 32) * 5 / 9;
  if (label == "K") return (f + 459.67) * 5 / 9;
  return f;
}

// The US National Weather Service regression, with t in °F and r in percent. It only holds for hot
// air, so feelsLike calls it from 80 °F up.
double heatIndex(double t, double r) {
  double hi = -42.379 + 2.04901523 * t + 10.14333127 * r - 0.22475541 * t * r - 0.00683783 * t * t -
              0.05481717 * r * r + 0.00122874 * t * t * r + 0.00085282 * t * r * r - 0.00000199 * t * t * r * r;
  // Correction for very dry air: t = 95 and r = 5 take off (8 / 4) * sqrt(17 / 17) = 2 degrees.
  // The bounds on t keep |t - 95| at 17 or less, so the root stays real.
  if (r < 13 && t >= 80 && t <= 112) {
    hi -= ((13 - r) / 4) * std::sqrt((17 - std::fabs(t - 95)) / 17);
  } else if (r > 85 && t >= 80 && t <= 87) {
    hi += ((r - 85) / 10) * ((87 - t) / 5);
  }
  return hi;
}

// Takes °F and mph; 30 °F at 10 mph gives about 21.2. The caller limits it to at most 50 °F and
// more than 3 mph.
double windChill(double t, double v) {
  const double p = std::pow(v, 0.16);
  return 35.74 + 0.6215 * t - 35.75 * p + 0.4275 * t * p;
}

}  // namespace

// The source and age are read and dropped, so that a wrong type there counts the same as in a
// member that is kept.
HvObservingStation HvObservingStation::fromJson(const json& obj) {
  HvObservingStation s;
  s.stationId = jsonread::text(obj, "station_id").value_or("");
  s.name = jsonread::text(obj, "name");
  if (auto d = jsonread::number(obj, "distance_m")) s.distanceM = jsonread::truncated(*d);
  (void)jsonread::text(obj, "source");
  (void)jsonread::number(obj, "age_seconds");
  return s;
}

std::string HvObservingStation::label() const {
  if (name) return *name;
  // Keeps what follows the last colon, so "a:b:c" shows as "c"; an id without a colon is shown
  // whole.
  const auto colon = stationId.rfind(':');
  return colon == std::string::npos ? stationId : stationId.substr(colon + 1);
}

std::optional<HvConditions> HvConditions::fromWeather(const json& reply) {
  if (!reply.is_object()) return std::nullopt;
  std::map<std::string, std::string> labels;
  // Units are read before "current", so a mistyped "units" rejects the reply even when there are
  // no conditions. Bad entries below it are merely skipped and leave their field without a label.
  if (const json* units = jsonread::present(reply, "units")) {
    if (!units->is_object()) jsonread::wrongType("units", "an object");
    auto fields = units->find("fields");
    if (fields != units->end() && fields->is_object()) {
      for (const auto& [name, entry] : fields->items()) {
        if (!entry.is_object()) continue;
        auto label = entry.find("label");
        if (label != entry.end() && label->is_string()) labels[name] = label->get<std::string>();
      }
    }
  }
  auto current = reply.find("current");
  if (current == reply.end() || !current->is_object()) return std::nullopt;
  const json& c = *current;
  HvConditions out;
  out.temperature = jsonread::number(c, "temperature");
  out.dewpoint = jsonread::number(c, "dewpoint");
  out.windSpeed = jsonread::number(c, "wind_speed");
  out.windGust = jsonread::number(c, "wind_gust");
  out.windDirectionCardinal = jsonread::text(c, "wind_direction_cardinal");
  out.relativeHumidity = jsonread::number(c, "relative_humidity");
  out.pressure = jsonread::number(c, "pressure");
  // Not stored; read only so that their types are checked like those of the other members.
  for (const char* key : {"visibility", "precip_1h", "precip_24h"}) (void)jsonread::number(c, key);
  out.sky = jsonread::text(c, "sky");
  out.icon = jsonread::text(c, "icon");
  if (auto observed = jsonread::text(c, "observed_at")) out.observedAt = parseIso8601(*observed);
  auto station = c.find("station");
  if (station != c.end() && station->is_object()) out.station = HvObservingStation::fromJson(*station);
  out.unitLabels = std::move(labels);
  return out;
}

std::optional<std::string> HvConditions::labelOf(const std::string& field) const {
  auto it = unitLabels.find(field);
  if (it == unitLabels.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> HvConditions::shortText(std::optional<double> value, const std::string& field) const {
  if (!value) return std::nullopt;
  auto label = labelOf(field);
  if (!label) return whole(*value);
  // A label that begins with the degree sign is cut to that sign, so 72.4 with "°F" gives "72°",
  // while 12 with "mph" gives "12 mph".
  if (label->rfind("°", 0) == 0) return whole(*value) + "°";
  return whole(*value) + " " + *label;
}

std::optional<std::string> HvConditions::temperatureShort() const { return shortText(temperature, "temperature"); }
std::optional<std::string> HvConditions::dewpointShort() const { return shortText(dewpoint, "dewpoint"); }

std::optional<std::string> HvConditions::temperatureLong() const {
  if (!temperature) return std::nullopt;
  auto label = labelOf("temperature");
  return label ? whole(*temperature) + " " + *label : whole(*temperature);
}

std::optional<std::string> HvConditions::windLine() const {
  std::string wind;
  if (windSpeed) {
    wind = whole(*windSpeed);
    // A gust counts only beside a lower wind speed, and the unit follows both numbers once, as in
    // "12 G20 mph · dp 55°".
    if (windGust && *windGust > *windSpeed) wind += " G" + whole(*windGust);
    if (auto label = labelOf("wind_speed")) wind += " " + *label;
  }
  std::string dew;
  // The dereference holds because shortText returns a text whenever its value is set.
  if (dewpoint) dew = "dp " + *dewpointShort();
  if (wind.empty() && dew.empty()) return std::nullopt;
  if (wind.empty()) return dew;
  if (dew.empty()) return wind;
  return wind + " · " + dew;
}

std::optional<std::string> HvConditions::windLineLong() const {
  auto line = windLine();
  // Without a wind speed the line starts with the dewpoint, and a direction in front of that would
  // mislead.
  if (line && windDirectionCardinal && windSpeed) return *windDirectionCardinal + " " + *line;
  return line;
}

// Works in °F and mph and converts back to the reported unit. 0 °C with 20 km/h becomes 32 °F and
// 12.4 mph, then 22.6 °F, and returns about -5.2 °C.
std::optional<double> HvConditions::feelsLike() const {
  if (!temperature) return std::nullopt;
  const std::string label = labelOf("temperature").value_or("");
  const auto t = toFahrenheit(*temperature, label);
  if (!t) return std::nullopt;
  if (*t >= 80 && relativeHumidity) return fromFahrenheit(heatIndex(*t, *relativeHumidity), label);
  std::optional<double> v;
  if (windSpeed) {
    const std::string speed = labelOf("wind_speed").value_or("");
    if (speed == "mph") v = *windSpeed;
    if (speed == "km/h") v = *windSpeed / 1.609344;
    if (speed == "m/s") v = *windSpeed * 2.236936;
  }
  // Covers mild air, heat without a humidity reading, and wind that is missing or in an unknown
  // unit. The reading itself is returned, so no conversion error creeps in.
  if (*t > 50 || !v) return *temperature;
  if (*v > 3) return fromFahrenheit(windChill(*t, *v), label);
  return *temperature;
}

bool HvConditions::feelsDifferent() const {
  auto feels = feelsLike();
  if (!temperature || !feels) return false;
  const std::string label = labelOf("temperature").value_or("");
  const auto t = toFahrenheit(*temperature, label), f = toFahrenheit(*feels, label);
  // Compared in °F so that the threshold means the same in each unit: a gap of 1 °C is 1.8 °F and
  // counts, 0.8 °C is 1.44 °F and does not.
  return t && f && std::fabs(*t - *f) >= 1.5;
}

std::optional<std::string> HvConditions::feelsLikeShort() const {
  if (!feelsDifferent()) return std::nullopt;
  return "Feels " + *shortText(feelsLike(), "temperature");
}

std::optional<std::chrono::seconds> HvConditions::ageAt(tk::TimePoint now) const {
  if (!observedAt) return std::nullopt;
  // Negative when the observation time lies after now.
  return std::chrono::duration_cast<std::chrono::seconds>(now - *observedAt);
}

bool HvConditions::staleAt(tk::TimePoint now) const {
  auto age = ageAt(now);
  // Exactly one hour is not yet stale, and neither is a reading without an observation time.
  return age && *age > std::chrono::seconds(3600);
}

}  // namespace hv
