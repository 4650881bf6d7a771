#include "app/widgets/diagnostics_host.h"

#include "app/data/diagnostics/error_reporting.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/widgets/spotter_notice_dialog.h"
#include "toolkit/runtime/task.h"

namespace hv {

Gtk::Widget* makeDiagnosticsConsentDialog(std::function<void(bool)> answer) {
  const auto note = HvText::note().withSize(14);
  auto text = [](const std::string& s, const tk::TextStyle& style) {
    return Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true, .maxWidth = 380});
  };
  std::vector<Gtk::Widget*> body = {
      text("May the app add a random diagnostic id to its crash reports and to anything you send with Report a "
           "problem, so the two can be read together?",
           note.withLineHeight(1.45).withColor(HvColors::text())),
      text("The id is made on this device and says nothing about you.", note.withColor(HvColors::text())),
      text("Alerts work the same either way. You can change this at any time under Settings, About.",
           note.withColor(HvColors::neutral400())),
  };
  return Gtk::make_managed<SpotterNoticeDialog>(
      0xE2CE, HvColors::accent300(), "Help us find what is broken", body,
      std::vector<SpotterNoticeAction>{{"No thanks", "diagnostics-consent/deny", [answer] { answer(false); }},
                                       {"Allow", "diagnostics-consent/allow", [answer] { answer(true); }, true}});
}

DiagnosticsHost::DiagnosticsHost(Config config, Gtk::Widget& child) : config_(std::move(config)) {
  add(child);
  subscribe();
  // The first check waits for the first frame.
  signal_map().connect([this] { schedule(); });
}

void DiagnosticsHost::reconfigure(Config config) {
  const bool moved = config.diagnostics != config_.diagnostics || config.arrivals != config_.arrivals ||
                     config.console != config_.console;
  config_ = std::move(config);
  if (moved) subscribe();
}

void DiagnosticsHost::subscribe() {
  diagnosticsSub_ = config_.diagnostics ? config_.diagnostics->changed().listen([this] { schedule(); }) : tk::Subscription();
  arrivalsSub_ = config_.arrivals ? config_.arrivals->listen([this] { schedule(); }) : tk::Subscription();
  consoleSub_ = config_.console ? config_.console->changes().listen([this] { schedule(); }) : tk::Subscription();
}

void DiagnosticsHost::schedule() {
  // After whatever the notice is part of has settled (a page being pushed, a frame being built).
  if (pending_) return;
  pending_ = tk::idle([this] {
    pending_.reset();
    maybeAsk();
  });
}

void DiagnosticsHost::maybeAsk() {
  if (!get_mapped()) return;
  if (asked_ || openDialog_ != 0) return;
  auto* d = config_.diagnostics;
  if (d == nullptr || !d->loaded() || d->choice() || d->regionDefault() != false) return;
  const bool reporting = config_.reportingEnabled ? config_.reportingEnabled() : hvSentry() != nullptr;
  if (!reporting) return;
  if (config_.arrivals != nullptr && config_.arrivals->current() != nullptr) return;
  if (config_.console != nullptr && config_.console->destination() == HvDestination::alerts) return;
  auto* overlays = config_.overlays;
  if (overlays == nullptr || overlays->modalCount() != 0) return;
  if (auto* nav = tk::Navigator::of(*this); nav != nullptr && nav->canPop()) return;

  asked_ = true;
  int* open = &openDialog_;
  auto* content = makeDiagnosticsConsentDialog([overlays, open](bool a) {
    if (*open != 0) overlays->close(*open, a);
  });
  HvDiagnostics* diagnostics = d;
  openDialog_ = overlays->showDialog(content, {.scrim = HvColors::scrim()}, [this, diagnostics](std::any result) {
    openDialog_ = 0;
    if (auto* answer = std::any_cast<bool>(&result)) diagnostics->setChoice(*answer);
  });
}

}  // namespace hv
