/*
 * Shows what still sits in the spotter outbox: reports waiting to go, refused reports, and photos
 * that wait or were dropped, in the classic or the refreshed look. rebuild() reads the queue
 * afresh and makes new widgets from it, while the frame with its back button stays until the theme
 * changes. Taps start tasks on the queue, and the queue's listener leads back to rebuild(). Such a
 * task can outlast the page, so it carries its own queue pointer and, where it comes back to the
 * page, a shared alive flag that it tests after waiting. attach() chooses the queue and has to run
 * before there is anything to list.
 */
#include "app/screens/spotter/spotter_outbox_screen.h"

#include <glibmm/main.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <glib.h>

#include "app/data/spotter/spotter_session.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/refresh/refresh_sheet.h"
#include "app/screens/spotter/report_thread_kit.h"
#include "app/screens/spotter/spotter_page_kit.h"
#include "app/screens/spotter/spotter_texts.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "app/widgets/spotter_notice_dialog.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

// Amber marks a waiting report that is stuck; the red is kept for refusals and for confirming a
// delete.
constexpr Color kDanger{0xFFF04A46}, kAmber{0xFFE79C3C};
constexpr unsigned kPendingIcon = glyph::clock, kWarningIcon = glyph::warning, kRefusedIcon = glyph::close, kCheckIcon = glyph::check,
                   kPhotoIcon = glyph::images, kSendIcon = glyph::send, kDeleteIcon = glyph::trash, kTimerIcon = glyph::clock,
                   kSignedOutIcon = glyph::user, kOfflineIcon = glyph::broadcast;
constexpr const char* kEmpty = "Nothing waiting. Every report you filed has gone.";
// After a report was deleted here: it did not go, so the page does not say all of them went.
constexpr const char* kEmptyAfterDelete = "Nothing waiting.";

// Changes ASCII letters only, so the bytes of a multi-byte UTF-8 character pass through whole. The
// result stands inside a sentence, as in "Delete this ... report?".
std::string lowerType(HvEventType t) {
  std::string s(eventLabel(t));
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

// An empty string counts as blank, since the loop never runs. Notes made only of spaces or line
// breaks do too, so they get no button for fixing or copying in the refreshed look.
bool blank(const std::string& s) {
  for (unsigned char c : s)
    if (!g_ascii_isspace(c)) return false;
  return true;
}

// An empty key leaves the text without one; lines with a key can be found again through
// tk::findByKey.
tk::Text* text(const std::string& s, tk::TextStyle style, const std::string& key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true});
  if (!key.empty()) tk::setKey(*t, key);
  return t;
}

tk::TextStyle body() { return HvText::note().withSize(14).withLineHeight(1.45).withColor(HvColors::text()); }
tk::TextStyle muted() { return body().withColor(HvColors::neutral400()); }

// A stuck report differs only in its border, amber at 60 percent opacity in place of the neutral
// grey.
tk::Surface* classicCard(Gtk::Widget* content, bool stuck) {
  auto* c = Gtk::make_managed<tk::Surface>(content);
  c->setLook({.fill = HvColors::surface(), .border = stuck ? kAmber.withOpacity(0.6) : HvColors::neutral800(),
              .borderWidth = 1, .corners = tk::Corners::all(12)});
  c->setPadding(tk::Insets::symmetric(14, 12));
  return c;
}

// Upper-cases byte by byte, which works on UTF-8 because g_ascii_toupper leaves bytes outside
// ASCII as they are. Digits and brackets in a title with a count stay the same.
Gtk::Widget* section(const std::string& title) {
  std::string upper = title;
  for (auto& ch : upper) ch = static_cast<char>(g_ascii_toupper(ch));
  auto* t = text(upper, HvText::sectionLabel());
  t->set_margin_bottom(8);
  return t;
}

// Hands the same widget back, so a top margin can be set inside a pack_start call. It replaces an
// earlier top margin and does not add to it.
Gtk::Widget* spaced(Gtk::Widget* w, int top) {
  w->set_margin_top(top);
  return w;
}

}  // namespace

// A null outbox is allowed: attach() then looks for the queue of the session in the surrounding
// scope. A queue given here wins over that one.
SpotterOutboxScreen::SpotterOutboxScreen(HvSpotterQueue* outbox)
    : Glib::ObjectBase("HvSpotterOutboxScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), given_(outbox) {
  tk::setKey(*this, "spotter-outbox-page");
  // Emptying frameClassic_ makes the comparison in rebuild() fail even if the look is the same as
  // before, so a change of palette alone also gets a new frame.
  followRefreshTheme(*this, themeSub_, [this] {
    // A new look or palette draws the whole page again; a change of the outbox only its list.
    frameClassic_.reset();
    attach();
  });
}

// Running tasks hold their own copy of the shared pointer, so the flag can still be read after the
// page is gone. They find false there and leave the members alone.
SpotterOutboxScreen::~SpotterOutboxScreen() { *alive_ = false; }

