/*
 * Runs the report flow and draws the bar button that starts it. The button's tap and openFrom both
 * test the shared busy flag, take a token from startFlow and enter runFlow, which reads the
 * session's offer and chooses the way in, the profile, the wizard or the mode sheet. The token
 * travels inside the callbacks, so the flow ends by an explicit call or when the last callback is
 * dropped. A wizard that returns an outcome has it told in a snack bar. The button itself is
 * rebuilt whenever the session notifies.
 */
#include "app/screens/radar_map/cards/spotter_report_button.h"

#include <fmt/format.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/spotter/profile/spotter_profile_screen.h"
#include "app/screens/spotter/report_screen/spotter_report_screen.h"
#include "app/screens/spotter/spotter_way_in.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/hv_controls.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kPersonIcon = glyph::person, kRelayIcon = glyph::megaphone, kOutboxIcon = glyph::tray;
constexpr unsigned kAlertIcon = glyph::warning, kInboxIcon = glyph::envelopeSimple, kBecomeIcon = glyph::userPlus;

// One report flow at a time, whichever way it was entered (a bar button, the menu bar's entry):
// a second sheet or wizard over the first would file twice. A flow ends when it says so or when
// the last thing that could still continue it (a sheet's or a page's callback) is gone.
struct FlowToken {
  FlowToken(std::shared_ptr<SpotterFlowState> s, std::uint64_t g) : state(std::move(s)), generation(g) {}
  // A copy's destructor would end the flow early, so the token is shared through a shared_ptr
  // instead.
  FlowToken(const FlowToken&) = delete;
  FlowToken& operator=(const FlowToken&) = delete;
  ~FlowToken() { end(); }
  // May be called repeatedly. The generation check keeps a late token from ending a newer flow: if
  // flow 1 has ended and flow 2 runs, the destructor of token 1 finds generation 2 and leaves busy
  // set.
  void end() const {
    if (state->generation == generation) state->busy = false;
  }
  std::shared_ptr<SpotterFlowState> state;
  std::uint64_t generation;
};

// The caller must have found busy false first. Raising the generation while a flow runs would
// leave that flow's token unable to clear the flag.
std::shared_ptr<FlowToken> startFlow(const std::shared_ptr<SpotterFlowState>& state) {
  state->busy = true;
  return std::make_shared<FlowToken>(state, ++state->generation);
}

// What each step of the flow carries along: alive tells whether the widget it began from may still
// be used, and token keeps the flow marked as running.
struct Flow {
  std::shared_ptr<bool> alive;
  std::shared_ptr<FlowToken> token;
};

void showMessage(Gtk::Widget& from, const std::string& text, int ms, const std::string& action = "",
                 std::function<void()> onAction = nullptr) {
  auto* overlay = tk::OverlayHost::of(from);
  // Without an overlay host there is nowhere to show the message, and it is dropped.
  if (!overlay) return;
  // The bar of the look in force where the flow began.
  auto* bar = hvSnackBar(HvThemeScope::of(from), text, action, std::move(onAction),
                         [overlay] { overlay->hideSnackBar(); });
  tk::setKey(*bar, "spotter-report/message");
  overlay->showSnackBar(bar, ms);
  if (ms != tk::OverlayHost::kUntilActedOn) return;
  // A bar that waits for its action belongs to the map: once the map is left (a page over it,
  // another destination) it goes, rather than covering the next page's own controls.
  auto left = std::make_shared<sigc::connection>();
  *left = from.signal_unmap().connect([overlay, bar, left] {
    left->disconnect();
    // Another message may have replaced this bar by now, and that one must stay.
    if (overlay->snackBar() == bar) overlay->hideSnackBar();
  });
  // If the bar goes first, the unmap handler must go with it. The callback takes only a plain
  // pointer, so the shared connection travels in a heap copy that is deleted here.
  bar->add_destroy_notify_callback(new std::shared_ptr<sigc::connection>(left), [](void* data) -> void* {
    auto* held = static_cast<std::shared_ptr<sigc::connection>*>(data);
    (*held)->disconnect();
    delete held;
    return nullptr;
  });
}

unsigned modeGlyph(const SpotterModeOption& o) {
  return o.pick == SpotterPick::self     ? kPersonIcon
         : o.pick == SpotterPick::relay  ? kRelayIcon
         : o.pick == SpotterPick::outbox ? (o.alertGlyph ? kAlertIcon : kOutboxIcon)
         : o.pick == SpotterPick::inbox  ? kInboxIcon
                                         : kBecomeIcon;
}

