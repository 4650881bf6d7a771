#pragma once
// The blocks of a place that the refreshed place detail and the conditions screen both show: the
// current conditions ("Now"), the map card, one alert row and the column that caps a list.
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/alerts/alerts_console.h"
#include "app/models/places/saved_location.h"
#include "app/models/weather/conditions.h"
#include "app/screens/locations/location_map_preview.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/runtime/clock.h"

namespace hv {

class Basemap;

// "KOMA Omaha · 3.2 mi · 12m ago": the station, how far it is and how old its reading.
std::string placeStationLine(const HvConditions& c, tk::TimePoint now);

// The section "Now": the sky, the figures two to a row, the station note.
Gtk::Widget* refreshPlaceNow(const RefreshPalette& p, const HvConditions& c, tk::TimePoint now);

// One active alert, read as one item: its disc, event and until when. `index` keys its texts.
Gtk::Widget* refreshPlaceAlertRow(const RefreshPalette& p, const ScopedAlert& a, const std::string& index);

struct RefreshPlaceMapCardArgs {
  SavedLocation place;
  std::function<void()> onOpen;
  std::optional<PreviewRadar> radar;
  std::optional<std::string> caption;
  std::shared_ptr<Basemap> basemap;
};
struct RefreshPlaceMapCard {
  Gtk::Widget* widget = nullptr;
  LocationMapPreview* preview = nullptr;  // its caption follows the place's forecast
};
// The place's map, 200 high with rounded corners, and its "Open on map" button.
RefreshPlaceMapCard refreshPlaceMapCard(const RefreshPalette& p, RefreshPlaceMapCardArgs a);

// The content no wider than 640 and at the top centre of the room it is given.
Gtk::Widget* refreshPlaceColumn(Gtk::Widget* content);

}  // namespace hv
