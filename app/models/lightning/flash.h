#pragma once
// One lightning flash as the flash endpoint reports it, and one reply of that endpoint.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"
#include "toolkit/runtime/clock.h"

namespace hv {

struct HvFlash {
  // "<ms>:<lat 4 decimals>:<lon 4 decimals>": the one identity of a flash in every store.
  std::string id;
  HvLatLng position;
  tk::TimePoint time;
  // When we learned of it: its own time, except for flashes a routine poll brought in.
  tk::TimePoint heardTime;
  std::optional<double> energy;  // joules, finite

  // Dot size in logical pixels: 14 without a usable energy, else 11..26 on a log scale.
  double sizePx() const;
  HvFlash heardAt(tk::TimePoint t) const {
    HvFlash copy = *this;
    copy.heardTime = t;
    return copy;
  }

  static std::string idOf(long long ms, double lat, double lon);
};

struct FlashHistory {
  tk::TimePoint since;  // the list is complete from here on
  std::vector<HvFlash> flashes;

  // Rows that cannot be read are skipped one by one; never throws. `now` fills in `since` when
  // the reply names none.
  static FlashHistory fromJson(const nlohmann::json& reply, tk::TimePoint now);
};

}  // namespace hv
