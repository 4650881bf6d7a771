/*
 * Lists the user's own reports in the classic or the refreshed look, and draws the app-bar button
 * that opens the list and carries the unread count. rebuild() draws the page from the held items,
 * cursor, filter and loading flags; reload() replaces the items with the first page and more()
 * adds the page after the cursor. Opening a report or filing a new one hands over a callback that
 * ends in reload(), so the rows catch up with what happened there. The button holds no list of its
 * own and redraws when the theme, the scope or the session reports a change.
 */
#include "app/screens/spotter/spotter_inbox_screen.h"

#include <gtkmm/spinner.h>

#include "app/models/icon_glyphs.h"
#include "app/screens/spotter/report_thread_screen.h"
#include "app/screens/spotter/spotter_texts.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"

namespace hv {

namespace {

constexpr const char* kNotAvailable = "My reports is not available yet. Check back soon.";
constexpr const char* kNoReports = "No reports yet. Reports you file show up here.";
constexpr const char* kClassicNote =
    "What forecasters said about your reports, and any questions waiting for you. Conversations are for verifying a "
    "report only, and Halvane staff can read them.";

Gtk::Widget* spinner(const std::string& key = "spotter-loading") {
  auto* s = Gtk::make_managed<Gtk::Spinner>();
  s->start();
  s->set_size_request(32, 32);
  s->set_halign(Gtk::ALIGN_CENTER), s->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*s, key);
  return s;
}

Gtk::Widget* classicEmpty(const std::string& text) {
  auto* col = tk::column(12);
  col->set_margin_top(32), col->set_margin_bottom(32);
  col->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::binoculars, 30, HvColors::neutral500()), false, false);
  auto* line = Gtk::make_managed<tk::Text>(text, HvText::note(), tk::TextOptions{.wrap = true, .align = PANGO_ALIGN_CENTER});
  tk::setKey(*line, "spotter-inbox-empty");
  col->pack_start(*line, false, false);
  return col;
}

Gtk::Widget* dot(double size, Color c) {
  auto* d = Gtk::make_managed<tk::Surface>();
  // A radius of half the side turns the square into a disc: a dot of 10 gets corners of 5.
  d->setLook({.fill = c, .corners = tk::Corners::all(size / 2)});
  d->setFixedWidth(size), d->setFixedHeight(size);
  // Its own size in a row or a column: a box would stretch it across its slot into a pill.
  d->set_halign(Gtk::ALIGN_START), d->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*d, "inbox-unread-dot");
  return d;
}

}  // namespace

SpotterInboxScreen::SpotterInboxScreen(HvSpotterSession* session) : SpotterPage(session, "spotter-inbox-page") {}

// Draws at once from what is held, then reads on the first attach only. Coming back from a report
// is covered by the callback in open(), not by this.
void SpotterInboxScreen::attached(bool first) {
  rebuild();
  if (first) reload();
}

void SpotterInboxScreen::rebuild() { show(classic() ? buildClassic() : buildRefresh()); }

void SpotterInboxScreen::reload() {
  auto* s = service();
  // With no session no answer will come, so loading_ is cleared here; otherwise the page could
  // stay on its spinner.
  if (!s) {
    loading_ = false;
    rebuild();
    return;
  }
  error_.reset();
  // Only the classic page goes back to its spinner on every reload. In the refreshed look loading_
  // is left as it is, so rows already on screen stay there until the new ones arrive.
  if (classic()) loading_ = true;
  rebuild();
  spotterStart(
      [this, alive = alive(), s]() -> tk::Task<void> {
        auto reading = s->inbox();
        auto r = co_await std::move(reading);
        if (!*alive) co_return;
        loading_ = false;
        // Set anew from each answer, so the page recovers once a later reload succeeds. Both
        // builders look at this before error_, so its sentence wins over the failure message that
        // is stored along with it.
        notAvailable_ = r.reason == "not_available";
        if (r.value) {
          items_ = r.value->items;
          cursor_ = r.value->nextBefore;
        } else {
          // items_ and cursor_ are left alone on failure. The builders show error_ only when the
          // list is empty, so a failed reload over existing rows changes nothing the user sees.
          error_ = r.message.value_or("No connection. Pull down to try again.");
        }
        rebuild();
      },
      "inbox: reload");
}

