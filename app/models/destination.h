#pragma once
// The six main destinations in navigation order: the radar console holds the current one and
// the navigation shows them, so the value sits below both.
#include <array>

namespace hv {

enum class HvDestination { conditions, radarMap, alerts, lightning, locations, settings };

inline constexpr std::array kHvDestinations{HvDestination::conditions, HvDestination::radarMap,
                                            HvDestination::alerts,     HvDestination::lightning,
                                            HvDestination::locations,  HvDestination::settings};

}  // namespace hv
