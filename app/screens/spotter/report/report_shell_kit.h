#pragma once
// What the wizard's shells of both looks share: the slot a rebuilt part is put in, the step body
// that remakes its view only when the step changes, and the emergency dialog's texts.
#include <gtkmm/box.h>

#include <functional>
#include <optional>

#include "app/models/spotter_wizard/report_wizard.h"
#include "app/screens/spotter/report/step_views.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

inline constexpr const char* kEmergencyTitle = "Someone needs help?";
inline constexpr const char* kEmergencyText =
    "Call 911 from your phone. A spotter report does not reach an emergency dispatcher, and a forecast office cannot "
    "send anybody.";

// Puts `content` in `slot` in place of what was there (which goes once the current event is over:
// a handler inside it may be what asked for the change).
void hvReplaceContent(Gtk::Box& slot, Gtk::Widget* content, bool expand = true);

// Shows the view of the wizard's current step, keyed by the step: a new step (or a new form of
// the same step) builds a new view, every other change of the wizard leaves the view in place to
// update itself.
class ReportStepBody : public Gtk::Box {
 public:
  using Make = std::function<Gtk::Widget*(HvReportStep, const ReportStepArgs&)>;
  ReportStepBody(ReportStepArgs args, Make make);
  // Other insets around the step's content, taken by the view in place: a step is never made
  // anew for a change of room.
  void setInsets(tk::Insets insets);
  std::optional<HvReportStep> shown() const { return shown_; }
  int builds() const { return builds_; }

 private:
  void sync(bool force);

  std::optional<ReportStepArgs> args_;
  Make make_;
  std::optional<HvReportStep> shown_;
  int builds_ = 0;
  tk::Subscription sub_;
};

// Opens the dialog "Someone needs help?" over the overlay host above `from`, in the look in force.
void showReportEmergencyDialog(Gtk::Widget& from);

}  // namespace hv
