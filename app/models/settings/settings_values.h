#pragma once
// The values the settings hold besides the alert types: location modes, audible level, units,
// theme choice, the quiet-hours window and the clock text of a time of day.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/models/local_time.h"
#include "app/models/named_enum.h"

namespace hv {

// What a saved place (or the default) is alerted for.
enum class HvLocationMode { off, basic, advance };
// Which alerts play the warning tone.
enum class HvAudibleLevel { off, warnings, watchesToo };
enum class HvUnitSystem { auto_, us, metric, uk };
enum class HvThemeChoice { system, light, dark };

template <>
struct EnumNames<HvLocationMode> {
  static constexpr std::string_view type = "HvLocationMode";
  static constexpr std::array<std::string_view, 3> names{"off", "basic", "advance"};
};
template <>
struct EnumNames<HvAudibleLevel> {
  static constexpr std::string_view type = "HvAudibleLevel";
  static constexpr std::array<std::string_view, 3> names{"off", "warnings", "watchesToo"};
};
template <>
struct EnumNames<HvUnitSystem> {
  static constexpr std::string_view type = "HvUnitSystem";
  static constexpr std::array<std::string_view, 4> names{"auto", "us", "metric", "uk"};
};
template <>
struct EnumNames<HvThemeChoice> {
  static constexpr std::string_view type = "HvThemeChoice";
  static constexpr std::array<std::string_view, 3> names{"system", "light", "dark"};
};

// Texts shown by the settings screens.
struct HvModeTexts {
  std::string_view label, shortLabel, description, leadTime;
};
const HvModeTexts& texts(HvLocationMode mode);

struct HvChoiceTexts {
  std::string_view label, description;
};
const HvChoiceTexts& texts(HvAudibleLevel level);
const HvChoiceTexts& texts(HvUnitSystem units);
const HvChoiceTexts& texts(HvThemeChoice theme);
// The value sent to the backend for the unit system.
std::string_view queryValue(HvUnitSystem units);

// The quiet-hours window, minutes of the day; a window with start after end runs across midnight.
struct HvQuietTimes {
  int start = 1320;
  int end = 420;

  // None unless an object whose "start" and "end" are numbers within 0..1439.
  static std::optional<HvQuietTimes> fromJson(const nlohmann::json& value);
  static std::optional<HvQuietTimes> fromJson(const nlohmann::ordered_json& value);
  bool contains(HvTimeOfDay t) const;

  friend bool operator==(const HvQuietTimes&, const HvQuietTimes&) = default;
};

// "07:05" in the 24-hour style, "7:05 AM" otherwise (the time's own hour and minute).
std::string hvClock(HvTimeOfDay t, bool clock24);

}  // namespace hv

template <>
struct std::hash<hv::HvQuietTimes> {
  std::size_t operator()(const hv::HvQuietTimes& q) const noexcept {
    return std::hash<int>()(q.start) * 31u + std::hash<int>()(q.end);
  }
};
