#include "app/screens/spotter/report_thread_screen.h"

#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>

#include <algorithm>
#include <cstring>

#include "app/models/icon_glyphs.h"
#include "app/refresh/refresh_sheet.h"
#include "app/screens/spotter/report_texts.h"
#include "app/screens/spotter/spotter_texts.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "app/widgets/spotter_notice_dialog.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"
#include "toolkit/runtime/finalized.h"

namespace hv {

namespace {

constexpr const char* kNoConnection = "No connection. Try again in a moment.";
constexpr const char* kReportUnread = "The report could not be read just now.";

struct ReportAndThread {
  HvSpotterResult<HvOwnReport> report;
  HvSpotterResult<HvThreadView> thread;
};

// The report and its conversation, both asked at once.
tk::Task<ReportAndThread> readReportAndThread(HvSpotterSession& s, std::string ref) {
  auto reportReading = s.ownReport(ref);
  auto threadReading = s.thread(ref);
  reportReading.start();
  threadReading.start();
  auto report = co_await std::move(reportReading);
  auto thread = co_await std::move(threadReading);
  co_return ReportAndThread{std::move(report), std::move(thread)};
}
constexpr const char* kThreadUnread = "The conversation could not be read just now.";
constexpr const char* kNoThread =
    "No forecaster has asked about this report. If one does, their question shows here and you can answer it.";
constexpr const char* kPrivacy =
    "Conversations are for verifying this report only. Only forecasters can start one, and you can answer each "
    "question once. Halvane staff can read every conversation.";
constexpr unsigned kConversationIcon = glyph::caretRight;

Gtk::Widget* threadSpinner() {
  auto* s = Gtk::make_managed<Gtk::Spinner>();
  s->start();
  s->set_size_request(32, 32);
  s->set_halign(Gtk::ALIGN_CENTER), s->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*s, "spotter-loading");
  return s;
}

std::string threadTrimmed(const std::string& s) {
  std::string out = s;
  return std::string(g_strstrip(out.data()));
}

bool blank(const std::optional<std::string>& s) { return !s || threadTrimmed(*s).empty(); }

template <class T>
std::string failureOf(const HvSpotterResult<T>& r, const char* fallback) {
  return r.message.value_or(fallback);
}

// The conversation's photo of `m`, `height` px high: drawn once the photo host gave it; its
// sentence in its place when it is not from the host or could not be had.
Gtk::Widget* messagePhoto(Gtk::Widget& context, const HvThreadMessage& m, double height, Color pendingInk,
                          tk::TextStyle pendingStyle) {
  SpotterPhotos& photos = spotterPhotosOf(context);
  const auto url = hvTrustedPhotoUrl(m.photoUrl, photos.origin());
  cairo_surface_t* picture = url ? photos.photo(*url) : nullptr;
  if (picture) {
    std::shared_ptr<cairo_surface_t> kept(cairo_surface_reference(picture), cairo_surface_destroy);
    auto* view = Gtk::make_managed<tk::Painted>(tk::Size{1, static_cast<int>(height)}, [kept](cairo_t* cr, double w, double h) {
      cairo_surface_t* ref = kept.get();
      const double pw = cairo_image_surface_get_width(ref), ph = cairo_image_surface_get_height(ref);
      const double k = std::max(w / pw, h / ph);
      cairo_save(cr);
      tk::roundedRect(cr, 0, 0, w, h, tk::Corners::all(10));
      cairo_clip(cr);
      cairo_translate(cr, (w - pw * k) / 2, (h - ph * k) / 2);
      cairo_scale(cr, k, k);
      cairo_set_source_surface(cr, ref, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    });
    view->set_size_request(-1, static_cast<int>(height));
    tk::setSemantics(*view, {.key = "spotter-thread-photo-" + std::to_string(m.id), .label = "Photo sent with the reply"});
    return view;
  }
  if (url && !photos.refused(*url)) {
    auto* wait = Gtk::make_managed<tk::Surface>();
    wait->setLook({.fill = pendingInk.withOpacity(0.08), .corners = tk::Corners::all(10)});
    wait->setFixedHeight(height);
    tk::setKey(*wait, "spotter-thread-photo-loading-" + std::to_string(m.id));
    return wait;
  }
  return spotterText(kPhotoPending, pendingStyle.withColor(pendingInk), "spotter-thread-photo-pending-" + std::to_string(m.id));
}

// A caption in the section-label style, in capitals, over its text.
Gtk::Widget* labelled(const std::string& caption, const std::string& text) {
  auto* col = tk::column(4);
  char* upper = g_utf8_strup(caption.c_str(), -1);
  col->pack_start(*spotterText(upper, HvText::sectionLabel().withSize(14).withColor(HvColors::neutral500()), "spotter-labelled-caption"),
                  false, false);
  g_free(upper);
  col->pack_start(*spotterText(text, threadBodyStyle(), "spotter-labelled-text"), false, false);
  return col;
}

// Keeps a field's text to at most `most` characters and hands each text to `changed`. What would
// go past the limit is cut before it goes in (typed or pasted), so the buffer never holds more.
void limitText(Gtk::TextView& field, long most, std::function<void(const std::string&)> changed) {
  struct Limit {
    long most;
    gulong handler = 0;
  };
  auto* limit = new Limit{most};
  GtkTextBuffer* buffer = field.get_buffer()->gobj();
  limit->handler = g_signal_connect_data(
      buffer, "insert-text",
      G_CALLBACK(+[](GtkTextBuffer* b, GtkTextIter* at, gchar* text, gint length, gpointer data) {
        auto* l = static_cast<Limit*>(data);
        const long room = l->most - gtk_text_buffer_get_char_count(b);
        const gchar* end = length < 0 ? text + std::strlen(text) : text + length;
        if (g_utf8_strlen(text, end - text) <= room) return;
        g_signal_stop_emission_by_name(b, "insert-text");
        if (room <= 0) return;
        // The part that fits goes in instead; inserting it keeps the caller's place valid.
        g_signal_handler_block(b, l->handler);
        gtk_text_buffer_insert(b, at, text, static_cast<gint>(g_utf8_offset_to_pointer(text, room) - text));
        g_signal_handler_unblock(b, l->handler);
      }),
      limit, [](gpointer data, GClosure*) { delete static_cast<Limit*>(data); }, GConnectFlags(0));
  field.get_buffer()->signal_changed().connect([view = &field, changed] { changed(view->get_buffer()->get_text()); });
}

// A text field `fewest` to `most` lines high (22 px a line) that grows with its text and scrolls
// beyond. The view knows its height only once it has laid its lines out, which it tells through
// its adjustment's extent: the field is measured again then.
Gtk::ScrolledWindow* linesField(Gtk::TextView& field, int fewest, int most) {
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_propagate_natural_height(true);
  scroll->set_min_content_height(fewest * 22), scroll->set_max_content_height(most * 22);
  scroll->add(field);
  auto extent = std::make_shared<double>(-1);
  scroll->get_vadjustment()->signal_changed().connect([scroll, extent] {
    const double upper = scroll->get_vadjustment()->get_upper();
    if (upper == *extent) return;
    *extent = upper;
    scroll->queue_resize();
  });
  return scroll;
}

std::string replyCount(const std::string& text) { return std::to_string(g_utf8_strlen(text.c_str(), -1)) + "/1000"; }

// Where a menu opens at its button: its right edge on the button's, under it, or over it when
// there is no room below.
tk::Position menuPlace(Gtk::Widget& overlay, Gtk::Widget& button, Gtk::Widget& menu) {
  int x = 0, y = 0, minW = 0, natW = 0, minH = 0, natH = 0;
  button.translate_coordinates(overlay, 0, 0, x, y);
  menu.get_preferred_width(minW, natW);
  menu.get_preferred_height_for_width(natW, minH, natH);
  const int width = overlay.get_allocated_width(), height = overlay.get_allocated_height();
  const int right = std::max(0, width - (x + button.get_allocated_width()));
  int top = y + button.get_allocated_height();
  if (top + natH > height) top = std::max(0, y - natH);
  return tk::Position{.top = double(top), .right = double(right)};
}

// A classic yes-or-no dialog; `yes` runs only after an explicit yes.
void askClassic(Gtk::Widget& context, const std::string& title, const std::string& text, const std::string& yesLabel,
                const std::string& yesKey, std::function<void()> yes) {
  auto* overlay = tk::OverlayHost::of(context);
  if (!overlay) return;
  auto answer = std::make_shared<bool>(false);
  auto* dialog = Gtk::make_managed<SpotterNoticeDialog>(
      glyph::warning, HvColors::accent300(), title, std::vector<Gtk::Widget*>{spotterText(text, threadBodyStyle())},
      std::vector<SpotterNoticeAction>{{"Cancel", yesKey + "-cancel", [overlay] { overlay->closeTopmost(); }},
                                       {yesLabel, yesKey, [overlay, answer] { *answer = true, overlay->closeTopmost(); }, true}});
  tk::setKey(*dialog, yesKey + "-dialog");
  overlay->showDialog(dialog, tk::ModalStyle{.scrim = HvColors::scrim()}, [answer, yes](std::any) {
    if (*answer) yes();
  });
}

}  // namespace

Gtk::Widget* ownReportLines(const HvOwnReport& r) {
  auto* col = tk::column(0);
  const auto type = r.eventType();
  std::string head = (type ? std::string(eventLabel(*type)) : std::string("Spotter")) + " report " + r.ref;
  if (r.occurredAt) head += ", " + hvClock(HvTimeZone::local().timeOfDay(*r.occurredAt));
  auto* first = spotterText(head, threadBodyStyle(true), "spotter-own-report-head");
  first->set_margin_bottom(10);
  col->pack_start(*first, false, false);
  if (r.trimmed()) {
    col->pack_start(*spotterText("The wording review took some words out before it went on the public map. The rest is "
                                 "published as you wrote it.",
                                 threadBodyStyle()),
                    false, false);
    auto* published = labelled("On the public map", threadTrimmed(*r.remarksPublic));
    published->set_margin_top(12);
    col->pack_start(*published, false, false);
    if (!blank(r.remarksRemoved)) {
      auto* removed = labelled("Taken out", threadTrimmed(*r.remarksRemoved));
      removed->set_margin_top(10);
      col->pack_start(*removed, false, false);
    }
  } else {
    const std::string notes = r.remarks ? threadTrimmed(*r.remarks) : "";
    std::optional<std::string> review;
    if (r.remarksReview == "pending") review = "Your note is waiting for the wording review.";
    else if (r.remarksReview == "hide") review = "Your note is not shown on the public map.";
    else if (r.remarksReview == "clear") review = "Your note is published as you wrote it.";
    if (!notes.empty()) col->pack_start(*labelled("Your notes", notes), false, false);
    if (review) {
      auto* line = spotterText(*review, threadBodyStyle());
      if (!notes.empty()) line->set_margin_top(10);
      col->pack_start(*line, false, false);
    }
    if (notes.empty() && !review) col->pack_start(*spotterText("This report has no notes.", threadBodyStyle()), false, false);
  }
  if (r.hasForecasterFeedback()) {
    auto* caption = spotterText("FORECASTER FEEDBACK", HvText::sectionLabel());
    caption->set_margin_top(14), caption->set_margin_bottom(6);
    col->pack_start(*caption, false, false);
    if (auto headline = r.vetSummary.headline()) {
      const bool good = r.vetSummary.invalid + r.vetSummary.narrative == 0;
      auto* row = tk::row(6);
      row->pack_start(*Gtk::make_managed<tk::IconGlyph>(good ? glyph::checkCircle : glyph::flag, 14, good ? HvColors::okBright() : HvColors::accent300()),
                      false, false);
      row->pack_start(*spotterText(*headline, threadBodyStyle()), true, true);
      tk::setKey(*row, "own-report-vet-headline");
      col->pack_start(*row, false, false);
    }
    for (const auto& e : r.vetSummary.explanations()) {
      auto* line = spotterText(e, threadBodyStyle(true));
      line->set_margin_top(6);
      col->pack_start(*line, false, false);
    }
    for (const auto& remark : r.forecasterRemarks) {
      std::string caption2 = remark.authorLabel;
      if (remark.createdAt) caption2 += ", " + hvClock(HvTimeZone::local().timeOfDay(*remark.createdAt));
      auto* l = labelled(caption2, remark.body);
      l->set_margin_top(10);
      col->pack_start(*l, false, false);
    }
  }
  return col;
}

// ---- the entry ----

SpotterReportThreadScreen::SpotterReportThreadScreen(std::string ref, HvSpotterSession* session)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), ref_(std::move(ref)), session_(session) {
  tk::setKey(*this, "spotter-thread-screen");
  followRefreshTheme(*this, themeSub_, [this] { choose(); });
}

