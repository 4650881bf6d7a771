#pragma once
// The refreshed map's search row: the navigation-menu button, the place search pill and the
// account button, on the map chrome's panel colour with one soft shadow.
#include <functional>

#include "app/screens/radar_map/map_slots.h"
#include "toolkit/runtime/clock.h"

namespace hv {

struct SearchRowArgs {
  std::function<void()> onMenu;  // none: no menu button
  bool menuAtEnd = false;        // the drawer opens on the right: the menu button comes last
};

// A pick shows the point on the map at its zoom through the console.
Gtk::Widget* buildSearchRow(const MapSlotArgs& a, tk::Clock& clock, SearchRowArgs row = {});

}  // namespace hv
