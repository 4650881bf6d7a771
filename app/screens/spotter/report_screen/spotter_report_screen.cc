/*
 * Carries one report from opening the page to leaving it. resolve() makes the wizard once, and
 * place() then shows the shell that suits the size, the look and a stored outcome. send() starts
 * filing(), and handle() turns its outcome into a message, a wizard step, a sheet, the sent page
 * or a close. Leaving goes through close(), replaceWith() or showInbox(), which set closed_ so
 * that it happens once. Work that may finish later holds a weak pointer to life_ and tests it
 * before it touches the page. The free functions at the end decide whether to open the page, and
 * push it.
 */
#include "app/screens/spotter/report_screen/spotter_report_screen.h"

#include "app/data/api/api.h"
#include "app/models/spotter/event_type.h"
#include "app/screens/spotter/profile/spotter_profile_screen.h"
#include "app/screens/spotter/report/refresh_report_shell.h"
#include "app/screens/spotter/report/report_shells.h"
#include "app/screens/spotter/report/where/locate_for_report.h"
#include "app/screens/spotter/report_screen/report_sent_screen.h"
#include "app/screens/spotter/spotter_inbox_screen.h"
#include "app/screens/spotter/spotter_outbox_screen.h"
#include "app/screens/spotter/spotter_page_kit.h"
#include "app/screens/spotter/spotter_way_in.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "app/widgets/shell_root.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

constexpr const char* kNoService =
    "Reports cannot be filed from here just now. Your report is still here; try again in a moment.";
constexpr const char* kSendFailed = "Something went wrong while sending. Your report is still here; try again.";
constexpr const char* kFinishProfile =
    "Finish your spotter profile first. It takes a minute and is attached to everything you file afterwards.";

// Above the navigator's own guard for the page, so back steps through the wizard first.
constexpr int kWizardBackLayer = HvShellRoot::kPageBackLayer + 1;

}  // namespace

SpotterReportScreen::SpotterReportScreen(std::optional<HvLatLng> start, HvReportMode mode)
    : Glib::ObjectBase("HvSpotterReportScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), start_(start), mode_(mode) {
  tk::setKey(*this, "spotter-report-screen");
  // resolve() has to come first, because place() returns at once while there is no wizard. On
  // later theme changes resolve() does nothing and only the shell is chosen again.
  followRefreshTheme(*this, themeSub_, [this] {
    resolve();
    place();
  });
  signal_size_allocate().connect([this](Gtk::Allocation&) {
    // Swapping children in the middle of a size allocation would upset GTK's layout, so the work
    // waits for an idle moment. relayout_ doubles as the pending mark: a burst of allocations
    // leads to one place().
    if (relayout_) return;
    relayout_ = tk::idle([this] {
      // Cleared before place(), so that an allocation which follows from the swap can queue the
      // next round.
      relayout_ = {};
      place();
    });
  });
}

SpotterReportScreen::~SpotterReportScreen() {
  // Expires the weak pointers held by filing(), the type order task and the callback of the
  // standing sheet, so none of them touches the page afterwards.
  life_.reset();
  backGuard_.reset();
  relayout_ = {}, locate_ = {};
  // The shells listen to the wizard: they go first. When the window went first (the application
  // closed with the page open) GTK has taken the children down already.
  if (GTK_IS_CONTAINER(gobj()))
    for (auto* c : get_children()) remove(*c), delete c;
  shell_ = nullptr;
}

// Looked up at each call instead of being kept, so the answer is the session in scope at that
// moment. It is null without a scope, and callers have to allow for that.
HvSpotterSession* SpotterReportScreen::service() const {
  auto* scope = HvSpotterScope::maybeOf(*this);
  return scope ? scope->session : nullptr;
}

void SpotterReportScreen::resolve() {
  // The look and the options are fixed by the first call. Making a second wizard on a theme change
  // would throw away what the user has entered.
  if (wizard_) return;
  refreshed_ = !RefreshTheme::classicOf(*this);
  HvSpotterSession* s = service();
  HvReportWizard::Options o{.startPoint = start_, .mode = mode_, .whereFirst = refreshed_};
  if (s) {
    o.standing = s->standing();
    o.typeOrder = s->typeOrder();
  }
  if (auto* settings = HvSettingsScope::maybeOf(*this)) {
    o.metric = settings->service.units() == HvUnitSystem::metric;
    o.clock24 = settings->service.clock24();
  }
  // With a session the wizard runs on the clock of its queue, otherwise on the system clock.
  // place() hands the same clock to the shells.
  wizard_ = std::make_unique<HvReportWizard>(s ? s->queue().clock() : tk::Clock::system(), std::move(o));
  if (mode_ == HvReportMode::relay) relayApi_ = std::make_unique<HvApi>();
  backGuard_ = std::make_unique<ShellBackGuard>(*this, true, kWizardBackLayer, [this] { back(); });
  // Asks for the order only when the session has none yet. The coroutine gets its values as
  // parameters because those are copied into its frame; captures would be gone with the temporary
  // lambda after the first suspension.
  if (s && !s->typeOrder()) {
    // A late order is taken only while no type is chosen (the wizard's rule).
    [](HvSpotterSession* s, HvReportWizard* w, std::weak_ptr<int> life) -> tk::Task<void> {
      auto loading = s->loadTypeOrder();
      co_await std::move(loading);
      // life is tested before w is used, since the wizard is destroyed with the page.
      if (life.expired() || !s->typeOrder()) co_return;
      w->setTypeOrder(*s->typeOrder());
    }(s, wizard_.get(), life_).detach("report screen: type order");
  }
  // The device fix once the page has been drawn.
  locate_ = tk::idle([this, s] {
    locate_ = {};
    locateForReport(s, *wizard_).detach("report screen: locate");
  }, G_PRIORITY_LOW);
}

