#pragma once
// The refreshed wizard's last step: every answer as a row that leads back to its step, what is
// still missing, the server's objection after a refused send, the narrative, who it is filed as
// and where it goes. Parts whose text changed are replaced; the notes editor is kept as long as
// it is shown, so typing in it never loses the field.
#include <gtkmm/box.h>

#include <functional>

#include "app/models/spotter_wizard/report_wizard.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"

namespace hv {

class RefreshReviewStep : public Gtk::Box {
 public:
  // `notesEditor` builds the refreshed notes editor, shown while the notes have problems or the
  // server refused them.
  RefreshReviewStep(HvReportWizard& wizard, tk::Insets insets, tk::Clock& clock,
                    std::function<Gtk::Widget*()> notesEditor);

 private:
  void update();

  HvReportWizard& wizard_;
  tk::Clock& clock_;
  std::function<Gtk::Widget*()> notesEditor_;
  tk::KeyedBox* list_ = nullptr;
  tk::Subscription wizardSub_, themeSub_;
};

}  // namespace hv
