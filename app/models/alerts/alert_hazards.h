#pragma once
// The fixed vocabulary of weather and civil hazards: 73 hazards in 12 groups and 4 categories,
// the mapping of any alert to one hazard key, and the alert kind with a fallback on the event.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/alerts/alert.h"

namespace hv {

struct HvHazard {
  std::string_view key;
  std::string_view label;
  std::span<const std::string_view> codes;   // VTEC phenomena, upper case
  std::span<const std::string_view> events;  // event names without the significance word
  std::span<const AlertKind> kinds;
};

struct HvHazardGroup {
  std::string_view key;
  std::string_view label;
  std::vector<HvHazard> hazards;
};

struct HvHazardCategory {
  std::string key;
  std::string label;
  std::vector<const HvHazardGroup*> groups;
  bool single;                         // exactly one group
  std::vector<std::string_view> keys;  // every hazard key of its groups, in table order

  HvHazardCategory(std::string key, std::string label, std::vector<const HvHazardGroup*> groups);
};

const std::vector<HvHazardGroup>& hvHazardGroups();
const std::vector<HvHazard>& hvHazards();
const std::vector<std::string_view>& hvHazardKeys();
const std::vector<HvHazardCategory>& hvHazardCategories();
// The texts that are hazard keys, in first-seen order without duplicates.
std::vector<std::string> hvKnownHazards(const std::vector<std::string>& keys);

// Never empty: "other" when nothing matches.
std::string_view hvHazardKeyOf(const std::optional<std::string>& phenomena, std::string_view event);
inline std::string_view hvHazardKeyOf(const HvAlert& alert) {
  return hvHazardKeyOf(alert.phenomena, alert.event);
}
AlertKind hvKindOf(const std::optional<std::string>& significance, std::string_view event);
inline AlertKind hvKindOf(const HvAlert& alert) { return hvKindOf(alert.significance, alert.event); }

}  // namespace hv
