#pragma once
// The refreshed who step of a relayed report (its title is the shell's): the roster search or the
// walk-up form, and where the observer was.
#include "app/screens/spotter/report/refresh/who_step_base.h"
#include "toolkit/kit/widgets.h"

namespace tk {
class KeyedBox;
}

namespace hv {

class RefreshWhoStep : public WhoStepBase {
 public:
  // Keys as the classic step's ("wizard-who-search", "wizard-who-hit-roster-<id>", ...).
  explicit RefreshWhoStep(HvReportWizard& wizard, tk::Insets insets = {20, 8, 20, 24},
                          tk::Duration searchDelay = std::chrono::milliseconds(250));

 protected:
  Gtk::Widget* build() override;
  void refresh() override;

 private:
  tk::Insets insets_;
  tk::KeyedBox* block_ = nullptr;
  tk::KeyedBox* results_ = nullptr;
  tk::KeyedBox* note_ = nullptr;
  tk::KeyedBox* toggle_ = nullptr;
  tk::KeyedBox* sources_ = nullptr;
};

}  // namespace hv
