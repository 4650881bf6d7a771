/*
 * Shows one of the user's own reports: its status, any question or conversation, forecaster
 * feedback, the reported facts and the actions still open. load() and retract() run as coroutines
 * that store their results in members and then call rebuild(), which draws the whole page again
 * from those members. After each wait they check the alive flag before touching the view, because
 * it may have gone in the meantime. Returning from the conversation screen triggers another load,
 * so changes made there reach this page.
 */
#include "app/screens/spotter/report_thread_screen.h"

#include <gtkmm/grid.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/refresh_sheet.h"
#include "app/screens/spotter/report_texts.h"
#include "app/screens/spotter/report_thread_kit.h"
#include "app/screens/spotter/spotter_texts.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"

namespace hv {

using namespace report_thread_detail;

namespace {

constexpr unsigned kConversationIcon = glyph::caretRight;
constexpr double kConversationIconSize = 20;

}  // namespace

SpotterReportDetailView::SpotterReportDetailView(std::string ref, HvSpotterSession* session)
    : SpotterPage(session, "spotter-report-detail"), ref_(std::move(ref)) {}

// Draws before loading so the page has content while the read is under way. Later attachments
// redraw what is already held without reading again.
void SpotterReportDetailView::attached(bool first) {
  rebuild();
  if (first) load();
}

// Used for the first read and again after a conversation closes. It does not set loading_ back to
// true, so a repeat read leaves the current page up instead of replacing it with the spinner.
void SpotterReportDetailView::load() {
  auto* s = service();
  // Without a service there is nothing to wait for. Clearing the flag lets body() show its
  // fallback line if no report is held.
  if (!s) {
    loading_ = false;
    rebuild();
    return;
  }
  // The service pointer and a copy of the reference are captured, so the coroutine can use both
  // without going through the view.
  spotterStart(
      [this, alive = alive(), s, ref = ref_]() -> tk::Task<void> {
        auto read = co_await readReportAndThread(*s, ref);
        // The view may have been destroyed during the read, so this must come before any member is
        // written.
        if (!*alive) co_return;
        report_ = std::move(read.report);
        thread_ = std::move(read.thread);
        loading_ = false;
        rebuild();
        // Done last, after the page is drawn, and only if the thread was actually read. Nothing
        // follows this wait, so no further alive check is needed.
        if (thread_->value) co_await s->markThreadRead(ref);
      },
      "report: load");
}

void SpotterReportDetailView::rebuild() {
  // Results that arrive while the view has no parent stay in the members, and attached() draws
  // them when it is next called.
  if (!get_parent()) return;
  show(spotterRefreshPage(*this, {.title = "Report", .eyebrow = "My reports", .body = loading_ ? threadSpinner() : pullList(body())}));
}

// Builds a fresh column on each call from the report, the thread and the retracting flag. Sections
// without data are skipped, so the order below is the order on screen.
Gtk::Widget* SpotterReportDetailView::body() {
  const auto& p = RefreshTheme::of(*this);
  auto* col = tk::column(0);
  col->set_margin_start(20), col->set_margin_end(20), col->set_margin_top(8), col->set_margin_bottom(40);
  // Covers both no read yet and a read without a report. The service's message is preferred, with
  // the general text as the fallback.
  if (!report_ || !report_->value) {
    col->pack_start(*spotterEmptyLine(p, report_ ? report_->message.value_or(kReportUnread) : kReportUnread, "spotter-report-empty"),
                    false, false);
    return col;
  }
  // Refers into report_, which a later load or retraction replaces. The tap handlers below
  // therefore capture this and not r.
  const HvOwnReport& r = *report_->value;
  // Status and visibility together give one state, which sets the chip's look and, at the end,
  // whether any actions are offered.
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
    // The enumerator's numeric value indexes the name table, so the table must follow the order of
    // the enum with no gaps.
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
    // At most one row is added. Questions that can still be answered win over the plain
    // conversation row, and a thread with no messages and no such question leaves row null.
    const HvThreadView& t = *thread_->value;
    const auto open = t.answerable();
    tk::Surface* row = nullptr;
    if (!open.empty()) {
      // One open question gives "A forecaster asked a question"; three give "3 questions waiting
      // for you". The subtitle names the author of the first one only, and front() is valid
      // because the list is known to be non-empty.
      row = refreshActionRow(p, {.title = open.size() == 1 ? "A forecaster asked a question"
                                                           : std::to_string(open.size()) + " questions waiting for you",
                                 .subtitle = open.front().authorLabel + " · You can answer once",
                                 .icon = kConversationIcon,
                                 .onTap = [this] { openConversation(); },
                                 .prominent = true,
                                 .iconSize = kConversationIconSize});
      tk::setKey(*row, "report-question");
    } else if (!t.messages.empty()) {
      row = refreshActionRow(p, {.title = "Conversation",
                                 .subtitle = conversationSubtitle(t.messages.size(), t.state == "open"),
                                 .icon = kConversationIcon,
                                 .onTap = [this] { openConversation(); },
                                 .iconSize = kConversationIconSize});
      tk::setKey(*row, "report-conversation");
    }
    if (row) col->pack_start(*gap(row, 28), false, false);
  }
  // Forecaster feedback.
  {
    auto* fb = tk::column(8);
    fb->pack_start(*gap(refreshSectionHeading(p, "Forecaster feedback"), 12), false, false);
    auto* tiles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    // Gives the three counts equal widths, whatever the length of their numbers or labels.
    tiles->set_homogeneous(true);
    tiles->pack_start(*refreshStatTile(p, std::to_string(r.vetSummary.good), "Good"), true, true);
    tiles->pack_start(*refreshStatTile(p, std::to_string(r.vetSummary.invalid), "Invalid"), true, true);
    tiles->pack_start(*refreshStatTile(p, std::to_string(r.vetSummary.narrative), "Wording"), true, true);
    fb->pack_start(*tiles, false, false);
    for (const auto& remark : r.forecasterRemarks) {
      auto* rc = tk::column(4);
      auto* top = tk::row(8);
      top->pack_start(*spotterText(remark.authorLabel, refreshSans(13, 600, 1.3, p.onSurface)), true, true);
      // A remark without a time keeps its author line and simply has nothing at the right edge.
      if (remark.createdAt)
        top->pack_end(*Gtk::make_managed<tk::Text>(spotterMessageTime(*remark.createdAt, now()), refreshSans(12, 400, 1.3, p.onSurfaceMuted)),
                      false, false);
      rc->pack_start(*top, false, false);
      rc->pack_start(*spotterText(remark.body, refreshSans(15, 400, 1.4, p.onSurface)), false, false);
      // The label joins author and text so that assistive technology can announce the remark as
      // one phrase.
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
    // Only known facts are collected, so a missing one leaves no hole in the grid. The type is
    // added unconditionally, so there is at least one entry.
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
      // The caption is part of the key, so captions must stay distinct within the grid.
      tk::setKey(*fact, "spotter-report-fact-" + facts[i].first);
      // Fills two columns from left to right. Index 2 lands in column 0 of row 1, and index 3 in
      // column 1 of the same row.
      grid->attach(*fact, static_cast<int>(i % 2), static_cast<int>(i / 2));
    }
    grid->set_margin_top(12);
    what->pack_start(*grid, false, false);
    // When the wording was trimmed, the public version is shown instead of the original remarks,
    // to match the "as published" caption.
    const std::optional<std::string>& notesSource = r.trimmed() ? r.remarksPublic : r.remarks;
    // The optional is dereferenced below without another check, so blank() has to be true for a
    // missing value as well as for empty text.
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
    // A retracted report offers no actions, since retracting cannot be undone.
    auto* actions = tk::column(12);
    // Filing again is offered first when a forecaster pulled the report; the retract button still
    // follows it.
    if (r.pulledByForecaster()) {
      actions->pack_start(*refreshButton(p, {.label = "Submit a new report", .onPressed = [this] { newReport(); }, .expand = true,
                                             .key = "report-new"}),
                          false, false);
      actions->pack_start(*refreshNote(p, "Saw it differently? File a new report now. It is not held back by any limit while "
                                          "this one is off the map."),
                          false, false);
    }
    // While a retraction is running the button changes its label and gets an empty callback, so it
    // cannot start a second request.
    actions->pack_start(*refreshButton(p, {.label = retracting_ ? "Retracting" : "Retract this report",
                                           .onPressed = retracting_ ? Callback() : Callback([this] { retract(); }),
                                           .variant = RefreshButtonVariant::secondary, .expand = true,
                                           .key = "report-retract"}),
                        false, false);
    col->pack_start(*gap(actions, 28), false, false);
  }
  return col;
}

