#pragma once
// Per-place notification settings for convective outlooks and for sunrise and sunset, with their
// JSON form, and the outlook areas that cover a place now.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/json_read.h"
#include "app/models/named_enum.h"

namespace hv {

// Categorical risk levels in order of severity.
enum class HvOutlookLevel { tstm, mrgl, slgt, enh, mdt, high };

template <>
struct EnumNames<HvOutlookLevel> {
  static constexpr std::string_view type = "HvOutlookLevel";
  static constexpr std::array<std::string_view, 6> names{"tstm", "mrgl", "slgt", "enh", "mdt", "high"};
};

std::string_view code(HvOutlookLevel level);       // "SLGT": the JSON form
std::string_view label(HvOutlookLevel level);      // "Slight"
std::string_view longLabel(HvOutlookLevel level);  // "Slight (2 of 5)"
// The level with that code; anything else (other text, another type, absent) gives slgt.
HvOutlookLevel outlookLevelFromCode(std::string_view text);
HvOutlookLevel outlookLevelFromCode(const nlohmann::json* value);

struct HvOutlookPrefs {
  std::vector<int> days;  // 1..3, ascending, no repeats
  HvOutlookLevel minLevel = HvOutlookLevel::slgt;
  std::optional<int> tornadoMin, hailMin, windMin;  // percent 1..100
  bool push = true;
  bool email = false;

  // A value that is not an object reads as the defaults; a mistyped key throws HvFormatError.
  static HvOutlookPrefs parse(const nlohmann::json& value);
  // As parse, but none when the value is unreadable.
  static std::optional<HvOutlookPrefs> fromJson(const nlohmann::json& value) noexcept;
  nlohmann::ordered_json toJson() const;

  HvOutlookPrefs copyWith(std::optional<std::vector<int>> days = std::nullopt,
                          std::optional<HvOutlookLevel> minLevel = std::nullopt,
                          std::optional<bool> push = std::nullopt, std::optional<bool> email = std::nullopt) const;
  HvOutlookPrefs withDay(int day, bool on) const;
  // kind "tornado", "hail" or "wind"; a percent of 0 or less clears it; other kinds change nothing.
  HvOutlookPrefs withThreshold(std::string_view kind, int percent) const;
  bool watches(int day) const;
  bool any() const;

  friend bool operator==(const HvOutlookPrefs&, const HvOutlookPrefs&) = default;
};

struct HvSkyPrefs {
  bool sunrise = false;
  bool sunset = false;
  int minScore = 50;  // 0..100
  bool push = true;
  bool email = false;
  std::string product = "colour";  // "colour", "clear" or "both"

  static HvSkyPrefs parse(const nlohmann::json& value);
  static std::optional<HvSkyPrefs> fromJson(const nlohmann::json& value) noexcept;
  nlohmann::ordered_json toJson() const;
  HvSkyPrefs copyWith(std::optional<bool> sunrise = std::nullopt, std::optional<bool> sunset = std::nullopt,
                      std::optional<int> minScore = std::nullopt, std::optional<bool> push = std::nullopt,
                      std::optional<bool> email = std::nullopt,
                      std::optional<std::string> product = std::nullopt) const;

  friend bool operator==(const HvSkyPrefs&, const HvSkyPrefs&) = default;
};

// One published outlook product at a place.
struct HvOutlookAtPlace {
  int day = 1;
  std::string hazard = "categorical";    // "categorical", "tornado", "wind" or "hail"
  std::optional<std::string> level;      // none: the place is outside the product's areas
  bool significant = false;              // inside a hatched area

  static HvOutlookAtPlace parse(const nlohmann::json& object);
  // "Day 1: Enhanced (3 of 5)", "Day 2 tornado: 5%, hatched", or none without a level.
  std::optional<std::string> summary() const;
};

// The reply of the place outlook request.
struct HvOutlookPlaceNow {
  bool available = false;
  std::vector<HvOutlookAtPlace> products;

  static HvOutlookPlaceNow parse(const nlohmann::json& object);
  static std::optional<HvOutlookPlaceNow> fromJson(const nlohmann::json& object) noexcept;
  std::vector<std::string> lines() const;
};

}  // namespace hv

template <>
struct std::hash<hv::HvOutlookPrefs> {
  std::size_t operator()(const hv::HvOutlookPrefs& p) const noexcept;
};
template <>
struct std::hash<hv::HvSkyPrefs> {
  std::size_t operator()(const hv::HvSkyPrefs& p) const noexcept;
};