void SpotterReportThreadScreen::choose() {
  if (!get_parent()) return;
  const bool classic = RefreshTheme::classicOf(*this);
  if (classic_ == classic) return;
  classic_ = classic;
  for (auto* c : get_children()) remove(*c), delete c;
  Gtk::Widget* page = classic ? static_cast<Gtk::Widget*>(Gtk::make_managed<SpotterReportThreadClassic>(ref_, session_))
                              : Gtk::make_managed<SpotterReportDetailView>(ref_, session_);
  pack_start(*page, true, true);
  show_all();
}

// ---- classic ----

SpotterReportThreadClassic::SpotterReportThreadClassic(std::string ref, HvSpotterSession* session)
    : SpotterPage(session, "spotter-thread-classic"), ref_(std::move(ref)) {}

const ReplyBoxState* SpotterReportThreadClassic::replyBox(std::int64_t questionId) const {
  auto it = boxes_.find(questionId);
  return it == boxes_.end() ? nullptr : &it->second;
}

void SpotterReportThreadClassic::attached(bool first) {
  if (first) photosSub_ = spotterPhotosOf(*this).listen([this] { rebuild(); });
  rebuild();
  if (first) load();
}

void SpotterReportThreadClassic::load() {
  auto* s = service();
  if (!s) {
    loading_ = false;
    rebuild();
    return;
  }
  loading_ = true;
  rebuild();
  spotterStart(
      [this, alive = alive(), s, ref = ref_]() -> tk::Task<void> {
        auto read = co_await readReportAndThread(*s, ref);
        if (!*alive) co_return;
        report_ = std::move(read.report);
        thread_ = std::move(read.thread);
        loading_ = false;
        rebuild();
        if (thread_->value) co_await s->markThreadRead(ref);
      },
      "thread: load");
}

void SpotterReportThreadClassic::rebuild() {
  if (!get_parent()) return;
  if (loading_) return show(classicSpotterPage(*this, "Your report", threadSpinner()));
  auto* list = tk::column(0);
  list->set_margin_start(16), list->set_margin_end(16), list->set_margin_top(8), list->set_margin_bottom(32);
  // The report.
  if (!report_ || !report_->value) {
    list->pack_start(*spotterText(report_ ? failureOf(*report_, kReportUnread) : kReportUnread, threadBodyStyle(),
                                  "spotter-thread-report-line"),
                     false, false);
  } else {
    const HvOwnReport& r = *report_->value;
    if (r.restricted()) {
      auto* line = spotterText("Not on the public map. " + hvRestrictionReason(r.visibilityReason), threadBodyStyle(true),
                               "spotter-thread-restriction");
      line->set_margin_bottom(8);
      list->pack_start(*line, false, false);
    }
    list->pack_start(*ownReportLines(r), false, false);
  }
  // The conversation.
  auto* section = spotterText("CONVERSATION", HvText::sectionLabel());
  section->set_margin_top(20), section->set_margin_bottom(8);
  list->pack_start(*section, false, false);
  if (thread_ && thread_->value) {
    list->pack_start(*conversation(*thread_->value), false, false);
  } else {
    std::string line = kThreadUnread;
    if (thread_) line = thread_->reason == "no_thread" ? kNoThread : failureOf(*thread_, kThreadUnread);
    list->pack_start(*spotterText(line, threadBodyStyle(), "spotter-thread-line"), false, false);
    auto* note = spotterText(kPrivacy, threadBodyStyle(true), "spotter-thread-privacy");
    note->set_margin_top(8);
    list->pack_start(*note, false, false);
  }
  show(classicSpotterPage(*this, "Your report", pullList(list)));
}

