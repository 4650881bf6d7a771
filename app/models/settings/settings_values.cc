/*
 * Holds the wording for the settings choices, reads the quiet-hours window from JSON and tests
 * times against it. The texts overloads return references into constant tables, so the results
 * stay valid for the life of the program. Both JSON flavours share one template reader. Window
 * times are whole minutes of the day, from 0 to 1439.
 */
#include "app/models/settings/settings_values.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace hv {

namespace {

// Rows follow the order of HvLocationMode, because texts indexes by the enumerator's value. The
// three tables below depend on their own enums in the same way.
constexpr HvModeTexts kModeTexts[] = {
    {"Off", "Off", "No notifications. The place still appears in the app and on the radar map.", "None"},
    {"Basic Alerts", "Basic",
     "Official warnings and advisories the moment a product covers the place, and storms approaching "
     "it. Your location is checked as a single GPS point. No watches.",
     "On issue"},
    {"Advance Notification", "Advance",
     "Everything Basic sends, plus watches, lightning and special weather statements, typically 25 to "
     "45 minutes of lead time. Your location also gets your direction of travel, from two GPS points, "
     "so a storm on the road ahead is caught before you reach it.",
     "25\u201345 min"},
};

constexpr HvChoiceTexts kAudibleTexts[] = {
    {"Off", "Never play the warning tone. Alerts use the normal sound."},
    {"Warnings", "Warnings for the types marked with a siren play the warning tone."},
    {"With watches", "Watches for those types play the warning tone as well as warnings."},
};

constexpr HvChoiceTexts kUnitTexts[] = {
    {"Automatic", "Chosen from where the request comes from"},
    {"\u00b0F, mph", "United States customary"},
    {"\u00b0C, km/h", "Metric"},
    {"\u00b0C, mph", "Celsius, but miles per hour"},
};

constexpr HvChoiceTexts kThemeTexts[] = {
    {"System", "Follows this device"},
    {"Light", "Light, whatever the device says"},
    {"Dark", "Dark, whatever the device says"},
};

// Fractions are dropped before the range check, so 1439.9 gives 1439 and -0.5 gives 0, while 1440
// gives none.
template <class Json>
std::optional<int> minuteOfDay(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  const double v = it->template get<double>();
  // NaN would pass both range comparisons below, and converting it to int is undefined.
  if (!std::isfinite(v)) return std::nullopt;
  const double t = std::trunc(v);
  if (t < 0 || t > 1439) return std::nullopt;
  return static_cast<int>(t);
}

template <class Json>
std::optional<HvQuietTimes> readQuietTimes(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto start = minuteOfDay(value, "start");
  auto end = minuteOfDay(value, "end");
  // Half a window is no window: one bad bound discards the other.
  if (!start || !end) return std::nullopt;
  return HvQuietTimes{*start, *end};
}

}  // namespace

const HvModeTexts& texts(HvLocationMode mode) { return kModeTexts[static_cast<int>(mode)]; }
const HvChoiceTexts& texts(HvAudibleLevel level) { return kAudibleTexts[static_cast<int>(level)]; }
const HvChoiceTexts& texts(HvUnitSystem units) { return kUnitTexts[static_cast<int>(units)]; }
const HvChoiceTexts& texts(HvThemeChoice theme) { return kThemeTexts[static_cast<int>(theme)]; }
std::string_view queryValue(HvUnitSystem units) { return enumName(units); }

std::optional<HvQuietTimes> HvQuietTimes::fromJson(const nlohmann::json& value) {
  return readQuietTimes(value);
}
std::optional<HvQuietTimes> HvQuietTimes::fromJson(const nlohmann::ordered_json& value) {
  return readQuietTimes(value);
}

bool HvQuietTimes::contains(HvTimeOfDay t) const {
  // Equal bounds mean an empty window. Without this test the last line would hold for every minute
  // of the day.
  if (start == end) return false;
  const int m = t.hour * 60 + t.minute;
  if (start < end) return start <= m && m < end;
  // Past midnight the window is two pieces. With 1320 to 420, 23:00 (1380) and 06:59 (419) are
  // inside, and 07:00 (420) is outside because the end is exclusive.
  return m >= start || m < end;
}

std::string hvClock(HvTimeOfDay t, bool clock24) {
  if (clock24) return fmt::format("{:02}:{:02}", t.hour, t.minute);
  // Hours 0 and 12 both show as 12, so 0:05 reads "12:05 AM" and 13:05 reads "1:05 PM".
  const int h = t.hour % 12 == 0 ? 12 : t.hour % 12;
  return fmt::format("{}:{:02} {}", h, t.minute, t.hour >= 12 ? "PM" : "AM");
}

}  // namespace hv
