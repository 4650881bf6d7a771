#pragma once
// A one-time event that any number of coroutines await: what callers joining work already under
// way wait on. Waiters resume on a later loop turn, never inside the call that finishes it, so
// one of them may start the next round or drop the owner. A waiter whose frame is destroyed
// while it waits is taken off the list. Copies share one event.
//
//   tk::Completion done;            // held by the work and by everyone who joins it
//   auto w = done.wait(); co_await w;
//   done.finish();                  // from the work, when it ends
#include <algorithm>
#include <coroutine>
#include <memory>
#include <vector>

#include "toolkit/runtime/task.h"

namespace tk {

class Completion {
  struct State {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
  };

 public:
  class [[nodiscard]] Wait {
   public:
    explicit Wait(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    ~Wait() {
      if (h_) std::erase(s_->waiters, h_);
    }
    bool await_ready() const { return s_->done; }
    void await_suspend(std::coroutine_handle<> h) {
      h_ = h;
      s_->waiters.push_back(h);
    }
    void await_resume() { h_ = {}; }

   private:
    std::shared_ptr<State> s_;
    std::coroutine_handle<> h_;
  };

  bool done() const { return s_->done; }
  Wait wait() const { return Wait(s_); }
  void finish() {
    s_->done = true;
    if (s_->waiters.empty()) return;
    post([s = s_] {
      while (!s->waiters.empty()) {
        auto h = s->waiters.front();
        s->waiters.erase(s->waiters.begin());
        h.resume();
      }
    });
  }

 private:
  std::shared_ptr<State> s_ = std::make_shared<State>();
};

}  // namespace tk
