/*
 * Runs the build and refresh cycle of the step views and keeps a content widget's margins equal to
 * its insets. Entering a window or a change of look builds the content; the wizard's notices then
 * only refresh it.
 */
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
    // GTK's get_toplevel also answers outside a window, hence the extra test. Without a parent, as
    // during construction, the pure virtual build() is not reached.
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
  // Stays false during build(), so a notice arriving then cannot refresh half-made content.
  built_ = false;
  auto* content = build();
  pack_start(*content, true, true);
  content->show_all();
  built_ = true;
  refresh();
}

namespace {
void applyInsets(GtkWidget* w, const tk::Insets& i) {
  gtk_widget_set_margin_start(w, static_cast<int>(i.left));
  gtk_widget_set_margin_top(w, static_cast<int>(i.top));
  gtk_widget_set_margin_end(w, static_cast<int>(i.right));
  gtk_widget_set_margin_bottom(w, static_cast<int>(i.bottom));
}
}  // namespace

ReportInsetsHolder::~ReportInsetsHolder() {
  if (held_) g_object_remove_weak_pointer(G_OBJECT(held_), reinterpret_cast<gpointer*>(&held_));
}

void ReportInsetsHolder::setInsets(tk::Insets insets) {
  insets_ = insets;
  if (held_) applyInsets(held_, insets_);
}

void ReportInsetsHolder::holdInsets(Gtk::Widget& content) {
  // GObject writes null through the address of `held_`, so the old registration must go before the
  // pointer is reused.
  if (held_) g_object_remove_weak_pointer(G_OBJECT(held_), reinterpret_cast<gpointer*>(&held_));
  held_ = content.gobj();
  g_object_add_weak_pointer(G_OBJECT(held_), reinterpret_cast<gpointer*>(&held_));
  applyInsets(held_, insets_);
}

std::string wizardStepSlug(HvReportStep step) { return Glib::ustring(std::string(reportStepLabel(step))).lowercase(); }

}  // namespace hv
