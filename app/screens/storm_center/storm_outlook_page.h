#pragma once
// The severe weather outlook page: a day and, where the day has several, a hazard; the level at
// the primary place, how fresh the product is, its risk areas on a small map, the level at the
// other places, a legend and the way to the radar map.
#include <gtkmm/widget.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/storms/outlook.h"
#include "app/screens/locations/storm_cells/storm_cell_row.h"
#include "toolkit/map/layers.h"

namespace hv {

class Basemap;

struct OutlookChoice {
  int day = 1;
  std::string hazard = "categorical";
};
// The choice a rebuild shows: the first published day when the chosen one has no product.
OutlookChoice settledChoice(const StormCenterData& data, OutlookChoice choice);
// A pick of a day, a hazard or both: a hazard the new day lacks falls back to "categorical".
OutlookChoice pickedChoice(const StormCenterData& data, OutlookChoice choice, std::optional<int> day,
                           std::optional<std::string> hazard);
// The large line at the top of one product.
std::string outlookHeadline(const HvOutlookSummary& entry, const HvOutlook* outlook, bool failed,
                            const std::optional<SavedLocation>& primary);
// One map polygon per polygon of each area, in the outlook's order; significant areas dashed.
std::vector<tk::map::Polygon> outlookPolygons(const std::vector<HvOutlookArea>& areas);

Gtk::Widget* stormOutlookPage(const StormCenterScope& scope);

}  // namespace hv
