#pragma once
// The injectable clock: wall time and timers. Services take a Clock& so tests can use a
// ManualClock and advance time instead of sleeping.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tk {

using TimePoint = std::chrono::system_clock::time_point;
using Duration = std::chrono::milliseconds;

class Clock;

// A scheduled callback; cancelled when the handle is destroyed or reset.
class Timer {
 public:
  Timer() = default;
  Timer(Timer&&) noexcept;
  Timer& operator=(Timer&&) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  void cancel();
  bool active() const;

  struct State;  // shared with the clock that fires it
  explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Time that never steps back with the wall clock: for throttles and intervals. The system's
  // monotonic time unless a clock keeps its own.
  virtual std::chrono::microseconds monotonic() const;
  // Runs fn once after delay (on the main context for the system clock).
  virtual Timer after(Duration delay, std::function<void()> fn) = 0;
  // Runs fn every period until the timer is cancelled.
  virtual Timer every(Duration period, std::function<void()> fn) = 0;

  // The process-wide clock services use by default (the system clock unless replaced).
  static Clock& system();
};

// Real time; timers are GLib timeouts on the thread-default main context of the caller.
class SystemClock final : public Clock {
 public:
  TimePoint now() const override;
  Timer after(Duration delay, std::function<void()> fn) override;
  Timer every(Duration period, std::function<void()> fn) override;
};

// Time that moves only when a test says so; due timers fire in time order during advance().
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(24 * 365 * 56));
  TimePoint now() const override { return now_; }
  // Moves with advance() and with set() forward; a set() backwards leaves it where it is.
  std::chrono::microseconds monotonic() const override { return monotonic_; }
  Timer after(Duration delay, std::function<void()> fn) override;
  Timer every(Duration period, std::function<void()> fn) override;

  void set(TimePoint t);
  void advance(Duration d);
  // Number of timers still scheduled.
  std::size_t pending() const;

 private:
  Timer schedule(Duration delay, Duration period, std::function<void()> fn);
  void moveTo(TimePoint t);
  TimePoint now_;
  std::chrono::microseconds monotonic_{0};
  std::vector<std::shared_ptr<Timer::State>> timers_;
  std::uint64_t sequence_ = 0;
};

}  // namespace tk
