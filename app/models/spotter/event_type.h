#pragma once
// The spotter service's records that the map's report cards share with it: event types, the
// forecasters' vetting counts and their remarks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/runtime/clock.h"

namespace hv {

enum class HvEventType {
  tornado, funnelCloud, wallCloud, waterspout, hail, highWind, windDamage, treeDown, powerLineDown,
  structureDamage, flashFlood, flood, debrisFlow, heavySnow, sleet, freezingRain, iceAccumulation, blizzard,
  denseFog, stormSurge, lightningDamage, dustStorm, wildfire, other,
};

std::string_view eventSlug(HvEventType t);
std::string_view eventLabel(HvEventType t);
std::optional<HvEventType> eventTypeFromSlug(std::string_view slug);

// Never fails: anything but an object gives three zeros.
struct HvVetSummary {
  std::int64_t good = 0, invalid = 0, narrative = 0;
  bool isEmpty() const { return good == 0 && invalid + narrative == 0; }
  // "Marked good by 2 forecasters, flagged by 1"; none when nobody vetted the report.
  std::optional<std::string> headline() const;
  // What each kind of verdict means, for the verdicts given.
  std::vector<std::string> explanations() const;
  static HvVetSummary fromJson(const nlohmann::json& value);
  friend bool operator==(const HvVetSummary&, const HvVetSummary&) = default;
};

struct HvForecasterRemark {
  std::int64_t id = 0;
  std::string authorLabel;
  std::string body;
  std::optional<tk::TimePoint> createdAt;
  // Oldest first; never fails.
  static std::vector<HvForecasterRemark> listFromJson(const nlohmann::json& value);
};

}  // namespace hv
