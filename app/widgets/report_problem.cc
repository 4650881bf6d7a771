/*
 * Shows a feedback form and hands the typed message and address to a sender function. The text
 * view, its hint and the address entry are made once with the page, while the frame, labels and
 * buttons around them are built anew by build() when state_ is notified or the look changes.
 * submit() records its outcome in problem_ or sent_ and notifies state_; build() then draws the
 * problem line or the thanks. openReportProblem() pushes the page on a navigator and close() pops
 * it.
 */
#include "app/widgets/report_problem.h"

#include <glib.h>

#include <any>

#include "app/data/diagnostics/error_reporting.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/refresh/settings_page.h"
#include "app/theme/hv_theme.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/settings/settings_controls.h"
#include "app/widgets/spotter_notice_dialog.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr glong kMaxMessage = 4096;
constexpr const char* kTitle = "Report a problem";
constexpr const char* kMessageLabel = "What happened";
constexpr const char* kHint = "What happened, and what did you expect? An alert that arrived wrong is worth naming.";
constexpr const char* kEmailLabel = "Email (optional, only if you want a reply)";
constexpr const char* kThanks = "Thank you. A volunteer reads every report.";

// The texts of the form in the look it is drawn in.
struct Ink {
  bool classic;
  RefreshPalette p;
  tk::TextStyle label() const {
    return classic ? HvText::control().withSize(14).withColor(HvColors::neutral300())
                   : refreshSans(13, 600, 1.35, p.onSurfaceMuted);
  }
  tk::TextStyle hint() const {
    return classic ? HvText::note().withColor(HvColors::neutral500()) : refreshSans(16, 400, 1.45, p.onSurfaceMuted);
  }
  tk::TextStyle body() const { return classic ? HvText::body().withColor(HvColors::text()) : refreshSans(15, 400, 1.45, p.onSurface); }
  tk::TextStyle problem() const {
    return classic ? HvText::note().withColor(HvColors::palette().warningInk) : refreshSans(14, 600, 1.4, p.onSurface);
  }
};

tk::Text* text(const std::string& s, tk::TextStyle style, const std::string& key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, std::move(style), tk::TextOptions{.wrap = true});
  t->set_halign(Gtk::ALIGN_START);
  if (!key.empty()) tk::setSemantics(*t, {.key = key, .label = s});
  return t;
}

}  // namespace

// An empty sender is replaced here, so submit() can call send_ without testing it.
ReportProblemScreen::ReportProblemScreen(FeedbackSender send)
    : Glib::ObjectBase("HvReportProblemScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      send_(send ? std::move(send) : FeedbackSender(hvSendFeedback)),
      hint_(kHint, tk::TextStyle{}, tk::TextOptions{.wrap = true}) {
  tk::setKey(*this, "report-problem");
  message_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // Tab moves the focus on to the next field instead of typing a tab into the message.
  message_.set_accepts_tab(false);
  message_.set_size_request(-1, 140);
  tk::setSemantics(message_, {.key = "report-problem/message", .label = kMessageLabel});
  messageStack_.add(message_);
  // GTK 3 text views have no placeholder: a hint laid over the empty view.
  hint_.set_valign(Gtk::ALIGN_START);
  // show_all() on a parent skips the hint, which would otherwise come back over typed text;
  // set_visible() alone decides.
  hint_.set_no_show_all(true);
  messageStack_.add_overlay(hint_);
  messageStack_.set_overlay_pass_through(hint_, true);
  auto buffer = message_.get_buffer();
  hint_.set_visible(true);
  buffer->signal_changed().connect([this, buffer] { hint_.set_visible(buffer->get_char_count() == 0); });
  email_.set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
  tk::setSemantics(email_, {.key = "report-problem/email", .label = kEmailLabel});
  // Each run of build() returns a fresh tree, and watching state_ is what makes the notify() in
  // submit() run it again.
  auto* page = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild& r) { return build(r); });
  page->watch(state_);
  pack_start(*page, true, true);
}

ReportProblemScreen::~ReportProblemScreen() {
  // The kept fields are not the tree's to free.
  for (Gtk::Widget* kept : {static_cast<Gtk::Widget*>(&messageStack_), static_cast<Gtk::Widget*>(&email_)}) {
    // message_ and hint_ leave the tree inside messageStack_. After a sent report neither widget
    // has a parent, because build() took them out and did not place them again.
    if (auto* parent = kept->get_parent()) static_cast<Gtk::Container*>(parent)->remove(*kept);
  }
}

void ReportProblemScreen::close() {
  if (auto* nav = tk::Navigator::of(*this)) nav->pop();
}

// The tests run in order, and send_ is called only when the message is neither empty nor too long.
// A failed try leaves sent_ false and the fields as typed, so the user can try again; each outcome
// ends in notify().
void ReportProblemScreen::submit() {
  auto buffer = message_.get_buffer();
  const std::string message = buffer->get_text();
  if (message.empty()) {
    problem_ = "Please say what happened.";
  } else if (buffer->get_char_count() > kMaxMessage) {
    // The limit counts characters, not bytes: 4096 letters of two bytes each still pass, though
    // they take 8192 bytes.
    problem_ = "Please keep it under 4096 characters.";
  } else if (!send_(message, email_.get_text())) {
    problem_ = "The report could not be sent.";
  } else {
    problem_.reset();
    sent_ = true;
  }
  state_.notify();
}

