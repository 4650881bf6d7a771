#pragma once
// The one place that turns a wizard step into its view, for both looks, and the one place that
// builds the notes editor the send and review steps show. The shells ask here for the current
// step's view and rebuild it only when the step changes.
#include <gtkmm/widget.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/models/spotter_wizard/report_wizard.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/task.h"

namespace hv {

class Basemap;
class HvApi;

struct ReportStepArgs {
  HvReportWizard& wizard;
  HvApi* api = nullptr;  // the backend client for place search; none in own reports
  bool wide = false;     // the shell's wide form
  std::optional<tk::Insets> insets;  // around the step's content; each step has its default
  tk::Clock* clock = nullptr;        // the wizard's clock; the system's when none
  std::shared_ptr<Basemap> basemap;  // under the where step's maps
  std::function<tk::Task<void>()> locate;  // the where steps' "Retry" and "Back to my location"
  std::chrono::milliseconds searchDelay{250};  // the who step's pause after the last keystroke
  bool observerBelow = false;  // classic who step: the chosen observer's card under the results
  // The refreshed palette in force where the view will hang (the refreshed where step draws its
  // map with it); the standard light one when none.
  std::function<RefreshPalette()> palette;

  tk::Clock& clockOrSystem() const { return clock ? *clock : tk::Clock::system(); }
};

// The classic view of `step`: WhoStep, WhatStep, DetailsStep, WhereStep, PhotoStep or SendStep.
Gtk::Widget* makeClassicStepView(HvReportStep step, const ReportStepArgs& args);
// The refreshed view of `step`: RefreshWhoStep, RefreshWhatStep, RefreshWhereStep,
// RefreshDetailsStep, RefreshPhotosStep or RefreshReviewStep.
Gtk::Widget* makeRefreshStepView(HvReportStep step, const ReportStepArgs& args);

struct ReportNotesArgs {
  std::string label;       // classic: "Your notes · optional" / "Notes · optional"
  bool autofocus = false;
  bool refreshed = false;  // RefreshNotesEditor rather than ReportNotesEditor
};
Gtk::Widget* makeReportNotesEditor(HvReportWizard& wizard, const ReportNotesArgs& args);

// Takes the keyboard focus away from whatever holds it in the window of `w` (ends text editing)
// before a shell's primary or back action acts.
void clearReportFocus(Gtk::Widget& w);

}  // namespace hv
