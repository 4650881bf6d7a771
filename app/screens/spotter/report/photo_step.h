#pragma once
// The classic photo step: one photo. For hail the stone's photo, which the report cannot go
// without, with its measuring; for every other type an optional photo. A view over the wizard:
// everything it shows is the wizard's and is shown anew on each of its changes.
#include "app/screens/spotter/report/refresh/photo_step_frame.h"

namespace hv {

class PhotoStep : public PhotoStepFrame {
 public:
  // Keys: "wizard-photo-file", "wizard-photo-camera" (the big options), "wizard-photo-preview",
  // "wizard-photo-badge", "wizard-photo-heading", "wizard-photo-sent-help", "wizard-photo-another",
  // "wizard-photo-remove", "wizard-photo-measure", "wizard-photo-ruler-help".
  PhotoStep(HvReportWizard& wizard, tk::Insets insets, bool wide);

 protected:
  Gtk::Widget* content() override;

 private:
  Gtk::Widget* options(bool warn);
  Gtk::Widget* shownPhoto(const HvWizardPhoto& photo, bool badge);
};

}  // namespace hv