// Can run again on each theme change. The queue is looked up anew, the subscription is renewed
// only if the queue differs, and the load is asked for once.
void SpotterOutboxScreen::attach() {
  HvSpotterQueue* outbox = given_;
  if (!outbox) {
    auto* scope = HvSpotterScope::maybeOf(*this);
    if (scope && scope->session) outbox = &scope->session->queue();
  }
  // With an unchanged queue the old subscription stays. With no queue an empty subscription takes
  // its place, so the member never belongs to a queue the page no longer shows.
  if (outbox != outbox_) {
    outbox_ = outbox;
    outboxSub_ = outbox_ ? outbox_->listen([this] { rebuild(); }) : tk::Subscription{};
  }
  rebuild();
  // Loaded once the first frame is up, if the page is still shown then.
  if (outbox_ && !loadAsked_) {
    // Set before the idle callback runs, so another attach() in the meantime does not line up a
    // second load.
    loadAsked_ = true;
    // A one-time idle callback cannot be called off when the page closes, so it holds a weak
    // pointer to the flag and finds out for itself.
    Glib::signal_idle().connect_once([alive = std::weak_ptr<bool>(alive_), this] {
      // Both tests of the flag are needed. lock() fails once nobody holds it, but a send still
      // under way may hold a copy, and then the value false tells that the page is gone. The
      // members are read last, after the flag has vouched for them.
      if (auto a = alive.lock(); !a || !*a || !outbox_ || !get_parent()) return;
      // The outbox outlives the page; its load goes on if the page closes meanwhile.
      spotterStart([outbox = outbox_] { return outbox->load(); }, "outbox: load");
    });
  }
}

// Draws nothing while the page has no parent, since the look is found through the place in the
// widget tree. The lists are read from the queue on each call, so nothing has to be carried over
// between two drawings.
void SpotterOutboxScreen::rebuild() {
  if (!get_parent()) return;
  // frameClassic_ is an optional, and an empty one is unequal to both true and false. The first
  // drawing and the one after a theme change therefore build the frame; later ones keep it.
  const bool classic = RefreshTheme::classicOf(*this);
  // The bar with its back button stays as it is: a button made anew between a press and its
  // release would never see the tap.
  if (frameClassic_ != classic) {
    // get_children() returns a vector of its own, so removing while looping does not disturb the
    // walk. The old list_ goes with the old frame, which is why new boxes are made right after
    // this.
    for (auto* c : get_children()) remove(*c), delete c;
    list_ = tk::column(0);
    floating_ = tk::column(0);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll->add(*list_);
    tk::setKey(*scroll, "outbox-list");
    pack_start(*(classic ? classicFrame(scroll)
                         : spotterRefreshPage(*this, {.title = "Outbox", .eyebrow = "Spotter Zone", .body = scroll,
                                                      .floating = floating_})),
               true, true);
    // From here on a change of the queue refills the boxes and leaves the frame, its scroller and
    // the back button in place.
    frameClassic_ = classic;
  }
  // floating_ has to be emptied here too, and before buildRefresh() runs: that method packs its
  // button there itself, so the old one would otherwise stay beside the new one.
  for (auto* box : {list_, floating_})
    for (auto* c : box->get_children()) box->remove(*c), delete c;
  list_->pack_start(*(classic ? buildClassic() : buildRefresh()), true, true);
  // GTK 3 widgets start hidden, so without this the cards just made would take no space and not
  // appear.
  show_all();
}

// ---- classic ----

Gtk::Widget* SpotterOutboxScreen::classicFrame(Gtk::Widget* body) {
  // The body handed in is the scroller. Packed below the bar and told to expand, it scrolls alone
  // while the bar stays at the top.
  auto* page = tk::column(0);
  auto* bar = tk::row(8);
  auto* back = spotterCardButton("Back", glyph::caretLeft, false, [this] {
    // The navigator is looked up at the tap and not when the button is made, as the frame may live
    // through many drawings. Without a navigator the tap does nothing.
    if (auto* nav = tk::Navigator::of(*this)) nav->pop();
  }, "spotter-outbox-back");
  bar->pack_start(*back, false, false);
  bar->pack_start(*text("Outbox", HvText::panelTitle(), "spotter-outbox-title"), false, false);
  auto* barSurface = Gtk::make_managed<tk::Surface>(bar);
  barSurface->setLook({.fill = HvColors::bg()});
  barSurface->setPadding(tk::Insets::symmetric(12, 8));
  page->pack_start(*barSurface, false, false);
  page->pack_start(*body, true, true);
  auto* bg = Gtk::make_managed<tk::Surface>(page);
  bg->setLook({.fill = HvColors::bg()});
  return bg;
}

