#pragma once
// The classic place alert card: a watched place's location mode, what it announces there and the
// types muted there. The delivery section shows it for the device place; a place's own page may
// show it for any place (compact, without the name).
#include "app/state/settings_console/settings_console.h"

namespace Gtk {
class Widget;
}

namespace hv {

Gtk::Widget* placeAlertCard(SettingsConsole& console, const SavedLocation& place, bool compact, bool showName);

}  // namespace hv
