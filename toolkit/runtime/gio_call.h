#pragma once
// Awaiting one GIO-style asynchronous call (anything taking a GAsyncReadyCallback):
//
//   auto res = co_await tk::GioCall([&](GAsyncReadyCallback cb, gpointer data) {
//     soup_session_send_async(session, msg, G_PRIORITY_DEFAULT, token.gcancellable(), cb, data);
//   });
//   GInputStream* in = soup_session_send_finish(session, res.get(), &error);
//
// The coroutine resumes from the call's completion on the main context. If the coroutine is
// destroyed first, the completion is swallowed; cancel the call's GCancellable (CancelOnExit)
// so it does not run on needlessly.
#include <gio/gio.h>

#include <coroutine>
#include <functional>
#include <memory>

#include "toolkit/runtime/gobject_ptr.h"

namespace tk {

class [[nodiscard]] GioCall {
 public:
  using Start = std::function<void(GAsyncReadyCallback, gpointer)>;
  explicit GioCall(Start start) : start_(std::move(start)), state_(std::make_shared<State>()) {}
  GioCall(const GioCall&) = delete;
  GioCall& operator=(const GioCall&) = delete;
  ~GioCall() { state_->waiter = {}; }

  bool await_ready() const { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    state_->waiter = h;
    start_(&GioCall::completed, new std::shared_ptr<State>(state_));
  }
  GObjectPtr<GAsyncResult> await_resume() { return std::move(state_->result); }

 private:
  struct State {
    std::coroutine_handle<> waiter;
    GObjectPtr<GAsyncResult> result;
  };
  static void completed(GObject*, GAsyncResult* result, gpointer data) {
    std::shared_ptr<State> s = std::move(*static_cast<std::shared_ptr<State>*>(data));
    delete static_cast<std::shared_ptr<State>*>(data);
    s->result = GObjectPtr<GAsyncResult>::share(result);
    if (auto w = std::exchange(s->waiter, {})) w.resume();
  }
  Start start_;
  std::shared_ptr<State> state_;
};

}  // namespace tk
