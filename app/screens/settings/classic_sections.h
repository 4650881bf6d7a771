#pragma once
// The classic place alert card: a watched place's location mode, what it announces there and the
// types muted there. The delivery section shows it for the device place; a place's own page may
// show it for any place (compact, without the name).
#include "app/screens/settings/place_sections.h"

namespace Gtk {
class Widget;
}

namespace hv {

// `requests` keeps the sunrise and outlook sections' answers between redraws.
Gtk::Widget* placeAlertCard(SettingsConsole& console, const SavedLocation& place, bool compact, bool showName,
                            std::shared_ptr<PlaceRequests> requests = nullptr);

}  // namespace hv
