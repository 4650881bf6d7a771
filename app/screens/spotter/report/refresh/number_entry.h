#pragma once
// The text box of a number answer, in both looks: only digits and a point get in, every change
// goes to the wizard as the number it reads (or none), and on the wizard's notices the typed text
// stays while it reads as the answer ("1.", "2.50"); otherwise it becomes the answer's shown form
// with the cursor at its end (a step button, a quick value, a change of type).
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>

#include "app/models/spotter_wizard/report_wizard.h"
#include "toolkit/kit/style.h"

namespace hv {

class NumberEntry : public Gtk::Entry {
 public:
  NumberEntry(HvReportWizard& wizard, HvReportField field, const tk::TextStyle& style, tk::Color caret);
  ~NumberEntry() override;
  void sync();
  std::optional<double> value() const;

 private:
  static void onInsert(GtkEditable* editable, gchar* text, gint length, gint* position, gpointer self);
  HvReportWizard& wizard_;
  HvReportField field_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  bool syncing_ = false;
  gulong insertHandler_ = 0;
};

}  // namespace hv
