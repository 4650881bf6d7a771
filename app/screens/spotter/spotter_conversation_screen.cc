/*
 * Shows one report's conversation in the refreshed look and lets the user answer one open question
 * at a time from a bar at the bottom. The members hold the state and rebuild() draws the whole
 * page anew from them, so handlers change members first and then call rebuild(). load(), send()
 * and the mute action each put the thread that the session returns in place of thread_. Their work
 * runs in coroutines that can outlast the screen, so they check the shared alive flag after a wait
 * before they touch a member.
 */
#include "app/screens/spotter/report_thread_screen.h"

#include <gtkmm/textview.h>

#include "app/models/icon_glyphs.h"
#include "app/screens/spotter/report_texts.h"
#include "app/screens/spotter/report_thread_kit.h"
#include "app/screens/spotter/spotter_texts.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text_fields.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"

namespace hv {

using namespace report_thread_detail;

SpotterConversationScreen::SpotterConversationScreen(std::string ref, HvSpotterSession* session,
                                                     std::optional<HvThreadView> thread,
                                                     std::optional<std::string> eventType,
                                                     std::optional<tk::TimePoint> occurredAt)
    : SpotterPage(session, "spotter-conversation"),
      ref_(std::move(ref)),
      thread_(std::move(thread)),
      eventType_(std::move(eventType)),
      occurredAt_(occurredAt) {}

// Gives the question the reply bar answers: the one in selected_ while it can still be answered,
// otherwise the first answerable one. With questions 7 and 9 open and selected_ at 9 it gives 9;
// once 9 is no longer open it falls back to 7, so a stale selected_ does no harm. Without a thread
// or an open question there is none.
std::optional<std::int64_t> SpotterConversationScreen::currentQuestion() const {
  if (!thread_) return std::nullopt;
  const auto open = thread_->answerable();
  if (open.empty()) return std::nullopt;
  for (const auto& q : open)
    if (selected_ == q.id) return q.id;
  return open.front().id;
}

void SpotterConversationScreen::attached(bool first) {
  // Photos come in after the text is drawn, so each notice from the photo store redraws the
  // bubbles. The subscription and the first read happen once; a later attach only redraws what is
  // already held.
  if (first) photosSub_ = spotterPhotosOf(*this).listen([this] { rebuild(); });
  rebuild();
  if (first) load();
}

void SpotterConversationScreen::load() {
  auto* s = service();
  if (!s) return;
  // A thread given to the constructor or read earlier stays on screen while a new read runs. The
  // spinner is for the case where there is nothing to show yet.
  if (!thread_) loading_ = true;
  rebuild();
  spotterStart(
      [this, alive = alive(), s, ref = ref_]() -> tk::Task<void> {
        auto reading = s->thread(ref);
        auto r = co_await std::move(reading);
        // The page may have been closed during the wait. alive is a copy the task holds itself, so
        // it can be read even then, and no member may be touched before this check.
        if (!*alive) co_return;
        loading_ = false;
        if (r.value) {
          thread_ = std::move(*r.value);
          loadMessage_.reset();
        } else if (!thread_) {
          // Set only while there is no thread to show: a refresh that fails leaves the earlier
          // conversation up without a sentence. The reason "no_thread" means nobody has asked yet
          // and gets its own wording; other failures use the session's message or the general one.
          loadMessage_ = r.reason == "no_thread" ? std::string(kNoThread) : r.message.value_or(kThreadUnread);
        }
        rebuild();
        // Comes after the redraw, so the messages do not wait for this call, and only when the
        // read succeeded. Moving the thread out above does not empty r.value itself, so the test
        // still holds. Nothing here uses the screen afterwards, which is why no second alive check
        // follows.
        if (r.value) co_await s->markThreadRead(ref);
      },
      "conversation: load");
}

void SpotterConversationScreen::rebuild() {
  if (!get_parent()) return;
  const auto& p = RefreshTheme::of(*this);
  std::string eyebrow;
  if (eventType_) eyebrow = spotterEventLabel(*eventType_);
  // The separator goes in only when an event label stands before the day, so a day alone does not
  // begin with a dot. With neither part the eyebrow falls back to "My reports" below.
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
        // The button to pick a question and the highlighted border appear only when there is a
        // choice, that is with two or more answerable questions. With a single one the reply bar
        // can mean no other.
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
      // Without an answerable question bar stays null and the page gets no reply bar, as in a
      // thread where each question has its answer.
      if (current) {
        if (const auto* q = t.byId(current)) bar = replyBar(*q);
      }
    }
    body = pullList(list);
  }
  show(spotterRefreshPage(*this, {.title = "Conversation", .eyebrow = eyebrow, .body = body, .bottomBar = bar}));
}