void SpotterReportScreen::place() {
  // Too early without a wizard or a real window. The theme callback or the next allocation tries
  // again.
  if (!wizard_ || !get_toplevel() || !get_toplevel()->get_is_toplevel()) return;
  const int w = get_allocated_width(), h = get_allocated_height();
  // GTK reports a width of 1 before the first allocation, which says nothing about whether the
  // page is wide.
  if (w <= 1) return;
  const bool wide = screenIsWide(*this, w, h);
  // Both have to hold: a wizard begun in the classic look stays in the classic shells even if the
  // theme changes later, because its step order was set by refreshed_.
  const bool refreshedNow = refreshed_ && !RefreshTheme::classicOf(*this);
  const Form form = stored_ && refreshedNow ? Form::sent
                    : refreshedNow          ? (wide ? Form::refreshWide : Form::refreshPhone)
                                            : (wide ? Form::wide : Form::phone);
  // A resize that does not cross the wide limit keeps the present shell, and with it the state of
  // its widgets.
  if (form == form_) return;
  form_ = form;
  Gtk::Widget* next = nullptr;
  if (form == Form::sent) {
    HvSpotterSession* s = service();
    std::optional<std::string> label;
    if (wizard_->type()) label = std::string(eventLabel(*wizard_->type()));
    // done closes without an outcome, so the opener adds no message to what the sent page has
    // already told.
    ReportSentActions actions{
        .outbox = [this] { replaceWith(Gtk::make_managed<SpotterOutboxScreen>()); },
        .done = [this] { close(std::nullopt); },
    };
    // Left empty when there is no inbox, which makes the sent page drop that button.
    if (s && s->inboxAvailable()) actions.myReports = [this] { showInbox(); };
    next = Gtk::make_managed<ReportSentScreen>(*stored_, label, std::move(actions));
  } else {
    // The shell borrows the wizard, the clock and the API object, all owned by this page, so it
    // must not outlive them. The API pointer is null outside relay mode.
    ReportShellArgs args{.wizard = *wizard_,
                         .send = [this] { send(); },
                         .cancel = [this] { close(std::nullopt); },
                         .api = relayApi_.get(),
                         .clock = &wizard_->clock(),
                         // The where steps' "Retry" and "Back to my location" ask the session in
                         // scope now, as the fix at opening did.
                         .locate = [this] { return locateForReport(service(), *wizard_); }};
    if (auto* scope = HvSpotterScope::maybeOf(*this)) args.basemap = scope->basemap;
    next = makeReportShell(form == Form::phone || form == Form::wide, form == Form::wide || form == Form::refreshWide,
                           args);
  }
  // A shell's own send callback can lead here through filing() and handle(), so the old shell is
  // taken out now but destroyed later.
  if (shell_) remove(*shell_), tk::disposeLater(shell_);
  shell_ = next;
  pack_start(*shell_, true, true);
  shell_->show_all();
}

void SpotterReportScreen::back() {
  if (closed_) return;
  // At step index 2 back goes to the step before; at index 0, or once an outcome is stored, it
  // leaves the page.
  if (!wizard_ || stored_ || wizard_->stepIndex() == 0) return close(std::nullopt);
  wizard_->back();
}

void SpotterReportScreen::send() {
  if (!wizard_ || closed_ || stored_) return;
  if (!wizard_->isComplete()) {
    // An incomplete report is not filed; the current step is marked as attempted and the page
    // stays as it is.
    wizard_->markAttempted(wizard_->step());
    return;
  }
  if (!service()) return say(kNoService);
  filing(life_).detach("report screen: send");
}

tk::Task<void> SpotterReportScreen::filing(std::weak_ptr<int> life) {
  HvSpotterSession* s = service();
  std::optional<HvFileOutcome> outcome;
  try {
    auto submitting = wizard_->submit<HvFileOutcome>([s](HvSpotterDraft d) { return s->file(std::move(d)); });
    outcome = co_await std::move(submitting);
  } catch (const std::exception& e) {
    // Logged even when the page has gone; the message to the user needs the page, so it is guarded
    // by life.
    tk::log::warning("spotter report: filing failed: {}", e.what());
    if (!life.expired()) say(kSendFailed);
    co_return;
  } catch (...) {
    tk::log::warning("spotter report: filing failed");
    if (!life.expired()) say(kSendFailed);
    co_return;
  }
  // The order matters: closed_ is a member and may be read only once life shows that the page
  // still exists.
  if (life.expired() || closed_ || !outcome) co_return;
  handle(std::move(*outcome));
}

