#pragma once
// The twelve user-facing alert types (the switches of the notification settings), the official
// alerts each one stands for, and the stored per-type preference.
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/models/named_enum.h"

namespace hv {

// Per alert type: warnings only, or warnings and watches.
enum class HvAlertLevel { warning, both };

template <>
struct EnumNames<HvAlertLevel> {
  static constexpr std::string_view type = "HvAlertLevel";
  static constexpr std::array<std::string_view, 2> names{"warning", "both"};
};

std::string_view label(HvAlertLevel level);
std::string_view shortLabel(HvAlertLevel level);

enum class HvAlertGroup { lifeThreatening, stormTracking, advanceOnly, conditions };

template <>
struct EnumNames<HvAlertGroup> {
  static constexpr std::string_view type = "HvAlertGroup";
  static constexpr std::array<std::string_view, 4> names{"lifeThreatening", "stormTracking",
                                                         "advanceOnly", "conditions"};
};

std::string_view label(HvAlertGroup group);
std::string_view blurb(HvAlertGroup group);

// Which colour token of the current classic palette a group is tinted with; the look resolves it.
enum class HvGroupTint { warningInk, accent300, neutral400 };
HvGroupTint tint(HvAlertGroup group);

struct HvAlertType {
  std::string_view key;
  std::string_view label;
  std::string_view blurb;
  char32_t icon;  // code point in the application's icon font
  HvAlertGroup group;
  std::span<const std::string_view> codes;  // VTEC phenomena, upper case
  std::span<const std::string_view> words;  // lower-case event words
  bool defaultOn;
  HvAlertLevel defaultLevel;
  bool defaultCritical;  // default of both the critical and the sound flag
  bool offersLevel;

  // A coded alert is judged by its code alone; a code-less one by the words in its event.
  bool matches(std::optional<std::string_view> phenomena, std::string_view event) const;
  template <class Alert>
  bool matches(const Alert& alert) const {
    return matches(optionalView(alert.phenomena), alert.event);
  }

  // Lightning near a place and a storm on course for it: no official alert matches these.
  bool isLocal() const { return codes.empty() && words.empty(); }
  bool hasCode(std::string_view upperCode) const;

  template <class T>
  static std::optional<std::string_view> optionalView(const std::optional<T>& v) {
    if (!v) return std::nullopt;
    return std::string_view(*v);
  }
};

// The constant list, in matching and display order.
const std::array<HvAlertType, 12>& hvAlertTypes();
const HvAlertType* hvAlertTypeByKey(std::string_view key);

// The first type (in table order) that matches, or none.
const HvAlertType* hvTypeFor(std::optional<std::string_view> phenomena, std::string_view event);
template <class Alert>
const HvAlertType* hvTypeFor(const Alert& alert) {
  return hvTypeFor(HvAlertType::optionalView(alert.phenomena), alert.event);
}

struct HvTypePref {
  bool on = true;
  HvAlertLevel level = HvAlertLevel::warning;
  bool critical = false;
  bool sound = false;

  static HvTypePref defaultsFor(const HvAlertType& type);
  // Lenient: a missing, null or mistyped member takes the type's default.
  static HvTypePref fromJson(const nlohmann::json& map, const HvAlertType& type);
  static HvTypePref fromJson(const nlohmann::ordered_json& map, const HvAlertType& type);
  nlohmann::ordered_json toJson() const;
  HvTypePref copyWith(std::optional<bool> on = std::nullopt,
                      std::optional<HvAlertLevel> level = std::nullopt,
                      std::optional<bool> critical = std::nullopt,
                      std::optional<bool> sound = std::nullopt) const;

  friend bool operator==(const HvTypePref&, const HvTypePref&) = default;
};

}  // namespace hv
