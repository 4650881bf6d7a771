#pragma once
// The refreshed photo step: every photo of the report as a tile (up to 3), adding one from a
// file, measuring the hail stone, the heading note of a storm photo and what photos are for. A
// view over the wizard, shown anew on each of its changes.
#include "app/screens/spotter/report/refresh/wizard_view.h"
#include "toolkit/kit/widgets.h"

namespace tk {
class KeyedBox;
}

namespace hv {

class RefreshPhotosStep : public WizardView {
 public:
  // Keys: "wizard-photo-tile-main", "wizard-photo-tile-storm", "wizard-photo-tile-extra-<n>" (from
  // 0), each with "-tag" and "-remove"; "wizard-photo-needed", "wizard-photo-add",
  // "wizard-photo-measure", "wizard-photo-ruler-help", "wizard-photo-heading",
  // "wizard-photo-camera-note", "wizard-photo-how".
  RefreshPhotosStep(HvReportWizard& wizard, tk::Insets insets, bool wide);

 protected:
  Gtk::Widget* build() override;
  void refresh() override;

 private:
  Gtk::Widget* content();
  tk::Insets insets_;
  bool wide_;
  tk::KeyedBox* body_ = nullptr;
};

}  // namespace hv
