/*
 * Picks the widget class for a wizard step in either look and fills in insets or a palette where
 * the arguments leave them out. The widgets are managed, so the container they are added to takes
 * ownership. The send and review steps receive a callback to makeReportNotesEditor instead of a
 * finished editor, which leaves the moment of building it to the step. The callbacks made here
 * hold the wizard by reference, so the wizard has to be alive whenever one of them touches it.
 */
#include "app/screens/spotter/report/step_views.h"

#include <gtkmm/window.h>

#include "app/screens/settings/notifications/time_picker_dialog.h"
#include "app/screens/spotter/report/details_step.h"
#include "app/screens/spotter/report/notes_editor.h"
#include "app/screens/spotter/report/photo_step.h"
#include "app/screens/spotter/report/refresh/refresh_details_step.h"
#include "app/screens/spotter/report/refresh/refresh_notes_editor.h"
#include "app/screens/spotter/report/refresh/refresh_photos_step.h"
#include "app/screens/spotter/report/refresh/refresh_review.h"
#include "app/screens/spotter/report/refresh/refresh_what_step.h"
#include "app/screens/spotter/report/refresh/refresh_where_step.h"
#include "app/screens/spotter/report/refresh/refresh_who_step.h"
#include "app/screens/spotter/report/send_step.h"
#include "app/screens/spotter/report/what_step.h"
#include "app/screens/spotter/report/where/where_step.h"
#include "app/screens/spotter/report/who_step.h"

namespace hv {

namespace {

// Insets from the shell win in both forms; the wide flag matters here just for choosing between
// the two defaults.
tk::Insets refreshInsets(const ReportStepArgs& a) {
  if (a.insets) return *a.insets;
  return a.wide ? tk::Insets{24, 8, 24, 32} : tk::Insets{20, 8, 20, 24};
}

tk::Insets classicInsets(const ReportStepArgs& a) { return a.insets.value_or(tk::Insets{16, 14, 16, 24}); }

}  // namespace

Gtk::Widget* makeClassicStepView(HvReportStep step, const ReportStepArgs& a) {
  // Binds to the wizard itself, not to the argument struct, so a callback that captures `w` stays
  // valid after the arguments are gone.
  auto& w = a.wizard;
  switch (step) {
    case HvReportStep::who:
      return Gtk::make_managed<WhoStep>(w, classicInsets(a), a.observerBelow, tk::Duration(a.searchDelay));
    case HvReportStep::what: return Gtk::make_managed<WhatStep>(w, classicInsets(a), a.wide);
    case HvReportStep::details: return Gtk::make_managed<DetailsStep>(w, classicInsets(a));
    // This step is given no insets, so a.insets has no effect on it. The clock goes through as it
    // is and may be null.
    case HvReportStep::where:
      return Gtk::make_managed<WhereStep>(w, a.api, a.wide,
                                          WhereMapServices{.basemap = a.basemap, .clock = a.clock, .locate = a.locate});
    case HvReportStep::photo: return Gtk::make_managed<PhotoStep>(w, classicInsets(a), a.wide);
    case HvReportStep::send:
      // The label is chosen when the step runs the callback, from the relay state at that moment.
      return Gtk::make_managed<SendStep>(w, classicInsets(a), [&w] {
        return makeReportNotesEditor(w, {.label = w.relay() ? "Notes · optional" : "Your notes · optional"});
      });
  }
  // Every step has its view above; the compiler names a step added without one.
  g_return_val_if_reached(nullptr);
}

Gtk::Widget* makeRefreshStepView(HvReportStep step, const ReportStepArgs& a) {
  auto& w = a.wizard;
  switch (step) {
    case HvReportStep::who: return Gtk::make_managed<RefreshWhoStep>(w, refreshInsets(a), tk::Duration(a.searchDelay));
    case HvReportStep::details: return Gtk::make_managed<RefreshDetailsStep>(w, refreshInsets(a));
    case HvReportStep::photo: return Gtk::make_managed<RefreshPhotosStep>(w, refreshInsets(a), a.wide);
    case HvReportStep::where: {
      // An empty std::function throws when called, so it is tested first. The palette is asked for
      // once, while the view is being built.
      const RefreshPalette p =
          a.palette ? a.palette() : RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
      return Gtk::make_managed<RefreshWhereStep>(
          p, w, a.api, a.wide, refreshInsets(a),
          WhereMapServices{.basemap = a.basemap, .clock = a.clock, .locate = a.locate});
    }
    case HvReportStep::what: {
      // "Earlier" opens the time picker; the occurred time becomes today's at the picked time, or
      // yesterday's when today's would lie ahead.
      auto from = std::make_shared<RefreshWhatStep*>(nullptr);
      // The callback needs the view that is still being constructed, so it reads the pointer
      // through a shared cell. The cell is filled after construction, and a call before that
      // returns at the null check.
      auto* view = Gtk::make_managed<RefreshWhatStep>(w, refreshInsets(a), a.wide, a.clockOrSystem(), [&w, from] {
        if (!*from) return;
        const auto at = w.zone().timeOfDay(w.occurredAt());
        // A time picked after the step has gone (and with it, maybe, the wizard) changes nothing.
        showTimePicker(**from, w.relay() ? "When did they see it?" : "When did you see it?", at, w.clock24(),
                       [&w, life = (*from)->life()](std::optional<HvTimeOfDay> t) {
                         if (t && !life.expired()) w.setOccurredTime(t->hour, t->minute);
                       });
      });
      *from = view;
      return view;
    }
    case HvReportStep::send:
      return Gtk::make_managed<RefreshReviewStep>(w, refreshInsets(a), a.clockOrSystem(),
                                                  [&w] { return makeReportNotesEditor(w, {.refreshed = true}); });
  }
  // Every step has its view above; the compiler names a step added without one.
  g_return_val_if_reached(nullptr);
}

// The refreshed editor takes nothing but the wizard, so label and autofocus count for the classic
// one alone.
Gtk::Widget* makeReportNotesEditor(HvReportWizard& wizard, const ReportNotesArgs& a) {
  if (a.refreshed) return Gtk::make_managed<RefreshNotesEditor>(wizard);
  return Gtk::make_managed<ReportNotesEditor>(wizard, a.autofocus, a.label);
}

void clearReportFocus(Gtk::Widget& w) {
  // For a widget that is not inside a window the cast gives null and nothing happens.
  if (auto* window = dynamic_cast<Gtk::Window*>(w.get_toplevel())) window->unset_focus();
}

}  // namespace hv