void SpotterReportScreen::handle(HvFileOutcome outcome) {
  // Not even kept on this computer: closing would lose the report.
  if (outcome.reason == "not_saved") return say(outcome.message.value_or(kSendFailed));
  // The page stays open with the draft and returns to the send step.
  if (outcome.remarksRejected()) {
    wizard_->goTo(HvReportStep::send);
    return;
  }
  if (outcome.standingRefused()) {
    auto* scope = HvSpotterScope::maybeOf(*this);
    if (!scope || !scope->showStandingSheet) return close(std::move(outcome));  // the opener says why
    std::weak_ptr<int> life = life_;
    scope->showStandingSheet(*this, outcome.reason.value_or(""), [this, life] {
      // The sheet has given the reason already, so the page closes without an outcome. The sheet
      // may outlast the page, hence the weak pointer.
      if (!life.expired()) close(std::nullopt);
    });
    return;
  }
  // Refusals, and any outcome in the classic look, go to the opener to tell. The sent page needs
  // the refreshed look both at opening and now.
  if (outcome.refused() || !refreshed_ || RefreshTheme::classicOf(*this)) return close(std::move(outcome));
  // From here the back action leaves the page (back() closes once an outcome is stored).
  stored_ = std::move(outcome);
  place();
}

void SpotterReportScreen::close(std::optional<HvFileOutcome> outcome) {
  if (closed_) return;
  auto* nav = tk::Navigator::of(*this);
  // pop() takes the top page, so with another page above this one it would remove the wrong one.
  // closed_ is still unset here, which lets a later attempt succeed.
  if (!nav || nav->top() != this) return;
  closed_ = true;
  backGuard_.reset();
  nav->pop(outcome ? std::any(std::move(*outcome)) : std::any());
}

// Owns the page it is given until the navigator takes it. When this page cannot be replaced,
// nothing else holds the new one, so it is deleted here.
void SpotterReportScreen::replaceWith(Gtk::Widget* page) {
  auto* nav = tk::Navigator::of(*this);
  if (closed_ || !nav || nav->top() != this) {
    delete page;
    return;
  }
  closed_ = true;
  backGuard_.reset();
  nav->replace(page);
}

void SpotterReportScreen::showInbox() {
  auto* nav = tk::Navigator::of(*this);
  if (closed_ || !nav || nav->top() != this) return;
  // Back to the My reports this report was filed from, which reads itself again, rather than a
  // second one above it.
  closed_ = true;
  backGuard_.reset();
  // When an inbox page is found, this page may already be gone, so nothing of it is touched after
  // the call. When none is found, closed_ has to be cleared again, or replaceWith() would refuse
  // and delete the new page.
  if (nav->popTo([](Gtk::Widget& page) { return dynamic_cast<SpotterInboxScreen*>(&page) != nullptr; })) return;
  closed_ = false;
  replaceWith(Gtk::make_managed<SpotterInboxScreen>());
}

void SpotterReportScreen::say(const std::string& message) { spotterSay(*this, message); }

void pushSpotterReportScreen(Gtk::Widget& from, std::optional<HvLatLng> start, HvReportMode mode,
                             std::function<void(std::optional<HvFileOutcome>)> done) {
  auto* nav = tk::Navigator::of(from);
  if (!nav) {
    if (done) done(std::nullopt);
    return;
  }
  nav->push(Gtk::make_managed<SpotterReportScreen>(start, mode), [done](std::any r) {
    if (!done) return;
    // The pointer form of any_cast gives null instead of throwing, so the empty value from close()
    // reaches the caller as no outcome.
    if (auto* o = std::any_cast<HvFileOutcome>(&r)) done(*o);
    else done(std::nullopt);
  });
}

void openSpotterReportWizard(Gtk::Widget& from, HvSpotterSession* service, std::function<void()> done,
                             std::optional<HvLatLng> start) {
  auto finish = [done] {
    if (done) done();
  };
  auto* nav = tk::Navigator::of(from);
  auto* scope = HvSpotterScope::maybeOf(from);
  if (!service && scope) service = scope->session;
  // Also when nothing could be read yet: the way in then says so itself and reads again.
  // The caller goes on only once its sheet is closed.
  if (service && !service->mayStartReport()) return showSpotterWayIn(from, *service, finish);
  if (service && service->standing() && !service->standing()->profileComplete) {
    spotterSay(from, kFinishProfile);
    openSpotterProfile(from, done);
    return;
  }
  if (!nav) return finish();
  // Without a service the page opens in self mode, and send() then says that filing is not
  // possible.
  const HvReportMode mode = !service || service->mayFileOwn() ? HvReportMode::self : HvReportMode::relay;
  // The navigator outlives the page that asked; the closing message goes to its window.
  pushSpotterReportScreen(from, start, mode, [nav, done](std::optional<HvFileOutcome> outcome) {
    if (outcome && outcome->message && !outcome->message->empty()) spotterSay(*nav, *outcome->message);
    if (done) done();
  });
}

}  // namespace hv
