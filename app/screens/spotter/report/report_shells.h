#pragma once
// The classic look's frames of the report wizard: the phone shell (header with a progress line,
// step body, footer) and the wide shell (top bar, step rail, step area over a footer, summary
// panel). Their chrome rebuilds on every change of the wizard; the step body only on a change of
// step. The wide shell remembers the furthest step reached while it is shown.
#include <gtkmm/box.h>

#include <functional>

#include "app/models/spotter_wizard/report_wizard.h"
#include "app/screens/spotter/report/refresh_report_shell.h"
#include "app/screens/spotter/report/report_shell_kit.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

// The classic "911" button.
Gtk::Widget* reportEmergencyButton();
// The fill the rail and the summary panel share: the background 45 % of the way to the well.
Color hvReportSideFill();

// Keeps its child in view: when first shown active, and whenever it turns active, it scrolls the
// nearest scrolling container, after the frame is drawn, to centre the child over 200 ms. While it
// stays active and the user has not scrolled, it centres the child again when the container's
// size or content changes.
class ReportKeptInView : public Gtk::Box {
 public:
  ReportKeptInView(Gtk::Widget* child, bool active);
  ~ReportKeptInView() override;
  void setActive(bool active);
  void setChild(Gtk::Widget* child);
  bool active() const { return active_; }
  int scrollsAsked() const { return scrolls_; }

 private:
  void scheduleScroll();
  void scrollNow();
  void stopFollowing();
  bool active_;
  // The container's measures, watched until the user scrolls; our own moves are not the user's.
  sigc::connection sizeWatch_, userWatch_;
  bool moving_ = false;
  double placed_ = 0;  // where the last move took the container
  tk::AfterNextFrame frame_;
  int scrolls_ = 0;
  tk::SourcePtr pending_;
  tk::Tween tween_;
};

// The wide shell's parts, each rebuilt by the shell on every change of the wizard.
// Top bar: title, organisation pill, who files, "911" and the cancel button.
Gtk::Widget* reportWideTopBar(HvReportWizard& w, std::function<void()> cancel);
// Footer: "Cancel" or "Back", the hint (red while something blocks), the primary button.
Gtk::Widget* reportWideFooter(const HvReportWizard& w, std::function<void()> primary, std::function<void()> back,
                              std::function<void()> cancel, bool roomy);
// Summary panel: the report so far, or on the send step the checklist and who files it.
Gtk::Widget* reportSummaryPanel(HvReportWizard& w, int furthest, bool roomy);

class ReportPhoneShell : public Gtk::Box {
 public:
  explicit ReportPhoneShell(ReportShellArgs args);
  ReportStepBody* body() const { return body_; }
  void primary();
  void back();

 private:
  void rebuild();
  ReportShellArgs args_;
  Gtk::Box *headerSlot_ = nullptr, *footerSlot_ = nullptr;
  ReportStepBody* body_ = nullptr;
  tk::Subscription wizardSub_, themeSub_;
};

class ReportWideShell : public Gtk::Box {
 public:
  explicit ReportWideShell(ReportShellArgs args);
  int furthest() const { return furthest_; }
  bool roomy() const { return roomy_; }
  ReportStepBody* body() const { return body_; }
  void primary();
  void back();

 private:
  void rebuild(bool force);  // force: the look or the room changed
  void updateRail(bool force);

  ReportShellArgs args_;
  int furthest_;
  bool roomy_ = false;
  Gtk::Box *topSlot_ = nullptr, *footerSlot_ = nullptr, *panelSlot_ = nullptr, *railColumn_ = nullptr;
  tk::Surface *rail_ = nullptr, *centre_ = nullptr;
  tk::KeyedBox* railRows_ = nullptr;
  Gtk::Widget* railHeading_ = nullptr;
  std::string topShown_, railShown_, footerShown_, panelShown_;  // what those parts were last made from
  ReportStepBody* body_ = nullptr;
  tk::SourcePtr relayout_;
  tk::Subscription wizardSub_, themeSub_;
};

// The shell of a look and room: the classic phone or wide shell, or the refreshed one.
Gtk::Widget* makeReportShell(bool classic, bool wide, const ReportShellArgs& args);

}  // namespace hv