// Stacks one message from top to bottom: heading, card, state line and, where it can be picked,
// the button for it. The user's own messages sit at the end side in the primary colour, the others
// at the start side. The message id ends the keys, which keeps the parts of different messages
// apart.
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
    // The handler keeps its own copy of the message, because m refers into thread_, which a later
    // read or reply replaces.
    auto* more = refreshIconButton(p, {.icon = glyph::more, .tooltip = "Message options", .onPressed = [this, m] { options(m); },
                                       .diameter = 44, .iconSize = 18, .key = "spotter-thread-options-" + k});
    head->pack_start(*more, false, false);
  }
  head->set_halign(mine ? Gtk::ALIGN_END : Gtk::ALIGN_START);
  col->pack_start(*head, false, false);
  const Color ink = mine ? p.onPrimary : p.onSurface;
  auto* inner = tk::column(6);
  if (m.kind == "reply") {
    // The quote needs the question to be in this same thread; if byId finds none, the reply is
    // drawn without it.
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
  // A hidden message keeps its place and its body text, but fainter and in italics, so that
  // replies and state lines around it still make sense.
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
    // Picking changes selected_ alone. text_ and photo_ stay, so a half-written answer moves along
    // to the newly picked question. The id is copied for the same reason as the message above.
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

// Draws the bar from text_, photo_, sending_ and error_. Every rebuild makes a new text field, so
// whatever should survive a redraw has to be in a member. While sending_ is set the field is
// insensitive and the photo and send buttons get empty callbacks, which keeps the shown answer
// equal to the one under way.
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
  tk::setKey(*field, "spotter-reply-text");
  // Each edit goes straight to text_ with no rebuild, since a rebuild would replace the field
  // under the user's cursor. The next redraw puts the same text back through set_text above.
  limitText(*field, 1000, [this](const std::string& text) { text_ = text; });
  const HvFieldLook look = hvRefreshFieldLook(p);
  auto* frame = Gtk::make_managed<tk::Surface>(
      hintedLinesField(*field, 1, 5, "Your answer", refreshSans(look.fontSize, 400, 1.3, look.hint)));
  // Filled as the field inside it is, so the two read as one field.
  frame->setLook({.fill = look.fill, .border = p.outline, .borderWidth = 1, .corners = tk::Corners::all(20)});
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
        // Without a picture the photo chosen earlier stays. A new picture replaces the whole
        // HvReplyPhoto, so a heading or measurement from the earlier one cannot stick to it.
        if (!*alive || !picture) co_return;
        photo_ = HvReplyPhoto{*picture};
        rebuild();
      },
      "conversation: pick photo");
}

// Sends the answer to currentQuestion(). The photo goes up first, because the reply has to carry
// the reference the upload gives. If either step fails, sending_ goes off and the text and photo
// are kept for another try; only a reply that went through clears them.
void SpotterConversationScreen::send() {
  auto* s = service();
  const auto current = currentQuestion();
  if (!s || !current || sending_) return;
  const HvThreadMessage* q = thread_->byId(current);
  std::string text = threadTrimmed(text_);
  // A photo kept for a photo question is not sent to another question.
  std::optional<HvReplyPhoto> photo = q && q->prompt == "photo" ? photo_ : std::nullopt;
  // A photo is answer enough: with no text the reply gets this sentence. Without a photo, empty
  // text stops here with an error, before sending_ is set.
  if (text.empty() && photo) text = "Photo attached.";
  if (text.empty()) {
    error_ = "Write your answer first.";
    rebuild();
    return;
  }
  sending_ = true;
  error_.reset();
  rebuild();
  // The question id, text and photo are copied into the task. Picking another question while it
  // runs changes selected_ but not where this reply goes.
  spotterStart(
      [this, alive = alive(), s, ref = ref_, questionId = *current, text, photo]() -> tk::Task<void> {
        std::optional<std::string> photoRef;
        if (photo) {
          auto uploading = s->uploadReplyPhoto(ref, photo->picture, photo->headingDeg, photo->measurement);
          auto up = co_await std::move(uploading);
          if (!*alive) co_return;
          // A failed upload ends the task, so a reply is not sent without the photo the user
          // attached to it.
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
          // The returned thread is shown directly, without another read. Dropping selected_ lets
          // currentQuestion() move on to the first question still open, and the cleared text gives
          // that one an empty field.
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
  // Captures no screen, only the session and the message id: flagging changes nothing shown here,
  // so it needs no alive check.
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
    // The sheet gets its answer whether or not this page still exists; only the update of the page
    // depends on alive.
    if (*alive) {
      thread_ = std::move(*r.value);
      rebuild();
    }
    co_return std::nullopt;
  };
  spotterStart([this, m, muted, flagAction, muteAction]() { return showSpotterMessageOptions(*this, m, muted, flagAction, muteAction); },
               "conversation: options");
}

}  // namespace hv
