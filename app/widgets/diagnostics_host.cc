/*
 * Shows the diagnostics consent question once the application is quiet. Changes in the diagnostics
 * state, the arrival queue, the console or the page stack, and the host being mapped, all lead to
 * schedule(), which queues one idle check. That check, maybeAsk(), tests each condition again from
 * scratch, so the listeners carry no data and their order does not matter. The answer travels from
 * a button through the overlay's close result to setChoice().
 */
#include "app/widgets/diagnostics_host.h"

#include "app/data/diagnostics/error_reporting.h"
#include "app/models/icon_glyphs.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/widgets/spotter_notice_dialog.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/task.h"

namespace hv {

namespace {

constexpr unsigned kConsentIcon = glyph::info;
constexpr const char* kConsentTitle = "Help us find what is broken";
constexpr const char* kConsentAsk =
    "May the app add a random diagnostic id to its crash reports and to anything you send with Report a problem, "
    "so the two can be read together?";
constexpr const char* kConsentId = "The id is made on this device and says nothing about you.";
constexpr const char* kConsentAfter =
    "Alerts work the same either way. You can change this at any time under Settings, About.";
constexpr const char* kDenyKey = "diagnostics-consent/deny";
constexpr const char* kAllowKey = "diagnostics-consent/allow";

tk::Text* paragraph(const std::string& s, const tk::TextStyle& style, int width) {
  return Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true, .maxWidth = width});
}

// In the notice frame in either look: the question is the same across the whole application.
Gtk::Widget* consentDialog(const std::function<void(bool)>& answer) {
  const auto note = HvText::note().withSize(14);
  std::vector<Gtk::Widget*> body = {
      paragraph(kConsentAsk, note.withLineHeight(1.45).withColor(HvColors::text()), 380),
      paragraph(kConsentId, note.withColor(HvColors::text()), 380),
      paragraph(kConsentAfter, note.withColor(HvColors::neutral400()), 380),
  };
  // Each button captures a copy of answer, because the reference passed in need not outlive this
  // call while the buttons do.
  return Gtk::make_managed<SpotterNoticeDialog>(
      kConsentIcon, HvColors::accent300(), kConsentTitle, body,
      std::vector<SpotterNoticeAction>{{"No thanks", kDenyKey, [answer] { answer(false); }},
                                       {"Allow", kAllowKey, [answer] { answer(true); }, true}});
}

}  // namespace

Gtk::Widget* makeDiagnosticsConsentDialog(std::function<void(bool)> answer) {
  auto* dialog = consentDialog(answer);
  tk::setSemantics(*dialog, {.key = "diagnostics-consent", .label = kConsentTitle, .role = tk::Role::group});
  return dialog;
}

// Mapping has to schedule a check of its own: maybeAsk() gives up while the host is unmapped, and
// no other signal need follow once it appears.
DiagnosticsHost::DiagnosticsHost(Config config, Gtk::Widget& child) : config_(std::move(config)) {
  add(child);
  subscribe();
  // The first check waits for the first frame.
  signal_map().connect([this] { schedule(); });
}

void DiagnosticsHost::reconfigure(Config config) {
  // Compares just the four sources that are listened to. The overlays and reportingEnabled are
  // read afresh at each check, so a change there needs no new subscription.
  const bool moved = config.diagnostics != config_.diagnostics || config.arrivals != config_.arrivals ||
                     config.console != config_.console || config.navigator != config_.navigator;
  config_ = std::move(config);
  if (moved) subscribe();
}

// Each source may be null; it then gets an empty subscription, which also replaces the one to a
// former source.
void DiagnosticsHost::subscribe() {
  diagnosticsSub_ = config_.diagnostics ? config_.diagnostics->changed().listen([this] { schedule(); }) : tk::Subscription();
  arrivalsSub_ = config_.arrivals ? config_.arrivals->listen([this] { schedule(); }) : tk::Subscription();
  consoleSub_ = config_.console ? config_.console->changes().listen([this] { schedule(); }) : tk::Subscription();
  // A page closing may be the quiet moment.
  pagesSub_ = config_.navigator ? config_.navigator->changes().listen([this] { schedule(); }) : tk::Subscription();
}

void DiagnosticsHost::schedule() {
  // After whatever the notice is part of has settled (a page being pushed, a frame being built).
  if (pending_) return;
  pending_ = tk::idle([this] {
    // Cleared before the check, so that a change arising during it can queue another one.
    pending_.reset();
    maybeAsk();
  });
}

// The tests run from cheap local state to the surroundings, and each failure simply returns:
// asked_ is still false then, so a later signal can try again.
void DiagnosticsHost::maybeAsk() {
  if (!get_mapped()) return;
  if (asked_ || openDialog_ != 0) return;
  auto* d = config_.diagnostics;
  // loaded() comes before choice(), as a state that is not loaded yet must not be taken for an
  // undecided user. Of the region defaults, just one equal to false lets the question through.
  if (d == nullptr || !d->loaded() || d->choice() || d->regionDefault() != false) return;
  // A reportingEnabled function, when set, decides alone; hvSentry() is consulted only without
  // one.
  const bool reporting = config_.reportingEnabled ? config_.reportingEnabled() : hvSentry() != nullptr;
  if (!reporting) return;
  if (config_.arrivals != nullptr && config_.arrivals->current() != nullptr) return;
  if (config_.console != nullptr && config_.console->destination() == HvDestination::alerts) return;
  auto* overlays = config_.overlays;
  if (overlays == nullptr || overlays->modalCount() != 0) return;
  // Without a configured navigator the one found from this widget is used, and having none at all
  // does not block the question.
  if (auto* nav = config_.navigator ? config_.navigator : tk::Navigator::of(*this); nav != nullptr && nav->canPop()) return;

  // Set before the dialog opens and not reset here, so a dismissal also counts as asked for the
  // rest of the run.
  asked_ = true;
  // The content must exist before showDialog() can return the dialog's id, so the buttons read the
  // id through this pointer when tapped. Zero means no dialog is open, and the tap is then
  // ignored.
  int* open = &openDialog_;
  auto* content = makeDiagnosticsConsentDialog([overlays, open](bool a) {
    if (*open != 0) overlays->close(*open, a);
  });
  HvDiagnostics* diagnostics = d;
  openDialog_ = overlays->showDialog(content, {.scrim = HvColors::scrim()}, [this, diagnostics](std::any result) {
    openDialog_ = 0;
    // The pointer form of any_cast yields null when the result holds no bool, as after a
    // dismissal, so just a tapped button stores a choice. "No thanks" stores false, which is
    // different from storing nothing.
    if (auto* answer = std::any_cast<bool>(&result)) diagnostics->setChoice(*answer);
  });
}

}  // namespace hv
