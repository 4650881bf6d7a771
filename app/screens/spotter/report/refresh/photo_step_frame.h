#pragma once
// What the photo steps of both looks share: a scrolling column within the step's insets whose
// content is made anew only when what the step shows of the wizard changes (no step holds a
// field the user types into, so nothing is lost by it).
#include "app/screens/spotter/report/refresh/wizard_view.h"
#include "toolkit/kit/widgets.h"

namespace tk {
class KeyedBox;
}

namespace hv {

class PhotoStepFrame : public WizardView, public ReportInsetsHolder {
 public:
  PhotoStepFrame(HvReportWizard& wizard, tk::Insets insets, bool wide);

 protected:
  Gtk::Widget* build() override;
  void refresh() override;
  // The step's content for the wizard as it is now.
  virtual Gtk::Widget* content() = 0;
  bool wide() const { return wide_; }

 private:
  bool wide_;
  tk::KeyedBox* body_ = nullptr;
};

}  // namespace hv