Gtk::Widget* SpotterReportThreadClassic::conversation(const HvThreadView& t) {
  auto* col = tk::column(10);
  col->pack_start(*spotterText(kPrivacy, threadBodyStyle(true), "spotter-thread-privacy"), false, false);
  if (t.state != "open") col->pack_start(*spotterText(threadClosedLine(t.closedReason, false), threadBodyStyle(), "spotter-thread-closed"), false, false);
  if (auto muted = threadMutedLine(t)) col->pack_start(*spotterText(*muted, threadBodyStyle(true), "spotter-thread-muted"), false, false);
  for (const auto& m : t.messages) {
    col->pack_start(*tile(t, m), false, false);
    if (t.canReplyTo(m)) {
      auto* box = replyBox(m);
      box->set_margin_start(24);
      col->pack_start(*box, false, false);
    }
  }
  return col;
}

Gtk::Widget* SpotterReportThreadClassic::tile(const HvThreadView& t, const HvThreadMessage& m) {
  const bool forecaster = m.authorRole == "meteorologist" && !m.mine;
  auto* col = tk::column(6);
  auto* head = tk::row(8);
  std::string heading = m.mine ? "You" : m.authorRole == "meteorologist" ? m.authorLabel + " (forecaster)" : m.authorLabel;
  if (m.createdAt) heading += ", " + threadWhen(*m.createdAt, now());
  head->pack_start(*spotterText(heading, threadBodyStyle().withWeight(700), "spotter-thread-heading-" + std::to_string(m.id)), true, true);
  auto* menuSlot = tk::column(0);
  menuSlot->set_size_request(36, 36);
  if (forecaster) {
    const bool muted = t.mutedAuthorOf(m);
    auto* more = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(glyph::more, 18, HvColors::neutral400(), 36));
    more->setTooltip("More");
    tk::setSemantics(*more, {.key = "spotter-thread-more-" + std::to_string(m.id), .label = "More", .role = tk::Role::button});
    more->setOnTap([this, m, muted, more] {
      auto* overlay = tk::OverlayHost::of(*more);
      if (!overlay) return;
      auto* menu = tk::column(0);
      auto entry = [&](const std::string& label, const std::string& key, std::function<void()> fn) {
        auto* e = Gtk::make_managed<tk::Surface>(spotterText(label, threadBodyStyle()));
        e->setPadding(tk::Insets::symmetric(16, 12));
        tk::setSemantics(*e, {.key = key, .label = label, .role = tk::Role::button});
        e->setOnTap([overlay, fn] {
          overlay->closeTopmost();
          fn();
        });
        menu->pack_start(*e, false, false);
      };
      entry(muted ? "Unmute this forecaster" : "Mute this forecaster", "spotter-thread-mute",
            [this, m, muted] { mute(m, !muted); });
      entry("Report this message", "spotter-thread-report", [this, m] { flag(m); });
      auto* card = Gtk::make_managed<tk::Surface>(menu);
      card->setLook({.fill = HvColors::menuFill(), .border = HvColors::neutral800(), .borderWidth = 1,
                     .corners = tk::Corners::all(10)});
      tk::setKey(*card, "spotter-thread-menu");
      overlay->showDialog(card, tk::ModalStyle{.scrim = tk::kTransparent});
      overlay->move(*card, menuPlace(*overlay, *more, *card));
    });
    menuSlot->pack_start(*more, false, false);
  }
  head->pack_end(*menuSlot, false, false);
  col->pack_start(*head, false, false);
  if (m.kind == "reply") {
    if (const auto* q = t.byId(m.inReplyToId)) {
      auto* quote = tk::row(8);
      auto* bar = Gtk::make_managed<tk::Surface>();
      bar->setLook({.fill = HvColors::neutral600()});
      bar->setFixedWidth(3);
      quote->pack_start(*bar, false, false);
      quote->pack_start(*spotterText(q->body, threadBodyStyle(true), "spotter-thread-quote-" + std::to_string(m.id), 3), true, true);
      col->pack_start(*quote, false, false);
    }
  }
  const auto body = threadBodyStyle(m.hidden).withItalic(m.hidden);
  col->pack_start(*spotterText(m.body, body, "spotter-thread-body-" + std::to_string(m.id)), false, false);
  if (m.photoUrl) col->pack_start(*messagePhoto(*this, m, 160, HvColors::neutral400(), threadBodyStyle()), false, false);
  if (auto footer = threadFooter(m)) col->pack_start(*spotterText(*footer, threadBodyStyle(true)), false, false);
  auto* card = Gtk::make_managed<tk::Surface>(col);
  card->setLook({.fill = m.mine ? HvColors::surface() : HvColors::surface().withOpacity(0.97), .border = HvColors::neutral800(),
                 .borderWidth = 1, .corners = tk::Corners::all(10)});
  card->setPadding(tk::Insets::symmetric(12, 10));
  tk::setKey(*card, "spotter-thread-message-" + std::to_string(m.id));
  return card;
}

Gtk::Widget* SpotterReportThreadClassic::replyBox(const HvThreadMessage& question) {
  const std::int64_t id = question.id;
  ReplyBoxState& st = boxes_[id];
  const std::string k = std::to_string(id);
  if (!st.open) {
    auto* b = spotterCardButton("Reply", 0, false, [this, id] {
      boxes_[id].open = true;
      rebuild();
    }, "spotter-reply-open-" + k);
    b->set_halign(Gtk::ALIGN_START);
    return b;
  }
  auto* col = tk::column(8);
  auto* field = Gtk::make_managed<Gtk::TextView>();
  field->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  field->get_buffer()->set_text(st.text);
  field->set_sensitive(!st.sending);
  field->set_size_request(-1, 2 * 22);
  field->set_tooltip_text("Your answer. You can send one reply to this question.");
  tk::setKey(*field, "spotter-reply-text-" + k);
  auto* counter = spotterText(replyCount(st.text), threadBodyStyle(true), "spotter-reply-count-" + k);
  counter->set_halign(Gtk::ALIGN_END);
  limitText(*field, 1000, [this, id, counter](const std::string& text) {
    boxes_[id].text = text;
    counter->set(replyCount(text), counter->style());
  });
  auto* frame = Gtk::make_managed<tk::Surface>(linesField(*field, 2, 6));
  frame->setLook({.fill = HvColors::well(), .border = HvColors::neutral700(), .borderWidth = 1, .corners = tk::Corners::all(8)});
  frame->setPadding(tk::Insets::all(6));
  col->pack_start(*frame, false, false);
  col->pack_start(*counter, false, false);
  if (question.prompt == "photo") {
    auto* photo = spotterTextButton(st.photo ? "Photo added" : "Add a photo",
                                    st.sending ? std::function<void()>() : [this, id] { pick(id); }, "spotter-reply-photo-" + k);
    photo->set_halign(Gtk::ALIGN_START);
    col->pack_start(*photo, false, false);
  }
  if (st.error) col->pack_start(*spotterText(*st.error, threadBodyStyle().withColor(Color(0xFFF04A46)), "spotter-reply-error-" + k), false, false);
  auto* buttons = tk::row(8);
  buttons->pack_start(*spotterCardButton("Cancel", 0, false, st.sending ? std::function<void()>() : [this, id] {
    boxes_[id].open = false;
    rebuild();
  }, "spotter-reply-cancel-" + k), false, false);
  buttons->pack_start(*spotterCardButton(st.sending ? "Sending" : "Send reply", 0, false,
                                         st.sending ? std::function<void()>() : [this, id] { send(id); }, "spotter-reply-send-" + k),
                      false, false);
  col->pack_start(*buttons, false, false);
  return col;
}

void SpotterReportThreadClassic::pick(std::int64_t questionId) {
  auto* s = service();
  if (!s) return;
  spotterStart(
      [this, alive = alive(), s, questionId]() -> tk::Task<void> {
        auto picking = s->pickSent();
        auto picture = co_await std::move(picking);
        if (!*alive || !picture) co_return;
        boxes_[questionId].photo = HvReplyPhoto{*picture};
        rebuild();
      },
      "thread: pick photo");
}