void SpotterInboxScreen::more() {
  auto* s = service();
  // An empty cursor_ means there is no further page to ask for. loadingMore_ keeps a second press
  // from asking for the same page while the first request is still out.
  if (!s || !cursor_ || loadingMore_) return;
  loadingMore_ = true;
  rebuild();
  spotterStart(
      [this, alive = alive(), s, before = *cursor_]() -> tk::Task<void> {
        auto reading = s->inbox(before);
        auto r = co_await std::move(reading);
        if (!*alive) co_return;
        loadingMore_ = false;
        if (r.value) {
          for (const auto& item : r.value->items) {
            // A report already listed is skipped by its ref, since items_ may have changed while
            // the page was on its way. With A and B listed and a page of B and C, only C is added,
            // and B keeps its place and its earlier contents.
            const bool known = std::any_of(items_.begin(), items_.end(), [&](const HvInboxItem& i) { return i.ref == item.ref; });
            if (!known) items_.push_back(item);
          }
          // Moves on only after success. A failed page leaves the cursor where it was, so the next
          // press asks for the same page again.
          cursor_ = r.value->nextBefore;
        } else {
          say(r.message.value_or("No connection. Try again in a moment."));
        }
        rebuild();
      },
      "inbox: older");
}

void SpotterInboxScreen::open(const std::string& ref) {
  auto* nav = tk::Navigator::of(*this);
  if (!nav) return;
  // The callback may run after this screen is gone. It holds the alive flag weakly, so it does not
  // prolong the flag's life, and it reloads only if the flag still exists and is true.
  nav->push(Gtk::make_managed<SpotterReportThreadScreen>(ref, service()), [alive = std::weak_ptr<bool>(alive()), this](std::any) {
    if (auto a = alive.lock(); a && *a) reload();
  });
}

// Filing is left to the scope's openReport hook; without a scope or a hook the press does nothing.
void SpotterInboxScreen::newReport() {
  auto* scope = HvSpotterScope::maybeOf(*this);
  if (!scope || !scope->openReport) return;
  scope->openReport(*this, [alive = std::weak_ptr<bool>(alive()), this] {
    if (auto a = alive.lock(); a && *a) reload();
  });
}

// Serves both looks under one key. While a page is being read it stays in its place, reads
// "Loading" and has no action, so the list does not jump. The builders add it only while cursor_
// is set.
Gtk::Widget* SpotterInboxScreen::moreButton() {
  const bool busy = loadingMore_;
  const std::string label = busy ? "Loading" : "Show older reports";
  Gtk::Widget* b;
  if (classic()) {
    auto* t = Gtk::make_managed<tk::Surface>(
        Gtk::make_managed<tk::Text>(label, HvText::control().withSize(14).withColor(busy ? HvColors::neutral600() : HvColors::accent300())));
    t->setPadding(tk::Insets::symmetric(12, 10));
    tk::setSemantics(*t, {.key = "inbox-more", .label = label, .role = tk::Role::button, .enabled = !busy});
    if (!busy) t->setOnTap([this] { more(); });
    b = t;
  } else {
    b = refreshButton(RefreshTheme::of(*this), {.label = label,
                                                .onPressed = busy ? Callback() : Callback([this] { more(); }),
                                                .variant = RefreshButtonVariant::text,
                                                .key = "inbox-more"});
    b->set_margin_top(12);
  }
  b->set_halign(Gtk::ALIGN_CENTER);
  return b;
}

// ---- classic ----

