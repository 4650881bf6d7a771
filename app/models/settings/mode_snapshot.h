#pragma once
// The notification modes as they were before chase mode raised them, kept so they can be put back.
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/models/settings/settings_values.h"
#include "app/models/insertion_map.h"

namespace hv {

using HvPlaceModes = InsertionMap<std::int64_t, HvLocationMode>;

// A place id as the documents write it: decimal, possibly negative. None for anything else.
std::optional<std::int64_t> parsePlaceId(std::string_view text);
// The entries of a {"<place id>": "<mode name>"} object that read as both.
HvPlaceModes readPlaceModes(const nlohmann::json& modes);
HvPlaceModes readPlaceModes(const nlohmann::ordered_json& modes);

struct HvModeSnapshot {
  HvLocationMode defaultMode = HvLocationMode::basic;
  HvPlaceModes modes;

  // None unless an object whose "default_mode" is a known mode name.
  static std::optional<HvModeSnapshot> fromJson(const nlohmann::json& value);
  static std::optional<HvModeSnapshot> fromJson(const nlohmann::ordered_json& value);
  nlohmann::ordered_json toJson() const;

  friend bool operator==(const HvModeSnapshot&, const HvModeSnapshot&) = default;
};

}  // namespace hv