void SpotterReportThreadClassic::send(std::int64_t questionId) {
  ReplyBoxState& st = boxes_[questionId];
  if (st.sending) return;
  std::string text = threadTrimmed(st.text);
  if (text.empty() && st.photo) text = "Photo attached.";
  if (text.empty()) {
    st.error = "Write a reply first.";
    rebuild();
    return;
  }
  st.sending = true;
  st.error.reset();
  rebuild();
  spotterStart(
      [this, alive = alive(), s = service(), ref = ref_, questionId, text, photo = st.photo]() -> tk::Task<void> {
        std::optional<std::string> error;
        std::optional<HvThreadView> view;
        if (!s) {
          error = "Sign in to reply.";
        } else {
          std::optional<std::string> photoRef;
          if (photo) {
            auto uploading = s->uploadReplyPhoto(ref, photo->picture, photo->headingDeg, photo->measurement);
            auto up = co_await std::move(uploading);
            if (!up.value) error = up.message.value_or(kNoConnection);
            else photoRef = *up.value;
          }
          if (!error) {
            auto replying = s->replyToQuestion(ref, text, photoRef, questionId);
            auto r = co_await std::move(replying);
            if (!r.value) error = r.message.value_or(kNoConnection);
            else view = std::move(*r.value);
          }
        }
        if (!*alive) co_return;
        ReplyBoxState& box = boxes_[questionId];
        box.sending = false;
        box.error = error;
        if (view) {
          thread_ = HvSpotterResult<HvThreadView>::ok(std::move(*view));
          boxes_.erase(questionId);
          say("Reply sent.");
        }
        rebuild();
      },
      "thread: reply");
}

void SpotterReportThreadClassic::mute(const HvThreadMessage& m, bool wanted) {
  auto* s = service();
  if (!s) return;
  auto go = [this, alive = alive(), s, ref = ref_, id = m.id, wanted] {
    if (!*alive) return;
    spotterStart(
        [this, alive, s, ref, id, wanted]() -> tk::Task<void> {
          auto muting = s->setMuted(ref, id, wanted);
          auto r = co_await std::move(muting);
          if (!*alive) co_return;
          if (!r.value) {
            say(r.message.value_or(kNoConnection));
            co_return;
          }
          thread_ = std::move(r);
          rebuild();
          say(wanted ? "Muted." : "Unmuted.");
        },
        "thread: mute");
  };
  if (!wanted) return go();
  askClassic(*this, "Mute " + m.authorLabel + "?",
             "Their open question on this report is withdrawn, and they cannot ask you another one on it. You can unmute "
             "them later.",
             "Mute", "spotter-thread-mute-confirm", go);
}

void SpotterReportThreadClassic::flag(const HvThreadMessage& m) {
  auto* s = service();
  if (!s) return;
  showFlagMessageDialog(*this, [this, alive = alive(), s, id = m.id](std::optional<std::pair<std::string, std::string>> choice) {
    if (!choice || !*alive) return;
    spotterStart(
        [this, alive, s, id, choice]() -> tk::Task<void> {
          auto flagging = s->flagMessage(id, choice->second, choice->first);
          auto r = co_await std::move(flagging);
          if (!*alive) co_return;
          say(r.value ? "Thanks. Halvane staff will look at that message." : r.message.value_or(kNoConnection));
        },
        "thread: flag");
  });
}

void showFlagMessageDialog(Gtk::Widget& context,
                           std::function<void(std::optional<std::pair<std::string, std::string>>)> done) {
  auto* overlay = tk::OverlayHost::of(context);
  if (!overlay) return;
  struct State {
    std::optional<std::string> reason;
    std::optional<std::pair<std::string, std::string>> result;
  };
  auto state = std::make_shared<State>();
  auto* col = tk::column(10);
  col->pack_start(*spotterText("Report this message", HvText::panelTitle()), false, false);
  col->pack_start(*spotterText("Halvane staff will look at it. Why are you reporting it?", threadBodyStyle()), false, false);
  auto* options = tk::column(2);
  auto* note = Gtk::make_managed<Gtk::Entry>();
  note->set_placeholder_text("Anything staff should know (optional)");
  note->set_max_length(1000);
  tk::setKey(*note, "spotter-flag-note");
  auto* buttons = tk::row(8);
  buttons->set_halign(Gtk::ALIGN_END);
  auto redraw = std::make_shared<std::function<void()>>();
  *redraw = [=] {
    for (auto* c : options->get_children()) options->remove(*c), delete c;
    for (auto* c : buttons->get_children()) buttons->remove(*c), delete c;
    for (const auto& r : hvFlagReasons()) {
      const bool on = state->reason == r.slug;
      auto* line = tk::row(10);
      line->pack_start(*Gtk::make_managed<tk::IconGlyph>(on ? glyph::radioButton : glyph::circle, 18, on ? HvColors::accent() : HvColors::neutral400()),
                       false, false);
      line->pack_start(*spotterText(r.classic, threadBodyStyle()), true, true);
      auto* option = Gtk::make_managed<tk::Surface>(line);
      option->setPadding(tk::Insets::symmetric(4, 8));
      tk::setSemantics(*option, {.key = std::string("spotter-flag-reason-") + r.slug, .label = r.classic, .role = tk::Role::toggle,
                                 .checked = on});
      option->setOnTap([state, slug = std::string(r.slug), redraw] {
        state->reason = slug;
        (*redraw)();
      });
      options->pack_start(*option, false, false);
    }
    buttons->pack_start(*spotterCardButton("Cancel", 0, false, [overlay] { overlay->closeTopmost(); }, "spotter-flag-cancel"), false, false);
    std::function<void()> report;
    if (state->reason) report = [overlay, state, note] {
      state->result = std::make_pair(*state->reason, std::string(note->get_text()));
      overlay->closeTopmost();
    };
    buttons->pack_start(*spotterCardButton("Report", 0, false, report, "spotter-flag-report"), false, false);
    options->show_all(), buttons->show_all();
  };
  (*redraw)();
  col->pack_start(*options, false, false);
  col->pack_start(*note, false, false);
  col->pack_start(*buttons, false, false);
  auto* card = Gtk::make_managed<tk::Surface>(col);
  card->setLook({.fill = HvColors::surface(), .corners = tk::Corners::all(14)});
  card->setPadding(tk::Insets::all(20));
  card->set_size_request(420, -1);
  tk::setKey(*card, "spotter-flag-dialog");
  overlay->showDialog(card, tk::ModalStyle{.scrim = HvColors::scrim()}, [state, done, redraw](std::any) {
    *redraw = nullptr;
    done(state->result);
  });
}

// ---- refreshed conversation ----

SpotterConversationScreen::SpotterConversationScreen(std::string ref, HvSpotterSession* session,
                                                     std::optional<HvThreadView> thread,
                                                     std::optional<std::string> eventType,
                                                     std::optional<tk::TimePoint> occurredAt)
    : SpotterPage(session, "spotter-conversation"),
      ref_(std::move(ref)),
      thread_(std::move(thread)),
      eventType_(std::move(eventType)),
      occurredAt_(occurredAt) {}

std::optional<std::int64_t> SpotterConversationScreen::currentQuestion() const {
  if (!thread_) return std::nullopt;
  const auto open = thread_->answerable();
  if (open.empty()) return std::nullopt;
  for (const auto& q : open)
    if (selected_ == q.id) return q.id;
  return open.front().id;
}

void SpotterConversationScreen::attached(bool first) {
  if (first) photosSub_ = spotterPhotosOf(*this).listen([this] { rebuild(); });
  rebuild();
  if (first) load();
}

void SpotterConversationScreen::load() {
  auto* s = service();
  if (!s) return;
  if (!thread_) loading_ = true;
  rebuild();
  spotterStart(
      [this, alive = alive(), s, ref = ref_]() -> tk::Task<void> {
        auto reading = s->thread(ref);
        auto r = co_await std::move(reading);
        if (!*alive) co_return;
        loading_ = false;
        if (r.value) {
          thread_ = std::move(*r.value);
          loadMessage_.reset();
        } else if (!thread_) {
          loadMessage_ = r.reason == "no_thread" ? std::string(kNoThread) : r.message.value_or(kThreadUnread);
        }
        rebuild();
        if (r.value) co_await s->markThreadRead(ref);
      },
      "conversation: load");
}