// Order here: waiting reports, refusals, waiting photos, dropped photos. The refreshed look puts
// refusals first.
Gtk::Widget* SpotterOutboxScreen::buildClassic() {
  auto* list = tk::column(0);
  list->set_margin_start(16), list->set_margin_end(16), list->set_margin_top(8), list->set_margin_bottom(32);
  // Without a queue the four lists are empty and the page shows the empty line. The card methods
  // use outbox_ without a test, which holds because a card exists only for an entry that came from
  // a queue.
  const auto waiting = outbox_ ? outbox_->waiting() : std::vector<HvSpotterDraft>{};
  const auto refusals = outbox_ ? outbox_->refusals() : std::vector<HvOutboxRefusal>{};
  const auto photosWaiting = outbox_ ? outbox_->photosWaiting() : std::vector<HvOutboxPhotos>{};
  const auto photosDropped = outbox_ ? outbox_->photosDropped() : std::vector<HvOutboxPhotos>{};
  if (waiting.empty() && refusals.empty() && photosWaiting.empty() && photosDropped.empty()) {
    auto* empty = tk::column(12);
    empty->set_margin_start(32), empty->set_margin_end(32), empty->set_margin_top(32), empty->set_margin_bottom(32);
    empty->pack_start(*Gtk::make_managed<tk::IconGlyph>(kCheckIcon, 32, HvColors::neutral500()), false, false);
    // deletedHere_ is set once the user confirms a delete on this page, and then the shorter line
    // is used. Dismissing a refusal or a dropped photo does not set it.
    auto* line = Gtk::make_managed<tk::Text>(deletedHere_ ? kEmptyAfterDelete : kEmpty, HvText::note(),
                                             tk::TextOptions{.wrap = true, .align = PANGO_ALIGN_CENTER});
    tk::setKey(*line, "spotter-outbox-empty");
    empty->pack_start(*line, false, false);
    list->pack_start(*empty, false, false);
  }
  if (!waiting.empty()) {
    list->pack_start(*text("Saved on this phone and not sent yet. They send themselves; Send now tries one straight away.",
                           HvText::note(), "spotter-outbox-note"),
                     false, false);
    list->pack_start(*spaced(section("Waiting to send (" + std::to_string(waiting.size()) + ")"), 16), false, false);
    for (const auto& d : waiting) {
      auto* card = classicWaiting(d);
      card->set_margin_bottom(10);
      list->pack_start(*card, false, false);
    }
  }
  if (!refusals.empty()) {
    // With cards above, the gap is the last card's bottom margin of 10 plus 14, so 24 in all. With
    // no waiting reports the heading opens the list and needs no extra space.
    list->pack_start(*spaced(section("Not sent"), waiting.empty() ? 0 : 14), false, false);
    for (const auto& r : refusals) {
      auto* card = classicRefusal(r);
      card->set_margin_bottom(10);
      list->pack_start(*card, false, false);
    }
  }
  // Walks both photo lists with one body. The pairs hold pointers, so the lists are not copied,
  // and the flag tells photosCard() which wording and button to use.
  for (const auto& [photos, dropped] : {std::pair{&photosWaiting, false}, std::pair{&photosDropped, true}}) {
    for (const auto& ph : *photos) {
      auto* card = photosCard(ph, dropped, true);
      card->set_margin_bottom(10);
      list->pack_start(*card, false, false);
    }
  }
  return list;
}

// One waiting report with its own Send now and Delete. Its delivery record and the current time
// are read once, so the lines of the card agree with each other.
Gtk::Widget* SpotterOutboxScreen::classicWaiting(const HvSpotterDraft& d) {
  const auto& clock = outbox_->clock();
  const auto now = clock.now();
  const auto delivery = outbox_->deliveryOf(d.submissionKey);
  // The stuck flag alone decides the icon, its colour, the colour of the sentence and the border
  // of the card.
  const auto status = hvOutboxStatus(delivery, now);
  // Covers sends started from this page by sendNow(), report by report, so the other cards keep
  // working buttons meanwhile.
  const bool sending = sending_.contains(d.submissionKey);
  const std::string key = d.submissionKey;
  auto* col = tk::column(0);
  auto* head = tk::row(9);
  head->pack_start(*Gtk::make_managed<tk::IconGlyph>(status.stuck ? kWarningIcon : kPendingIcon, 18,
                                                     status.stuck ? kAmber : HvColors::accent300()),
                   false, false);
  head->pack_start(*text(std::string(eventLabel(d.eventType)), HvText::control().withSize(16)), true, true);
  if (d.photoPath) {
    auto* tag = tk::row(4);
    tag->pack_start(*Gtk::make_managed<tk::IconGlyph>(kPhotoIcon, 13, HvColors::neutral400()), false, false);
    tag->pack_start(*Gtk::make_managed<tk::Text>("Photo waiting", HvText::note().withSize(14).withColor(HvColors::neutral400())),
                    false, false);
    auto* tagBox = Gtk::make_managed<tk::Surface>(tag);
    tagBox->setLook({.border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::all(4)});
    tagBox->setPadding(tk::Insets::symmetric(6, 2));
    tk::setKey(*tagBox, "spotter-outbox-photo-" + key);
    head->pack_end(*tagBox, false, false);
  }
  col->pack_start(*head, false, false);
  std::string seen = "Seen " + outboxWhen(d.occurredAt, now);
  // A draft without a queued time shows just when the event was seen.
  if (d.queuedAt) seen += " · saved " + outboxWhen(*d.queuedAt, now);
  col->pack_start(*spaced(text(seen, muted(), "spotter-outbox-seen-" + key), 8), false, false);
  col->pack_start(*spaced(text(outboxAttemptsText(delivery), body(), "spotter-outbox-attempts-" + key), 4), false, false);
  col->pack_start(*spaced(text(status.sentence, body().withColor(status.stuck ? kAmber : HvColors::neutral400()),
                               "spotter-outbox-status-" + key),
                          4),
                  false, false);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  buttons->set_homogeneous(true);
  // While the report is going out the button gets an empty function and a new label, so a second
  // tap has nothing to run. The handler captures the key by value because the widget outlives this
  // call.
  buttons->pack_start(*spotterCardButton(sending ? "Sending…" : "Send now", kSendIcon, false,
                                  sending ? std::function<void()>() : [this, key] { sendNow(key); },
                                  "spotter-outbox-send-" + key),
                      true, true);
  // Delete is also switched off during the send, so a report is not dropped from this card
  // halfway. The handler keeps a copy of the whole draft, since d points into a list that ends
  // with buildClassic().
  buttons->pack_start(*spotterCardButton("Delete", kDeleteIcon, true,
                                  sending ? std::function<void()>() : [this, d] { confirmDelete(d); },
                                  "outbox-delete-" + key),
                      true, true);
  col->pack_start(*spaced(buttons, 10), false, false);
  auto* card = classicCard(col, status.stuck);
  tk::setKey(*card, "outbox-card-" + key);
  return card;
}

