#pragma once
// Cancel tokens: a shared handle to a GCancellable. Copies refer to the same token, so the owner
// of a request keeps one copy and hands another to the work; gcancellable() goes straight to
// libsoup, libsecret or GIO calls. Tokens belong to the main thread: cancel() runs the listeners
// on the calling thread.
#include <gio/gio.h>

#include <functional>
#include <memory>

#include "toolkit/runtime/notifier.h"

namespace tk {

class CancelToken {
 public:
  // A fresh token that has not been cancelled.
  CancelToken();

  void cancel() const;
  bool cancelled() const;
  GCancellable* gcancellable() const;

  // Calls fn once when the token is cancelled (right away, before returning, when it already
  // is). Destroying the subscription removes fn; it may be destroyed from inside fn.
  [[nodiscard]] Subscription onCancel(std::function<void()> fn) const;

  // A new token that is cancelled with this one (but cancelling it leaves this one alone): for
  // a piece of work that may be stopped on its own, e.g. by a time limit.
  CancelToken child() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Cancels the token when the guard goes out of scope: work a coroutine started stops when the
// coroutine is destroyed or returns early.
class CancelOnExit {
 public:
  explicit CancelOnExit(CancelToken token) : token_(std::move(token)) {}
  CancelOnExit(const CancelOnExit&) = delete;
  CancelOnExit& operator=(const CancelOnExit&) = delete;
  ~CancelOnExit() { token_.cancel(); }

 private:
  CancelToken token_;
};

}  // namespace tk
