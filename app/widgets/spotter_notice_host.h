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
#include "toolkit/kit/rebuild.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

// The notice dialogs' content; `close` closes the dialog with a value (Open the outbox: true).
Gtk::Widget* makeOutboxRefusalDialog(const HvOutboxRefusal& refusal, std::function<void()> close);
Gtk::Widget* makeOutboxStuckDialog(const HvSpotterDraft& draft, const HvOutboxDelivery& delivery,
                                   std::function<void(bool)> close);

// One of the user's own reports, read the first time the dialog is shown (the read is kept over
// rebuilds): its lines, or why it could not be read, and its public link. The lines come from the
// screens that draw reports, so they are given.
class OwnReportDialog : public tk::Rebuild {
 public:
  using Loader = std::function<tk::Task<HvSpotterResult<HvOwnReport>>()>;
  using Lines = std::function<Gtk::Widget*(const HvOwnReport&)>;
  // `openInbox`, when given, adds "Open in My reports", which closes the dialog and then runs it.
  OwnReportDialog(std::string ref, Loader load, Lines lines, std::function<void()> openInbox,
                  std::function<void()> close);
  ~OwnReportDialog() override;
  bool loading() const { return !result_; }
  int reads() const { return reads_; }

 private:
  Gtk::Widget* build();
  void start();

  std::string ref_;
  Loader load_;
  Lines lines_;
  std::function<void()> openInbox_, close_;
  std::optional<HvSpotterResult<HvOwnReport>> result_;
  int reads_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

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
    // The lines that describe an own report, for a request that opens the report without its thread.
    OwnReportDialog::Lines ownReportLines;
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
