#pragma once
// Saved places for the lightning tests, in the Nevada desert where no made-up storm comes near.
#include <cstdint>
#include <string>

#include "app/models/places/saved_location.h"

namespace hv::testing {

inline SavedLocation lightningPlace(std::int64_t id, const char* name, HvLatLng p, bool primary = false) {
  SavedLocation s;
  s.id = id;
  s.name = name;
  s.displayName = std::string(name) + ", NV";
  s.point = p;
  s.primary = primary;
  return s;
}

inline const SavedLocation kEly = lightningPlace(11, "Ely", {39.25, -114.89}, true);
inline const SavedLocation kTonopah = lightningPlace(12, "Tonopah", {38.07, -117.23});

}  // namespace hv::testing
