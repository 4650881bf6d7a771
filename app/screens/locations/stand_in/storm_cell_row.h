#pragma once
// Stand-in until the storm center's cell row exists: one tracked cell near a place, with a map
// button that runs the action it is given.
#include <gtkmm/box.h>

#include <functional>

#include "app/models/storms/storm_near.h"

namespace hv {

class StormCellRow : public Gtk::Box {
 public:
  StormCellRow(const StormNearCell& cell, std::function<void(const StormNearCell&)> showOnMap);
};

}  // namespace hv

namespace hv {

class RadarConsole;

// Stand-in until the storm center's map hand-over exists: the radar map moves to the cell and
// selects it.
void stormShowOnRadar(RadarConsole& radar, const StormNearCell& cell);

}  // namespace hv
