#pragma once
// The opening focus of the map that the backend suggests.
#include <array>
#include <string>

#include <nlohmann/json.hpp>

namespace hv {

struct HvFocus {
  std::string reason = "none";
  std::array<double, 4> bbox{-125, 24, -66, 50};  // west, south, east, north

  bool isEmpty() const { return reason == "none"; }
  // Throws HvFormatError for a member of another type.
  static HvFocus fromJson(const nlohmann::json& focus);
};

}  // namespace hv
