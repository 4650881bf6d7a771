#pragma once
// The winter section: for the primary place, the severity index for days 1 to 3, the snow and
// ice odds by day and amount, and the hazards of days 3 to 7, each with its national map.
#include <gtkmm/widget.h>

#include <optional>
#include <string>
#include <vector>

#include "app/models/storms/winter.h"
#include "app/screens/locations/storm_cells/storm_cell_row.h"

namespace hv {

enum class WinterTab { impacts, odds, outlook };

// The day a view shows: the chosen one while it is offered, else the first offered.
int winterShownDay(const std::vector<int>& days, std::optional<int> chosen);
// The head of the odds view for the shown day.
std::string winterOddsHead(const WinterAt& at, const std::string& place, int day);
// The screen reader's label of one WSSI table row.
std::string wssiRowLabel(const std::string& name, const std::vector<std::pair<int, std::optional<std::string>>>& values);

Gtk::Widget* stormWinterPage(const StormCenterScope& scope);

}  // namespace hv