Gtk::Widget* SpotterOutboxScreen::classicRefusal(const HvOutboxRefusal& r) {
  const std::string key = r.draft.submissionKey;
  auto* col = tk::column(0);
  auto* head = tk::row(9);
  auto* icon = Gtk::make_managed<tk::IconGlyph>(kRefusedIcon, 18, kDanger);
  // The headline may wrap to several lines; the icon then stays beside the first one and not in
  // the middle.
  icon->set_valign(Gtk::ALIGN_START);
  icon->set_margin_top(2);
  head->pack_start(*icon, false, false);
  head->pack_start(*text(r.headline(), HvText::control().withSize(15)), true, true);
  col->pack_start(*head, false, false);
  col->pack_start(*spaced(text(r.explanation(), body(), "outbox-explanation-" + key), 8), false, false);
  col->pack_start(*spaced(text("Refused " + outboxWhen(r.refusedAt, outbox_->clock().now()) + ". Nothing was published.",
                               muted()),
                          4),
                  false, false);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // Equal widths: with notes the two buttons share the row by half, without notes Dismiss fills it
  // alone.
  buttons->set_homogeneous(true);
  const std::string notes = r.sentRemarks();
  if (!notes.empty())
    buttons->pack_start(*spotterCardButton("Copy the notes", 0, false, [this, notes] { copyNotes(notes); },
                                    "outbox-copy-" + key),
                        true, true);
  // The queue pointer is copied so that the handler and its task need nothing from the page, and a
  // dismissal can finish after the page has closed.
  HvSpotterQueue* outbox = outbox_;
  buttons->pack_start(*spotterCardButton("Dismiss", 0, false,
                                  [outbox, key] { spotterStart([outbox, key] { return outbox->dismissRefusal(key); }, "outbox: dismiss"); },
                                  "outbox-dismiss-" + key),
                      true, true);
  col->pack_start(*spaced(buttons, 10), false, false);
  auto* card = classicCard(col, false);
  tk::setKey(*card, "outbox-refused-" + key);
  return card;
}

// ---- refreshed ----

Gtk::Widget* SpotterOutboxScreen::buildRefresh() {
  // Besides the list this fills floating_, so rebuild() must have emptied that box first. The
  // network card and the button below speak for the waiting reports together.
  const auto& p = RefreshTheme::of(*this);
  const auto waiting = outbox_ ? outbox_->waiting() : std::vector<HvSpotterDraft>{};
  const auto refusals = outbox_ ? outbox_->refusals() : std::vector<HvOutboxRefusal>{};
  const auto photosWaiting = outbox_ ? outbox_->photosWaiting() : std::vector<HvOutboxPhotos>{};
  const auto photosDropped = outbox_ ? outbox_->photosDropped() : std::vector<HvOutboxPhotos>{};
  // tryingAll_ covers the whole run of tryAll(), including moments between two reports; the
  // queue's own flag covers sends begun elsewhere. Either one switches off the send button and the
  // Delete buttons of waiting reports.
  const bool busy = tryingAll_ || (outbox_ && outbox_->sending());

  auto* list = tk::column(14);
  list->set_margin_start(20), list->set_margin_end(20), list->set_margin_top(8);
  // The larger margin lets the last card scroll clear of the floating button. That button exists
  // only while reports wait, so otherwise 32 is enough.
  list->set_margin_bottom(waiting.empty() ? 32 : 110);
  if (waiting.empty() && refusals.empty() && photosWaiting.empty() && photosDropped.empty()) {
    list->pack_start(*spotterEmptyLine(p, deletedHere_ ? kEmptyAfterDelete : kEmpty, "spotter-outbox-empty"), false, false);
  } else {
    if (!waiting.empty()) {
      // Collects the delivery records of the waiting reports, because the network card sums up the
      // outbox and not a single report.
      std::vector<HvOutboxDelivery> records;
      for (const auto& d : waiting) records.push_back(outbox_->deliveryOf(d.submissionKey));
      const auto card = outboxNetworkCard(busy, records);
      const unsigned icon = card.icon == HvNetworkIcon::pending     ? kPendingIcon
                            : card.icon == HvNetworkIcon::signedOut ? kSignedOutIcon
                            : card.icon == HvNetworkIcon::warning   ? kWarningIcon
                                                                    : kOfflineIcon;
      auto* r = tk::row(12);
      r->pack_start(*Gtk::make_managed<tk::IconGlyph>(icon, 22, p.onPrimaryContainer), false, false);
      auto* lines = tk::column(2);
      lines->pack_start(*text(card.title, refreshSans(15, 600, 1.3, p.onPrimaryContainer), "outbox-network/title"), false, false);
      lines->pack_start(*text(card.line, refreshSans(13, 400, 1.3, p.onSurfaceMuted), "outbox-network/line"), false, false);
      r->pack_start(*lines, true, true);
      auto* band = Gtk::make_managed<tk::Surface>(r);
      band->setLook({.fill = p.primaryContainer, .corners = tk::Corners::all(20)});
      band->setPadding(tk::Insets::symmetric(16, 14));
      // Joins the two lines into one label, so a screen reader can speak the band as a single
      // sentence pair.
      tk::setSemantics(*band, {.key = "outbox-network", .label = card.title + ". " + card.line});
      list->pack_start(*band, false, false);
    }
    // Refusals come first, ahead of reports that need nothing from the user yet.
    for (const auto& r : refusals) list->pack_start(*refreshRefusal(r), false, false);
    for (const auto& d : waiting) list->pack_start(*refreshWaiting(d, busy), false, false);
    for (const auto& ph : photosWaiting) list->pack_start(*photosCard(ph, false, false), false, false);
    for (const auto& ph : photosDropped) list->pack_start(*photosCard(ph, true, false), false, false);
  }
  if (!waiting.empty()) {
    // Packed into floating_ and not into the list, so it stays in view while the cards scroll.
    // During a send it gets an empty callback and the label "Sending…".
    floating_->pack_start(*refreshButton(p, {.label = busy ? "Sending…" : "Try sending now",
                                             .onPressed = busy ? Callback() : Callback([this] { tryAll(); }),
                                             .expand = true,
                                             .key = "outbox-try-all"}),
                          false, false);
  }
  return list;
}