Gtk::Widget* ReportProblemScreen::build(tk::Rebuild& context) {
  // Watched so that a change of look runs build() again, even when nothing was submitted.
  if (auto* look = RefreshTheme::scopeOf(context)) context.watch(look->changed);
  const Ink ink{RefreshTheme::classicOf(context), RefreshTheme::of(context)};

  // A GTK widget has one parent at a time. The containers of the last run still hold these two, so
  // they must be taken out before the new ones can have them.
  for (Gtk::Widget* kept : {static_cast<Gtk::Widget*>(&messageStack_), static_cast<Gtk::Widget*>(&email_)}) {
    if (auto* parent = kept->get_parent()) static_cast<Gtk::Container*>(parent)->remove(*kept);
  }

  // The text's inner space, matched by the hint laid over it.
  const int inner = ink.classic ? 8 : 16;
  message_.set_left_margin(inner);
  message_.set_right_margin(inner);
  message_.set_top_margin(inner);
  message_.set_bottom_margin(inner);
  hint_.set(kHint, ink.hint());
  hint_.set_margin_start(inner);
  hint_.set_margin_end(inner);
  hint_.set_margin_top(inner);

  // ink is copied, so the function does not lean on build()'s locals if it is called after build()
  // returns. It ignores the palette it is given and draws from ink.p.
  auto fields = [this, ink](const RefreshPalette&) {
    std::vector<Gtk::Widget*> out;
    // Nothing sets sent_ back to false, so the thanks stay until the page is closed.
    if (sent_) {
      out.push_back(text(kThanks, ink.body(), "report-problem/thanks"));
      return out;
    }
    auto* col = tk::column(0);
    col->pack_start(*text(kMessageLabel, ink.label()), false, false);
    // The field's frame, which the text view itself does not draw.
    auto* frame = Gtk::make_managed<tk::Surface>(&messageStack_);
    if (ink.classic) {
      frame->setLook({.fill = HvColors::well(), .border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::all(8)});
      frame->setPadding(tk::Insets::all(1));
    } else {
      frame->setLook({.fill = ink.p.primaryContainer, .corners = tk::Corners::all(20)});
      frame->setPadding(tk::Insets::all(2));
    }
    frame->setClipChild(true);
    frame->set_margin_top(6);
    col->pack_start(*frame, false, false);
    auto* emailLabel = text(kEmailLabel, ink.label());
    emailLabel->set_margin_top(18);
    col->pack_start(*emailLabel, false, false);
    email_.set_margin_top(6);
    col->pack_start(email_, false, false);
    // problem_ outlives edits to the message: it changes at the next submit(), to another reason
    // or to none.
    if (problem_) {
      auto* line = text(*problem_, ink.problem(), "report-problem/problem");
      line->set_margin_top(12);
      col->pack_start(*line, false, false);
    }
    tk::Surface* send = nullptr;
    if (ink.classic) {
      send = noticeButton("Send report", "report-problem/send", true);
      send->set_halign(Gtk::ALIGN_END);
    } else {
      send = refreshButton(ink.p, {.label = "Send report", .expand = true, .key = "report-problem/send"});
    }
    send->setOnTap([this] { submit(); });
    send->set_margin_top(20);
    col->pack_start(*send, false, false);
    out.push_back(col);
    return out;
  };

  // This page takes functions of a palette; the classic one below takes finished widgets, so there
  // fields() is called directly.
  if (!ink.classic) {
    return settingsPage({.title = kTitle,
                         .eyebrow = "Settings",
                         .leading = [this](const RefreshPalette& p) -> Gtk::Widget* {
                           return refreshIconButton(p, {.icon = glyph::close, .tooltip = "Close",
                                                        .onPressed = [this] { close(); }, .key = "report-problem/close"});
                         },
                         .sections = fields});
  }

  // Classic: a bar with the close button and the title over the form, on the screen's ground.
  auto* closeButton = hvTapTarget([this] { close(); }, Gtk::make_managed<tk::IconGlyph>(glyph::close, 20, HvColors::text()), 48);
  tk::setSemantics(*closeButton, {.key = "report-problem/close", .label = "Close", .role = tk::Role::button});
  auto* title = Gtk::make_managed<tk::Text>(kTitle, HvText::panelTitle());
  title->set_valign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*title, {.label = kTitle, .role = tk::Role::heading});
  auto* col = tk::column(0);
  for (auto* w : fields(ink.p)) col->pack_start(*w, false, false);
  col->set_margin_start(20);
  col->set_margin_end(20);
  col->set_margin_top(16);
  col->set_margin_bottom(24);
  return hvSettingsPage(closeButton, title, col);
}

// Without a navigator no page is made and send is dropped. An empty send is passed on as it is,
// for the constructor to replace.
bool openReportProblem(Gtk::Widget& from, FeedbackSender send) {
  auto* nav = tk::Navigator::of(from);
  if (nav == nullptr) return false;
  nav->push(Gtk::make_managed<ReportProblemScreen>(std::move(send)));
  return true;
}

}  // namespace hv