// Asks for confirmation in a sheet, sends the request, then redraws with the outcome. The page is
// rebuilt both before and after the request so the button follows retracting_.
void SpotterReportDetailView::retract() {
  auto* s = service();
  if (!s || retracting_) return;
  spotterStart(
      [this, alive = alive(), s, ref = ref_]() -> tk::Task<void> {
        SheetBuilder builder = [](Gtk::Widget& ctx) {
          const auto& p = RefreshTheme::of(ctx);
          auto* confirm = refreshButton(p, {.label = "Retract report", .expand = true, .key = "retract-confirm"});
          // The handler needs the button's own pointer to find the sheet it closes, so it is
          // attached after the button exists. The value passed is the sheet's answer.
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
        // A sheet closed without an answer yields no value and counts as no. The alive check is
        // needed because the user may take any length of time to decide.
        if (!yes.value_or(false) || !*alive) co_return;
        retracting_ = true;
        rebuild();
        auto retracting = s->retractReport(ref);
        auto r = co_await std::move(retracting);
        if (!*alive) co_return;
        retracting_ = false;
        const bool done = r.value.has_value();
        // Taken before r is moved into report_, because reading r.message after the move would not
        // be reliable.
        std::optional<std::string> message = r.message;
        // On failure the old report stays in place, so the page keeps its content and the retract
        // button becomes usable again.
        if (done) report_ = std::move(r);
        rebuild();
        say(done ? "Retracted. It is off the public map." : message.value_or(kNoConnection));
      },
      "report: retract");
}

// Does nothing when no scope surrounds the view or the scope has no openReport handler.
void SpotterReportDetailView::newReport() {
  auto* scope = HvSpotterScope::maybeOf(*this);
  if (scope && scope->openReport) scope->openReport(*this, nullptr);
}

// Hands the new screen copies of what is already loaded. Each part is optional, so the
// conversation can be opened even if the report or the thread was not read.
void SpotterReportDetailView::openConversation() {
  auto* nav = tk::Navigator::of(*this);
  if (!nav) return;
  std::optional<HvThreadView> thread;
  if (thread_ && thread_->value) thread = *thread_->value;
  std::optional<std::string> type;
  std::optional<tk::TimePoint> at;
  // The comma joins both assignments into the if body, so type and time are either both taken from
  // the report or both left unset.
  if (report_ && report_->value) type = report_->value->eventTypeSlug, at = report_->value->occurredAt;
  nav->push(Gtk::make_managed<SpotterConversationScreen>(ref_, service(), thread, type, at),
            [alive = std::weak_ptr<bool>(alive()), this](std::any) {
              // Runs when the pushed screen returns. The weak pointer does not keep the flag
              // alive; a failed lock or a false flag means the view is gone, and this is not
              // touched.
              if (auto a = alive.lock(); a && *a) load();
            });
}

}  // namespace hv