namespace {
// The title takes the free width and may wrap; the time keeps its own width and sits at the bottom
// edge, level with the title's last line.
Gtk::Widget* cardTitle(const RefreshPalette& p, const std::string& title, tk::TimePoint occurred, tk::TimePoint now) {
  auto* r = tk::row(10);
  r->pack_start(*text(title, refreshSans(16, 600, 1.3, p.onSurface)), true, true);
  auto* seen = Gtk::make_managed<tk::Text>("Seen " + spotterMessageTime(occurred, now), refreshSans(13, 400, 1.3, p.onSurfaceMuted));
  seen->set_valign(Gtk::ALIGN_END);
  r->pack_start(*seen, false, false);
  return r;
}

tk::Surface* outboxCard(const RefreshPalette& p, Gtk::Widget* col) {
  return refreshCard(p, {.child = col, .tone = RefreshCardTone::outlined, .radius = 24, .padding = tk::Insets::all(16)});
}
}  // namespace

// This card has no send button of its own, as sending goes through the one floating button. busy
// therefore counts for the whole outbox and switches off Delete on the waiting cards together.
Gtk::Widget* SpotterOutboxScreen::refreshWaiting(const HvSpotterDraft& d, bool busy) {
  const auto& p = RefreshTheme::of(*this);
  const auto now = outbox_->clock().now();
  const auto delivery = outbox_->deliveryOf(d.submissionKey);
  const std::string key = d.submissionKey;
  auto* col = tk::column(10);
  col->pack_start(*cardTitle(p, outboxDraftTitle(d), d.occurredAt, now), false, false);
  col->pack_start(*text(outboxWaitingLine(d, delivery), refreshSans(13, 400, 1.3, p.onSurfaceMuted), "outbox-line-" + key),
                  false, false);
  const auto chip = outboxWaitingChip(delivery, busy, now);
  const unsigned chipIcon = chip.icon == HvOutboxChipIcon::pending   ? kPendingIcon
                            : chip.icon == HvOutboxChipIcon::warning ? kWarningIcon
                                                                     : kTimerIcon;
  auto* r = tk::row(8);
  auto* chipView = refreshStatusChip(p, chip.text, chip.filled ? RefreshStatusTone::filled : RefreshStatusTone::tonal, chipIcon);
  tk::setKey(*chipView, "outbox-chip-" + key);
  r->pack_start(*chipView, false, false);
  const std::string type = lowerType(d.eventType);
  // The visible word is the same on each card, so the spoken label adds the kind of report. The
  // draft is captured by value, as the list it came from is gone by the time of a tap.
  auto* del = refreshButton(p, {.label = "Delete",
                                .onPressed = busy ? Callback() : Callback([this, d] { confirmDelete(d); }),
                                .variant = RefreshButtonVariant::text,
                                .size = RefreshButtonSize::small,
                                .semanticsLabel = "Delete this " + std::string(eventLabel(d.eventType)) + " report",
                                .key = "outbox-delete-" + key});
  r->pack_end(*del, false, false);
  col->pack_start(*r, false, false);
  const auto status = hvOutboxStatus(delivery, now);
  // Shown for stuck reports only; otherwise the line and the chip say enough. The classic card
  // shows this sentence in both cases.
  if (status.stuck) col->pack_start(*text(status.sentence, refreshSans(14, 400, 1.45, p.onSurface), "outbox-stuck-" + key), false, false);
  auto* card = outboxCard(p, col);
  tk::setKey(*card, "outbox-card-" + key);
  return card;
}