// One look in both: the classic surface and rows, as the button itself.
Gtk::Widget* modeSheet(const HvSpotterOffer& offer, std::function<void(SpotterPick)> picked) {
  auto* col = tk::column(8);
  auto* title = Gtk::make_managed<tk::Text>("File a report", HvText::panelTitle());
  col->pack_start(*title, false, false);
  // The options decide which rows appear and in what order; this loop only draws them.
  for (const auto& o : spotterModeOptions(offer)) {
    auto* r = tk::row(14);
    const unsigned icon = modeGlyph(o);
    // A report that stopped retrying is marked in the palette's amber.
    const Color ink = o.alertGlyph ? HvColors::palette().watchInk : HvColors::accent300();
    auto* glyph = Gtk::make_managed<tk::IconGlyph>(icon, 22, ink);
    glyph->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*glyph, false, false);
    auto* texts = tk::column(2);
    texts->pack_start(*Gtk::make_managed<tk::Text>(o.title, HvText::rowTitle()), false, false);
    texts->pack_start(*Gtk::make_managed<tk::Text>(o.subtitle, HvText::rowMeta(), tk::TextOptions{.wrap = true, .shrink = true}),
                      false, false);
    texts->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*texts, true, true);
    auto* row = Gtk::make_managed<tk::Surface>(r);
    row->setMinSize(0, 64);
    row->setPadding(tk::Insets::symmetric(12, 8));
    row->setLook({.corners = tk::Corners::all(10), .hoverTint = HvColors::accentRowSoft()});
    const SpotterPick pick = o.pick;
    // Both values are copied, since the option list is gone by the time a row is tapped.
    row->setOnTap([picked, pick] { picked(pick); });
    // An option without its own key gets one from its title, such as "spotter-sheet/Relay a
    // report".
    tk::setSemantics(*row, {.key = o.key.empty() ? "spotter-sheet/" + o.title : o.key,
                            .label = o.title + "\n" + o.subtitle,
                            .role = tk::Role::button});
    col->pack_start(*row, false, false);
  }
  auto* sheet = Gtk::make_managed<tk::Surface>(col);
  sheet->setLook({.fill = HvColors::surface(), .corners = tk::Corners{16, 16, 0, 0}});
  sheet->setPadding(tk::Insets{16, 18, 16, 24});
  tk::setKey(*sheet, "spotter-sheet");
  return sheet;
}

void openWizard(Gtk::Widget& from, Flow flow, HvLatLng point, HvReportMode mode);

void runFlow(Gtk::Widget& from, HvSpotterSession& session, HvLatLng point, Flow flow) {
  const HvSpotterOffer o = session.offer();  // read once
  // Holds the token as well, so handing this callback to the way in keeps the flow running until
  // it is called or dropped.
  auto end = [flow] { flow.token->end(); };
  // Nothing to file, relay, send or read: the sheet could offer only becoming a spotter, so the
  // way in opens directly.
  if (!o.mayFileOwn && !o.mayRelay && o.waiting == 0 && !o.inboxAnswered) {
    return showSpotterWayIn(from, session, end);
  }
  // Only a profile known to be incomplete stops the flow; an unknown state passes. Users who can
  // neither file nor relay are not held up, so their outbox and inbox stay within reach.
  if (o.profileComplete && !*o.profileComplete && (o.mayFileOwn || o.mayRelay)) {
    showMessage(from,
                "Finish your spotter profile first. It takes a minute and is attached to everything you file "
                "afterwards.",
                4000);
    openSpotterProfile(from);
    return end();
  }
  const HvReportMode mode = o.mayFileOwn ? HvReportMode::self : HvReportMode::relay;
  // With filing as the only thing calling for attention the sheet is skipped. Two unread answers,
  // for example, bring the sheet up instead, so they are not passed over.
  if (o.mayFileOwn && !o.mayRelay && o.waiting == 0 && o.inboxUnread == 0) return openWizard(from, flow, point, mode);
  auto* overlay = tk::OverlayHost::of(from);
  if (!overlay) return end();
  Gtk::Widget* fromPtr = &from;
  auto* content = modeSheet(o, [overlay](SpotterPick p) {
    // Closing with the pick hands it to the result below.
    if (auto* sheet = tk::findByKey(*overlay, "spotter-sheet")) overlay->closeContaining(*sheet, p);
  });
  // The session is captured by reference and must outlive the sheet.
  overlay->showSheet(content, {}, [fromPtr, flow, point, &session, end](std::any r) {
    auto* pick = std::any_cast<SpotterPick>(&r);
    // The pointer form of any_cast gives null instead of throwing when the result holds no pick.
    // The alive flag must be tested before fromPtr is used, as the button may have gone while the
    // sheet was open.
    if (!pick || !*flow.alive) return end();
    switch (*pick) {
      // The outbox and inbox end the flow as soon as they open, so a new report can be started
      // from then on. The wizard picks keep it running until their outcome.
      case SpotterPick::outbox: hv::openSpotterOutbox(*fromPtr); return end();
      case SpotterPick::inbox: openSpotterInbox(*fromPtr); return end();
      case SpotterPick::become: return showSpotterWayIn(*fromPtr, session, end);
      case SpotterPick::relay: return openWizard(*fromPtr, flow, point, HvReportMode::relay);
      case SpotterPick::self: return openWizard(*fromPtr, flow, point, HvReportMode::self);
    }
  });
}

