#pragma once
// Tasks: C++20 coroutines that run on the GLib main context of the UI thread.
//
//   tk::Task<int> answer() { co_await tk::sleep(clock, 1s); co_return 42; }
//   tk::Task<> caller() { int v = co_await answer(); ... }
//   caller().detach("refresh");           // fire and forget from a plain callback
//
// A Task is lazy: it starts when awaited or detached, and awaiting it resumes the awaiting
// coroutine when it ends. Every suspension point is resumed from the main loop (a timer, a GIO
// completion, a reply posted to the main context) or from a cancel token being cancelled.
// Destroying a Task that has not finished destroys its frame: the RAII members of the frame
// (timers, subscriptions, CancelOnExit guards) stop whatever it was waiting for.
//
// An exception thrown in a task reaches whoever awaits it. A detached task's exception is caught
// and written to the debug log; it never ends the process and the loop goes on. Expected
// failures (network, storage, secrets) are values (tk::Result), not exceptions.
//
// g++ 12 may destroy an object twice when a co_await expression passes it by value to a call
// (a lambda with captures, a CancelToken, a std::string): build such a task or awaiter into a
// named local first, then co_await the local.
#include <glib.h>

#include "toolkit/runtime/handles.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tk {

template <typename T = void>
class Task;

namespace detail {

void logDetachedFailure(const std::string& what, std::exception_ptr error) noexcept;

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  bool started = false;
  bool detached = false;
  std::string name;

  std::suspend_always initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename Promise>
struct FinalAwaiter {
  bool await_ready() noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
    auto& p = h.promise();
    if (p.detached) {
      if (p.error) logDetachedFailure(p.name, p.error);
      h.destroy();
      return std::noop_coroutine();
    }
    if (p.continuation) return p.continuation;
    return std::noop_coroutine();
  }
  void await_resume() noexcept {}
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  FinalAwaiter<Promise> final_suspend() noexcept { return {}; }
  template <typename U = T>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  FinalAwaiter<Promise> final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  bool valid() const { return static_cast<bool>(h_); }
  bool done() const { return h_ && h_.done(); }

  // Starts the task now and keeps owning it: it runs up to its first suspension; awaiting it
  // later picks up its result; destroying it before it ends stops it (see above).
  void start() {
    if (h_ && !h_.promise().started) {
      h_.promise().started = true;
      h_.resume();
    }
  }

  // Starts the task and lets go of it: it owns itself until it ends. A failure is logged under
  // `what` and goes no further.
  void detach(std::string what = "task") && {
    auto h = std::exchange(h_, {});
    h.promise().detached = true;
    h.promise().name = std::move(what);
    if (h.done()) {
      detail::FinalAwaiter<promise_type>().await_suspend(h);  // logs a failure, frees the frame
    } else if (!h.promise().started) {
      h.promise().started = true;
      h.resume();
    }
  }

  // Awaiting: starts the task unless start() did; the awaiting coroutine continues when it ends.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    h_.promise().continuation = awaiting;
    if (h_.promise().started) return std::noop_coroutine();
    h_.promise().started = true;
    return h_;
  }
  T await_resume() { return h_.promise().take(); }

 private:
  Handle h_;
};

namespace detail {
template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

template <typename T>
Task<void> runAndFlag(Task<T> task, std::optional<T>& out, std::exception_ptr& error, bool& done) {
  try {
    out.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
}
inline Task<void> runAndFlag(Task<void> task, std::optional<bool>& out, std::exception_ptr& error, bool& done) {
  try {
    co_await std::move(task);
    out.emplace(true);
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
}
}  // namespace detail

// One process-wide observer of detached tasks that failed (error reporting sends them): the
// task's name and the error's text. Called on the UI thread; null removes it.
void setDetachedFailureObserver(void (*observer)(const std::string& what, const std::string& error));
// A failure that ends a piece of work without an exception leaving it (an answer that could not
// be read): logged and handed to the same observer as a failed detached task.
void reportFailure(const std::string& what, const std::string& error);

// Runs fn on a later turn of the main context's loop (the default context when null), from any
// thread: always through a source attached to it, never inline, even where the caller could own
// the context at that moment. For resuming a waiter outside the call that woke it, and for
// handing results from workers to the UI thread.
void post(std::function<void()> fn, GMainContext* context = nullptr);

// Runs fn once on a later turn of the calling thread's main context while the returned handle is
// kept: its owner drops the handle to cancel a call not yet made. fn may reset the handle.
[[nodiscard]] SourcePtr idle(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT_IDLE);

// Runs the main context (the thread default when null) until the task ends and returns its
// value; rethrows its exception. For tests, tools and start-up code only: never from a callback
// of the running loop.
template <typename T>
T runUntilDone(Task<T> task, GMainContext* context = nullptr) {
  using Slot = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::optional<Slot> out;
  std::exception_ptr error;
  bool done = false;
  detail::runAndFlag(std::move(task), out, error, done).detach("runUntilDone");
  if (context == nullptr) context = g_main_context_get_thread_default();
  while (!done) g_main_context_iteration(context, TRUE);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*out);
}

}  // namespace tk
