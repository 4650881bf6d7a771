#pragma once
// Raises, one at a time and on the application's page stack, the notices about the user's own
// spotter reports: a requested report's thread, then the first refusal not seen yet, then the
// first report the outbox stopped retrying. "Seen" and "noticed" are written only after a notice
// closes, so one that is open when the application stops comes back at the next start.
#include <gtkmm/eventbox.h>

#include <functional>
#include <string>

#include "app/data/spotter/spotter_session.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

// The notice dialogs' content; `close` closes the dialog with a value (Open the outbox: true).
Gtk::Widget* makeOutboxRefusalDialog(const HvOutboxRefusal& refusal, std::function<void()> close);
Gtk::Widget* makeOutboxStuckDialog(const HvSpotterDraft& draft, const HvOutboxDelivery& delivery,
                                   std::function<void(bool)> close);

class SpotterNoticeHost : public Gtk::EventBox {
 public:
  struct Config {
    HvSpotterSession* session = nullptr;
    tk::OverlayHost* overlays = nullptr;  // where the dialogs go
    // The application's page stack; the host sits above it, so it is told rather than found.
    tk::Navigator* navigator = nullptr;
    // Pages the notices open (this library cannot build screens): the outbox over an outbox, and a
    // report's thread by its reference.
    std::function<Gtk::Widget*(HvSpotterQueue&)> outboxPage;
    std::function<Gtk::Widget*(const std::string& ref)> threadPage;
  };
  SpotterNoticeHost(Config config, Gtk::Widget& child);
  void reconfigure(Config config);
  bool noticeOpen() const { return open_; }

 private:
  void sync();
  void later();

  Config config_;
  bool open_ = false;
  bool listening_ = false;
  tk::Subscription sessionSub_;
  tk::SourcePtr pending_;
};

}  // namespace hv
