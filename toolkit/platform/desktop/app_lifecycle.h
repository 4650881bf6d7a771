#pragma once
// The application's lifecycle as the window shows it: hidden or minimised is hidden, shown is
// resumed, focus lost is inactive, destroyed is detached. Each change is told once.
#include "toolkit/runtime/notifier.h"

namespace tk::desktop {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

class AppLifecycle {
 public:
  [[nodiscard]] Subscription listen(std::function<void(AppLifecycleState)> fn) {
    return changes_.listen(std::move(fn));
  }
  AppLifecycleState state() const { return state_; }
  // Repeats of the current state are dropped.
  void report(AppLifecycleState state) {
    if (state == state_) return;
    state_ = state;
    changes_.notify(state);
  }

 private:
  AppLifecycleState state_ = AppLifecycleState::resumed;
  NotifierOf<AppLifecycleState> changes_;
};

}  // namespace tk::desktop
