#pragma once
// The refreshed photo step: every photo of the report as a tile (up to 3), adding one from a
// file, measuring the hail stone, the heading note of a storm photo and what photos are for. A
// view over the wizard, shown anew on each of its changes.
#include "app/screens/spotter/report/refresh/photo_step_frame.h"

namespace hv {

class RefreshPhotosStep : public PhotoStepFrame {
 public:
  // Keys: "wizard-photo-tile-main", "wizard-photo-tile-storm", "wizard-photo-tile-extra-<n>" (from
  // 0), each with "-tag" and "-remove"; "wizard-photo-needed", "wizard-photo-add",
  // "wizard-photo-measure", "wizard-photo-ruler-help", "wizard-photo-heading",
  // "wizard-photo-camera-note", "wizard-photo-how".
  RefreshPhotosStep(HvReportWizard& wizard, tk::Insets insets, bool wide);

 protected:
  Gtk::Widget* content() override;
};

}  // namespace hv
