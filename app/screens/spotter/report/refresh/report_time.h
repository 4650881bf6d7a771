#pragma once
// The time of an observation as the wizard's steps show and pick it: the observed line and the
// time picker of both looks, whose day line says which calendar day a picked time falls on
// (today at that time, or yesterday when that is still to come).
#include <functional>
#include <string>

#include "app/models/local_time.h"
#include "app/models/spotter_wizard/report_wizard.h"

namespace Gtk {
class Widget;
}

namespace hv {

// "Today" or "Yesterday": the day setOccurredTime would put the picked time on.
std::string reportPickedDay(const HvTimeZone& zone, tk::TimePoint now, HvTimeOfDay picked);
// "14:05 · 5 min ago" (the clock as the settings draw it).
std::string reportObservedLine(const HvReportWizard& wizard);

// A modal picker over the nearest overlay host: the help text, hour and minute, the day line,
// Cancel and OK. OK hands the time to `picked`; Cancel, the scrim or a view gone hands nothing.
// Keys: "wizard-time-hour", "wizard-time-minute", "wizard-time-day", "wizard-time-ok",
// "wizard-time-cancel". Without an overlay host nothing opens (false).
bool openReportTimePicker(Gtk::Widget& from, const HvReportWizard& wizard, const std::string& help,
                          std::function<void(HvTimeOfDay)> picked);

}  // namespace hv
