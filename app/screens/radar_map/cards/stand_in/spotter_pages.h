#pragma once
// Stand-ins until the spotter screens land: a plain page for the wizard, closing with what it
// is given. They keep the calls the report button makes.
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

// What the stand-in wizard closes with when its "Close" is pressed (none: closed without an
// outcome), and the last start it was opened with.
struct SpotterReportStandIn {
  std::optional<HvFileOutcome> outcome;
  std::optional<HvLatLng> openedAt;
  std::optional<HvReportMode> openedMode;
  int opened = 0;
  static SpotterReportStandIn& current();
};

// The wizard as a full-screen page on the navigator above `from`; `done` gets its outcome.
void openSpotterReportScreen(Gtk::Widget& from, HvLatLng start, HvReportMode mode,
                             std::function<void(std::optional<HvFileOutcome>)> done);

}  // namespace hv
