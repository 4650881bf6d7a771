#pragma once
// The floating controls over the top of the refreshed phone map: the search row (navigation
// menu, place search, account), the row of place chips that says which places are warned, the
// locate button and the "Send a report" pill. Each slot's widget follows what it shows by itself.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/data/map_menu/map_menu.h"
#include "app/screens/radar_map/map_slots.h"
#include "app/state/radar/live_map_places.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"

namespace hv {

class FollowState;

// The place search field in its map-chrome style; a pick hands over the point and zoom.
using MapSearchField = std::function<Gtk::Widget*(RadarConsole& console, std::function<void(HvLatLng, double)> onPick)>;

// Spoken text of a place chip.
std::string placeChipSpoken(const MapPlaceStatus& s);

Gtk::Widget* mapSearchRow(const RefreshPalette& p, RadarConsole& console, std::function<void()> onMenu, bool menuAtEnd,
                          const MapSearchField& search);
Gtk::Widget* mapPlaceChips(const RefreshPalette& p, const std::vector<MapPlaceStatus>& places,
                           std::function<void(const MapPlaceStatus&)> onPlace, std::function<void()> onAdd);
Gtk::Widget* mapLocateButton(FollowState& follow, std::function<void()> onReceiver);
// "Send a report": the report entry's action on tap.
Gtk::Widget* mapReportButton(std::function<void()> onTap);

// Slot factories. The search row takes the drawer action as the slot's `openList` (as the phone
// layout hands it) and reads the drawer's side from the menu.
MapSlots::Factory searchRowSlot(HvMapMenu* menu, MapSearchField search);
MapSlots::Factory placeChipsSlot(LiveMapPlaces& places);
MapSlots::Factory locateButtonSlot();

}  // namespace hv
