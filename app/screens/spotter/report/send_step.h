#pragma once
// The classic wizard's last step: the report once more, row by row with a way back to each part,
// the narrative, the notes editor and where the report goes; a card when the server refused the
// notes and one when a step still blocks sending. Parts whose text changed are replaced; the notes
// editor is built once, so typing in it never loses the field.
#include <gtkmm/box.h>

#include <functional>

#include "app/models/spotter_wizard/report_wizard.h"
#include "app/screens/spotter/report/refresh/wizard_view.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/widgets.h"

namespace hv {

class SendStep : public Gtk::Box, public ReportInsetsHolder {
 public:
  SendStep(HvReportWizard& wizard, tk::Insets insets, std::function<Gtk::Widget*()> notesEditor);

 private:
  void update();

  HvReportWizard& wizard_;
  std::function<Gtk::Widget*()> notesEditor_;
  tk::KeyedBox* list_ = nullptr;
  tk::Subscription wizardSub_, themeSub_;
};

}  // namespace hv
