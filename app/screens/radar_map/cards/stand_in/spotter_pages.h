#pragma once
// Stand-in until the spotter screens land: a plain page for the way in. It keeps the call the
// report button makes.
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>

#include "app/data/spotter/spotter_session.h"
#include "app/models/geo.h"
#include "app/models/spotter_wizard/report_mode.h"
#include "app/screens/spotter/spotter_inbox_screen.h"
#include "app/screens/spotter/spotter_outbox_screen.h"

namespace hv {

void showSpotterWayIn(Gtk::Widget& from, HvSpotterSession& session);

}  // namespace hv
