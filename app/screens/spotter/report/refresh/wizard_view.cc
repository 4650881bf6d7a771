#include "app/screens/spotter/report/refresh/wizard_view.h"

#include <glibmm/ustring.h>

#include "app/theme/theme_host.h"
#include "toolkit/kit/dispose.h"

namespace hv {

WizardView::WizardView(HvReportWizard& wizard) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), wizard_(wizard) {
  wizardSub_ = wizard_.listen([this] {
    if (built_) refresh();
  });
  // Built once it hangs in a window, and again when the look changes.
  followRefreshTheme(*this, themeSub_, [this] {
    auto* top = get_toplevel();
    if (get_parent() && top && top->get_is_toplevel()) rebuildAll();
  });
}

WizardView::~WizardView() { *alive_ = false; }

void WizardView::ensureBuilt() {
  if (!built_ && get_parent()) rebuildAll();
}

void WizardView::rebuildAll() {
  for (auto* c : get_children()) {
    remove(*c);
    tk::disposeLater(c);
  }
  built_ = false;
  auto* content = build();
  pack_start(*content, true, true);
  content->show_all();
  built_ = true;
  refresh();
}

std::string wizardStepSlug(HvReportStep step) { return Glib::ustring(std::string(reportStepLabel(step))).lowercase(); }

}  // namespace hv
