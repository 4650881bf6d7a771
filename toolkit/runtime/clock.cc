/*
 * Runs callbacks either from GLib timeouts or from a list that moves only when a manual clock is
 * advanced, and converts Unix times that fit a TimePoint. The Timer handle and the clock share one
 * state record; cancelling marks it inactive, so a clock that still reaches it skips the callback.
 * The GLib side holds the record weakly, while the manual clock holds it strongly and drops
 * inactive records as it advances. Callbacks run through a copy, so they may cancel or replace
 * their own timer.
 */
#include "toolkit/runtime/clock.h"

#include <glib.h>

#include <algorithm>

#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/unix_time.h"

namespace tk {

std::optional<TimePoint> timeFromUnix(std::int64_t seconds, std::int64_t micros) {
  using namespace std::chrono;
  // Whole seconds first, so that the bounds themselves cannot overflow.
  constexpr std::int64_t lo = duration_cast<std::chrono::seconds>(TimePoint::min().time_since_epoch()).count() + 1;
  // The second taken off each end leaves room for micros: hi with 999'999 micros still lies below
  // TimePoint::max().
  constexpr std::int64_t hi = duration_cast<std::chrono::seconds>(TimePoint::max().time_since_epoch()).count() - 1;
  if (seconds < lo || seconds > hi || micros <= -1'000'000 || micros >= 1'000'000) return std::nullopt;
  return TimePoint{} + duration_cast<TimePoint::duration>(std::chrono::seconds(seconds) + microseconds(micros));
}

struct Timer::State {
  std::function<void()> fn;
  bool active = true;
  SourcePtr source;          // system clock: on whichever context it was attached to
  TimePoint due{};           // manual clock
  Duration period{0};        // manual clock; zero for one-shot
  std::uint64_t sequence = 0;
};

Timer::Timer(Timer&& other) noexcept : state_(std::move(other.state_)) {}
Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    // Without this the manual clock, which also holds the old record, would go on firing it.
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}
Timer::~Timer() { cancel(); }

void Timer::cancel() {
  if (!state_) return;
  state_->active = false;
  state_->source.reset();
  // Releases the callback's captures now, though a manual clock may keep the record until it next
  // advances.
  state_->fn = nullptr;
  state_.reset();
}

bool Timer::active() const { return state_ && state_->active; }

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

TimePoint SystemClock::now() const { return std::chrono::system_clock::now(); }

std::chrono::microseconds Clock::monotonic() const { return std::chrono::microseconds(g_get_monotonic_time()); }

namespace {

struct SourceData {
  std::weak_ptr<Timer::State> state;
  bool repeat;
};

gboolean fire(gpointer data) {
  auto* d = static_cast<SourceData*>(data);
  auto state = d->state.lock();
  if (!state || !state->active) return G_SOURCE_REMOVE;
  if (!d->repeat) {
    state->active = false;
    state->source.reset();  // GLib keeps its own reference while dispatching
  }
  // Copy: the callback may cancel its own timer.
  auto fn = state->fn;
  if (fn) fn();
  return d->repeat && state->active ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

Timer systemTimer(Duration delay, std::function<void()> fn, bool repeat) {
  auto state = std::make_shared<Timer::State>();
  state->fn = std::move(fn);
  // Held weakly because the record owns the source that owns this data; the destroy callback below
  // frees it with the source.
  auto* data = new SourceData{state, repeat};
  SourcePtr source(g_timeout_source_new(static_cast<guint>(std::max<Duration::rep>(0, delay.count()))));
  g_source_set_callback(source.get(), fire, data, [](gpointer p) { delete static_cast<SourceData*>(p); });
  g_source_attach(source.get(), g_main_context_get_thread_default());
  state->source = std::move(source);
  return Timer(state);
}

}  // namespace

Timer SystemClock::after(Duration delay, std::function<void()> fn) { return systemTimer(delay, std::move(fn), false); }
Timer SystemClock::every(Duration period, std::function<void()> fn) { return systemTimer(period, std::move(fn), true); }

ManualClock::ManualClock(TimePoint start) : now_(start) {}

Timer ManualClock::schedule(Duration delay, Duration period, std::function<void()> fn) {
  auto state = std::make_shared<Timer::State>();
  state->fn = std::move(fn);
  state->due = now_ + delay;
  state->period = period;
  state->sequence = ++sequence_;
  timers_.push_back(state);
  return Timer(state);
}

Timer ManualClock::after(Duration delay, std::function<void()> fn) { return schedule(delay, Duration{0}, std::move(fn)); }
Timer ManualClock::every(Duration period, std::function<void()> fn) {
  // advance() takes a zero period for a one-shot, so repeats get at least 1 ms: every(0), then
  // advance(3 ms), fires at 0, 1, 2 and 3 ms.
  return schedule(period, std::max(period, Duration{1}), std::move(fn));
}

void ManualClock::set(TimePoint t) {
  if (t > now_) {
    advance(std::chrono::duration_cast<Duration>(t - now_));
  } else {
    // Going back fires nothing and keeps due times: a timer 5 s away is 65 s away after stepping
    // back a minute.
    now_ = t;
  }
}

void ManualClock::advance(Duration d) {
  const TimePoint end = now_ + d;
  for (;;) {
    std::erase_if(timers_, [](const auto& s) { return !s->active; });
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
      return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
    });
    if (next == timers_.end() || (*next)->due > end) break;
    // Holds its own reference, since fn may schedule timers and the growing vector would
    // invalidate next.
    auto state = *next;
    moveTo(std::max(now_, state->due));
    if (state->period.count() > 0) {
      state->due += state->period;
      // A fresh number queues the repeat behind timers already due then: with every(10) made
      // before after(20), the one-shot fires first at 20.
      state->sequence = ++sequence_;
    } else {
      state->active = false;
    }
    auto fn = state->fn;
    if (fn) fn();
  }
  moveTo(end);
}

void ManualClock::moveTo(TimePoint t) {
  if (t > now_) monotonic_ += std::chrono::duration_cast<std::chrono::microseconds>(t - now_);
  now_ = t;
}

std::size_t ManualClock::pending() const {
  // Cancelled timers stay listed until advance() erases them, so the list's size would count too
  // many.
  return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(), [](const auto& s) { return s->active; }));
}

}  // namespace tk