void SpotterConversationScreen::rebuild() {
  if (!get_parent()) return;
  const auto& p = RefreshTheme::of(*this);
  std::string eyebrow;
  if (eventType_) eyebrow = spotterEventLabel(*eventType_);
  if (occurredAt_) eyebrow += (eyebrow.empty() ? "" : " · ") + spotterDayLabel(*occurredAt_, now());
  if (eyebrow.empty()) eyebrow = "My reports";
  Gtk::Widget* body;
  Gtk::Widget* bar = nullptr;
  if (loading_) {
    body = threadSpinner();
  } else {
    auto* list = tk::column(12);
    list->set_margin_start(16), list->set_margin_end(16), list->set_margin_top(8), list->set_margin_bottom(24);
    auto* info = tk::row(10);
    info->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::info, 18, p.onPrimaryContainer), false, false);
    info->pack_start(*spotterText(kPrivacy, refreshSans(13, 400, 1.4, p.onPrimaryContainer)), true, true);
    auto* callout = Gtk::make_managed<tk::Surface>(info);
    callout->setLook({.fill = p.primaryContainer, .corners = tk::Corners::all(16)});
    callout->setPadding(tk::Insets::all(12));
    tk::setKey(*callout, "spotter-thread-privacy");
    list->pack_start(*callout, false, false);
    if (!thread_) {
      list->pack_start(*spotterEmptyLine(p, loadMessage_.value_or(kThreadUnread), "spotter-thread-line"), false, false);
    } else {
      const HvThreadView& t = *thread_;
      if (auto muted = threadMutedLine(t))
        list->pack_start(*spotterText(*muted, refreshSans(13, 400, 1.3, p.onSurfaceMuted), "spotter-thread-muted"), false, false);
      const auto open = t.answerable();
      const auto current = currentQuestion();
      for (const auto& m : t.messages) {
        const bool answerable = t.canReplyTo(m);
        list->pack_start(*bubble(t, m, open.size() >= 2 && answerable, open.size() >= 2 && current == m.id), false, false);
      }
      if (t.state != "open") {
        auto* banner = Gtk::make_managed<tk::Surface>(spotterText(threadClosedLine(t.closedReason, true) + " Read only.",
                                                                  refreshSans(13, 500, 1.3, p.onSurfaceMuted)));
        banner->setLook({.fill = p.card, .corners = tk::Corners::all(18)});
        banner->setPadding(tk::Insets::symmetric(14, 8));
        banner->set_halign(Gtk::ALIGN_CENTER);
        tk::setKey(*banner, "spotter-thread-closed");
        list->pack_start(*banner, false, false);
      }
      if (current) {
        if (const auto* q = t.byId(current)) bar = replyBar(*q);
      }
    }
    body = pullList(list);
  }
  show(spotterRefreshPage(*this, {.title = "Conversation", .eyebrow = eyebrow, .body = body, .bottomBar = bar}));
}

Gtk::Widget* SpotterConversationScreen::bubble(const HvThreadView& t, const HvThreadMessage& m, bool selectable,
                                               bool selected) {
  const auto& p = RefreshTheme::of(*this);
  const bool mine = m.mine;
  const bool forecaster = m.authorRole == "meteorologist" && !mine;
  const std::string k = std::to_string(m.id);
  auto* col = tk::column(4);
  auto* head = tk::row(6);
  std::string heading = mine ? "You" : m.authorLabel;
  if (m.createdAt) heading += " · " + spotterMessageTime(*m.createdAt, now());
  head->pack_start(*spotterText(heading, refreshSans(12, 500, 1.3, p.onSurfaceMuted), "spotter-thread-heading-" + k), false, false);
  if (forecaster) {
    auto* more = refreshIconButton(p, {.icon = glyph::more, .tooltip = "Message options", .onPressed = [this, m] { options(m); },
                                       .diameter = 44, .iconSize = 18, .key = "spotter-thread-options-" + k});
    head->pack_start(*more, false, false);
  }
  head->set_halign(mine ? Gtk::ALIGN_END : Gtk::ALIGN_START);
  col->pack_start(*head, false, false);
  const Color ink = mine ? p.onPrimary : p.onSurface;
  auto* inner = tk::column(6);
  if (m.kind == "reply") {
    if (const auto* q = t.byId(m.inReplyToId)) {
      auto* quote = tk::row(8);
      auto* bar = Gtk::make_managed<tk::Surface>();
      bar->setLook({.fill = ink.withOpacity(0.5)});
      bar->setFixedWidth(3);
      quote->pack_start(*bar, false, false);
      quote->pack_start(*spotterText(q->body, refreshSans(13, 400, 1.3, ink.withOpacity(0.8)), "spotter-thread-quote-" + k, 3), true, true);
      inner->pack_start(*quote, false, false);
    }
  }
  if (m.photoUrl) inner->pack_start(*messagePhoto(*this, m, 120, ink, refreshSans(13, 400, 1.3, ink)), false, false);
  const auto style = refreshSans(15, 400, 1.4, m.hidden ? ink.withOpacity(0.7) : ink).withItalic(m.hidden);
  inner->pack_start(*spotterText(m.body, style, "spotter-thread-body-" + k), false, false);
  auto* card = Gtk::make_managed<tk::Surface>(inner);
  const tk::Corners corners = mine ? tk::Corners{20, 6, 20, 20} : tk::Corners{6, 20, 20, 20};
  card->setLook({.fill = mine ? p.primary : p.surface, .border = mine ? tk::kTransparent : selected ? p.primary : p.outlineVariant,
                 .borderWidth = mine ? 0.0 : selected ? 2.0 : 1.0, .corners = corners});
  card->setPadding(tk::Insets::symmetric(14, 10));
  card->set_size_request(-1, -1);
  card->set_halign(mine ? Gtk::ALIGN_END : Gtk::ALIGN_START);
  card->setMaxChildWidth(272, false);
  tk::setKey(*card, "spotter-thread-message-" + k);
  col->pack_start(*card, false, false);
  if (auto line = threadStateLine(t, m)) {
    auto* state = spotterText(*line, refreshSans(12, 500, 1.3, p.onSurfaceMuted), "spotter-thread-state-" + k);
    state->set_halign(mine ? Gtk::ALIGN_END : Gtk::ALIGN_START);
    col->pack_start(*state, false, false);
  }
  if (selectable && !selected) {
    auto* answer = refreshButton(p, {.label = "Answer this one", .onPressed = [this, id = m.id] {
                                       selected_ = id;
                                       rebuild();
                                     },
                                     .variant = RefreshButtonVariant::text, .size = RefreshButtonSize::small,
                                     .key = "spotter-thread-answer-" + k});
    answer->set_halign(Gtk::ALIGN_START);
    col->pack_start(*answer, false, false);
  }
  return col;
}

