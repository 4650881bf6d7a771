/*
 * Turns the outcome of a filed report into wording, and the wording into a page. reportSentTexts
 * chooses one of three states and fills the title, the body and the next steps without touching a
 * widget. ReportSentScreen keeps the outcome, the type label and the actions, and build() derives
 * the whole widget tree from them again whenever the theme subscription calls it. The announced_
 * flag outlives a rebuild, so that a change of look does not have the title read out again.
 */
#include "app/screens/spotter/report_screen/report_sent_screen.h"

#include <gtkmm/scrolledwindow.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/spotter/report/refresh/refresh_parts.h"
#include "app/screens/spotter/spotter_texts.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

constexpr unsigned kWaitingIcon = glyph::clock, kNotPublicIcon = glyph::shieldCheck, kLiveIcon = glyph::check, kPhotoIcon = glyph::images;
// The same cap goes on the list and on the button bar, which are limited separately because only
// the list scrolls.
constexpr double kColumnWidth = 560;

// Changes A to Z only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unharmed.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

// Keeps what lies between the first and the last non-blank character: for " ab " b is 1 and the
// last is 2, so the length is 2 - 1 + 1 = 2. The early return is needed because substr() throws
// when it is asked to start at npos.
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A queued outcome that names no failure is worded as offline. That case breaks out of the switch
// to the shared text at the end, which also serves a value outside the enum.
std::string waitingBody(std::optional<HvSendFailure> f) {
  switch (f.value_or(HvSendFailure::offline)) {
    case HvSendFailure::signedOut:
      return "You are not signed in. The report is safe in your outbox and goes as soon as you sign in, with the time "
             "you saw it.";
    case HvSendFailure::serverError:
      return "The server could not take it just now. The report is safe in your outbox and is sent again on its own, "
             "with the time you saw it.";
    case HvSendFailure::offline: break;
  }
  return "You have no signal. The report is safe in your outbox and sends on its own when you are back online, with "
         "the time you saw it.";
}

// No value means that the page gets no photo row at all; build() tests for it.
std::optional<std::string> photoNote(HvPhotoOutcome o) {
  switch (o) {
    case HvPhotoOutcome::attached: return "Your photo went with it. It is screened before anyone else sees it.";
    case HvPhotoOutcome::failed: return "The photo did not go up. The report is unaffected.";
    case HvPhotoOutcome::refused: return "The photo was not accepted. The report is unaffected.";
    case HvPhotoOutcome::none: break;
  }
  return std::nullopt;
}

}  // namespace

// The order of the tests decides the state. The photo note is set first, so a waiting report can
// carry one too. Queued comes next and returns at once, so such an outcome reads as waiting
// whatever else it holds and never gets the card about filtered notes.
ReportSentTexts reportSentTexts(const HvFileOutcome& outcome, const std::optional<std::string>& typeLabel) {
  ReportSentTexts t;
  t.photoNote = photoNote(outcome.photos);
  if (outcome.queued) {
    t.state = ReportSentState::waiting;
    t.title = "Waiting to send";
    t.body = waitingBody(outcome.failure);
    t.next = {"Keep the app installed until it sends.", "You can file more reports meanwhile; they queue in order.",
              "We will tell you when it goes through."};
    return t;
  }
  // Done before the restricted test, so that both a public and a restricted report can show the
  // card.
  if (outcome.report && outcome.report->remarksTrimmed()) t.filteredNotes = hvFilteredNotesSentence(*outcome.report);
  if (outcome.report && outcome.report->restricted()) {
    t.state = ReportSentState::notPublicYet;
    t.title = "Sent, not public yet";
    // A missing or blank label ends the sentence with a full stop. Otherwise the label follows a
    // colon: " Under review " gives "for now: Under review".
    const std::string reason = trimmed(outcome.report->visibilityReasonLabel.value_or(""));
    t.body = "Forecasters can see it in their placefile. It stays off the public map for now" +
             (reason.empty() ? std::string(".") : ": " + reason);
    t.next = {"Forecasters may still mark it and ask you questions.", "If it is confirmed, it can move to the public map.",
              "We will notify you when either happens."};
    return t;
  }
  t.state = ReportSentState::live;
  t.title = "Live on the map";
  // The label lands in the middle of a sentence, hence the lower case: "Hail" gives "Your hail
  // report is on", and no label gives "Your report is on".
  t.body = "Your " + (typeLabel ? lower(*typeLabel) + " " : std::string()) +
           "report is on the public map and in the placefile forecasters read.";
  t.next = {"Forecasters may mark it good or flag it. You will see their marks and remarks.",
            "A forecaster may ask you a question. You can answer each one once.",
            "We will notify you when either happens."};
  return t;
}

