#pragma once
// Getting the device's fix for a report of one's own: the wizard's locate with the spotter
// session's position. Without a session, or for a relay (whose spotter is somebody else), it
// asks nothing and completes at once.
#include "app/models/spotter_wizard/report_wizard.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvSpotterSession;

tk::Task<void> locateForReport(HvSpotterSession* session, HvReportWizard& wizard);

}  // namespace hv