Gtk::Widget* SpotterInboxScreen::buildClassic() {
  // The cases are tried in a fixed order: loading, not available, empty, rows. The spinner stands
  // outside pullList, so there is no pulling while the first read runs.
  if (loading_) return classicSpotterPage(*this, "My reports", spinner());
  auto* list = tk::column(0);
  list->set_margin_start(16), list->set_margin_end(16), list->set_margin_top(8), list->set_margin_bottom(32);
  if (notAvailable_) {
    list->pack_start(*classicEmpty(kNotAvailable), false, false);
  } else {
    auto* note = spotterText(kClassicNote, threadBodyStyle(true), "spotter-inbox-note");
    note->set_margin_bottom(12);
    list->pack_start(*note, false, false);
    if (items_.empty()) {
      list->pack_start(*classicEmpty(error_.value_or(kNoReports)), false, false);
    } else {
      for (const auto& item : items_) {
        auto* row = classicRow(item);
        row->set_margin_bottom(10);
        list->pack_start(*row, false, false);
      }
      if (cursor_) list->pack_start(*moreButton(), false, false);
    }
  }
  return classicSpotterPage(*this, "My reports", pullList(list));
}

Gtk::Widget* SpotterInboxScreen::classicRow(const HvInboxItem& item) {
  // The row is read as one button: what it shows, in order.
  const std::string heading = spotterEventLabel(item.eventType) + ", " + threadWhen(item.occurredAt, now());
  // The unread dot has no words of its own, so "Unread." stands in for it at the front. Lines
  // added to the card further down are also added to this list in the same order; a new line needs
  // both, or the spoken row falls behind the shown one.
  std::vector<std::string> spoken{item.unread > 0 ? "Unread." : "", heading, inboxStatusLine(item)};
  auto* col = tk::column(6);
  auto* head = tk::row(8);
  head->pack_start(*spotterText(heading, HvText::control().withSize(15), "spotter-inbox-heading"), false, false);
  if (item.unread > 0) head->pack_start(*dot(9, HvColors::accent()), false, false);
  col->pack_start(*head, false, false);
  col->pack_start(*spotterText(inboxStatusLine(item), threadBodyStyle(true), "spotter-inbox-status"), false, false);
  if (auto headline = item.vetSummary.headline()) {
    // The check mark needs both counts at zero. One narrative mark and no invalid one give a sum
    // of 1, which already turns the icon into a flag.
    const bool good = item.vetSummary.invalid + item.vetSummary.narrative == 0;
    auto* r = tk::row(6);
    r->pack_start(*Gtk::make_managed<tk::IconGlyph>(good ? glyph::checkCircle : glyph::flag, 13, good ? HvColors::okBright() : HvColors::accent()),
                  false, false);
    r->pack_start(*spotterText(*headline, threadBodyStyle(), "spotter-inbox-vet"), true, true);
    col->pack_start(*r, false, false);
    spoken.push_back(*headline);
  }
  if (item.latestRemark) {
    const std::string remark = item.latestRemark->authorLabel + ": " + item.latestRemark->body;
    col->pack_start(*spotterText(remark, threadBodyStyle().withColor(HvColors::neutral300()), "spotter-inbox-remark", 2),
                    false, false);
    spoken.push_back(remark);
  }
  if (auto q = inboxQuestionsLine(item.openQuestions)) {
    spoken.push_back(*q);
    auto* r = tk::row(6);
    r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::question, 14, HvColors::accent()), false, false);
    r->pack_start(*spotterText(*q, threadBodyStyle().withColor(HvColors::accent())), true, true);
    tk::setKey(*r, "inbox-open-questions");
    col->pack_start(*r, false, false);
  }
  auto* card = Gtk::make_managed<tk::Surface>(col);
  card->setLook({.fill = HvColors::surface(), .border = HvColors::neutral800(), .borderWidth = 1,
                 .corners = tk::Corners::all(12), .splash = HvColors::text().withOpacity(0.08)});
  card->setPadding(tk::Insets::symmetric(14, 12));
  tk::setSemantics(*card, {.key = "inbox-row-" + item.ref, .label = spokenSentences(spoken), .role = tk::Role::button});
  // Copies the ref, because item refers into items_, which the next reload replaces while this
  // card may still be on screen.
  card->setOnTap([this, ref = item.ref] { open(ref); });
  return card;
}

// ---- refreshed ----

