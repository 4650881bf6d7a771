#include "app/screens/spotter/report/refresh/photo_step_frame.h"

#include <gtkmm/scrolledwindow.h>

#include "app/screens/spotter/report/texts/photo_texts.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

PhotoStepFrame::PhotoStepFrame(HvReportWizard& wizard, tk::Insets insets, bool wide)
    : WizardView(wizard), insets_(insets), wide_(wide) {}

Gtk::Widget* PhotoStepFrame::build() {
  auto* col = tk::column(0);
  col->set_margin_start(static_cast<int>(insets_.left));
  col->set_margin_top(static_cast<int>(insets_.top));
  col->set_margin_end(static_cast<int>(insets_.right));
  col->set_margin_bottom(static_cast<int>(insets_.bottom));
  body_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*body_, false, false);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*col);
  return scroll;
}

void PhotoStepFrame::refresh() { body_->update({{hvPhotoStepShown(wizard()), [this] { return content(); }}}); }

}  // namespace hv