ReportSentScreen::ReportSentScreen(HvFileOutcome outcome, std::optional<std::string> typeLabel, ReportSentActions actions)
    : Glib::ObjectBase("HvReportSentScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), outcome_(std::move(outcome)),
      typeLabel_(std::move(typeLabel)), actions_(std::move(actions)) {
  tk::setKey(*this, "report-sent");
  // Nothing else here calls build(), so the first widget tree depends on this subscription as much
  // as each later change of look does.
  followRefreshTheme(*this, themeSub_, [this] { build(); });
}

ReportSentScreen::~ReportSentScreen() = default;

void ReportSentScreen::build() {
  // get_children() returns its own list, so taking children out does not disturb the loop. The old
  // tree must be gone before the new one is packed, or the page would show both.
  for (auto* c : get_children()) remove(*c), delete c;
  const auto& p = RefreshTheme::of(*this);
  const ReportSentTexts t = reportSentTexts(outcome_, typeLabel_);
  const bool live = t.state == ReportSentState::live;

  auto* list = tk::column(0);
  list->set_margin_start(24), list->set_margin_end(24), list->set_margin_bottom(24), list->set_margin_top(96);

  const unsigned icon = t.state == ReportSentState::waiting ? kWaitingIcon : live ? kLiveIcon : kNotPublicIcon;
  // The icon colour and the badge fill below both switch on live, so the icon keeps the colour
  // that belongs on its background.
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(icon, 32, live ? p.onPrimary : p.onPrimaryContainer);
  glyph->set_halign(Gtk::ALIGN_CENTER), glyph->set_valign(Gtk::ALIGN_CENTER);
  auto* badge = Gtk::make_managed<tk::Surface>(glyph);
  badge->setLook({.fill = live ? p.primary : p.primaryContainer, .corners = tk::Corners::stadium()});
  badge->setMinSize(72, 72);
  badge->set_halign(Gtk::ALIGN_START);
  // The title says what the badge shows.
  tk::setSemantics(*badge, {.key = "report-sent-badge", .role = tk::Role::hidden});
  list->pack_start(*badge, false, false);

  auto* title = Gtk::make_managed<tk::Text>(t.title, refreshSerif(32, 600, 1.15, p.onSurface), tk::TextOptions{.wrap = true});
  title->set_margin_top(20);
  tk::setSemantics(*title, {.key = "report-sent-title", .label = t.title, .role = tk::Role::heading, .live = true});
  list->pack_start(*title, false, false);
  // Read out once when the page takes the report screen's place, not again on a change of look.
  if (!announced_) {
    announced_ = true;
    tk::announce(*title, t.title);
  }
  auto* body = Gtk::make_managed<tk::Text>(t.body, refreshSans(16, 400, 1.45, p.onSurfaceMuted), tk::TextOptions{.wrap = true});
  body->set_margin_top(12);
  tk::setKey(*body, "report-sent-body");
  list->pack_start(*body, false, false);

  if (t.filteredNotes) {
    auto* card = refreshInfoCard(p, "We cut words from your notes", {*t.filteredNotes}, "report-sent-filtered");
    card->set_margin_top(24);
    list->pack_start(*card, false, false);
  }
  if (t.photoNote) {
    auto* note = refreshIconNote(p, kPhotoIcon, *t.photoNote, "report-sent-photo");
    note->set_margin_top(24);
    list->pack_start(*note, false, false);
  }
  auto* heading = refreshSectionHeading(p, "What happens next");
  heading->set_margin_top(24);
  list->pack_start(*heading, false, false);
  for (std::size_t i = 0; i < t.next.size(); ++i) {
    auto* r = tk::row(14);
    // -1 leaves the width to the layout. 56 is a minimum height, so a row whose text wraps can
    // still grow.
    r->set_size_request(-1, 56);
    // Shown figures and keys count from 1: index 0 gives "1", "report-sent-step-1" and
    // "report-sent-next-1".
    const std::string n = std::to_string(i + 1);
    auto* number = Gtk::make_managed<tk::Text>(n, refreshSans(14, 600, 1.0, p.onPrimaryContainer));
    number->set_halign(Gtk::ALIGN_CENTER), number->set_valign(Gtk::ALIGN_CENTER);
    // The order is the list's own: the figure is decoration to a screen reader.
    tk::setSemantics(*number, {.role = tk::Role::hidden});
    auto* disc = Gtk::make_managed<tk::Surface>(number);
    disc->setLook({.fill = p.primaryContainer, .corners = tk::Corners::stadium()});
    disc->setMinSize(32, 32);
    disc->set_valign(Gtk::ALIGN_CENTER);
    tk::setSemantics(*disc, {.key = "report-sent-step-" + n, .role = tk::Role::hidden});
    r->pack_start(*disc, false, false);
    auto* line = Gtk::make_managed<tk::Text>(t.next[i], refreshSans(15, 400, 1.4, p.onSurface), tk::TextOptions{.wrap = true});
    line->set_valign(Gtk::ALIGN_CENTER);
    tk::setKey(*line, "report-sent-next-" + n);
    r->pack_start(*line, true, true);
    list->pack_start(*r, false, false);
  }

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Without sideways scrolling the content has to fit the width of the scroller, which is what
  // makes the long texts wrap.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // A phone-width page: on a wide window the list and the buttons under it keep one centred
  // column.
  auto* listLimit = Gtk::make_managed<tk::Surface>(list);
  listLimit->setMaxChildWidth(kColumnWidth);
  scroller->add(*listLimit);

  auto* bar = tk::column(8);
  bar->set_margin_start(20), bar->set_margin_end(20), bar->set_margin_top(12), bar->set_margin_bottom(28);
  std::function<void()> primary;
  std::string primaryLabel;
  // A waiting report leads to the outbox. A sent one leads to My reports only when that action was
  // given; otherwise primary stays empty.
  if (t.state == ReportSentState::waiting) {
    primary = actions_.outbox, primaryLabel = "Open the outbox";
  } else if (actions_.myReports) {
    primary = actions_.myReports, primaryLabel = "See it in My reports";
  }
  // An empty function tests false. Then no first button is made, and "Back to the map" takes the
  // primary look in its place instead of the text look.
  if (primary)
    bar->pack_start(*refreshButton(p, {.label = primaryLabel, .onPressed = primary, .expand = true, .key = "report-sent-primary"}),
                    false, false);
  bar->pack_start(*refreshButton(p, {.label = "Back to the map",
                                     .onPressed = actions_.done,
                                     .variant = primary ? RefreshButtonVariant::text : RefreshButtonVariant::primary,
                                     .expand = true,
                                     .key = "report-sent-done"}),
                  false, false);

  auto* page = tk::column(0);
  // Only the scroller expands, so the buttons stay at the bottom while the text scrolls above
  // them.
  page->pack_start(*scroller, true, true);
  auto* barLimit = Gtk::make_managed<tk::Surface>(bar);
  barLimit->setMaxChildWidth(kColumnWidth);
  page->pack_start(*barLimit, false, false);
  auto* bg = Gtk::make_managed<tk::Surface>(page);
  bg->setLook({.fill = p.surface});
  pack_start(*bg, true, true);
  // GTK 3 widgets start hidden, and each rebuild makes new ones, so they have to be shown every
  // time.
  show_all();
}

}  // namespace hv