Gtk::Widget* SpotterInboxScreen::buildRefresh() {
  const auto& p = RefreshTheme::of(*this);
  auto* profile = refreshIconButton(p, {.icon = glyph::user, .tooltip = "Spotter profile", .onPressed = [this] {
                                          // The scope is looked up at the press, not when the page
                                          // is drawn, so the button is there either way and does
                                          // nothing without a profile page to open.
                                          auto* scope = HvSpotterScope::maybeOf(*this);
                                          if (scope && scope->openProfile) scope->openProfile(*this);
                                        },
                                        .diameter = 48, .iconSize = 22, .key = "inbox-profile"});
  auto* newReportButton =
      refreshButton(p, {.label = "New report", .onPressed = [this] { newReport(); }, .icon = glyph::plus, .raised = true,
                        .key = "inbox-new-report"});
  auto* body = tk::column(0);
  std::vector<Gtk::Widget*> chips;
  for (auto f : {SpotterInboxFilter::all, SpotterInboxFilter::needsReply, SpotterInboxFilter::publicOnly,
                 SpotterInboxFilter::restricted}) {
    // Filtering works on the items already held: a press changes filter_ and redraws, with no
    // request to the session. The chips are built before the loading check, so they stay in place
    // while the spinner shows.
    auto* chip = refreshFilterChip(p, inboxFilterLabel(f), f == filter_, [this, f] {
      filter_ = f;
      rebuild();
    });
    tk::setKey(*chip, "spotter-inbox-filter-" + std::string(f == SpotterInboxFilter::all          ? "all"
                                                   : f == SpotterInboxFilter::needsReply ? "needs-reply"
                                                   : f == SpotterInboxFilter::publicOnly ? "public"
                                                                                         : "restricted"));
    chips.push_back(chip);
  }
  auto* chipRow = refreshChipWrap(chips);
  chipRow->set_margin_start(20), chipRow->set_margin_end(20), chipRow->set_margin_bottom(8);
  body->pack_start(*chipRow, false, false);
  if (loading_) {
    body->pack_start(*spinner(), true, true);
  } else {
    // Rows 8 apart; a day heading and the older-reports button keep only their own margins.
    auto* list = tk::column(0);
    list->set_margin_start(12), list->set_margin_end(12), list->set_margin_top(4), list->set_margin_bottom(110);
    // Points into items_ instead of copying. That holds because nothing changes items_ before this
    // build is done; the rows copy what they need for later.
    std::vector<const HvInboxItem*> kept;
    for (const auto& i : items_)
      if (inboxFilterKeeps(filter_, i)) kept.push_back(&i);
    // The empty cases go from the widest to the narrowest: no inbox at all, no reports or a failed
    // read, and reports of which none passes the filter. Swapping the last two would blame the
    // filter for an empty list.
    if (notAvailable_) {
      list->pack_start(*spotterEmptyLine(p, kNotAvailable, "spotter-inbox-empty"), false, false);
    } else if (items_.empty()) {
      list->pack_start(*spotterEmptyLine(p, error_.value_or(kNoReports), "spotter-inbox-empty"), false, false);
    } else if (kept.empty()) {
      list->pack_start(*spotterEmptyLine(p, "No reports here", "spotter-inbox-empty"), false, false);
    } else {
      std::optional<std::string> lastDay;
      // Taken once for the whole list, so that rows drawn just before and just after midnight are
      // not labelled by different days.
      const auto t = now();
      for (const auto* item : kept) {
        const std::string day = spotterDayLabel(item->occurredAt, t);
        // Has to be worked out before lastDay is updated below. Labels X, X, Y give a heading, a
        // row, a second row 8 px lower, then a new heading and its row. Only neighbours are
        // compared, so a day gets a single heading only if its items stand together in items_.
        const bool underRow = day == lastDay;
        if (day != lastDay) {
          auto* heading = refreshEyebrow(p, day);
          heading->set_margin_start(12), heading->set_margin_end(12), heading->set_margin_top(18),
              heading->set_margin_bottom(6);
          tk::setSemantics(*heading, {.key = "spotter-inbox-day", .label = day, .role = tk::Role::heading});
          list->pack_start(*heading, false, false);
          lastDay = day;
        }
        auto* row = refreshRow(*item);
        if (underRow) row->set_margin_top(8);
        list->pack_start(*row, false, false);
      }
      if (cursor_) list->pack_start(*moreButton(), false, false);
    }
    body->pack_start(*pullList(list), true, true);
  }
  return spotterRefreshPage(*this, {.title = "My reports", .eyebrow = "Spotter Zone", .trailing = profile, .body = body,
                                    .floating = newReportButton});
}