// A refusal offers up to two buttons: one for the notes, if there are any worth keeping, and
// Delete, which is present in each case.
Gtk::Widget* SpotterOutboxScreen::refreshRefusal(const HvOutboxRefusal& r) {
  const auto& p = RefreshTheme::of(*this);
  const std::string key = r.draft.submissionKey;
  auto* col = tk::column(10);
  col->pack_start(*cardTitle(p, outboxDraftTitle(r.draft), r.draft.occurredAt, outbox_->clock().now()), false, false);
  auto* chip = refreshStatusChip(p, r.expired() ? "Expired" : "Needs a fix", RefreshStatusTone::filled, kWarningIcon);
  chip->set_halign(Gtk::ALIGN_START);
  tk::setKey(*chip, "outbox-refused-chip-" + key);
  col->pack_start(*chip, false, false);
  // An expired report was never judged, so a fixed sentence about the long wait replaces the
  // explanation that other refusals carry.
  col->pack_start(*text(r.expired() ? "It waited in the outbox too long and never went. Nothing was published."
                                    : r.explanation(),
                        refreshSans(14, 400, 1.45, p.onSurface), "outbox-explanation-" + key),
                  false, false);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  buttons->set_homogeneous(true);
  const std::string notes = r.sentRemarks();
  // Three cases: rejected notes with text can be fixed and sent again, notes with text that were
  // not the reason can be copied, and blank notes get neither button. fix() receives a copy of the
  // refusal, which stays usable after this card is redrawn.
  if (r.remarksRejected() && !blank(notes)) {
    buttons->pack_start(*refreshButton(p, {.label = "Fix notes", .onPressed = [this, r] { fix(r); },
                                           .size = RefreshButtonSize::small, .expand = true, .key = "outbox-fix-" + key}),
                        true, true);
  } else if (!r.remarksRejected() && !blank(notes)) {
    buttons->pack_start(*refreshButton(p, {.label = "Copy the notes", .onPressed = [this, notes] { copyNotes(notes); },
                                           .size = RefreshButtonSize::small, .expand = true, .key = "outbox-copy-" + key}),
                        true, true);
  }
  // Labelled Delete, yet it takes the same path as the classic Dismiss: the refusal leaves the
  // queue through dismissRefusal(), and no question is asked first.
  HvSpotterQueue* outbox = outbox_;
  buttons->pack_start(
      *refreshButton(p, {.label = "Delete",
                         .onPressed = [outbox, key] { spotterStart([outbox, key] { return outbox->dismissRefusal(key); }, "outbox: dismiss"); },
                         .variant = RefreshButtonVariant::secondary,
                         .size = RefreshButtonSize::small,
                         .expand = true,
                         .semanticsLabel = "Delete this refused report",
                         .key = "outbox-dismiss-" + key}),
      true, true);
  col->pack_start(*buttons, false, false);
  auto* card = outboxCard(p, col);
  tk::setKey(*card, "outbox-refused-" + key);
  return card;
}

// Serves both looks and both photo lists. Waiting photos get a status line and no button; dropped
// ones get a Dismiss and no status.
Gtk::Widget* SpotterOutboxScreen::photosCard(const HvOutboxPhotos& photos, bool dropped, bool classic) {
  const std::string key = photos.draft.submissionKey;
  // The prefix keeps this card's key apart from the card of the report itself, which uses the same
  // submission key, and apart from the other photo list.
  const std::string id = (dropped ? "outbox-photos-dropped-" : "outbox-photos-waiting-") + key;
  // Null in the classic look. Each use of p below therefore stands in the refreshed branch of a
  // choice, and new code here has to keep to that.
  const auto* p = classic ? nullptr : &RefreshTheme::of(*this);
  const auto line = [&](const std::string& s, bool quiet, const std::string& k) {
    return text(s, classic ? (quiet ? muted() : body()) : refreshSans(14, 400, 1.45, quiet ? p->onSurfaceMuted : p->onSurface), k);
  };
  auto* col = tk::column(classic ? 4 : 10);
  col->pack_start(*line(dropped ? photos.droppedLine() : photos.waitingLine(), false, id + "-line"), false, false);
  if (!dropped) {
    col->pack_start(*line(hvOutboxStatus(photos.delivery, outbox_->clock().now()).sentence, true, id + "-status"), false, false);
  } else {
    HvSpotterQueue* outbox = outbox_;
    auto dismiss = [outbox, key] { spotterStart([outbox, key] { return outbox->dismissPhotos(key); }, "outbox: dismiss photos"); };
    // The two makers return different pointer types, so the classic one is cast to the common base
    // to let the choice compile.
    Gtk::Widget* button = classic ? static_cast<Gtk::Widget*>(spotterCardButton("Dismiss", 0, false, dismiss, id + "-dismiss"))
                                  : refreshButton(*p, {.label = "Dismiss", .onPressed = dismiss, .variant = RefreshButtonVariant::secondary,
                                                       .size = RefreshButtonSize::small, .key = id + "-dismiss"});
    button->set_halign(Gtk::ALIGN_START);
    col->pack_start(*spaced(button, classic ? 6 : 0), false, false);
  }
  auto* card = classic ? classicCard(col, false) : outboxCard(*p, col);
  tk::setKey(*card, id);
  return card;
}

// ---- actions ----

void SpotterOutboxScreen::say(const std::string& message) { spotterSay(*this, message); }

// Puts the notes on the system clipboard, so they outlast the dismissal of the refusal they came
// from.
void SpotterOutboxScreen::copyNotes(const std::string& notes) {
  Gtk::Clipboard::get()->set_text(notes);
  say("Notes copied.");
}

// Sends one report and marks its card meanwhile. The key goes into sending_ before the redraw,
// which gives the card its "Sending…" label, and comes out once the result is known.
void SpotterOutboxScreen::sendNow(const std::string& key) {
  if (!outbox_ || sending_.contains(key)) return;
  sending_.insert(key);
  rebuild();
  // The captures of a coroutine lambda live in the lambda object and not in the coroutine, so this
  // relies on spotterStart keeping that object until the task ends.
  spotterStart(
      [this, alive = alive_, outbox = outbox_, key]() -> tk::Task<void> {
        auto sending = outbox->sendNow(key);
        const HvOutboxSend result = co_await std::move(sending);
        // The page may have closed during the wait. The send itself is done by then; just the
        // mark, the redraw and the message are skipped.
        if (!*alive) co_return;
        sending_.erase(key);
        rebuild();
        // The delivery record is looked up after the send, so the message goes by the state this
        // attempt left behind.
        say(outboxSendMessage(result, outbox->deliveryOf(key).serverErrors, true));
      },
      "outbox: send now");
}

