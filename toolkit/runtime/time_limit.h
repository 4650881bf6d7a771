#pragma once
// Waiting on the injectable clock and putting a time limit on work. Both read tk::Clock, so a
// test drives them with a ManualClock instead of sleeping.
#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>

#include <fmt/format.h>

#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"

namespace tk {

// The awaitable sleep() gives.
class [[nodiscard]] Sleep {
 public:
  Sleep(Clock& clock, Duration delay, const CancelToken* token)
      : clock_(clock), delay_(delay), token_(token ? std::optional<CancelToken>(*token) : std::nullopt) {}

  bool await_ready() const { return token_ && token_->cancelled(); }
  void await_suspend(std::coroutine_handle<> h) {
    timer_ = clock_.after(delay_, [this, h] {
      elapsed_ = true;
      cancelled_.reset();
      h.resume();
    });
    if (token_) {
      cancelled_ = token_->onCancel([this, h] {
        timer_.cancel();
        h.resume();
      });
    }
  }
  bool await_resume() const { return elapsed_; }

 private:
  Clock& clock_;
  Duration delay_;
  std::optional<CancelToken> token_;
  Timer timer_;
  Subscription cancelled_;
  bool elapsed_ = false;
};

// co_await sleep(clock, 5s): waits on the clock (true when the time passed).
inline Sleep sleep(Clock& clock, Duration delay) { return Sleep(clock, delay, nullptr); }
// co_await sleep(clock, 5s, token): false when the token was cancelled first (the waiting
// coroutine then resumes inside cancel()). Pass a named token, not a temporary (see task.h).
inline Sleep sleep(Clock& clock, Duration delay, const CancelToken& token) { return Sleep(clock, delay, &token); }

namespace detail {

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T>> : std::true_type {};

// Result<T> for plain T; Result<U> stays as it is.
template <typename T>
using LimitedResult = std::conditional_t<IsResult<T>::value, T, Result<T>>;

template <typename T>
struct RaceState {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  bool done = false;
  bool timedOut = false;
  std::coroutine_handle<> waiter;
};

// The caller's maker without its type: a coroutine frame holding a lambda's type is a class of
// this header with a member of no linkage, which g++ flags wherever the caller is a batched source.
template <typename T>
struct Maker {
  std::shared_ptr<void> owner;
  Task<T> (*start)(void* owner, CancelToken token);
};

// Owns the maker (which may be a lambda coroutine whose captures the work reads) until the work
// ends, even when the time limit gave up on it earlier.
template <typename T>
Task<void> runRacer(Maker<T> maker, CancelToken token, std::shared_ptr<RaceState<T>> s) {
  try {
    Task<T> work = maker.start(maker.owner.get(), token);
    if constexpr (std::is_void_v<T>) {
      co_await std::move(work);
      s->value.emplace(true);
    } else {
      s->value.emplace(co_await std::move(work));
    }
  } catch (...) {
    s->error = std::current_exception();
  }
  s->done = true;
  if (auto w = std::exchange(s->waiter, {})) w.resume();
}

template <typename T>
class RaceAwaiter {
 public:
  RaceAwaiter(std::shared_ptr<RaceState<T>> s, Clock& clock, Duration limit, CancelToken work)
      : s_(std::move(s)), clock_(clock), limit_(limit), work_(std::move(work)) {}
  RaceAwaiter(const RaceAwaiter&) = delete;
  ~RaceAwaiter() { s_->waiter = {}; }
  bool await_ready() const { return s_->done; }
  void await_suspend(std::coroutine_handle<> h) {
    s_->waiter = h;
    timer_ = clock_.after(limit_, [this] {
      if (s_->done) return;
      s_->timedOut = true;
      auto w = std::exchange(s_->waiter, {});
      work_.cancel();
      if (w) w.resume();
    });
  }
  void await_resume() const {}

 private:
  std::shared_ptr<RaceState<T>> s_;
  Clock& clock_;
  Duration limit_;
  CancelToken work_;
  Timer timer_;
};

template <typename T>
Task<LimitedResult<T>> limited(Clock& clock, Duration limit, CancelToken token, Maker<T> maker) {
  using R = LimitedResult<T>;
  auto state = std::make_shared<RaceState<T>>();
  CancelToken work = token.child();
  // The work stops when this coroutine is destroyed or returns.
  CancelOnExit stopWork(work);
  runRacer<T>(std::move(maker), work, state).detach("time-limited work");
  RaceAwaiter<T> race(state, clock, limit, work);  // named: see the g++ 12 note in task.h
  co_await race;
  if (state->timedOut) {
    co_return R(makeError(ErrorKind::TimedOut, fmt::format("no answer within {} ms", limit.count())));
  }
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (std::is_void_v<T>) {
    co_return R();
  } else {
    co_return R(std::move(*state->value));
  }
}

template <typename T>
struct TaskValue;
template <typename T>
struct TaskValue<Task<T>> {
  using type = T;
};

}  // namespace detail

// Runs make(token) — a function returning Task<T> — with a time limit. The token handed to the
// work is a child of `token`. When the limit passes first, the work's token is cancelled and
// the result is ErrorKind::TimedOut at once, even if the work ignores cancellation (it winds
// down on its own; its result is dropped). The result type is Result<T>, or T itself when T is
// already a Result. Exceptions of the work reach the awaiting coroutine. make is kept alive
// until the work ends, so it may be a lambda coroutine reading its own captures.
template <typename F, typename T = typename detail::TaskValue<std::invoke_result_t<F&, CancelToken>>::type>
Task<detail::LimitedResult<T>> withTimeout(Clock& clock, Duration limit, CancelToken token, F make) {
  detail::Maker<T> maker{std::make_shared<F>(std::move(make)),
                         [](void* owner, CancelToken t) { return (*static_cast<F*>(owner))(std::move(t)); }};
  return detail::limited<T>(clock, limit, std::move(token), std::move(maker));
}

}  // namespace tk
