#pragma once
// The frame of the wizard's step views and editors in both looks: the content is built once the
// view hangs in a window (and again when the look changes), and brought up to date in place on
// every notice of the wizard, so a focused field or number box is never made anew while the
// user types. The shells make a view afresh on each visit to its step.
#include <gtkmm/box.h>

#include <memory>
#include <string>

#include "app/models/spotter_wizard/report_wizard.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class WizardView : public Gtk::Box {
 public:
  explicit WizardView(HvReportWizard& wizard);
  ~WizardView() override;
  HvReportWizard& wizard() { return wizard_; }
  // Builds now when the view is in a window and not built yet (tests and hosts that need it).
  void ensureBuilt();

 protected:
  // The whole content anew (the first showing, a change of look).
  virtual Gtk::Widget* build() = 0;
  // Everything the wizard's state shows, in place.
  virtual void refresh() = 0;
  bool built() const { return built_; }
  // Builds the content anew (what it shows depends on something that changed, such as the type).
  void relayout() { rebuildAll(); }
  // Lives as long as the view: callbacks that may come after it is gone hold a weak copy.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 private:
  void rebuildAll();
  HvReportWizard& wizard_;
  bool built_ = false;
  tk::Subscription wizardSub_, themeSub_;
};

// A step view whose content stands within insets its shell may change in place: the classic wide
// shell gives its steps more room from 1100 px without making them anew, so what a step holds
// (typed text, an opened list, the focus) stays.
class ReportInsetsHolder {
 public:
  explicit ReportInsetsHolder(tk::Insets insets) : insets_(insets) {}
  virtual ~ReportInsetsHolder();
  const tk::Insets& insets() const { return insets_; }
  // On the content held now and on any made later.
  void setInsets(tk::Insets insets);

 protected:
  // `content` takes the insets as its margins, now and at every later change.
  void holdInsets(Gtk::Widget& content);

 private:
  tk::Insets insets_;
  GtkWidget* held_ = nullptr;  // cleared by GObject when the content goes
};

// The lower-case step word used in identity keys ("details", "send").
std::string wizardStepSlug(HvReportStep step);

}  // namespace hv