// Sends the waiting reports one after another and sums the run up in one message. A second call
// during a run returns at once.
void SpotterOutboxScreen::tryAll() {
  if (!outbox_ || tryingAll_) return;
  tryingAll_ = true;
  rebuild();
  spotterStart(
      [this, alive = alive_, outbox = outbox_]() -> tk::Task<void> {
        int attempts = 0, sent = 0;
        std::optional<HvOutboxSend> last;
        for (const auto& d : outbox->waiting()) {
          auto sending = outbox->sendNow(d.submissionKey);
          last = co_await std::move(sending);
          ++attempts;
          if (*last == HvOutboxSend::sent) ++sent;
          // Being offline or signed out would stop the next report as well, so the run ends there;
          // other results let it go on. With three reports, the first sent and the second offline,
          // attempts is 2, sent is 1 and the third is not tried.
          if (*last == HvOutboxSend::offline || *last == HvOutboxSend::signedOut) break;
        }
        // Tested after the loop and not inside it, so closing the page does not cut the run short;
        // it only leaves out the redraw and the message.
        if (!*alive) co_return;
        tryingAll_ = false;
        rebuild();
        // The message is optional and nothing is said without one. last is empty if no report was
        // waiting when the run began.
        if (auto m = outboxTryAllMessage(attempts, sent, last, !outbox->waiting().empty(), !outbox->refusals().empty()))
          say(*m);
      },
      "outbox: try all");
}

// Asks first, in a dialog or a sheet depending on the look. What the answer needs is copied up
// front, because a redraw while the question is open can destroy the button handler that owns d.
void SpotterOutboxScreen::confirmDelete(const HvSpotterDraft& d) {
  const std::string key = d.submissionKey;
  const std::string type = lowerType(d.eventType);
  // Needs both a photo and the mark that it was taken live for the report. A photo without that
  // mark gets no sentence about being deleted.
  const bool livePhoto = d.photoPath && d.photoLiveCapture;
  HvSpotterQueue* outbox = outbox_;
  // A confirmed delete goes ahead even if the page has closed; only the flag needs a living page.
  // It is set before the task starts, so the redraw after the delete already picks the right empty
  // line.
  auto discard = [this, alive = alive_, outbox, key] {
    if (*alive) deletedHere_ = true;
    spotterStart([outbox, key] { return outbox->discard(key); }, "outbox: delete");
  };
  if (RefreshTheme::classicOf(*this)) {
    auto* overlay = tk::OverlayHost::of(*this);
    // Without a host for the dialog nobody can be asked, so nothing is deleted.
    if (!overlay) return;
    // One body block: the photo sentence stands closer under it than the dialog spaces its lines.
    auto* lines = tk::column(8);
    lines->pack_start(*text("It has not been sent, and it never will be. This cannot be undone.", body(), "outbox-delete-body"),
                      false, false);
    if (livePhoto) lines->pack_start(*text("The photo taken for it is deleted too.", muted(), "outbox-delete-photo"), false, false);
    auto* dialog = Gtk::make_managed<SpotterNoticeDialog>(
        kWarningIcon, kDanger, "Delete this " + type + " report?", std::vector<Gtk::Widget*>{lines},
        std::vector<SpotterNoticeAction>{
            {"Keep it", "outbox-delete-keep", [overlay] { overlay->closeTopmost(); }, false, HvColors::neutral400()},
            {"Delete", "outbox-delete-confirm", [overlay] { overlay->closeTopmost(); }, false, kDanger}});
    tk::setKey(*dialog, "outbox-delete-dialog");
    // "Delete" answers yes through the dialog's close: mark which action closed it.
    auto yes = std::make_shared<bool>(false);
    // Replaces the plain closing action given above. The mark has to be set before closeTopmost(),
    // as the close callback reads it. If the button were not found, the dialog would still close
    // but delete nothing.
    if (auto* confirm = dynamic_cast<tk::Surface*>(tk::findByKey(*dialog, "outbox-delete-confirm")))
      confirm->setOnTap([overlay, yes] { *yes = true, overlay->closeTopmost(); });
    overlay->showDialog(dialog, tk::ModalStyle{.scrim = HvColors::scrim()}, [yes, discard](std::any) {
      if (*yes) discard();
    });
    return;
  }
  spotterStart(
      [this, type, livePhoto, discard]() -> tk::Task<void> {
        // The builder reads the palette from the widget it is given, and holds copies of the type
        // and the photo flag because it runs after confirmDelete() may have returned.
        SheetBuilder builder = [type, livePhoto](Gtk::Widget& ctx) {
          const auto& p = RefreshTheme::of(ctx);
          std::string sentence = "It has not been sent, and it never will be. This cannot be undone.";
          if (livePhoto) sentence += " The photo taken for it is deleted too.";
          auto* confirm = refreshButton(p, {.label = "Delete report", .expand = true, .key = "outbox-delete-confirm"});
          auto* keep = refreshButton(p, {.label = "Keep it", .variant = RefreshButtonVariant::text, .key = "outbox-delete-keep"});
          keep->set_halign(Gtk::ALIGN_CENTER);
          // Set after the button exists, since the handler passes the button itself to find the
          // sheet it should close.
          confirm->setOnTap([confirm] { closeRefreshSheet(*confirm, true); });
          keep->setOnTap([keep] { closeRefreshSheet(*keep, false); });
          return refreshSheet(p, "Delete this " + type + " report?",
                              {text(sentence, refreshSans(14, 400, 1.45, p.onSurface), "outbox-delete-sentence"), confirm, keep});
        };
        auto asking = showRefreshSheet<bool>(*this, std::move(builder));
        auto answer = co_await std::move(asking);
        // A sheet closed without an answer counts as "Keep it".
        if (answer.value_or(false)) discard();
      },
      "outbox: delete sheet");
}

