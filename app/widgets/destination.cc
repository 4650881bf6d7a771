/*
 * Answers questions about navigation entries (label, name, icon, group, route) from constant
 * tables. An enum value is cast to int and used directly as a row index, so table order and enum
 * order have to agree, and no lookup checks its range. The shell table also links its entries to a
 * main destination or a storm section. The returned string views point at literals and stay valid
 * for the whole run.
 */
#include "app/widgets/destination.h"

#include "app/models/icon_glyphs.h"
#include "app/widgets/shell_icon.h"

namespace hv {

namespace {
struct DestRow {
  std::string_view name, label;
  HvNavGroup group;
  unsigned icon;
};
// The rows must stand in the order of HvDestination: a row inserted out of place would give each
// later destination its neighbour's label, name, group and icon.
constexpr DestRow kDest[] = {
    {"conditions", "Conditions", HvNavGroup::weather, glyph::thermometer},
    {"radarMap", "Map", HvNavGroup::weather, glyph::map},
    {"alerts", "Alerts", HvNavGroup::weather, glyph::warning},
    {"lightning", "Lightning", HvNavGroup::weather, glyph::lightning},
    {"locations", "Places", HvNavGroup::yours, glyph::mapPin},
    {"settings", "Settings", HvNavGroup::yours, glyph::gear},
};

// In the table below no row sets both optionals. Three set neither: notifications, storm and
// reports, so callers must handle an entry that maps to no destination and no section.
struct ShellRow {
  std::string_view name, label;
  ShellIcon icon;
  std::optional<HvDestination> destination;
  std::optional<StormSection> section;
};
// Indexed by ShellDestination, so a new entry goes into the same position in both. The names are
// separate from those of the linked values: the row "hurricane" leads to StormSection::tropical,
// and "places" to HvDestination::locations.
const ShellRow kShell[] = {
    {"conditions", "Conditions", ShellIcon::thermometer, HvDestination::conditions, {}},
    {"places", "My Places", ShellIcon::places, HvDestination::locations, {}},
    {"notifications", "Notifications", ShellIcon::bell, {}, {}},
    {"map", "Weather Map", ShellIcon::map, HvDestination::radarMap, {}},
    {"storm", "Storm Center", ShellIcon::storm, {}, {}},
    {"hvasa", "Storm cells", ShellIcon::radar, {}, StormSection::hvasa},
    {"spc", "Severe weather outlook", ShellIcon::outlook, {}, StormSection::spc},
    {"hurricane", "Hurricanes", ShellIcon::hurricane, {}, StormSection::tropical},
    {"winter", "Winter weather", ShellIcon::winter, {}, StormSection::winter},
    {"lsr", "Storm reports", ShellIcon::clipboard, {}, StormSection::lsr},
    {"alerts", "Alerts", ShellIcon::warning, HvDestination::alerts, {}},
    {"lightning", "Lightning", ShellIcon::lightning, HvDestination::lightning, {}},
    {"reports", "Submitted reports", ShellIcon::inbox, {}, {}},
    {"settings", "Settings", ShellIcon::settings, HvDestination::settings, {}},
};
// Indexed by StormSection. These names also end the routes, so changing one changes its route:
// "tropical" gives "/storm-center/tropical".
constexpr std::string_view kSections[] = {"hvasa", "spc", "tropical", "winter", "lsr"};
}  // namespace

std::string_view labelOf(HvDestination d) { return kDest[int(d)].label; }
std::string_view nameOf(HvDestination d) { return kDest[int(d)].name; }
HvNavGroup groupOf(HvDestination d) { return kDest[int(d)].group; }
unsigned iconOf(HvDestination d) { return kDest[int(d)].icon; }
std::string toString(HvDestination d) { return "HvDestination." + std::string(nameOf(d)); }
std::string_view labelOf(HvNavGroup g) { return g == HvNavGroup::weather ? "Weather" : "Yours"; }
std::string toString(HvNavGroup g) {
  return std::string("HvNavGroup.") + (g == HvNavGroup::weather ? "weather" : "yours");
}
// The result keeps the order of kHvDestinations, which is therefore the order the rail and the
// drawer show within a group.
std::vector<HvDestination> destinationsOf(HvNavGroup g) {
  std::vector<HvDestination> out;
  for (auto d : kHvDestinations)
    if (groupOf(d) == g) out.push_back(d);
  return out;
}

std::string_view nameOf(StormSection s) { return kSections[int(s)]; }
std::string toString(StormSection s) { return "StormSection." + std::string(nameOf(s)); }
std::string routeOf(StormSection s) { return "/storm-center/" + std::string(nameOf(s)); }
// Searches by section because the two enums count differently: tropical is 2 in StormSection,
// while its row is number 7 in kShell. A row with an empty section compares unequal to every
// section and is passed over. A section without a row falls back to its short name.
std::string_view labelOf(StormSection s) {
  for (const auto& row : kShell) {
    if (row.section == s) return row.label;
  }
  return nameOf(s);
}

std::string_view labelOf(ShellDestination d) { return kShell[int(d)].label; }
std::string_view nameOf(ShellDestination d) { return kShell[int(d)].name; }
ShellIcon iconOf(ShellDestination d) { return kShell[int(d)].icon; }
std::optional<HvDestination> destinationOf(ShellDestination d) { return kShell[int(d)].destination; }
std::optional<StormSection> sectionOf(ShellDestination d) { return kShell[int(d)].section; }
std::string toString(ShellDestination d) { return "ShellDestination." + std::string(nameOf(d)); }

}  // namespace hv
