/*
 * Builds the scrolling column once, then gives its body a single item keyed by hvPhotoStepShown().
 * Whatever content() draws from the wizard has to be reflected in that key, or a change to it
 * would not reach the screen.
 */
#include "app/screens/spotter/report/refresh/photo_step_frame.h"

#include <gtkmm/scrolledwindow.h>

#include "app/screens/spotter/report/texts/photo_texts.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

PhotoStepFrame::PhotoStepFrame(HvReportWizard& wizard, tk::Insets insets, bool wide)
    : WizardView(wizard), ReportInsetsHolder(insets), wide_(wide) {}

Gtk::Widget* PhotoStepFrame::build() {
  auto* col = tk::column(0);
  holdInsets(*col);
  body_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*body_, false, false);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*col);
  return scroll;
}

void PhotoStepFrame::refresh() { body_->update({{hvPhotoStepShown(wizard()), [this] { return content(); }}}); }

}  // namespace hv