// Lets the user edit rejected notes, then rebuilds the draft, puts it back in the queue and tries
// to send it at once. Any step that fails ends the task, and the later steps do not run.
void SpotterOutboxScreen::fix(const HvOutboxRefusal& r) {
  spotterStart(
      [this, alive = alive_, outbox = outbox_, r]() -> tk::Task<void> {
        SheetBuilder builder = [r](Gtk::Widget& ctx) {
          const auto& p = RefreshTheme::of(ctx);
          auto* label = text("Your notes", refreshSans(13, 600, 1.3, p.onSurfaceMuted));
          auto* field = Gtk::make_managed<Gtk::TextView>();
          field->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
          field->set_input_hints(Gtk::INPUT_HINT_UPPERCASE_SENTENCES);
          field->get_buffer()->set_text(r.sentRemarks());
          report_thread_detail::styleLines(*field, refreshSans(15, 400, 1.45, p.onSurface));
          tk::setKey(*field, "outbox-fix-text");
          auto* fieldBox = tk::column(6);
          fieldBox->pack_start(*label, false, false);
          fieldBox->pack_start(*report_thread_detail::linesField(*field, 3, 8), false, false);
          auto* send = refreshButton(p, {.label = "Send it again", .expand = true, .key = "outbox-fix-send"});
          // The text is read at the tap, while the field still exists; the task receives a plain
          // string and never touches the widget.
          send->setOnTap([send, field] { closeRefreshSheet(*send, std::string(field->get_buffer()->get_text())); });
          auto* cancel = refreshButton(p, {.label = "Cancel", .variant = RefreshButtonVariant::text, .key = "outbox-fix-cancel"});
          cancel->set_halign(Gtk::ALIGN_CENTER);
          // Closes with an empty value and not with an empty string. Cancel thus ends the task,
          // whereas sending an emptied field goes on and files the report without notes.
          cancel->setOnTap([cancel] { closeRefreshSheet(*cancel, std::any()); });
          return refreshSheet(p, "Fix the notes",
                              {text(r.explanation(), refreshSans(14, 400, 1.45, p.onSurface), "outbox-fix-explanation"),
                               fieldBox,
                               refreshNote(p, "Notes describe what you see. It goes back in the outbox and sends as soon as it can."),
                               send, cancel},
                              outboxDraftTitle(r.draft));
        };
        auto asking = showRefreshSheet<std::string>(*this, std::move(builder));
        auto notes = co_await std::move(asking);
        if (!notes || !*alive) co_return;
        // The edited report goes back in the outbox under its key and first queued time, and its
        // refusal leaves; a newer refusal of the same key (from a send meanwhile) is not touched.
        auto stored = r.draft.toStored();
        // Cuts white space from the end first, then from the front: "  hail \n" becomes "  hail",
        // lead counts 2, and "hail" remains. Text of spaces alone is already empty after the first
        // loop, so lead stays 0.
        std::string trimmed = *notes;
        while (!trimmed.empty() && g_ascii_isspace(trimmed.back())) trimmed.pop_back();
        std::size_t lead = 0;
        while (lead < trimmed.size() && g_ascii_isspace(trimmed[lead])) ++lead;
        trimmed.erase(0, lead);
        // Emptied notes are stored as null, so the draft carries no remarks instead of an empty
        // text.
        if (trimmed.empty()) stored["remarks"] = nullptr;
        else stored["remarks"] = trimmed;
        // Going through the stored form changes the remarks and keeps the other stored fields.
        // Reading it back can fail, and then the queue has not been touched and the refusal stays.
        auto rebuilt = HvSpotterDraft::fromStored(stored);
        if (!rebuilt) {
          say("That report could not be put back in the outbox.");
          co_return;
        }
        // The refusal time tells the queue which refusal is meant, as the key alone could also
        // match a later one.
        auto requeue = outbox->requeueRefused(*rebuilt, r.refusedAt);
        if (!co_await std::move(requeue)) {
          // The wait above may have outlived the page, so the message needs its own test of the
          // flag.
          if (*alive) say("That report could not be put back in the outbox.");
          co_return;
        }
        // By now the report is back in the outbox. If the page has closed, just the immediate
        // attempt is left out and the report waits there like the others.
        if (!*alive) co_return;
        auto sending = outbox->sendNow(rebuilt->submissionKey);
        const HvOutboxSend result = co_await std::move(sending);
        if (*alive) say(outboxSendMessage(result, 0, false));
      },
      "outbox: fix notes");
}

// The page is made without a queue and so finds its own through the scope. Without a navigator
// above from, nothing opens and done is not called; an empty done is allowed.
void openSpotterOutbox(Gtk::Widget& from, std::function<void()> done) {
  auto* nav = tk::Navigator::of(from);
  if (!nav) return;
  nav->push(Gtk::make_managed<SpotterOutboxScreen>(), [done](std::any) {
    if (done) done();
  });
}

}  // namespace hv
