/*
 * Checks timers on a hand-driven clock and on the system clock, and the notifier's dispatch. The
 * manual clock runs due callbacks inside advance(), so order and counts can be compared exactly
 * without waiting. The system clock test needs a GLib context of its own and iterates it.
 */
#include "toolkit/runtime/clock.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "toolkit/runtime/notifier.h"

namespace {

using namespace std::chrono_literals;

TEST(ManualClock, FiresDueTimersInTimeOrderAndRepeatsPeriodicOnes) {
  tk::ManualClock clock;
  std::string order;
  auto a = clock.after(300ms, [&] { order += 'a'; });
  auto b = clock.after(100ms, [&] { order += 'b'; });
  // Due times are b at 100, c at 150, then a and c both at 300, where a, created first, goes
  // first: "bcac". The next c would be at 450, past the 350 reached.
  auto c = clock.every(150ms, [&] { order += 'c'; });
  clock.advance(99ms);
  EXPECT_EQ(order, "");
  clock.advance(251ms);  // t = 350
  EXPECT_EQ(order, "bcac");
  EXPECT_FALSE(a.active());
  EXPECT_TRUE(c.active());
}

TEST(ManualClock, MonotonicTimeIgnoresTheWallClockSteppingBack) {
  tk::ManualClock clock;
  const auto t0 = clock.now();
  clock.advance(std::chrono::seconds(5));
  clock.set(t0 - std::chrono::hours(1));
  EXPECT_EQ(clock.monotonic(), std::chrono::seconds(5));
  // A step forward does count: from t0 minus one hour back to t0 adds an hour to the 5 s.
  clock.set(t0);
  EXPECT_EQ(clock.monotonic(), std::chrono::hours(1) + std::chrono::seconds(5));
}

TEST(ManualClock, CancelledOrDestroyedTimersNeverFire) {
  tk::ManualClock clock;
  int fired = 0;
  {
    auto t = clock.after(10ms, [&] { ++fired; });
  }
  // The timer sits behind a shared pointer so that its own callback can cancel it. It fires at 10
  // ms and not at 20 to 100 ms.
  auto self = std::make_shared<tk::Timer>();
  *self = clock.every(10ms, [&, self] { ++fired; self->cancel(); });
  clock.advance(100ms);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(clock.pending(), 0u);
}

TEST(SystemClock, TimersOnAThreadContextLeaveItWhenCancelled) {
  GMainContext* context = g_main_context_new();
  // Must precede the timers, which attach to the context that is the thread's default when they
  // are created.
  g_main_context_push_thread_default(context);
  int fired = 0;
  auto kept = tk::Clock::system().after(1ms, [&] { ++fired; });
  auto dropped = tk::Clock::system().after(1ms, [&] { ++fired; });
  dropped.cancel();
  {
    auto destroyed = tk::Clock::system().after(1ms, [&] { ++fired; });
  }
  while (fired == 0) g_main_context_iteration(context, TRUE);
  // Goes well past the 1 ms deadlines, so a source left behind would be ready by now.
  g_usleep(5000);
  // Only the kept timer's source was ever on this context; the others left it with their timers.
  EXPECT_FALSE(g_main_context_pending(context));
  EXPECT_EQ(fired, 1);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

TEST(Notifier, ListenerRemovedDuringDispatchIsNotCalled) {
  tk::Notifier n;
  int first = 0, second = 0;
  tk::Subscription s2;
  auto s1 = n.listen([&] {
    ++first;
    s2.reset();
  });
  // The first listener resets s2 before this one's turn in the first round.
  s2 = n.listen([&] { ++second; });
  n.notify();
  n.notify();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(n.listenerCount(), 1u);
}

}  // namespace
