/*
 * Hands the spotter session's present fix to the wizard's locate, wrapped as a coroutine, and
 * finishes when that locate has finished.
 */
#include "app/screens/spotter/report/where/locate_for_report.h"

#include "app/data/spotter/spotter_session.h"

namespace hv {

tk::Task<void> locateForReport(HvSpotterSession* session, HvReportWizard& wizard) {
  if (!session || wizard.relay()) co_return;
  auto locating = wizard.locate([session]() -> tk::Task<HvReportWizard::Fix> {
    const HvSpotterFix fix = session->fix();
    co_return HvReportWizard::Fix{fix.point, fix.accuracyM};
  });
  co_await locating;
}

}  // namespace hv
