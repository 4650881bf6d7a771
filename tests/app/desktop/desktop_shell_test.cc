// The desktop shell over a recording window manager: what close, focus and quit do to the
// window, and the lifecycle states the window's events become.
#include "app/desktop/desktop_shell.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace hv {
namespace {

using tk::desktop::AppLifecycleState;
using tk::desktop::WindowEvent;

struct RecordingWindow : tk::desktop::WindowManager {
  std::vector<std::string> calls;
  std::map<ListenerId, std::function<void(WindowEvent)>> listeners;
  ListenerId next = 0;
  bool prevent = false, mapped = true;
  void whenReadyToShow(std::function<void()> ready) override { ready(); }
  void show() override { calls.push_back("show"), mapped = true; }
  void hide() override { calls.push_back("hide"), mapped = false; }
  void minimize() override { calls.push_back("minimize"); }
  void focus() override { calls.push_back("focus"); }
  void setPreventClose(bool p) override { prevent = p; }
  bool isPreventClose() override { return prevent; }
  void destroy() override { calls.push_back("destroy"); }
  bool isVisible() override { return mapped; }
  bool isFocused() override { return false; }
  ListenerId addListener(std::function<void(WindowEvent)> l) override { return listeners[++next] = std::move(l), next; }
  void removeListener(ListenerId id) override { listeners.erase(id); }
  void emit(WindowEvent e) {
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

TEST(DesktopShell, CloseHidesOnlyWhileTheTrayCanBringTheWindowBack) {
  auto wm = std::make_shared<RecordingWindow>();
  auto shell = HvDesktopShell::create(wm, nullptr);
  wm->calls.clear();
  wm->emit(WindowEvent::closeRequested);
  EXPECT_EQ(wm->calls, std::vector<std::string>{"minimize"});
  EXPECT_TRUE(wm->mapped) << "without a tray the window stays mapped";

  shell->setTrayReachable(true);
  wm->emit(WindowEvent::closeRequested);
  EXPECT_EQ(wm->calls.back(), "hide");
  EXPECT_FALSE(shell->windowVisible());
  wm->emit(WindowEvent::focused);  // raised by other means
  EXPECT_TRUE(shell->windowVisible());
}

TEST(DesktopShell, WindowEventsBecomeLifecycleStatesOncePerChange) {
  auto wm = std::make_shared<RecordingWindow>();
  tk::desktop::AppLifecycle lifecycle;
  std::vector<AppLifecycleState> told;
  auto sub = lifecycle.listen([&](AppLifecycleState s) { told.push_back(s); });
  auto shell = HvDesktopShell::create(wm, nullptr, &lifecycle);
  for (auto e : {WindowEvent::blurred, WindowEvent::hidden, WindowEvent::hidden, WindowEvent::shown,
                 WindowEvent::focused, WindowEvent::closeRequested}) {
    wm->emit(e);
  }
  EXPECT_EQ(told, (std::vector<AppLifecycleState>{AppLifecycleState::inactive, AppLifecycleState::hidden,
                                                  AppLifecycleState::resumed}));
}

TEST(DesktopShell, QuitStopsListeningLiftsPreventCloseAndDestroysTheWindow) {
  auto wm = std::make_shared<RecordingWindow>();
  auto shell = HvDesktopShell::create(wm, nullptr);
  shell->quit();
  EXPECT_FALSE(wm->prevent);
  EXPECT_EQ(wm->calls.back(), "destroy");
  EXPECT_TRUE(wm->listeners.empty());
}

}  // namespace
}  // namespace hv
