/*
 * Holds what the report shells of both looks lean on: swapping the content of a slot, keeping one
 * step view alive while the wizard stays on its step, and the emergency dialog. ReportStepBody
 * listens to the wizard itself and uses hvReplaceContent() on its own box, so a shell only has to
 * place it. The dialog is built on demand in the look in force where it was asked for.
 */
#include "app/screens/spotter/report/report_shell_kit.h"

#include "app/refresh/controls.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/screens/spotter/report/refresh/wizard_view.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {

// Empties the slot first, and a null `content` leaves it empty. get_children() returns a vector of
// its own, so removing widgets does not disturb the loop. The new content is shown here, as GTK 3
// widgets start hidden.
void hvReplaceContent(Gtk::Box& slot, Gtk::Widget* content, bool expand) {
  for (auto* c : slot.get_children()) slot.remove(*c), tk::disposeLater(c);
  if (!content) return;
  slot.pack_start(*content, expand, true);
  content->show_all();
}

// The first view is made inside this constructor, so `make` must be usable at once and must not
// count on the body having a parent.
ReportStepBody::ReportStepBody(ReportStepArgs args, Make make)
    : Glib::ObjectBase("HvReportStepBody"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), args_(args), make_(std::move(make)) {
  tk::setKey(*this, "wizard-step-body");
  sub_ = args_->wizard.listen([this] { sync(false); });
  sync(true);
}

void ReportStepBody::setInsets(tk::Insets insets) {
  // Kept for the views made later, which receive the stored arguments; the loop then passes the
  // insets to the view now in place, if it can take them.
  args_->insets = insets;
  for (auto* c : get_children()) {
    if (auto* held = dynamic_cast<ReportInsetsHolder*>(c)) held->setInsets(insets);
  }
}

void ReportStepBody::sync(bool force) {
  const auto step = args_->wizard.step();
  // Answers given on the same step stop here, which keeps the view with its focus and typed text.
  // Only the constructor forces past this.
  if (!force && shown_ == step) return;
  shown_ = step;
  ++builds_;
  hvReplaceContent(*this, make_(step, *args_));
}

void showReportEmergencyDialog(Gtk::Widget& from) {
  auto* overlay = tk::OverlayHost::of(from);
  // With no overlay host above `from` there is nowhere to show the dialog, and the call ends
  // without effect.
  if (!overlay) return;
  Gtk::Widget* dialog = nullptr;
  if (RefreshTheme::classicOf(from)) {
    auto* col = tk::column(14);
    col->pack_start(*Gtk::make_managed<tk::Text>(kEmergencyTitle, HvText::panelTitle().withColor(HvColors::text()),
                                                 tk::TextOptions{.wrap = true}),
                    false, false);
    col->pack_start(*Gtk::make_managed<tk::Text>(kEmergencyText, HvText::body().withColor(HvColors::text()),
                                                 tk::TextOptions{.wrap = true}),
                    false, false);
    // The link closes whatever is topmost on the host, which is this dialog as long as nothing was
    // opened above it.
    auto* back = Gtk::make_managed<ReportLinkButton>("Back to the report", [overlay] { overlay->closeTopmost(); },
                                                     "wizard-emergency-back");
    back->set_halign(Gtk::ALIGN_END);
    col->pack_start(*back, false, false);
    auto* s = Gtk::make_managed<tk::Surface>(col);
    s->setLook({.fill = HvColors::surface().withOpacity(0.96), .border = HvColors::neutral800(), .borderWidth = 1,
                .corners = tk::Corners::all(14)},
               false);
    s->setPadding(tk::Insets::all(22));
    s->set_size_request(360, -1);
    dialog = s;
  } else {
    const auto& p = RefreshTheme::of(from);
    auto* col = tk::column(14);
    auto* title = Gtk::make_managed<tk::Text>(kEmergencyTitle, refreshSerif(22, 600, 1.2, p.onSurface),
                                              tk::TextOptions{.wrap = true});
    tk::setSemantics(*title, {.label = kEmergencyTitle, .role = tk::Role::heading});
    col->pack_start(*title, false, false);
    col->pack_start(*Gtk::make_managed<tk::Text>(kEmergencyText, refreshSans(15, 400, 1.45, p.onSurface),
                                                 tk::TextOptions{.wrap = true}),
                    false, false);
    // The callback holds only the host, found before the dialog was built; the palette is used up
    // while building.
    auto* back = refreshButton(p, {.label = "Back to the report", .onPressed = [overlay] { overlay->closeTopmost(); },
                                   .variant = RefreshButtonVariant::text, .key = "wizard-emergency-back"});
    back->set_halign(Gtk::ALIGN_END);
    col->pack_start(*back, false, false);
    auto* s = Gtk::make_managed<tk::Surface>(col);
    s->setLook({.fill = p.surface, .corners = tk::Corners::all(28), .shadows = p.floatShadow()}, false);
    s->setPadding(tk::Insets::all(24));
    s->set_size_request(360, -1);
    dialog = s;
  }
  tk::setKey(*dialog, "wizard-emergency-dialog");
  overlay->showDialog(dialog, tk::ModalStyle{.scrim = HvColors::scrim()});
}

}  // namespace hv
