/*
 * Shows one nearby storm cell as two lines of text with a map button beside them, and moves the
 * radar map to a cell. The row only calls the action it was given; it does not reach the radar
 * itself.
 */
#include "app/screens/locations/stand_in/storm_cell_row.h"

#include <fmt/format.h>

#include "app/models/geo.h"
#include "app/refresh/controls.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {

StormCellRow::StormCellRow(const StormNearCell& cell, std::function<void(const StormNearCell&)> showOnMap)
    : Glib::ObjectBase("HvStormCellRowStandIn"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10) {
  const auto& p = RefreshTheme::of(*this);
  // A cell 3.24 miles off at a bearing the helper calls NE, with a reach count of 25, reads "3.2
  // mi NE · here in 25 min".
  std::string line = fmt::format("{:.1f} mi {}", cell.distanceMi, compassPoint(cell.bearingDeg));
  if (cell.reach) line += fmt::format(" · here in {} min", cell.reach->count());
  if (cell.inside) line += " · inside the alert radius";
  auto* texts = tk::column(2);
  texts->pack_start(*Gtk::make_managed<tk::Text>(fmt::format("Cell {}", cell.cell.stormId), refreshSans(16, 600, 1.3, p.onSurface)), false, false);
  auto* meta = Gtk::make_managed<tk::Text>(line, refreshSans(14, 400, 1.3, p.onSurfaceMuted));
  tk::setSemantics(*meta, {.key = fmt::format("storm-cell-line-{}", cell.cell.stormId), .label = line});
  texts->pack_start(*meta, false, false);
  pack_start(*texts, true, true);
  // The handler keeps its own copies of the cell and the action, as the constructor's references
  // may end before the tap. An empty action makes the tap do nothing.
  auto* map = refreshIconButton(p, {.icon = 0xE316, .tooltip = "Show on the radar map",
                                    .onPressed = [cell, showOnMap] {
                                      if (showOnMap) showOnMap(cell);
                                    },
                                    .diameter = 40, .iconSize = 18, .key = fmt::format("storm-cell-map-{}", cell.cell.stormId)});
  pack_start(*map, false, false);
}

}  // namespace hv

namespace hv {

void stormShowOnRadar(RadarConsole& radar, const StormNearCell& cell) {
  radar.showCell(cell.cell.stormId);
  radar.showOnMap(cell.cell.position, 9);
}

}  // namespace hv
