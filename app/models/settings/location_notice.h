#pragma once
// The one-time notices shown when alert sharing and the spotter map disagree about the position.
#include <array>
#include <string_view>

#include "app/models/named_enum.h"

namespace hv {

enum class HvLocationNotice { mapWithoutAlerts, alertsWithoutMap };

template <>
struct EnumNames<HvLocationNotice> {
  static constexpr std::string_view type = "HvLocationNotice";
  static constexpr std::array<std::string_view, 2> names{"mapWithoutAlerts", "alertsWithoutMap"};
};

}  // namespace hv
