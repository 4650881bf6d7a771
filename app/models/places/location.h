#pragma once
// One result of the place search.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"

namespace hv {

struct HvLocation {
  std::int64_t id = -1;
  std::string kind = "city";
  std::string name;
  std::string displayName;
  HvLatLng point;
  double zoom = 9;
  std::optional<std::string> state;

  // Throws HvFormatError for a member of another type.
  static HvLocation fromJson(const nlohmann::json& object);
};

}  // namespace hv
