#pragma once
// A page for the tests that hosts the wizard the way the report screen will: the classic phone or
// wide shell by the space it is given, or the refreshed shell; its send files through the spotter
// session, goes back to the send step when the notes are refused, and otherwise closes with the
// outcome. When the report is not complete it only marks the current step attempted.
#include <gtkmm/box.h>

#include <memory>
#include <optional>

#include "app/data/spotter/spotter_session.h"
#include "app/screens/spotter/report/refresh_report_shell.h"
#include "app/screens/spotter/report/report_shells.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/runtime/task.h"

namespace hv::testing {

class ReportTestPage : public Gtk::Box {
 public:
  struct Closed {
    std::optional<HvFileOutcome> outcome;
    bool becomeSpotter = false;  // refused for the standing: the page would offer the way in
  };

  ReportTestPage(HvReportWizard& wizard, HvSpotterSession* session, tk::Clock& clock, HvApi* api = nullptr)
      : Glib::ObjectBase("HvReportTestPage"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), wizard_(wizard), session_(session),
        clock_(clock), api_(api) {
    followRefreshTheme(*this, themeSub_, [this] { place(get_allocated_width(), get_allocated_height(), true); });
    signal_size_allocate().connect([this](Gtk::Allocation& a) {
      if (relayout_) return;
      const int w = a.get_width(), h = a.get_height();
      relayout_ = tk::idle([this, w, h] {
        relayout_ = {};
        place(w, h, false);
      });
    });
  }
  ~ReportTestPage() override { life_.reset(); }

  Gtk::Widget* shell() const { return shell_; }
  // The shell stands for the space the page has now and no relayout is on its way: a shell
  // found before then may still be replaced, with its step's state.
  bool settled() const {
    const int w = get_allocated_width(), h = get_allocated_height();
    return shell_ && !relayout_ && w > 1 && form_ == formFor(w, h, RefreshTheme::classicOf(*this));
  }
  std::optional<Closed> closed;
  int cancels = 0;

  // The report screen's send.
  void send() {
    if (!wizard_.isComplete()) {
      wizard_.markAttempted(wizard_.step());
      return;
    }
    if (!session_) return;  // no spotter service: the report stays open as it is
    [](ReportTestPage* page, std::weak_ptr<int> life, HvReportWizard* w, HvSpotterSession* s) -> tk::Task<void> {
      std::optional<HvFileOutcome> outcome;
      try {
        outcome = co_await w->submit<HvFileOutcome>([s](HvSpotterDraft d) { return s->file(std::move(d)); });
      } catch (...) {
        co_return;  // the wizard has cleared its submitting flag; nothing else to undo
      }
      if (life.expired() || !outcome) co_return;
      if (outcome->remarksRejected()) {
        w->goTo(HvReportStep::send);
        co_return;
      }
      page->closed = Closed{*outcome, outcome->standingRefused()};
    }(this, life_, &wizard_, session_)
                                                                          .detach("report page: send");
  }

 private:
  enum class Form { none, phone, wide, refreshPhone, refreshWide };
  static bool wideFor(int w, int h) { return w >= 900 && h >= 600; }
  static Form formFor(int w, int h, bool classic) {
    const bool wide = wideFor(w, h);
    return classic ? (wide ? Form::wide : Form::phone) : (wide ? Form::refreshWide : Form::refreshPhone);
  }
  void place(int w, int h, bool force) {
    if (!get_toplevel() || !get_toplevel()->get_is_toplevel() || w <= 1) return;
    const bool wide = wideFor(w, h);
    const bool classic = RefreshTheme::classicOf(*this);
    const Form form = formFor(w, h, classic);
    if (form == form_ && !force) return;
    form_ = form;
    ReportShellArgs args{.wizard = wizard_, .send = [this] { send(); }, .cancel = [this] { ++cancels; }, .api = api_,
                         .clock = &clock_};
    Gtk::Widget* next = makeReportShell(classic, wide, args);
    if (shell_) remove(*shell_), tk::disposeLater(shell_);
    shell_ = next;
    pack_start(*shell_, true, true);
    shell_->show_all();
  }

  HvReportWizard& wizard_;
  HvSpotterSession* session_;
  tk::Clock& clock_;
  HvApi* api_;
  Form form_ = Form::none;
  Gtk::Widget* shell_ = nullptr;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  tk::SourcePtr relayout_;
  tk::Subscription themeSub_;
};

}  // namespace hv::testing