Gtk::Widget* SpotterConversationScreen::replyBar(const HvThreadMessage& question) {
  const auto& p = RefreshTheme::of(*this);
  auto* col = tk::column(8);
  col->pack_start(*spotterText("Reply to " + question.authorLabel + " · one reply", refreshSans(13, 600, 1.3, p.onSurface),
                               "spotter-reply-heading"),
                  false, false);
  if (question.prompt == "photo") {
    auto* r = tk::row(8);
    if (photo_) {
      auto* chip = refreshStatusChip(p, "Photo added", RefreshStatusTone::tonal, glyph::images);
      tk::setKey(*chip, "spotter-reply-photo-added");
      r->pack_start(*chip, false, false);
      r->pack_start(*refreshButton(p, {.label = "Remove",
                                       .onPressed = sending_ ? Callback() : Callback([this] {
                                         photo_.reset();
                                         rebuild();
                                       }),
                                       .variant = RefreshButtonVariant::text, .size = RefreshButtonSize::small,
                                       .semanticsLabel = "Remove the photo", .key = "spotter-reply-photo-remove"}),
                    false, false);
    }
    r->pack_start(*refreshIconButton(p, {.icon = glyph::images, .tooltip = photo_ ? "Change the photo" : "Add a photo",
                                         .onPressed = sending_ ? Callback() : Callback([this] { pick(); }),
                                         .diameter = 44, .iconSize = 20, .key = "spotter-reply-photo"}),
                  false, false);
    col->pack_start(*r, false, false);
  }
  auto* line = tk::row(8);
  auto* field = Gtk::make_managed<Gtk::TextView>();
  field->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  field->set_input_hints(Gtk::INPUT_HINT_UPPERCASE_SENTENCES);
  field->get_buffer()->set_text(text_);
  field->set_sensitive(!sending_);
  field->set_tooltip_text("Your answer");
  tk::setKey(*field, "spotter-reply-text");
  limitText(*field, 1000, [this](const std::string& text) { text_ = text; });
  auto* frame = Gtk::make_managed<tk::Surface>(linesField(*field, 1, 5));
  frame->setLook({.border = p.outline, .borderWidth = 1, .corners = tk::Corners::all(20)});
  frame->setPadding(tk::Insets::symmetric(12, 8));
  line->pack_start(*frame, true, true);
  line->pack_start(*refreshIconButton(p, {.icon = glyph::send, .tooltip = "Send reply",
                                          .onPressed = sending_ ? Callback() : Callback([this] { send(); }),
                                          .diameter = 48, .iconSize = 20, .filled = true, .key = "spotter-reply-send"}),
                   false, false);
  col->pack_start(*line, false, false);
  if (error_) col->pack_start(*spotterText(*error_, refreshSans(13, 500, 1.3, Color(0xFFD32A2D)), "spotter-reply-error"), false, false);
  col->pack_start(*spotterText("Phone numbers, emails, links and profanity are removed before anyone sees it.",
                               refreshSans(12, 400, 1.3, p.onSurfaceMuted)),
                  false, false);
  auto* bar = Gtk::make_managed<tk::Surface>(col);
  bar->setLook({.fill = p.card, .corners = tk::Corners{24, 24, 0, 0}});
  bar->setPadding(tk::Insets{16, 12, 16, 16});
  tk::setKey(*bar, "spotter-reply-bar-" + std::to_string(question.id));
  return bar;
}

void SpotterConversationScreen::pick() {
  auto* s = service();
  if (!s) return;
  spotterStart(
      [this, alive = alive(), s]() -> tk::Task<void> {
        auto picking = s->pickSent();
        auto picture = co_await std::move(picking);
        if (!*alive || !picture) co_return;
        photo_ = HvReplyPhoto{*picture};
        rebuild();
      },
      "conversation: pick photo");
}

void SpotterConversationScreen::send() {
  auto* s = service();
  const auto current = currentQuestion();
  if (!s || !current || sending_) return;
  const HvThreadMessage* q = thread_->byId(current);
  std::string text = threadTrimmed(text_);
  // A photo kept for a photo question is not sent to another question.
  std::optional<HvReplyPhoto> photo = q && q->prompt == "photo" ? photo_ : std::nullopt;
  if (text.empty() && photo) text = "Photo attached.";
  if (text.empty()) {
    error_ = "Write your answer first.";
    rebuild();
    return;
  }
  sending_ = true;
  error_.reset();
  rebuild();
  spotterStart(
      [this, alive = alive(), s, ref = ref_, questionId = *current, text, photo]() -> tk::Task<void> {
        std::optional<std::string> photoRef;
        if (photo) {
          auto uploading = s->uploadReplyPhoto(ref, photo->picture, photo->headingDeg, photo->measurement);
          auto up = co_await std::move(uploading);
          if (!*alive) co_return;
          if (!up.value) {
            sending_ = false;
            error_ = up.message.value_or(kNoConnection);
            rebuild();
            co_return;
          }
          photoRef = *up.value;
        }
        auto replying = s->replyToQuestion(ref, text, photoRef, questionId);
        auto r = co_await std::move(replying);
        if (!*alive) co_return;
        sending_ = false;
        if (!r.value) {
          error_ = r.message.value_or(kNoConnection);
        } else {
          thread_ = std::move(*r.value);
          text_.clear();
          photo_.reset();
          selected_.reset();
          say("Reply sent.");
        }
        rebuild();
      },
      "conversation: reply");
}

void SpotterConversationScreen::options(const HvThreadMessage& m) {
  auto* s = service();
  if (!s || !thread_) return;
  const bool muted = thread_->mutedAuthorOf(m);
  auto alive = this->alive();
  SpotterFlagAction flagAction = [s, id = m.id](std::string reason,
                                                std::optional<std::string> note) -> tk::Task<std::optional<std::string>> {
    auto flagging = s->flagMessage(id, std::move(note), std::move(reason));
    auto r = co_await std::move(flagging);
    if (r.value) co_return std::nullopt;
    co_return r.message.value_or(kNoConnection);
  };
  SpotterMuteAction muteAction = [this, alive, s, ref = ref_, id = m.id](bool wanted) -> tk::Task<std::optional<std::string>> {
    auto muting = s->setMuted(ref, id, wanted);
    auto r = co_await std::move(muting);
    if (!r.value) co_return r.message.value_or(kNoConnection);
    if (*alive) {
      thread_ = std::move(*r.value);
      rebuild();
    }
    co_return std::nullopt;
  };
  spotterStart([this, m, muted, flagAction, muteAction]() { return showSpotterMessageOptions(*this, m, muted, flagAction, muteAction); },
               "conversation: options");
}

// ---- the message options sheet ----

