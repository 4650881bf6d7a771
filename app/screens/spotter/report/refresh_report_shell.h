#pragma once
// The report wizard's frame in the refreshed look: a header with the step's eyebrow and title, a
// segmented progress bar, the step body and a footer with the main button; the wide form adds a
// rail of every step with what has been entered. The chrome rebuilds on every change of the
// wizard; the step body only on a change of step.
#include <gtkmm/box.h>

#include <functional>
#include <memory>

#include "app/models/spotter_wizard/report_wizard.h"
#include "app/theme/refresh_palette.h"
#include "app/screens/spotter/report/report_shell_kit.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class Basemap;

class HvApi;

struct ReportShellArgs {
  HvReportWizard& wizard;
  std::function<void()> send;    // the host's send operation
  std::function<void()> cancel;  // closes the report at once
  HvApi* api = nullptr;
  tk::Clock* clock = nullptr;
  std::shared_ptr<Basemap> basemap;  // under the where step's maps; none: their background only
  // Asks the wizard for a GPS fix (the report screen's locateForReport); none: the where steps'
  // "Retry" and "Back to my location" ask nothing.
  std::function<tk::Task<void>()> locate;

  // What the shell hands its step body: the wizard and these services, in its wide form or not.
  ReportStepArgs stepArgs(bool wide) const {
    return ReportStepArgs{
        .wizard = wizard, .api = api, .wide = wide, .clock = clock, .basemap = basemap, .locate = locate};
  }
};

// The rail's value for a step, or none when there is nothing to show.
std::optional<std::string> refreshRailValue(const HvReportWizard& w, HvReportStep step);

class RefreshReportShell : public Gtk::Box {
 public:
  RefreshReportShell(ReportShellArgs args, bool wide);
  bool wide() const { return wide_; }
  ReportStepBody* body() const { return body_; }
  // The shell's two actions: each takes the keyboard focus away first.
  void primary();
  void back();

 private:
  void rebuild(bool force);  // force: the look changed
  Gtk::Widget* header(const RefreshPalette& p);
  Gtk::Widget* footer(const RefreshPalette& p);
  Gtk::Widget* rail(const RefreshPalette& p);

  ReportShellArgs args_;
  bool wide_;
  Gtk::Box *headerSlot_ = nullptr, *footerSlot_ = nullptr, *railSlot_ = nullptr;
  tk::Surface* centre_ = nullptr;
  ReportStepBody* body_ = nullptr;
  std::string announcedNeeded_;  // the still-needed line screen readers last heard
  std::string headerShown_, footerShown_, railShown_;  // what each part was last built from
  int centreFills_ = -1;         // whether the step body was last set to fill the width; -1: never set
  bool dividerPainted_ = false;  // the rail's divider takes the palette's colour on a change of look
  tk::Subscription wizardSub_, themeSub_;
};

// The "911" chip: opens the dialog "Someone needs help?"; nothing is dialled.
Gtk::Widget* refreshEmergencyChip(const RefreshPalette& p);

}  // namespace hv
