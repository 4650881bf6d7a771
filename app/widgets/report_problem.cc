#include "app/widgets/report_problem.h"

#include <glib.h>
#include <gtkmm/entry.h>
#include <gtkmm/overlay.h>
#include <gtkmm/textview.h>
#include <gtkmm/widget.h>

#include "app/data/diagnostics/error_reporting.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/widgets/spotter_notice_dialog.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {
constexpr glong kMaxMessage = 4096;
}  // namespace

int showReportProblem(tk::OverlayHost* host, FeedbackSender send) {
  if (host == nullptr) return 0;
  if (!send) send = hvSendFeedback;
  const auto label = HvText::sectionLabel().withColor(HvColors::text());
  auto* col = tk::column(8);
  auto* title = Gtk::make_managed<tk::Text>("Report a problem", HvText::panelTitle());
  tk::setSemantics(*title, {.label = "Report a problem", .role = tk::Role::heading});
  col->pack_start(*title, false, false);

  col->pack_start(*Gtk::make_managed<tk::Text>("What happened", label), false, false);
  auto* message = Gtk::make_managed<Gtk::TextView>();
  message->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  message->set_size_request(380, 120);
  message->set_accepts_tab(false);
  tk::setSemantics(*message, {.key = "report-problem/message", .label = "What happened"});
  // GTK 3 text views have no placeholder: a hint laid over the empty view.
  auto* hint = Gtk::make_managed<tk::Text>(
      "What happened, and what did you expect? An alert that arrived wrong is worth naming.",
      HvText::note().withColor(HvColors::neutral400()), tk::TextOptions{.wrap = true, .maxWidth = 360});
  hint->set_valign(Gtk::ALIGN_START);
  hint->set_margin_start(4);
  auto* messageStack = Gtk::make_managed<Gtk::Overlay>();
  messageStack->add(*message);
  messageStack->add_overlay(*hint);
  messageStack->set_overlay_pass_through(*hint, true);
  col->pack_start(*messageStack, false, false);

  col->pack_start(*Gtk::make_managed<tk::Text>("Email (optional, only if you want a reply)", label), false, false);
  auto* email = Gtk::make_managed<Gtk::Entry>();
  tk::setSemantics(*email, {.key = "report-problem/email", .label = "Email (optional, only if you want a reply)"});
  col->pack_start(*email, false, false);

  auto* problem = Gtk::make_managed<tk::Text>("", HvText::note().withColor(HvColors::neutral400()));
  col->pack_start(*problem, false, false);
  auto* submit = noticeButton("Send report", "report-problem/send", true);
  submit->set_halign(Gtk::ALIGN_END);
  col->pack_start(*submit, false, false);

  auto* dialog = Gtk::make_managed<tk::Surface>(col);
  dialog->setLook({.fill = HvColors::neutral900(), .corners = tk::Corners::all(16), .shadows = HvShadow::lg()});
  dialog->setPadding({24, 22, 16, 12});

  auto buffer = message->get_buffer();
  buffer->signal_changed().connect([buffer, hint] { hint->set_visible(buffer->get_char_count() == 0); });
  const int id = host->showDialog(dialog, {.scrim = HvColors::scrim()});
  submit->setOnTap([buffer, email, problem, col, send] {
    const std::string text = buffer->get_text();
    if (text.empty()) return problem->set("Please say what happened.", problem->style());
    if (buffer->get_char_count() > kMaxMessage) {
      return problem->set("Please keep it under 4096 characters.", problem->style());
    }
    if (!send(text, email->get_text())) return problem->set("The report could not be sent.", problem->style());
    for (auto* child : col->get_children()) child->hide();
    auto* thanks = Gtk::make_managed<tk::Text>("Thank you. A volunteer reads every report.", HvText::body());
    tk::setSemantics(*thanks, {.key = "report-problem/thanks", .label = "Thank you. A volunteer reads every report."});
    col->pack_start(*thanks, false, false);
    thanks->show();
  });
  return id;
}

}  // namespace hv