tk::Task<void> showSpotterMessageOptions(Gtk::Widget& context, HvThreadMessage message, bool muted,
                                         SpotterFlagAction flag, SpotterMuteAction mute) {
  enum class Step { menu, report, done };
  struct State {
    Step step = Step::menu;
    bool busy = false;
    std::string reason = "harassment";
    std::string note;
    std::optional<std::string> error;
    bool muted = false;
    Gtk::Box* holder = nullptr;  // the sheet's content, redrawn in place
    std::function<void()> redraw;
  };
  auto st = std::make_shared<State>();
  st->muted = muted;
  SheetBuilder builder = [st, message, flag, mute](Gtk::Widget& ctx) -> Gtk::Widget* {
    const RefreshPalette p = RefreshTheme::of(ctx);
    auto* holder = tk::column(0);
    st->holder = holder;
    std::weak_ptr<State> weak = st;
    st->redraw = [weak, p, message, flag, mute] {
      auto st = weak.lock();
      if (!st || !st->holder) return;
      for (auto* c : st->holder->get_children()) st->holder->remove(*c), delete c;
      std::vector<Gtk::Widget*> parts;
      const bool busy = st->busy;
      if (st->step == Step::menu) {
        auto toggle = [weak, mute] {
          auto st = weak.lock();
          if (!st || st->busy) return;
          st->busy = true, st->error.reset();
          st->redraw();
          spotterStart(
              [weak, mute, wanted = !st->muted]() -> tk::Task<void> {
                auto asking = mute(wanted);
                auto error = co_await std::move(asking);
                auto st = weak.lock();
                if (!st || !st->holder) co_return;
                st->busy = false;
                st->error = error;
                if (!error) st->muted = !st->muted;
                st->redraw();
              },
              "options: mute");
        };
        auto* muteRow = refreshActionRow(
            p, {.title = st->muted ? "Unmute this forecaster" : "Mute this forecaster",
                .subtitle = st->muted ? "They can ask questions on this report again."
                                      : "Their open question is withdrawn and they cannot ask again on this report. Other "
                                        "forecasters are not affected.",
                .icon = glyph::speakerOff,
                .onTap = busy ? Callback() : Callback(toggle)});
        tk::setKey(*muteRow, "spotter-options-mute");
        auto* reportRow = refreshActionRow(
            p, {.title = "Report this message",
                .subtitle = "Sends it to Halvane staff. The forecaster is not told who reported it.",
                .icon = glyph::flag,
                .onTap = busy ? Callback() : Callback([weak] {
                  auto st = weak.lock();
                  if (!st) return;
                  st->error.reset();
                  st->step = Step::report;
                  st->redraw();
                })});
        tk::setKey(*reportRow, "spotter-options-report");
        parts = {muteRow, reportRow};
      } else if (st->step == Step::report) {
        parts.push_back(spotterText("What is wrong with it?", refreshSans(14, 600, 1.3, p.onSurface)));
        std::vector<Gtk::Widget*> chips;
        for (const auto& r : hvFlagReasons()) {
          auto* chip = refreshFilterChip(p, r.refreshed, st->reason == r.slug, busy ? Callback() : Callback([weak, slug = std::string(r.slug)] {
            auto st = weak.lock();
            if (!st) return;
            st->reason = slug;
            st->redraw();
          }));
          tk::setKey(*chip, std::string("spotter-options-reason-") + r.slug);
          chips.push_back(chip);
        }
        auto* group = refreshChipWrap(chips);
        tk::setSemantics(*group, {.key = "spotter-options-reasons", .label = "What is wrong with it?"});
        parts.push_back(group);
        auto* noteCol = tk::column(4);
        noteCol->pack_start(*spotterText("Anything staff should know (optional)", refreshSans(13, 600, 1.3, p.onSurfaceMuted)),
                            false, false);
        auto* field = Gtk::make_managed<Gtk::TextView>();
        field->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
        field->get_buffer()->set_text(st->note);
        field->set_sensitive(!busy);
        field->set_tooltip_text("Optional");
        tk::setKey(*field, "spotter-options-note");
        limitText(*field, 1000, [weak](const std::string& text) {
          if (auto st = weak.lock()) st->note = text;
        });
        auto* noteScroll = linesField(*field, 3, 6);
        tk::setKey(*noteScroll, "spotter-options-note-scroll");
        noteCol->pack_start(*noteScroll, false, false);
        parts.push_back(noteCol);
        parts.push_back(refreshButton(
            p, {.label = busy ? "Sending" : "Send to Halvane staff",
                .onPressed = busy ? Callback() : Callback([weak, flag] {
                  auto st = weak.lock();
                  if (!st || st->busy) return;
                  st->busy = true, st->error.reset();
                  std::optional<std::string> note = threadTrimmed(st->note);
                  if (note->empty()) note.reset();
                  st->redraw();
                  spotterStart(
                      [weak, flag, reason = st->reason, note]() -> tk::Task<void> {
                        auto sending = flag(reason, note);
                        auto error = co_await std::move(sending);
                        auto st = weak.lock();
                        if (!st || !st->holder) co_return;
                        st->busy = false;
                        st->error = error;
                        if (!error) st->step = Step::done;
                        st->redraw();
                      },
                      "options: report");
                }),
                .expand = true,
                .key = "spotter-options-send"}));
      } else {
        parts.push_back(spotterText("Thanks. Staff will review it. You can keep using the conversation, or mute this forecaster.",
                                    refreshSans(15, 400, 1.45, p.onSurface), "spotter-options-done"));
      }
      if (st->error) parts.push_back(spotterText(*st->error, refreshSans(13, 500, 1.3, Color(0xFFD32A2D)), "spotter-options-error"));
      auto* close = refreshButton(p, {.label = "Close", .variant = RefreshButtonVariant::text, .key = "spotter-options-close"});
      close->setOnTap([close] { closeRefreshSheet(*close, std::any()); });
      close->set_halign(Gtk::ALIGN_CENTER);
      parts.push_back(close);
      const std::string title = st->step == Step::menu ? "Message options" : st->step == Step::report ? "Report this message" : "Report sent";
      auto* sheet = refreshSheet(p, title, parts, message.authorLabel);
      tk::setKey(*sheet, "spotter-message-options");
      st->holder->pack_start(*sheet, true, true);
      st->holder->show_all();
    };
    st->redraw();
    tk::onFinalized(G_OBJECT(holder->gobj()), [weak] {
      if (auto st = weak.lock()) st->holder = nullptr;
    });
    return holder;
  };
  auto opening = showRefreshSheet<bool>(context, std::move(builder));
  co_await std::move(opening);
  st->holder = nullptr;
  st->redraw = nullptr;
}

// ---- the refreshed report page ----

SpotterReportDetailView::SpotterReportDetailView(std::string ref, HvSpotterSession* session)
    : SpotterPage(session, "spotter-report-detail"), ref_(std::move(ref)) {}

void SpotterReportDetailView::attached(bool first) {
  rebuild();
  if (first) load();
}

void SpotterReportDetailView::load() {
  auto* s = service();
  if (!s) {
    loading_ = false;
    rebuild();
    return;
  }
  spotterStart(
      [this, alive = alive(), s, ref = ref_]() -> tk::Task<void> {
        auto read = co_await readReportAndThread(*s, ref);
        if (!*alive) co_return;
        report_ = std::move(read.report);
        thread_ = std::move(read.thread);
        loading_ = false;
        rebuild();
        if (thread_->value) co_await s->markThreadRead(ref);
      },
      "report: load");
}

void SpotterReportDetailView::rebuild() {
  if (!get_parent()) return;
  show(spotterRefreshPage(*this, {.title = "Report", .eyebrow = "My reports", .body = loading_ ? threadSpinner() : pullList(body())}));
}