Gtk::Widget* SpotterInboxScreen::refreshRow(const HvInboxItem& item) {
  const auto& p = RefreshTheme::of(*this);
  const bool unread = item.unread > 0;
  auto* r = tk::row(0);
  auto* lead = tk::column(0);
  // The column keeps its 18 px when the row is read and has no dot, so the text of read and unread
  // rows starts at the same place.
  lead->set_size_request(18, -1);
  if (unread) {
    auto* d = dot(10, p.primary);
    // dot() centres itself; here it is moved to the top so that it sits beside the heading and not
    // halfway down a tall row.
    d->set_valign(Gtk::ALIGN_START);
    d->set_margin_top(6);
    lead->pack_start(*d, false, false);
  }
  r->pack_start(*lead, false, false);
  auto* col = tk::column(6);
  auto* head = tk::row(8);
  const std::string label = spotterEventLabel(item.eventType), clock = hvClock(HvTimeZone::local().timeOfDay(item.occurredAt));
  head->pack_start(*spotterText(label, refreshSans(16, unread ? 600 : 400, 1.3, p.onSurface), "spotter-inbox-heading"),
                   true, true);
  head->pack_end(*Gtk::make_managed<tk::Text>(clock, refreshSans(13, 400, 1.3, p.onSurfaceMuted)), false, false);
  col->pack_start(*head, false, false);
  const std::string preview = inboxPreview(item);
  col->pack_start(*spotterText(preview, refreshSans(14, unread ? 600 : 400, 1.3, p.onSurface), "spotter-inbox-preview", 3),
                  false, false);
  // The row is read as one button: "Unread." first when it is, then what it shows.
  std::vector<std::string> spoken{unread ? "Unread." : "", label + ", " + clock, preview};
  // From here on each chip is paired with the same words in spoken, in the order shown. The state
  // chip is there for every report, the other two only when there is a question or a headline.
  std::vector<Gtk::Widget*> chips;
  const auto state = spotterReportState(item.status, item.visibility);
  spoken.push_back(spotterStateLabel(state));
  auto* stateChip = refreshStatusChip(p, spotterStateLabel(state),
                                      state == SpotterReportState::publicState ? RefreshStatusTone::filled : RefreshStatusTone::tonal,
                                      spotterStateIcon(state));
  tk::setKey(*stateChip, "spotter-inbox-state");
  chips.push_back(stateChip);
  if (item.openQuestions > 0) {
    // The chip carries no number: one open question and three read the same, while the classic row
    // makes its line from the count.
    auto* q = refreshStatusChip(p, "Question waiting", RefreshStatusTone::outlined, glyph::chat);
    tk::setKey(*q, "inbox-open-questions");
    chips.push_back(q);
    spoken.push_back("Question waiting");
  }
  if (auto headline = item.vetSummary.headline()) {
    auto* v = refreshStatusChip(p, *headline, RefreshStatusTone::tonal);
    tk::setKey(*v, "spotter-inbox-vet");
    chips.push_back(v);
    spoken.push_back(*headline);
  }
  col->pack_start(*refreshChipWrap(chips, 6), false, false);
  r->pack_start(*col, true, true);
  auto* card = Gtk::make_managed<tk::Surface>(r);
  card->setLook({.border = p.outlineVariant, .borderWidth = 1, .corners = tk::Corners::all(24),
                 .splash = p.onSurface.withOpacity(0.08)});
  card->setPadding(tk::Insets{10, 14, 16, 14});
  card->setMinSize(0, 92);
  tk::setSemantics(*card, {.key = "inbox-row-" + item.ref, .label = spokenSentences(spoken), .role = tk::Role::button});
  card->setOnTap([this, ref = item.ref] { open(ref); });
  return card;
}

