// The desktop shell over a recording window manager: what close, focus and quit do to the
// window, and the lifecycle states the window's events become.
#include "app/desktop/desktop_shell.h"

#include "tests/app/desktop/recording_tray.h"
#include "tests/app/desktop/tray_inputs.h"
#include "tests/support/pump_until.h"

#include <gtest/gtest.h>

#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/task.h"

#include <algorithm>
#include <map>
#include <vector>

namespace hv {
namespace {

using tk::desktop::AppLifecycleState;
using tk::desktop::WindowEvent;

// Logs the calls the shell makes, in order, and sends no events of its own: hide() does not emit
// hidden. A test emits what a real window would report. Only show and hide change mapped, which is
// how a minimised window is told from a hidden one.
struct RecordingWindow : tk::desktop::WindowManager {
  std::vector<std::string> calls;
  std::map<ListenerId, std::function<void(WindowEvent)>> listeners;
  ListenerId next = 0;
  bool prevent = false, mapped = true;
  // Ready at once, so the shell has shown the window by the time create returns.
  void whenReadyToShow(std::function<void()> ready) override { ready(); }
  void show() override { calls.push_back("show"), mapped = true; }
  void hide() override { calls.push_back("hide"), mapped = false; }
  void minimize() override { calls.push_back("minimize"); }
  void focus() override { calls.push_back("focus"); }
  void setActivationToken(const std::string& token) override { calls.push_back("token " + token); }
  void setPreventClose(bool p) override { prevent = p; }
  bool isPreventClose() override { return prevent; }
  void destroy() override { calls.push_back("destroy"); }
  bool isVisible() override { return mapped; }
  bool isFocused() override { return false; }
  // The listener is stored under the new id first, then the comma yields that id. Ids start at 1.
  ListenerId addListener(std::function<void(WindowEvent)> l) override { return listeners[++next] = std::move(l), next; }
  void removeListener(ListenerId id) override { listeners.erase(id); }
  void emit(WindowEvent e) {
    // Calls go through a copy, so a listener may remove itself or another during the event without
    // breaking the loop. One removed that way still gets the current event.
    auto copy = listeners;
    for (auto& [id, l] : copy) l(e);
  }
};

TEST(DesktopShell, ShowsAndFocusesWhenReadyAndPreventsClose) {
  auto wm = std::make_shared<RecordingWindow>();
  auto shell = HvDesktopShell::create(wm, nullptr);
  EXPECT_EQ(wm->calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_TRUE(wm->prevent);
}

TEST(DesktopShell, OnlyAnAppImageChecksForUpdatesAndDetachingStopsTheChecks) {
  tk::MemoryPreferenceStore prefs;
  HvUpdateCheckerOptions options{
      .environment = [](const char* n) -> const char* { return std::string(n) == "APPIMAGE" ? "/a" : nullptr; },
      .prefs = [&prefs]() -> tk::PreferenceStore& { return prefs; },
      .keyBase64 = "a2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2s=",  // 32 bytes
      .manifestUrl = "http://127.0.0.1:9/linux/manifest.json"};
  // The environment is passed in as a function, so the test does not depend on how it was itself
  // started. Here APPIMAGE is absent and no checker is made; below it is "/a" and one is.
  auto plain = HvDesktopShell::create(std::make_shared<RecordingWindow>(), nullptr, nullptr, nullptr,
                                      {.environment = [](const char*) -> const char* { return nullptr; }});
  EXPECT_EQ(plain->updateChecker(), nullptr);
  EXPECT_EQ(plain->updateChanges(), nullptr);  // the settings console has no update row

  auto shell = HvDesktopShell::create(std::make_shared<RecordingWindow>(), nullptr, nullptr, nullptr, options);
  HvUpdateChecker* checker = shell->updateChecker();
  ASSERT_NE(checker, nullptr);
  // Compares addresses: the shell hands out the checker's own change signal, so a listener hears
  // the checker directly.
  EXPECT_EQ(shell->updateChanges(), &checker->changed());
  // Detached, the checker is kept for readers but checks nothing any more.
  shell->detach();
  // The task still runs to its end after detach. With neither a last check nor a failure recorded,
  // no attempt was made, as opposed to one that failed.
  tk::runUntilDone(checker->check());
  EXPECT_FALSE(checker->lastChecked());
  EXPECT_FALSE(checker->failed());
}

TEST(DesktopShell, CloseHidesOnlyWhileTheTrayCanBringTheWindowBack) {
  auto wm = std::make_shared<RecordingWindow>();
  auto shell = HvDesktopShell::create(wm, nullptr);
  // Drops the show and focus from create, so the comparison below sees only what the close did.
  wm->calls.clear();
  wm->emit(WindowEvent::closeRequested);
  EXPECT_EQ(wm->calls, std::vector<std::string>{"minimize"});
  EXPECT_TRUE(wm->mapped) << "without a tray the window stays mapped";

  shell->setTrayReachable(true);
  wm->emit(WindowEvent::closeRequested);
  EXPECT_EQ(wm->calls.back(), "hide");
  EXPECT_FALSE(shell->windowVisible());
  // Only the event is sent and show() is not called, so the shell must take the window's
  // visibility from the event itself.
  wm->emit(WindowEvent::focused);  // raised by other means
  EXPECT_TRUE(shell->windowVisible());
}

TEST(DesktopShell, WindowEventsBecomeLifecycleStatesOncePerChange) {
  auto wm = std::make_shared<RecordingWindow>();
  tk::desktop::AppLifecycle lifecycle;
  std::vector<AppLifecycleState> told;
  auto sub = lifecycle.listen([&](AppLifecycleState s) { told.push_back(s); });
  auto shell = HvDesktopShell::create(wm, nullptr, &lifecycle);
  // Nine events give six states. blurred gives inactive, hidden gives hidden, and the minimized
  // after it adds nothing; shown gives resumed and focused adds nothing. closeRequested is no
  // state in itself, the next minimized gives hidden, restored gives resumed and destroyed gives
  // detached.
  for (auto e : {WindowEvent::blurred, WindowEvent::hidden, WindowEvent::minimized, WindowEvent::shown,
                 WindowEvent::focused, WindowEvent::closeRequested, WindowEvent::minimized, WindowEvent::restored,
                 WindowEvent::destroyed}) {
    wm->emit(e);
  }
  using S = AppLifecycleState;
  EXPECT_EQ(told, (std::vector<S>{S::inactive, S::hidden, S::resumed, S::hidden, S::resumed, S::detached}));
}

TEST(DesktopShell, QuitStopsListeningLiftsPreventCloseAndDestroysTheWindow) {
  auto wm = std::make_shared<RecordingWindow>();
  auto shell = HvDesktopShell::create(wm, nullptr);
  shell->quit();
  // Prevent-close has to be lifted, or the window would go on refusing to close. With no listeners
  // left, the dying window's events no longer reach the shell.
  EXPECT_FALSE(wm->prevent);
  EXPECT_EQ(wm->calls.back(), "destroy");
  EXPECT_TRUE(wm->listeners.empty());
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// A shell attached to a recording tray and real consoles. The member order matters: the references
// bind to in, which is declared before them, and shell comes last so that it is destroyed while
// the window, tray and consoles still exist. The constructor's body runs after all the member
// initialisers, so it can use any of them.
class AttachedShell : public ::testing::Test {
 protected:
  AttachedShell() {
    shell = HvDesktopShell::create(wm, nullptr, nullptr, tray);
    shell->attach(alerts, conditions, places, [this](const ScopedAlert& a) { opened.push_back(a.alert.id); }, [] {},
                  settings);
  }
  // The tray's menu comes once its icon is written, on the thread pool.
  bool offers(const std::string& label) const {
    // Reads the labels afresh on each pass, because setMenu replaces the whole list. False means
    // the label did not turn up within pumpUntil's time.
    return testing::pumpUntil([&] {
      const auto labels = tray->labels();
      return std::find(labels.begin(), labels.end(), label) != labels.end();
    });
  }
  std::shared_ptr<RecordingWindow> wm = std::make_shared<RecordingWindow>();
  std::shared_ptr<test::RecordingTray> tray = std::make_shared<test::RecordingTray>();
  test::TrayInputs in;
  SavedLocations& places = in.places;
  AlertsConsole& alerts = in.alerts;
  ConditionsConsole& conditions = in.conditions;
  HvSettings& settings = in.settings;
  std::vector<std::int64_t> opened;
  std::unique_ptr<HvDesktopShell> shell;
};

TEST_F(AttachedShell, CloseGoesToTheReachableTrayAndFocusBringsTheEntryBack) {
  wm->emit(WindowEvent::closeRequested);
  EXPECT_EQ(wm->calls.back(), "minimize") << "the tray has not said it can be reached";
  // Attaching must have registered the handler; calling an empty std::function would throw and
  // hide the real failure. The test then speaks as the tray, through the handler alone:
  // isReachable stays false.
  ASSERT_TRUE(tray->reachability);
  tray->reachability(true);
  EXPECT_TRUE(offers("Hide window"));
  wm->emit(WindowEvent::closeRequested);
  EXPECT_EQ(wm->calls.back(), "hide");
  EXPECT_TRUE(offers("Open Halvane"));
  wm->emit(WindowEvent::focused);
  EXPECT_TRUE(offers("Hide window"));
}

TEST_F(AttachedShell, ATrayLostWhileHiddenBringsTheWindowBackMinimised) {
  tray->reachability(true);
  wm->emit(WindowEvent::closeRequested);
  wm->calls.clear();
  tray->reachability(false);
  // The window has to be mapped again, or nothing on screen would lead back to it. It comes back
  // minimised and without focus, so it does not interrupt the user.
  EXPECT_EQ(wm->calls, (std::vector<std::string>{"show", "minimize"}));
  EXPECT_TRUE(wm->mapped);
}

TEST_F(AttachedShell, AnAlertChosenWhileHiddenShowsTheWindowFirst) {
  shell->setTrayReachable(true);
  wm->emit(WindowEvent::closeRequested);
  HvAlert a;
  a.id = 5;
  a.significance = "W";
  in.savePlaces({test::place(1, "Norman", {35.2, -97.4})});  // the feed has alerts only for a saved place
  in.feed({a});
  ASSERT_TRUE(offers("Alert · Norman"));
  auto entry = std::find_if(tray->menu.begin(), tray->menu.end(), [](const auto& m) { return m.label == "Alert · Norman"; });
  // Checked before the iterator is used: dereferencing the end of the menu would be undefined.
  ASSERT_NE(entry, tray->menu.end());
  wm->calls.clear();
  // The callback is copied out because running it may set a new menu, which would destroy the
  // stored function in the middle of its own call.
  auto chosen = entry->onChosen;  // as the tray host holds it while it runs
  chosen();
  EXPECT_EQ(wm->calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(opened, std::vector<std::int64_t>{5});
}

TEST_F(AttachedShell, QuitFromTheTrayRemovesTheIconAndDestroysTheWindow) {
  ASSERT_TRUE(offers("Quit Halvane"));
  auto quit = std::find_if(tray->menu.begin(), tray->menu.end(), [](const auto& m) { return m.label == "Quit Halvane"; });
  ASSERT_NE(quit, tray->menu.end());
  auto chosen = quit->onChosen;
  chosen();
  // Quitting takes the icon away as well as the window, so no entry is left in the tray that leads
  // to nothing.
  EXPECT_TRUE(tray->removed);
  EXPECT_FALSE(wm->prevent);
  EXPECT_EQ(wm->calls.back(), "destroy");
}

// Keeps what was posted and takes it only while `accepting`.
struct RecordingNotifier : tk::desktop::DesktopNotifier {
  bool accepting = true;
  std::vector<std::pair<tk::desktop::Notification, tk::desktop::NotificationCallbacks>> posted;
  bool setUp(const std::string&) override { return true; }
  // Refuses as a missing server would: later, with the bus's reason.
  void show(const tk::desktop::Notification& n, tk::desktop::NotificationCallbacks c) override {
    // An accepted toast is kept together with its callbacks, so a test can play the click later. A
    // refused one is not kept.
    if (accepting) {
      posted.emplace_back(n, std::move(c));
    } else if (c.onFailed) {
      // The callbacks and the id are copied into the task, since n is only a reference and may be
      // gone when the task runs.
      tk::post([c, id = n.id] { c.onFailed(id, "no server"); });
    }
  }
  void close(const std::string&) override {}
};

TEST(DesktopShellToasts, AClickedToastShowsTheWindowWithItsTokenAndAnUnpostedWarningShowsItAnyway) {
  auto wm = std::make_shared<RecordingWindow>();
  auto notifier = std::make_shared<RecordingNotifier>();
  test::TrayInputs in;
  std::vector<std::int64_t> opened;
  auto shell = HvDesktopShell::create(wm, notifier);
  in.savePlaces({test::place(1, "Norman", {35.2, -97.4})});
  shell->attach(in.alerts, in.conditions, in.places, [&](const ScopedAlert& a) { opened.push_back(a.alert.id); },
                [] {}, in.settings);
  in.feed({});  // the first sweep only seeds
  HvAlert warning;
  warning.id = 5;
  warning.event = "Tornado Warning";
  warning.significance = "W";
  shell->hide();
  in.feed({warning});
  // No waiting is needed: this notifier takes the toast inside show().
  ASSERT_EQ(notifier->posted.size(), 1u);
  EXPECT_EQ(notifier->posted[0].first.title, "Tornado Warning");
  EXPECT_TRUE(notifier->posted[0].first.urgent);
  wm->calls.clear();
  notifier->posted[0].second.onActivate("5", "click-token");
  // The token has to be set before the window is shown and focused, as it is what lets the window
  // system grant the focus.
  EXPECT_EQ(wm->calls, (std::vector<std::string>{"token click-token", "show", "focus"}));
  EXPECT_EQ(opened, std::vector<std::int64_t>{5});

  shell->hide();
  notifier->accepting = false;
  // Alert 5 has had its toast and would stay quiet, so the refused one needs a new id.
  warning.id = 6;
  wm->calls.clear();
  in.feed({warning});
  // Runs whatever is pending without blocking and stops when nothing is left; the refusal was
  // posted as a task and arrives here.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(wm->calls, (std::vector<std::string>{"show", "focus"})) << "no toast, so the window announces it";
  // Still only the clicked alert: raising the window for a missing toast does not open the
  // warning.
  EXPECT_EQ(opened, std::vector<std::int64_t>{5});
  shell->detach();
}

}  // namespace
}  // namespace hv