Gtk::Widget* SpotterReportDetailView::body() {
  const auto& p = RefreshTheme::of(*this);
  auto* col = tk::column(0);
  col->set_margin_start(20), col->set_margin_end(20), col->set_margin_top(8), col->set_margin_bottom(40);
  if (!report_ || !report_->value) {
    col->pack_start(*spotterEmptyLine(p, report_ ? report_->message.value_or(kReportUnread) : kReportUnread, "spotter-report-empty"),
                    false, false);
    return col;
  }
  const HvOwnReport& r = *report_->value;
  const auto state = spotterStateOf(r.status, r.visibility);
  auto gap = [](Gtk::Widget* w, int top) {
    w->set_margin_top(top);
    return w;
  };
  col->pack_start(*spotterText(spotterEventLabel(r.eventTypeSlug), refreshSerif(30, 600, 1.15, p.onSurface), "spotter-report-title"), false,
                  false);
  if (r.occurredAt)
    col->pack_start(*gap(spotterText(spotterDayAndTime(*r.occurredAt, now()), refreshSans(15, 400, 1.3, p.onSurfaceMuted), "spotter-report-when"), 10),
                    false, false);
  // The big status chip.
  {
    const bool filled = state == SpotterReportState::publicState;
    const Color ink = filled ? p.onPrimary : p.onPrimaryContainer;
    auto* r2 = tk::row(6);
    r2->pack_start(*Gtk::make_managed<tk::IconGlyph>(spotterStateIcon(state), 16, ink), false, false);
    r2->pack_start(*Gtk::make_managed<tk::Text>(spotterStateLabel(state), refreshSans(13, 600, 1.2, ink)), false, false);
    auto* chip = Gtk::make_managed<tk::Surface>(r2);
    chip->setLook({.fill = filled ? p.primary : p.primaryContainer, .corners = tk::Corners::all(15)});
    chip->setPadding(tk::Insets::symmetric(12, 6));
    chip->setMinSize(0, 30);
    chip->set_halign(Gtk::ALIGN_START);
    tk::setSemantics(*chip, {.key = "report-state-" + std::string(EnumNames<SpotterReportState>::names[static_cast<int>(state)]),
                             .label = "Status: " + spotterStateLabel(state)});
    col->pack_start(*gap(chip, 10), false, false);
  }
  // Where it stands.
  {
    const auto standing = reportStanding(r);
    auto* box = tk::column(8);
    auto* title = refreshEyebrow(p, standing.title, p.onPrimaryContainer);
    tk::setSemantics(*title, {.label = standing.title, .role = tk::Role::heading});
    box->pack_start(*title, false, false);
    box->pack_start(*spotterText(standing.text, refreshSans(16, 400, 1.45, p.onPrimaryContainer), "spotter-report-standing-text"), false, false);
    auto* card = refreshCard(p, {.child = box, .tone = RefreshCardTone::container, .radius = 28});
    tk::setKey(*card, "report-standing");
    col->pack_start(*gap(card, 28), false, false);
  }
  // A question, or the conversation.
  if (thread_ && thread_->value) {
    const HvThreadView& t = *thread_->value;
    const auto open = t.answerable();
    tk::Surface* row = nullptr;
    if (!open.empty()) {
      row = refreshActionRow(p, {.title = open.size() == 1 ? "A forecaster asked a question"
                                                           : std::to_string(open.size()) + " questions waiting for you",
                                 .subtitle = open.front().authorLabel + " · You can answer once",
                                 .icon = kConversationIcon,
                                 .onTap = [this] { openConversation(); },
                                 .prominent = true});
      tk::setKey(*row, "report-question");
    } else if (!t.messages.empty()) {
      row = refreshActionRow(p, {.title = "Conversation",
                                 .subtitle = conversationSubtitle(t.messages.size(), t.state == "open"),
                                 .icon = kConversationIcon,
                                 .onTap = [this] { openConversation(); }});
      tk::setKey(*row, "report-conversation");
    }
    if (row) col->pack_start(*gap(row, 28), false, false);
  }
  // Forecaster feedback.
  {
    auto* fb = tk::column(8);
    fb->pack_start(*gap(refreshSectionHeading(p, "Forecaster feedback"), 12), false, false);
    auto* tiles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    tiles->set_homogeneous(true);
    tiles->pack_start(*refreshStatTile(p, std::to_string(r.vetSummary.good), "Good"), true, true);
    tiles->pack_start(*refreshStatTile(p, std::to_string(r.vetSummary.invalid), "Invalid"), true, true);
    tiles->pack_start(*refreshStatTile(p, std::to_string(r.vetSummary.narrative), "Wording"), true, true);
    fb->pack_start(*tiles, false, false);
    for (const auto& remark : r.forecasterRemarks) {
      auto* rc = tk::column(4);
      auto* top = tk::row(8);
      top->pack_start(*spotterText(remark.authorLabel, refreshSans(13, 600, 1.3, p.onSurface)), true, true);
      if (remark.createdAt)
        top->pack_end(*Gtk::make_managed<tk::Text>(spotterMessageTime(*remark.createdAt, now()), refreshSans(12, 400, 1.3, p.onSurfaceMuted)),
                      false, false);
      rc->pack_start(*top, false, false);
      rc->pack_start(*spotterText(remark.body, refreshSans(15, 400, 1.4, p.onSurface)), false, false);
      auto* card = refreshCard(p, {.child = rc, .tone = RefreshCardTone::outlined, .radius = 20, .padding = tk::Insets::all(14),
                                   .semanticsLabel = remark.authorLabel + ". " + remark.body});
      tk::setKey(*card, "spotter-report-remark-" + std::to_string(remark.id));
      fb->pack_start(*gap(card, 4), false, false);
    }
    fb->pack_start(*refreshNote(p, "Marks and remarks are public on the report. Who marked what is not."), false, false);
    tk::setKey(*fb, "report-feedback");
    col->pack_start(*gap(fb, 28), false, false);
  }
  // What was reported.
  {
    auto* what = tk::column(0);
    what->pack_start(*gap(refreshSectionHeading(p, "What you reported"), 14), false, false);
    std::vector<std::pair<std::string, std::string>> facts;
    facts.emplace_back("Type", spotterEventLabel(r.eventTypeSlug));
    if (r.occurredAt) facts.emplace_back("Observed", hvClock(HvTimeZone::local().timeOfDay(*r.occurredAt)));
    if (auto where = spotterWhereFromYou(r.distanceKm, r.bearingDeg)) facts.emplace_back("Where", *where);
    if (auto size = reportSizeText(r)) facts.emplace_back("Size or impact", *size);
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_column_spacing(16), grid->set_row_spacing(18), grid->set_column_homogeneous(true);
    for (std::size_t i = 0; i < facts.size(); ++i) {
      auto* fact = tk::column(2);
      fact->pack_start(*spotterText(facts[i].first, refreshSans(13, 400, 1.3, p.onSurfaceMuted)), false, false);
      fact->pack_start(*spotterText(facts[i].second, refreshSans(16, 500, 1.3, p.onSurface)), false, false);
      tk::setKey(*fact, "spotter-report-fact-" + facts[i].first);
      grid->attach(*fact, static_cast<int>(i % 2), static_cast<int>(i / 2));
    }
    grid->set_margin_top(12);
    what->pack_start(*grid, false, false);
    const std::optional<std::string>& notesSource = r.trimmed() ? r.remarksPublic : r.remarks;
    if (!blank(notesSource)) {
      auto* notes = tk::column(4);
      notes->pack_start(*spotterText("Your notes, as published", refreshSans(13, 400, 1.3, p.onSurfaceMuted)), false, false);
      notes->pack_start(*spotterText(threadTrimmed(*notesSource), refreshSans(16, 400, 1.4, p.onSurface)), false, false);
      tk::setSemantics(*notes, {.key = "report-notes", .label = "Your notes, as published. " + threadTrimmed(*notesSource)});
      what->pack_start(*gap(notes, 18), false, false);
      if (r.trimmed() && !blank(r.remarksRemoved))
        what->pack_start(*gap(refreshNote(p, "The wording review took out: " + threadTrimmed(*r.remarksRemoved)), 8), false, false);
    }
    tk::setKey(*what, "report-what");
    col->pack_start(*gap(what, 28), false, false);
  }
  // Actions.
  if (state != SpotterReportState::retracted) {
    auto* actions = tk::column(12);
    if (r.pulledByForecaster()) {
      actions->pack_start(*refreshButton(p, {.label = "Submit a new report", .onPressed = [this] { newReport(); }, .expand = true,
                                             .key = "report-new"}),
                          false, false);
      actions->pack_start(*refreshNote(p, "Saw it differently? File a new report now. It is not held back by any limit while "
                                          "this one is off the map."),
                          false, false);
    }
    actions->pack_start(*refreshButton(p, {.label = retracting_ ? "Retracting" : "Retract this report",
                                           .onPressed = retracting_ ? Callback() : Callback([this] { retract(); }),
                                           .variant = RefreshButtonVariant::secondary, .expand = true,
                                           .key = "report-retract"}),
                        false, false);
    col->pack_start(*gap(actions, 28), false, false);
  }
  return col;
}

void SpotterReportDetailView::retract() {
  auto* s = service();
  if (!s || retracting_) return;
  spotterStart(
      [this, alive = alive(), s, ref = ref_]() -> tk::Task<void> {
        SheetBuilder builder = [](Gtk::Widget& ctx) {
          const auto& p = RefreshTheme::of(ctx);
          auto* confirm = refreshButton(p, {.label = "Retract report", .expand = true, .key = "retract-confirm"});
          confirm->setOnTap([confirm] { closeRefreshSheet(*confirm, true); });
          auto* keep = refreshButton(p, {.label = "Keep it", .variant = RefreshButtonVariant::text, .key = "spotter-retract-keep"});
          keep->set_halign(Gtk::ALIGN_CENTER);
          keep->setOnTap([keep] { closeRefreshSheet(*keep, false); });
          return refreshSheet(p, "Retract this report?",
                              {spotterText("It comes off the public map and the placefile, and any conversation on it closes. "
                                           "This cannot be undone.",
                                           refreshSans(14, 400, 1.45, p.onSurface)),
                               confirm, keep},
                              "", 16);
        };
        auto asking = showRefreshSheet<bool>(*this, std::move(builder));
        auto yes = co_await std::move(asking);
        if (!yes.value_or(false) || !*alive) co_return;
        retracting_ = true;
        rebuild();
        auto retracting = s->retractReport(ref);
        auto r = co_await std::move(retracting);
        if (!*alive) co_return;
        retracting_ = false;
        const bool done = r.value.has_value();
        std::optional<std::string> message = r.message;
        if (done) report_ = std::move(r);
        rebuild();
        say(done ? "Retracted. It is off the public map." : message.value_or(kNoConnection));
      },
      "report: retract");
}

void SpotterReportDetailView::newReport() {
  auto* scope = HvSpotterScope::maybeOf(*this);
  if (scope && scope->openReport) scope->openReport(*this, nullptr);
}

void SpotterReportDetailView::openConversation() {
  auto* nav = tk::Navigator::of(*this);
  if (!nav) return;
  std::optional<HvThreadView> thread;
  if (thread_ && thread_->value) thread = *thread_->value;
  std::optional<std::string> type;
  std::optional<tk::TimePoint> at;
  if (report_ && report_->value) type = report_->value->eventTypeSlug, at = report_->value->occurredAt;
  nav->push(Gtk::make_managed<SpotterConversationScreen>(ref_, service(), thread, type, at),
            [alive = std::weak_ptr<bool>(alive()), this](std::any) {
              if (auto a = alive.lock(); a && *a) load();
            });
}

}  // namespace hv