// ---- the app-bar button ----

SpotterInboxButton::SpotterInboxButton() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  // An app-bar button takes its own size: the badge's stack would otherwise pass its wish to
  // grow up through the bar, which then takes half the page.
  set_hexpand(false);
  set_vexpand(false);
  // The scope is found from the button's place in the widget tree, and in the constructor it has
  // no parent yet, so the lookup belongs in this callback. Each run assigns both subscriptions
  // again, empty ones when there is no scope or session, so the button does not go on following an
  // earlier one.
  followRefreshTheme(*this, themeSub_, [this] {
    auto* scope = HvSpotterScope::maybeOf(*this);
    scopeSub_ = scope ? scope->changed.listen([this] { rebuild(); }) : tk::Subscription{};
    sessionSub_ = scope && scope->session ? scope->session->listen([this] { rebuild(); }) : tk::Subscription{};
    rebuild();
  });
}

// Clears the box first, so without a session or an available inbox the button is simply absent,
// and a later notice can bring it back.
void SpotterInboxButton::rebuild() {
  for (auto* c : get_children()) remove(*c), delete c;
  auto* scope = HvSpotterScope::maybeOf(*this);
  HvSpotterSession* s = scope ? scope->session : nullptr;
  if (!s || !s->inboxAvailable()) return;
  // A count that is not known yet is treated as zero, which gives no badge and the plain name.
  // With 3 unread, the tooltip and the screen reader both get "My reports, 3 unread".
  const std::int64_t n = s->unreadCount().value_or(0);
  const std::string tip = n == 0 ? "My reports" : "My reports, " + std::to_string(n) + " unread";
  auto* stack = Gtk::make_managed<tk::PositionedStack>();
  auto* icon = Gtk::make_managed<tk::IconGlyph>(glyph::menu, 22, HvColors::text(), 40);
  // The stack's layers have windows of their own over the button's: they let the pointer through
  // to it, or the button would never see a click or a hover.
  stack->put(*icon, tk::Position::fill(), true);
  if (n > 0) {
    auto* figure = Gtk::make_managed<tk::Text>(std::to_string(n), HvText::control().withSize(10).withColor(HvColors::bg()));
    auto* badge = Gtk::make_managed<tk::Surface>(figure);
    badge->setLook({.fill = HvColors::accent300(), .corners = tk::Corners::all(8)});
    badge->setPadding(tk::Insets::symmetric(4, 1));
    // With corners of 8 the least size of 16 by 16 makes a circle for a short number; a wider one
    // stretches it into a pill.
    badge->setMinSize(16, 16);
    tk::setKey(*badge, "spotter-inbox-badge");
    stack->put(*badge, tk::Position{.top = 0.0, .right = 0.0}, true);
  }
  auto* button = Gtk::make_managed<tk::Surface>(stack);
  button->setMinSize(40, 40);
  button->setLook({.corners = tk::Corners::all(20), .splash = HvColors::text().withOpacity(0.12)});
  hvTooltip(*button, tip);
  tk::setSemantics(*button, {.key = "spotter-inbox-button", .label = tip, .role = tk::Role::button});
  button->setOnTap([this] { openSpotterInbox(*this); });
  pack_start(*button, false, false);
  show_all();
}

// Needs a Navigator around `from`; without one nothing opens and done is not called. done may be
// empty, which is checked when the navigator hands back the page's result, and that result itself
// is ignored.
void openSpotterInbox(Gtk::Widget& from, std::function<void()> done) {
  auto* nav = tk::Navigator::of(from);
  if (!nav) return;
  nav->push(Gtk::make_managed<SpotterInboxScreen>(), [done](std::any) {
    if (done) done();
  });
}

}  // namespace hv