void openWizard(Gtk::Widget& from, Flow flow, HvLatLng point, HvReportMode mode) {
  if (!*flow.alive) return flow.token->end();
  Gtk::Widget* fromPtr = &from;
  pushSpotterReportScreen(from, point, mode, [fromPtr, flow](std::optional<HvFileOutcome> outcome) {
    // Ended before the alive test, so the shared flag clears even if the starting button no longer
    // exists.
    flow.token->end();
    if (!outcome || !*flow.alive) return;
    if (outcome->queued) {
      // A queued report has not been sent yet, so its bar waits to be acted on; other outcomes
      // show for six seconds.
      showMessage(*fromPtr, SpotterReportButton::say(*outcome), tk::OverlayHost::kUntilActedOn, "Outbox", [fromPtr] {
        // The overlay is looked up again at the tap, and the waiting bar is taken down before the
        // outbox opens.
        if (auto* overlay = tk::OverlayHost::of(*fromPtr)) overlay->hideSnackBar();
        hv::openSpotterOutbox(*fromPtr);
      });
    } else {
      showMessage(*fromPtr, SpotterReportButton::say(*outcome), 6000);
    }
  });
}

}  // namespace

// Builds the rows from rights and counts. With no rights, 3 waiting, 1 stuck and no inbox answer,
// it gives the offer to become a spotter, then "Outbox, 3 waiting to send" with the alert glyph.
std::vector<SpotterModeOption> spotterModeOptions(const HvSpotterOffer& o) {
  std::vector<SpotterModeOption> out;
  if (o.mayFileOwn) out.push_back({"File my own report", "Something you saw yourself", "", SpotterPick::self});
  // Someone who may relay but not file is not shown this row.
  if (!o.mayFileOwn && !o.mayRelay)
    out.push_back({"Become a Halvane Spotter", "Only spotters can file their own reports", "spotter-sheet-become",
                   SpotterPick::become});
  if (o.mayRelay) out.push_back({"Relay a report", "Pass on what a spotter said on the net", "", SpotterPick::relay});
  // The stuck count changes only the wording and glyph of this row; without waiting reports it
  // adds nothing.
  if (o.waiting > 0) {
    const std::string subtitle = o.stuck == 0   ? "Reports saved on this phone that have not gone yet"
                                 : o.stuck == 1 ? "One has stopped retrying and needs you"
                                                : fmt::format("{} have stopped retrying and need you", o.stuck);
    out.push_back({o.waiting == 1 ? "Outbox, 1 waiting to send" : fmt::format("Outbox, {} waiting to send", o.waiting),
                   subtitle, "spotter-sheet-outbox", SpotterPick::outbox, o.stuck > 0});
  }
  // An inbox that has answered gets its row even with nothing unread.
  if (o.inboxAnswered)
    out.push_back({o.inboxUnread > 0 ? fmt::format("My reports, {} unread", o.inboxUnread) : "My reports",
                   "What forecasters said, and questions for you", "spotter-sheet-inbox", SpotterPick::inbox});
  return out;
}

