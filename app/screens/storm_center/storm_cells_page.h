#pragma once
// The storm cells near the user's places (those that will affect a place first) and the detail
// of one cell: the alerts where it is, its hazard odds with their last hour, the places on its
// track and a few facts.
#include <gtkmm/widget.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/models/storms/storm_scan.h"
#include "app/screens/locations/storm_cells/storm_cell_row.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

Gtk::Widget* stormCellsPageBody(tk::Rebuild& ctx, const RefreshPalette& p, const StormCenterScope& scope);

// The detail page of one cell, pushed by the rows; it asks for the cell's history and the alerts
// at it once, and turns to "No longer tracked" when the cell leaves the data.
Gtk::Widget* stormCellPage(const StormCenterScope& scope, std::int64_t stormId);

// "Tracked" of the facts: minutes since first seen, and the history's scan count; "" with neither.
std::string stormCellTracked(std::optional<HvTime> firstSeen, tk::TimePoint now, std::optional<std::size_t> scans);
// "Peak" of the facts: "40% tornado, 70% severe" from the parts present; "" with none.
std::string stormCellPeak(const HvStormCell& cell);
// An odds value: "None", or the whole percent (halves away from zero) and "%".
std::string stormOddsText(std::optional<double> probability);

// The sparkline's drawn geometry: runs of consecutive present values as points in a w × h box.
struct SparkGeometry {
  double top = 10;
  std::vector<std::vector<std::pair<double, double>>> runs;
};
SparkGeometry sparkGeometry(const HistoryBins& values, double w, double h);

}  // namespace hv
