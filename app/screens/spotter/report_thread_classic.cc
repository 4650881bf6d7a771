/*
 * Draws a spotter's own report with its conversation, and lets the user answer questions, mute
 * forecasters and report messages. load() fills report_ and thread_, and rebuild() then makes a
 * new widget tree from them and from the reply drafts in boxes_, so whatever must outlast a redraw
 * has to live in those members. Replies and mutes run as tasks that put the returned view into
 * thread_ and rebuild again. Each task captures the page's alive flag and checks it after a wait
 * before it touches the page. The mute question and the report dialog act only from their close
 * callbacks, which read what the buttons stored beforehand.
 */
#include "app/screens/spotter/report_thread_screen.h"

#include <gtkmm/entry.h>
#include <gtkmm/textview.h>

#include <algorithm>

#include "app/models/icon_glyphs.h"
#include "app/refresh/refresh_sheet.h"
#include "app/screens/spotter/report_texts.h"
#include "app/screens/spotter/report_thread_kit.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "app/widgets/spotter_notice_dialog.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"

namespace hv {

using namespace report_thread_detail;

namespace {

// A caption in the section-label style, in capitals, over its text.
Gtk::Widget* labelled(const std::string& caption, const std::string& text) {
  auto* col = tk::column(4);
  // g_utf8_strup returns a new buffer that the caller owns, hence the g_free once the caption
  // widget has been made from it.
  char* upper = g_utf8_strup(caption.c_str(), -1);
  col->pack_start(*spotterText(upper, HvText::sectionLabel().withSize(14).withColor(HvColors::neutral500()), "spotter-labelled-caption"),
                  false, false);
  g_free(upper);
  col->pack_start(*spotterText(text, threadBodyStyle(), "spotter-labelled-text"), false, false);
  return col;
}

// Counts characters, not bytes, to agree with the limit limitText sets on the field: "Zoë" is four
// bytes but gives "3/1000".
std::string replyCount(const std::string& text) { return std::to_string(g_utf8_strlen(text.c_str(), -1)) + "/1000"; }

// Where a menu opens at its button: its right edge on the button's, under it, or over it when
// there is no room below.
tk::Position menuPlace(Gtk::Widget& overlay, Gtk::Widget& button, Gtk::Widget& menu) {
  // With an overlay of 400 by 600, a 36 px square button at x 340, y 500 and a menu 100 high,
  // right is 400 - 376 = 24. The top would be 536, but 536 + 100 passes 600, so the menu goes over
  // the button at 500 - 100 = 400. Both values stop at 0, so the menu never starts above the
  // overlay's top.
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
  // Without an overlay host the question cannot be asked, and then `yes` does not run either.
  auto* overlay = tk::OverlayHost::of(context);
  if (!overlay) return;
  // Shared by the yes button and the close callback. The button sets it before closing, because
  // the callback reads it during or after the close; a dialog closed in another way leaves it
  // false.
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

// Builds the report's text block: a head line, then the notes in one of two forms, then the
// forecasters' feedback if there is some. It reads nothing but the report, so it can be called
// again for each redraw.
Gtk::Widget* ownReportLines(const HvOwnReport& r) {
  auto* col = tk::column(0);
  const auto type = r.eventType();
  std::string head = (type ? std::string(eventLabel(*type)) : std::string("Spotter")) + " report " + r.ref;
  if (r.occurredAt) head += ", " + hvClock(HvTimeZone::local().timeOfDay(*r.occurredAt));
  auto* first = spotterText(head, threadBodyStyle(true), "spotter-own-report-head");
  first->set_margin_bottom(10);
  col->pack_start(*first, false, false);
  // A trimmed report shows the published wording and what was taken out as two captioned texts.
  // This branch dereferences remarksPublic, so it counts on trimmed() to imply that it is set; the
  // removed part may be blank and is then left out.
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
    // Stays empty for a missing or different review value, so such a report shows its notes with
    // no line about their standing.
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
    // Only when there is neither a note nor a review line; a review line alone already says
    // something about the note.
    if (notes.empty() && !review) col->pack_start(*spotterText("This report has no notes.", threadBodyStyle()), false, false);
  }
  if (r.hasForecasterFeedback()) {
    auto* caption = spotterText("FORECASTER FEEDBACK", HvText::sectionLabel());
    caption->set_margin_top(14), caption->set_margin_bottom(6);
    col->pack_start(*caption, false, false);
    if (auto headline = r.vetSummary.headline()) {
      // One invalid or narrative verdict is enough for the flag: with invalid 0 and narrative 1
      // the sum is 1, so the check mark is not used.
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

SpotterReportThreadClassic::SpotterReportThreadClassic(std::string ref, HvSpotterSession* session)
    : SpotterPage(session, "spotter-thread-classic"), ref_(std::move(ref)) {}

// A lookup that leaves boxes_ unchanged, unlike the boxes_[id] of the drawing code, which creates
// a missing entry. It gives null for a question that has no reply state, such as one whose control
// has not been drawn yet.
const ReplyBoxState* SpotterReportThreadClassic::replyBox(std::int64_t questionId) const {
  auto it = boxes_.find(questionId);
  return it == boxes_.end() ? nullptr : &it->second;
}

// Subscribing and loading happen on the first attachment only. Later ones just redraw, which makes
// up for the changes rebuild() passed over while the page had no parent.
void SpotterReportThreadClassic::attached(bool first) {
  if (first) photosSub_ = spotterPhotosOf(*this).listen([this] { rebuild(); });
  rebuild();
  if (first) load();
}

void SpotterReportThreadClassic::load() {
  auto* s = service();
  // Without a service nothing can be read. Clearing loading_ lets rebuild() replace the spinner
  // with the lines for an unread report and thread.
  if (!s) {
    loading_ = false;
    rebuild();
    return;
  }
  loading_ = true;
  rebuild();
  spotterStart(
      [this, alive = alive(), s, ref = ref_]() -> tk::Task<void> {
        // Waits for both the report and the thread, so the page goes from the spinner to its full
        // content in one redraw.
        auto read = co_await readReportAndThread(*s, ref);
        // The page may have gone during the wait. The flag is the lambda's own copy, so it can
        // still be read then, while report_ and the other members cannot.
        if (!*alive) co_return;
        report_ = std::move(read.report);
        thread_ = std::move(read.thread);
        loading_ = false;
        rebuild();
        // Marked as read only when the thread was really read, and after it has been drawn.
        // Nothing touches the page after this wait, so no further alive check is needed.
        if (thread_->value) co_await s->markThreadRead(ref);
      },
      "thread: load");
}

// Replaces the whole content from the members. A page without a parent is skipped, and attached()
// draws it when it comes back.
void SpotterReportThreadClassic::rebuild() {
  if (!get_parent()) return;
  if (loading_) return show(classicSpotterPage(*this, "Your report", threadSpinner()));
  auto* list = tk::column(0);
  list->set_margin_start(16), list->set_margin_end(16), list->set_margin_top(8), list->set_margin_bottom(32);
  // The report.
  if (!report_ || !report_->value) {
    // An empty report_ means that no read took place, so the general line is used; a failed read
    // goes through failureOf with that line as its fallback.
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
    // A thread that does not exist yet is an ordinary answer and gets its own line; other failures
    // go through failureOf. The privacy note follows in either case, as it also heads a
    // conversation that was read.
    if (thread_) line = thread_->reason == "no_thread" ? kNoThread : failureOf(*thread_, kThreadUnread);
    list->pack_start(*spotterText(line, threadBodyStyle(), "spotter-thread-line"), false, false);
    auto* note = spotterText(kPrivacy, threadBodyStyle(true), "spotter-thread-privacy");
    note->set_margin_top(8);
    list->pack_start(*note, false, false);
  }
  show(classicSpotterPage(*this, "Your report", pullList(list)));
}

// Lays out the privacy note, the closed and muted lines where they apply, and then the messages in
// the order the view holds them. A reply control comes right after the question it answers, so
// several open questions each have their own.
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
  // True only for someone else's message in the meteorologist role. This decides whether the tile
  // gets the menu for muting and reporting.
  const bool forecaster = m.authorRole == "meteorologist" && !m.mine;
  auto* col = tk::column(6);
  auto* head = tk::row(8);
  std::string heading = m.mine ? "You" : m.authorRole == "meteorologist" ? m.authorLabel + " (forecaster)" : m.authorLabel;
  if (m.createdAt) heading += ", " + threadWhen(*m.createdAt, now());
  head->pack_start(*spotterText(heading, threadBodyStyle().withWeight(700), "spotter-thread-heading-" + std::to_string(m.id)), true, true);
  // The slot keeps its 36 px on tiles without a menu too, so headings have the same width and wrap
  // alike on all tiles.
  auto* menuSlot = tk::column(0);
  menuSlot->set_size_request(36, 36);
  if (forecaster) {
    const bool muted = t.mutedAuthorOf(m);
    auto* more = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(glyph::more, 18, HvColors::neutral400(), 36));
    more->setTooltip("More");
    tk::setSemantics(*more, {.key = "spotter-thread-more-" + std::to_string(m.id), .label = "More", .role = tk::Role::button});
    // The message is captured by value, because a finished reply or mute replaces thread_ and with
    // it the messages that `m` refers to.
    more->setOnTap([this, m, muted, more] {
      auto* overlay = tk::OverlayHost::of(*more);
      if (!overlay) return;
      auto* menu = tk::column(0);
      auto entry = [&](const std::string& label, const std::string& key, std::function<void()> fn) {
        auto* e = Gtk::make_managed<tk::Surface>(spotterText(label, threadBodyStyle()));
        e->setPadding(tk::Insets::symmetric(16, 12));
        tk::setSemantics(*e, {.key = key, .label = label, .role = tk::Role::button});
        e->setOnTap([overlay, fn] {
          // The menu closes before the entry's action runs. Both actions can open a dialog of
          // their own, and closing afterwards would take that one down as the topmost.
          overlay->closeTopmost();
          fn();
        });
        menu->pack_start(*e, false, false);
      };
      // The label and the wanted state both come from `muted` as it was when the tile was drawn; a
      // finished mute redraws the tile, so they stay in step.
      entry(muted ? "Unmute this forecaster" : "Mute this forecaster", "spotter-thread-mute",
            [this, m, muted] { mute(m, !muted); });
      entry("Report this message", "spotter-thread-report", [this, m] { flag(m); });
      auto* card = Gtk::make_managed<tk::Surface>(menu);
      card->setLook({.fill = HvColors::menuFill(), .border = HvColors::neutral800(), .borderWidth = 1,
                     .corners = tk::Corners::all(10)});
      tk::setKey(*card, "spotter-thread-menu");
      overlay->showDialog(card, tk::ModalStyle{.scrim = tk::kTransparent});
      // Placed after it is shown, since menuPlace needs the card's natural size and the button's
      // position in the overlay's coordinates.
      overlay->move(*card, menuPlace(*overlay, *more, *card));
    });
    menuSlot->pack_start(*more, false, false);
  }
  head->pack_end(*menuSlot, false, false);
  col->pack_start(*head, false, false);
  if (m.kind == "reply") {
    // The quoted question is looked up by id, and a reply whose question is not in the view is
    // shown without a quote.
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
  // A hidden message keeps its place in the conversation, but its body is set in italics and in
  // the style of the side notes.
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

// Draws either the Reply button or the open form for one question. The form's widgets last only
// until the next rebuild(), so the text, photo, error and sending flag are read from boxes_ and
// written back there.
Gtk::Widget* SpotterReportThreadClassic::replyBox(const HvThreadMessage& question) {
  const std::int64_t id = question.id;
  // Creates a closed, empty entry the first time a question is drawn.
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
  // The draft goes in before limitText connects its handlers, so putting it back does not count as
  // typing.
  field->get_buffer()->set_text(st.text);
  field->set_sensitive(!st.sending);
  // Two lines of 22 px, the same line height and the same least number of lines that the scrolling
  // field around it uses.
  field->set_size_request(-1, 2 * 22);
  tk::setKey(*field, "spotter-reply-text-" + k);
  auto* counter = spotterText(replyCount(st.text), threadBodyStyle(true), "spotter-reply-count-" + k);
  counter->set_halign(Gtk::ALIGN_END);
  // Stores each edit in boxes_ and updates the counter in place. A rebuild() here would replace
  // the field while the user is typing in it.
  limitText(*field, 1000, [this, id, counter](const std::string& text) {
    boxes_[id].text = text;
    counter->set(replyCount(text), counter->style());
  });
  auto* frame = Gtk::make_managed<tk::Surface>(hintedLinesField(*field, 2, 6, "Your answer. You can send one reply to this question.",
                                                                HvText::note().withSize(15).withColor(HvColors::neutral500())));
  frame->setLook({.fill = HvColors::well(), .border = HvColors::neutral700(), .borderWidth = 1, .corners = tk::Corners::all(8)});
  frame->setPadding(tk::Insets::all(6));
  col->pack_start(*frame, false, false);
  col->pack_start(*counter, false, false);
  // The photo button is offered only when the question asks for a photo.
  if (question.prompt == "photo") {
    auto* photo = spotterTextButton(st.photo ? "Photo added" : "Add a photo",
                                    st.sending ? std::function<void()>() : [this, id] { pick(id); }, "spotter-reply-photo-" + k);
    photo->set_halign(Gtk::ALIGN_START);
    col->pack_start(*photo, false, false);
  }
  if (st.error) col->pack_start(*spotterText(*st.error, threadBodyStyle().withColor(Color(0xFFF04A46)), "spotter-reply-error-" + k), false, false);
  auto* buttons = tk::row(8);
  // While a reply is under way the buttons get an empty function, so a tap can neither close the
  // form nor send twice. Cancel only folds the form: the text and photo stay in boxes_ and are
  // there again when it is reopened.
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

// Lets the user choose a photo for one question's reply. It is only kept in boxes_ here; the
// upload waits until send().
void SpotterReportThreadClassic::pick(std::int64_t questionId) {
  auto* s = service();
  if (!s) return;
  spotterStart(
      [this, alive = alive(), s, questionId]() -> tk::Task<void> {
        auto picking = s->pickSent();
        auto picture = co_await std::move(picking);
        // No picture means that none came back from the picker, and a photo chosen earlier then
        // stays.
        if (!*alive || !picture) co_return;
        boxes_[questionId].photo = HvReplyPhoto{*picture};
        rebuild();
      },
      "thread: pick photo");
}

// Checks the draft, locks the form, uploads the photo if there is one, and then sends the reply.
// Success and failure both end in the same block, which unlocks the form and redraws.
void SpotterReportThreadClassic::send(std::int64_t questionId) {
  ReplyBoxState& st = boxes_[questionId];
  if (st.sending) return;
  std::string text = threadTrimmed(st.text);
  // A photo can be sent without words. A draft of spaces with a photo becomes "Photo attached.",
  // while the same draft without one stops at the error below.
  if (text.empty() && st.photo) text = "Photo attached.";
  if (text.empty()) {
    st.error = "Write a reply first.";
    rebuild();
    return;
  }
  // Set before rebuild(), so the form is redrawn with its field locked and without the last
  // attempt's error.
  st.sending = true;
  st.error.reset();
  rebuild();
  spotterStart(
      [this, alive = alive(), s = service(), ref = ref_, questionId, text, photo = st.photo]() -> tk::Task<void> {
        // The task ends with one of these two filled: `error` from the first step that failed, or
        // `view` from an accepted reply. A missing session is reported the same way, so the
        // sending flag is cleared then as well.
        std::optional<std::string> error;
        std::optional<HvThreadView> view;
        if (!s) {
          error = "Sign in to reply.";
        } else {
          std::optional<std::string> photoRef;
          if (photo) {
            // The upload comes first because the reply carries the reference it returns. If it
            // fails, the reply is not sent, so an answer does not arrive without its photo.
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
        // Looked up again rather than kept from before the waits, as the task holds no reference
        // into boxes_.
        ReplyBoxState& box = boxes_[questionId];
        box.sending = false;
        box.error = error;
        if (view) {
          thread_ = HvSpotterResult<HvThreadView>::ok(std::move(*view));
          // Drops the sent draft with its photo. `box` refers into this entry, so it must not be
          // used from here on. After a failure the entry stays, and the user finds the text and
          // photo still there beside the error.
          boxes_.erase(questionId);
          say("Reply sent.");
        }
        rebuild();
      },
      "thread: reply");
}

// Unmuting starts at once, while muting first asks, since it also withdraws the forecaster's open
// question. Both go through the same `go`.
void SpotterReportThreadClassic::mute(const HvThreadMessage& m, bool wanted) {
  auto* s = service();
  if (!s) return;
  auto go = [this, alive = alive(), s, ref = ref_, id = m.id, wanted] {
    // The confirmation can be answered after the page has gone, so the flag is checked before the
    // task starts as well as after its wait.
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
          // The answer is the whole conversation, so the muted line, the menus and the reply
          // controls all follow from this one assignment. A failure returns above and leaves the
          // shown thread as it was.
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
  // The pair holds the reason's slug and then the note, while flagMessage is handed the note
  // first. An empty choice means the dialog closed without a report, and nothing is sent.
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

// Asks for a reason and an optional note. `done` gets the pair after Report and an empty value
// when the dialog closes without it; with no overlay host it is not called at all.
void showFlagMessageDialog(Gtk::Widget& context,
                           std::function<void(std::optional<std::pair<std::string, std::string>>)> done) {
  auto* overlay = tk::OverlayHost::of(context);
  if (!overlay) return;
  // Shared by the option handlers, the Report button and the close callback. `reason` follows the
  // selection, while `result` is filled only by Report, so choosing a reason and then cancelling
  // reports nothing.
  struct State {
    std::optional<std::string> reason;
    std::optional<std::pair<std::string, std::string>> result;
  };
  auto state = std::make_shared<State>();
  auto* col = tk::column(10);
  col->pack_start(*spotterText("Report this message", HvText::panelTitle()), false, false);
  col->pack_start(*spotterText("Halvane staff will look at it. Why are you reporting it?", threadBodyStyle()), false, false);
  auto* options = tk::column(2);
  // Made once, outside the redrawn part, so a note already typed survives a change of reason.
  auto* note = Gtk::make_managed<Gtk::Entry>();
  note->set_placeholder_text("Anything staff should know (optional)");
  note->set_max_length(1000);
  tk::setKey(*note, "spotter-flag-note");
  auto* buttons = tk::row(8);
  buttons->set_halign(Gtk::ALIGN_END);
  // The options' tap handlers have to call the very function that builds them, so it sits in a
  // shared holder they can capture.
  auto redraw = std::make_shared<std::function<void()>>();
  *redraw = [=] {
    for (auto* c : options->get_children()) options->remove(*c), delete c;
    for (auto* c : buttons->get_children()) buttons->remove(*c), delete c;
    for (const auto& r : hvFlagReasons()) {
      // An empty reason equals no slug, so the dialog opens with nothing selected.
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
    // Report has an action only once a reason is chosen. It stores the result before closing,
    // because the close callback passes on what it finds there.
    if (state->reason) report = [overlay, state, note] {
      state->result = std::make_pair(*state->reason, std::string(note->get_text()));
      overlay->closeTopmost();
    };
    buttons->pack_start(*spotterCardButton("Report", 0, false, report, "spotter-flag-report"), false, false);
    // New GTK widgets start hidden, and a redraw can come after the dialog was shown, so the fresh
    // rows have to be shown here.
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
  // The redraw function holds a copy of the pointer that owns it, a cycle that would keep it and
  // the state alive. Emptying the holder when the dialog closes breaks that cycle.
  overlay->showDialog(card, tk::ModalStyle{.scrim = HvColors::scrim()}, [state, done, redraw](std::any) {
    *redraw = nullptr;
    done(state->result);
  });
}

}  // namespace hv
