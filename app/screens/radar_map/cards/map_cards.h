#pragma once
// What fills the map's card slots and the report button's place, for the integrator to hand to
// the layouts (MapSlots). Each card reads the console's selection when built; the storm popup
// also follows the console, so a newer copy of the cell reaches its card.
#include "app/data/spotter/spotter_session.h"
#include "app/screens/radar_map/map_slots.h"
#include "app/screens/radar_map/spotter_layers.h"

namespace hv {

// Slot stormPopup: the selected cell's card over the map area (a.width: the card width, 300
// without one; a.close: closing the card; a.room: the margins it keeps inside).
Gtk::Widget* buildStormPopup(const MapSlotArgs& a);
Gtk::Widget* buildCoupletCard(const MapSlotArgs& a);
Gtk::Widget* buildStationCard(const MapSlotArgs& a);
Gtk::Widget* buildLsrCard(const MapSlotArgs& a);
Gtk::Widget* buildSpotterReportCard(const MapSlotArgs& a);
// Slot spotterPositionCard: the selected spotter's card, its photo from `photos` (none: initials).
MapSlots::Factory spotterPositionCardSlot(std::shared_ptr<SpotterPhotos> photos);
// The classic layer bar's report button: the spotter session is not in MapSlotArgs, so it is
// given here (none: nothing is shown).
MapSlots::Factory reportButtonSlot(HvSpotterSession* session);
// Slot reportButton of the refreshed portrait: the "Send a report" pill, shown while the session
// offers filing; its tap runs the report flow from the map's centre, as the menu bar's entry does.
MapSlots::Factory reportPillSlot(HvSpotterSession* session);
// Fills the six card slots and the refreshed portrait's report pill.
void fillCardSlots(MapSlots& slots, HvSpotterSession* session, std::shared_ptr<SpotterPhotos> photos = nullptr);

}  // namespace hv
