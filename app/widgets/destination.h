#pragma once
// The six main destinations in navigation order, their two groups, and the entries of the
// refreshed navigation (which add notifications, the storm center with its sections and the
// spotter's report inbox).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/destination.h"

namespace hv {

enum class HvNavGroup { weather, yours };
inline constexpr std::array kHvNavGroups{HvNavGroup::weather, HvNavGroup::yours};

std::string_view labelOf(HvDestination d);
std::string_view nameOf(HvDestination d);
HvNavGroup groupOf(HvDestination d);
unsigned iconOf(HvDestination d);  // code point in the icon font
std::string toString(HvDestination d);  // "HvDestination.radarMap"
std::string_view labelOf(HvNavGroup g);
std::string toString(HvNavGroup g);
std::vector<HvDestination> destinationsOf(HvNavGroup g);

enum class StormSection { hvasa, spc, tropical, winter, lsr };
inline constexpr std::array kStormSections{StormSection::hvasa, StormSection::spc, StormSection::tropical,
                                           StormSection::winter, StormSection::lsr};
std::string_view nameOf(StormSection s);
// The name the navigation shows for it ("Winter weather").
std::string_view labelOf(StormSection s);
std::string toString(StormSection s);
// "/storm-center/<name>"
std::string routeOf(StormSection s);

enum class ShellIcon;

enum class ShellDestination {
  conditions, places, notifications, map, storm, hvasa, spc, hurricane, winter, lsr, alerts,
  lightning, reports, settings
};

std::string_view labelOf(ShellDestination d);
std::string_view nameOf(ShellDestination d);
ShellIcon iconOf(ShellDestination d);
std::optional<HvDestination> destinationOf(ShellDestination d);
std::optional<StormSection> sectionOf(ShellDestination d);
std::string toString(ShellDestination d);

}  // namespace hv
