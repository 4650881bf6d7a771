/*
 * Shows the report wizard's state as one scrolling column of items, from a headline through
 * refusal, missing answer, facts and narrative to a closing note. The constructor sets up the
 * frame once; after that, content changes go through update(), which reads the wizard afresh and
 * hands list_ a sequence of keys paired with builder functions. The link buttons made here change
 * nothing on screen themselves: they send the wizard to another step. Builders and click handlers
 * refer to the wizard by reference, so it must outlive these widgets.
 */
#include "app/screens/spotter/report/send_step.h"

#include <gtkmm/scrolledwindow.h>

#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/screens/spotter/report/texts/report_texts.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

Gtk::Widget* line(const std::string& text, tk::TextStyle style, const std::string& key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(text, style, tk::TextOptions{.wrap = true});
  if (!key.empty()) tk::setKey(*t, key);
  return t;
}

// Lowers ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

// Lays out label, value with optional detail, and a link at the end. The link needs both a target
// step and a non-empty action; a row lacking either is plain text.
Gtk::Widget* rowView(const HvReportRow& r, HvReportWizard& w, bool last) {
  auto* box = tk::row(12);
  auto* label = Gtk::make_managed<tk::Text>(r.label, HvText::note().withSize(14).withColor(HvColors::neutral400()));
  label->set_size_request(76, -1);
  label->set_valign(Gtk::ALIGN_CENTER);
  box->pack_start(*label, false, false);
  auto* texts = tk::column(2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*line(r.value, HvText::control().withWeight(400).withColor(HvColors::text()),
                          "wizard-send-value-" + r.key),
                    false, false);
  if (r.detail && !r.detail->empty()) texts->pack_start(*line(*r.detail, hvReportHelp()), false, false);
  box->pack_start(*texts, true, true);
  if (r.target && !r.action.empty()) {
    // Copied out because r is only borrowed for this call, while the click handler runs later.
    const auto target = *r.target;
    auto* link = Gtk::make_managed<ReportLinkButton>(r.action, [&w, target] { w.goTo(target); },
                                                     "wizard-send-" + lower(r.action) + "-" + r.key);
    // With action "Edit", label "Place" and key "place", the key becomes "wizard-send-edit-place"
    // and the spoken label "Edit place", which tells apart links that show the same word.
    tk::setSemantics(*link, {.key = "wizard-send-" + lower(r.action) + "-" + r.key,
                             .label = r.action + " " + lower(r.label), .role = tk::Role::button});
    link->set_valign(Gtk::ALIGN_CENTER);
    box->pack_start(*link, false, false);
  }
  auto* s = Gtk::make_managed<tk::Surface>(box);
  s->setMinSize(0, 52);
  s->setPadding({0, 4, 0, 4});
  if (!last) {
    // The ink is captured when the row is built, so a new theme colour needs a new row. In a row
    // 52 high the line fills y 51 to 52.
    s->setPaintOver([ink = HvColors::neutral900()](cairo_t* cr, double w, double h) {
      tk::setColor(cr, ink);
      cairo_rectangle(cr, 0, h - 1, w, 1);
      cairo_fill(cr);
    });
  }
  return s;
}

}  // namespace

SendStep::SendStep(HvReportWizard& wizard, tk::Insets insets, std::function<Gtk::Widget*()> notesEditor)
    : Glib::ObjectBase("HvReportSendStep"),
      Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      ReportInsetsHolder(insets),
      wizard_(wizard),
      notesEditor_(std::move(notesEditor)) {
  tk::setKey(*this, "wizard-step-send");
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // With no horizontal scrolling, long texts have to wrap to the width available.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  list_ = Gtk::make_managed<tk::KeyedBox>(Gtk::ORIENTATION_VERTICAL, 14);
  holdInsets(*list_);
  scroll->add(*list_);
  pack_start(*scroll, true, true);
  wizardSub_ = wizard_.listen([this] { update(); });
  // The item keys carry texts but no colours, so a theme change alone would leave them equal.
  // Emptying the list first makes the following update() build every item anew.
  followRefreshTheme(*this, themeSub_, [this] {
    list_->update({});
    update();
  });
}

