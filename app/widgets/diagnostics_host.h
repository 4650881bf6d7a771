#pragma once
// Asks once per run, at a quiet moment, whether the diagnostic id may be attached to error
// reports: only for an undecided user whose country needs consent (or could not be told), with
// reporting running, no alert arrival waiting, not on the alerts screen and nothing open above
// the screen. A dismissal stores nothing, so the question comes again at the next start.
#include <gtkmm/eventbox.h>
#include <gtkmm/widget.h>

#include <functional>

#include "app/data/diagnostics/diagnostics.h"
#include "app/models/alerts/alert_arrival.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

// The consent question's content, in the notice frame over the classic scrim in either look;
// `answer` gets true (allow) or false.
Gtk::Widget* makeDiagnosticsConsentDialog(std::function<void(bool)> answer);

class DiagnosticsHost : public Gtk::EventBox {
 public:
  struct Config {
    HvDiagnostics* diagnostics;
    ArrivalQueue* arrivals;  // the question never covers an arrival waiting for its dialog
    NavConsole* console;
    tk::OverlayHost* overlays;              // where the dialog goes
    std::function<bool()> reportingEnabled;  // whether error reporting started, when set
    // The application's page stack: nothing is asked while a page is pushed on it. The host sits
    // above it, so it is told rather than found.
    tk::Navigator* navigator = nullptr;
  };
  DiagnosticsHost(Config config, Gtk::Widget& child);
  void reconfigure(Config config);
  bool asked() const { return asked_; }

 private:
  void subscribe();
  void schedule();
  void maybeAsk();

  Config config_;
  bool asked_ = false;
  int openDialog_ = 0;
  tk::Subscription diagnosticsSub_, arrivalsSub_, consoleSub_, pagesSub_;
  tk::SourcePtr pending_;
};

}  // namespace hv
