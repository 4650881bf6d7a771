#pragma once
// The storm reports near the user's places from the last 24 hours, nearest first, and one
// report's own page.
#include <gtkmm/widget.h>

#include "app/screens/locations/storm_cells/storm_cell_row.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

struct StormNearLsr;

Gtk::Widget* stormLsrPageBody(tk::Rebuild& ctx, const RefreshPalette& p, const StormCenterScope& scope);
// The report's page as it was opened: later changes of the list do not reach it.
Gtk::Widget* stormLsrDetailPage(const StormCenterScope& scope, const StormNearLsr& entry);
// The request of a report's map button: its position at zoom 10, the report selected.
StormMapRequest lsrMapRequest(const HvLsrReport& report);

}  // namespace hv
