#pragma once
// The tropical systems the hurricane center tracks, each summed up against the primary place,
// and the areas watched for formation.
#include "app/screens/locations/storm_cells/storm_cell_row.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

Gtk::Widget* stormTropicalPageBody(tk::Rebuild& ctx, const RefreshPalette& p, const StormCenterScope& scope);

}  // namespace hv