void SendStep::update() {
  // Does nothing until the step has been placed in a container.
  if (!get_parent()) return;
  auto& w = wizard_;
  std::vector<tk::KeyedBox::Item> items;
  items.push_back({"headline", [] { return Gtk::make_managed<ReportHeadline>("Ready to send"); }});
  if (const auto& refusal = w.refusalMessage()) {
    // The message is part of the key, so a second refusal with other wording counts as a different
    // item.
    items.push_back({"refusal\n" + *refusal, [text = "Not sent. " + *refusal] {
                       return Gtk::make_managed<ReportCard>(line(text, HvText::body().withColor(HvColors::text()),
                                                                 "wizard-send-refusal-text"),
                                                            tk::Insets::all(14), reportWarningAmber());
                     }});
  }
  // The send step itself is left out, since "Fix" would only lead to the step already on show.
  if (const auto first = w.firstIncompleteStep(); first && *first != HvReportStep::send) {
    const std::string text = std::string(reportStepLabel(*first)) + " still needs " + hvReportBlockerText(w, *first) + ".";
    const auto step = *first;
    items.push_back({"missing\n" + text, [&w, text, step] {
                       auto* r = tk::row(8);
                       r->pack_start(*line(text, HvText::body().withColor(HvColors::text()), "wizard-send-missing-text"),
                                     true, true);
                       r->pack_start(*Gtk::make_managed<ReportLinkButton>("Fix", [&w, step] { w.goTo(step); },
                                                                          "wizard-send-fix"),
                                     false, false);
                       return Gtk::make_managed<ReportCard>(r, tk::Insets::all(14), reportDangerRed());
                     }});
  }
  // The key joins what the rows display, tabs between fields and a newline before each row:
  // "rows\nPlace\tTulsa\t\tEdit" for one row without a detail.
  const auto rows = hvSendRows(w);
  std::string rowsKey = "rows";
  for (const auto& r : rows) rowsKey += "\n" + r.label + "\t" + r.value + "\t" + r.detail.value_or("") + "\t" + r.action;
  // The builder holds its own copy of the rows, so it doesn't depend on this function's locals.
  items.push_back({rowsKey, [&w, rows] {
                     auto* col = tk::column(0);
                     for (std::size_t i = 0; i < rows.size(); ++i)
                       col->pack_start(*rowView(rows[i], w, i + 1 == rows.size()), false, false);
                     return col;
                   }});
  const std::string narrative = w.narrative();
  items.push_back({"narrative\n" + narrative, [&w, narrative] {
                     auto* col = tk::column(8);
                     col->pack_start(*Gtk::make_managed<ReportLabel>(w.relay() ? "Narrative · written from the answers"
                                                                               : "Narrative · written from your answers"),
                                     false, false);
                     col->pack_start(*line(narrative, HvText::body().withSize(15).withColor(HvColors::text()),
                                           "wizard-send-narrative"),
                                     false, false);
                     return Gtk::make_managed<ReportCard>(col);
                   }});
  // An empty function means no notes item. The key is fixed, so changes in the wizard's texts
  // don't mark the editor as a new item.
  if (notesEditor_) items.push_back({"notes", [this] { return notesEditor_(); }});
  std::string closing;
  if (w.relay()) {
    // The organisation may be absent even when relaying; the sentence then reads "relayed by your
    // organisation".
    const auto org = w.relayOrg();
    closing = "This goes on the public map and into a placefile meteorologists load into their radar software, as "
              "relayed by " +
              (org ? org->name : std::string("your organisation")) + ". Pass on only what the observer told you.";
  } else {
    closing = "This goes on the public map and into a placefile meteorologists load into their radar software, under "
              "your spotter handle. Report only what you saw yourself.";
  }
  items.push_back({"closing\n" + closing, [closing] { return line(closing, HvText::note().withColor(HvColors::neutral400())); }});
  list_->update(items);
}

}  // namespace hv