std::string SpotterReportButton::say(const HvFileOutcome& outcome) {
  // Queued and refused outcomes bring their own message, empty if none was given. Past this line
  // the report is dereferenced, so any other outcome must carry one.
  if (outcome.queued || outcome.refused()) return outcome.message.value_or("");
  std::string base = outcome.report->visibility == "public"
                         ? "Filed. It is on the map."
                         : "Filed. It has gone to the forecast office but is not on the public map yet.";
  switch (outcome.photos) {
    case HvPhotoOutcome::none: return base;
    case HvPhotoOutcome::attached: return base + " Your photo went with it. Photos are not shown publicly yet.";
    case HvPhotoOutcome::failed: return base + " The photo did not go up. The report is unaffected.";
    case HvPhotoOutcome::refused: return base + " The photo was not accepted. The report is unaffected.";
  }
  return base;
}

// Waiting reports take precedence over unread answers: 2 waiting and 5 unread show 2, none waiting
// and 5 unread show 5, and none of either shows no badge.
std::optional<int> SpotterReportButton::badge(const HvSpotterOffer& o) {
  const int n = o.waiting > 0 ? o.waiting : o.inboxUnread;
  if (n <= 0) return std::nullopt;
  return n;
}

// Follows the precedence of badge(), with stuck reports placed before waiting ones; the accent is
// left for the unread count.
Color SpotterReportButton::badgeColor(const HvSpotterOffer& o) {
  if (o.stuck > 0) return Color(kReportBadgeStuck);
  if (o.waiting > 0) return Color(kReportBadgeWaiting);
  return HvColors::accent300();
}

std::string SpotterReportButton::spokenLabel(const HvSpotterOffer& o) {
  if (o.waiting == 1) return "File a spotter report. 1 report waiting to send";
  if (o.waiting > 1) return fmt::format("File a spotter report. {} reports waiting to send", o.waiting);
  if (o.inboxUnread > 0) return fmt::format("File a spotter report. {} unread in My reports", o.inboxUnread);
  return "File a spotter report";
}

SpotterReportButton::SpotterReportButton(HvSpotterSession* session, HvLatLng start, bool compact)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), session_(session), start_(start), compact_(compact), flows_(spotterFlowState()) {
  // Not offered, it takes no room at all (its margins neither): shown only by itself.
  set_no_show_all(true);
  // The subscription reports only later changes, so the first state is drawn by the direct call
  // below.
  if (session_) sub_ = session_->listen([this] { rebuild(); });
  rebuild();
}

// Callbacks of a flow begun here share this flag and see that the button is gone before they touch
// it.
SpotterReportButton::~SpotterReportButton() { *alive_ = false; }

void SpotterReportButton::rebuild() {
  // The old button's own tap may be what changed the offer.
  if (shown_) remove(*shown_), tk::disposeLater(shown_);
  shown_ = nullptr;
  if (!offeredIn(session_)) {
    hide();
    return;
  }
  const auto& o = session_->offer();
  shown_ = barButton({.glyph = BarGlyph::pinAdd,
                      .label = "File report",
                      .onTap = [this] { tap(); },
                      .tooltip = "File a spotter report",
                      .semanticsLabel = spokenLabel(o),
                      .accent = Color(kReportAccent),
                      .badge = badge(o),
                      .badgeColor = badgeColor(o),
                      .compact = compact_,
                      .key = "spotter-report-button"});
  pack_start(*shown_, false, false);
  // The box is excluded from its parent's show_all, so the child and then the box are shown
  // explicitly.
  shown_->show_all();
  show();
}

void SpotterReportButton::tap() {
  // Never two sheets or wizards: a tap while the flow runs does nothing.
  if (!session_ || flows_->busy) return;
  runFlow(*this, *session_, start_, Flow{alive_, startFlow(flows_)});
}

// One state for the whole process, created on first use. Sharing it is what makes the bar button
// and the menu entry exclude each other.
std::shared_ptr<SpotterFlowState> spotterFlowState() {
  static const auto state = std::make_shared<SpotterFlowState>();
  return state;
}

void SpotterReportButton::openFrom(Gtk::Widget& from, HvSpotterSession& session, HvLatLng point) {
  auto flows = spotterFlowState();
  if (flows->busy) return;
  runFlow(from, session, point, Flow{std::make_shared<bool>(true), startFlow(flows)});
}

}  // namespace hv
