/*
 * Tests coroutine tasks and what they are built with: cancel tokens, time limits, completions,
 * worker channels and redacted secrets. Tests on a manual clock resume tasks inside advance() or
 * cancel(), so they can check the state just before and just after a deadline. The others turn the
 * GLib main context, through runUntilDone or by hand, until a timer or another thread has
 * delivered. Detached tasks write their results through references to the test's locals, so these
 * have to outlive them.
 */
#include "toolkit/runtime/task.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "toolkit/runtime/completion.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/secret.h"
#include "toolkit/runtime/time_limit.h"
#include "toolkit/runtime/worker_channel.h"

namespace {

using namespace std::chrono_literals;

tk::Task<int> twice(tk::Clock& clock, int v) {
  co_await tk::sleep(clock, 100ms);
  co_return v * 2;
}

// The two waits run one after the other, so the result 2 + 40 = 42 is ready at 200 ms and not at
// 100.
tk::Task<int> sum(tk::Clock& clock) {
  int a = co_await twice(clock, 1);
  int b = co_await twice(clock, 20);
  co_return a + b;
}

TEST(Task, AwaitsNestedTasksDrivenByTheManualClock) {
  tk::ManualClock clock;
  std::optional<int> got;
  // The lambda is a temporary that dies with this statement while its coroutine is still
  // suspended. Captures would dangle, so everything is passed as parameters, which live in the
  // coroutine's frame.
  [](tk::Clock& c, std::optional<int>& out) -> tk::Task<> { out = co_await sum(c); }(clock, got).detach("sum");
  EXPECT_FALSE(got);
  clock.advance(99ms);
  EXPECT_FALSE(got);
  clock.advance(1ms);
  EXPECT_FALSE(got);  // the second sleep has just started
  clock.advance(100ms);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 42);
  EXPECT_EQ(clock.pending(), 0u);
}

TEST(Task, SleepOnTheSystemClockResumesFromTheMainLoop) {
  auto t = []() -> tk::Task<int> {
    // sleep yields true when the time ran out and false when a token ended it.
    bool elapsed = co_await tk::sleep(tk::Clock::system(), 5ms);
    co_return elapsed ? 7 : -1;
  }();
  EXPECT_EQ(tk::runUntilDone(std::move(t)), 7);
}

TEST(Task, CancellingTheTokenEndsASleepEarly) {
  tk::ManualClock clock;
  tk::CancelToken token;
  std::optional<bool> elapsed;
  [](tk::Clock& c, tk::CancelToken t, std::optional<bool>& out) -> tk::Task<> {
    out = co_await tk::sleep(c, 10s, t);
  }(clock, token, elapsed).detach("sleeper");
  clock.advance(1s);
  EXPECT_FALSE(elapsed);
  // The sleeper resumes inside this call, so its answer can be read on the next line without
  // turning a loop.
  token.cancel();
  ASSERT_TRUE(elapsed);
  EXPECT_FALSE(*elapsed);
  EXPECT_EQ(clock.pending(), 0u);  // the timer went with the wait
}

TEST(Task, ChildTokenFollowsItsParentButNotTheOtherWay) {
  tk::CancelToken parent;
  auto a = parent.child();
  auto b = parent.child();
  a.cancel();
  EXPECT_FALSE(parent.cancelled());
  EXPECT_FALSE(b.cancelled());
  parent.cancel();
  EXPECT_TRUE(b.cancelled());
  // The token's GCancellable follows it, so GLib calls given it stop as well, including when the
  // cancel came from the parent.
  EXPECT_TRUE(g_cancellable_is_cancelled(b.gcancellable()));
  int late = 0;
  auto s = parent.onCancel([&] { ++late; });  // already cancelled: called at once
  EXPECT_EQ(late, 1);
}

TEST(Task, StartedTaskCanBeAwaitedLaterOrDroppedToStopIt) {
  tk::ManualClock clock;
  auto sleeper = [](tk::Clock& c, int& ended) -> tk::Task<int> {
    co_await tk::sleep(c, 1s);
    ++ended;
    co_return 9;
  };
  int ended = 0;
  auto dropped = sleeper(clock, ended);
  // Runs the body up to its first sleep, which leaves one timer pending. Assigning an empty task
  // below destroys the suspended frame.
  dropped.start();
  EXPECT_EQ(clock.pending(), 1u);
  dropped = {};
  EXPECT_EQ(clock.pending(), 0u);  // the frame's timer went with it

  auto kept = sleeper(clock, ended);
  kept.start();
  std::optional<int> got;
  // The task is taken by reference, so kept must stay alive until this awaiting coroutine has
  // finished. Had the dropped sleeper survived, ended would be 2 after the advance.
  [](tk::Task<int>& k, std::optional<int>& out) -> tk::Task<> { out = co_await k; }(kept, got).detach("await");
  clock.advance(1s);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(got, 9);
}

// honoursCancel decides whether the work hands its token to sleep; expectOk says whether it
// finishes before the limit of 1 s.
struct TimeLimitCase {
  const char* name;
  std::chrono::milliseconds work;
  bool honoursCancel;
  bool expectOk;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const TimeLimitCase& c, std::ostream* os) { *os << c.name; }

class TimeLimit : public ::testing::TestWithParam<TimeLimitCase> {};

TEST_P(TimeLimit, AnswersTheWorkOrTimedOutAtTheLimit) {
  const auto& c = GetParam();
  tk::ManualClock clock;
  std::optional<tk::Result<int>> got;
  bool workEnded = false;
  auto work = [&](tk::CancelToken token) -> tk::Task<int> {
    bool elapsed = c.honoursCancel ? co_await tk::sleep(clock, c.work, token) : co_await tk::sleep(clock, c.work);
    workEnded = true;
    co_return elapsed ? 5 : -1;
  };
  [](tk::Clock& clk, decltype(work) w, std::optional<tk::Result<int>>& out) -> tk::Task<> {
    auto limited = tk::withTimeout(clk, 1s, tk::CancelToken(), w);
    out = co_await std::move(limited);
  }(clock, work, got).detach("limited");
  clock.advance(999ms);
  // At 999 ms the 300 ms case has answered and both 5 s cases have not.
  EXPECT_EQ(got.has_value(), c.work < 1s);
  clock.advance(1ms);
  ASSERT_TRUE(got) << "the answer must come at the limit at the latest";
  EXPECT_EQ(got->ok(), c.expectOk);
  if (c.expectOk) {
    EXPECT_EQ(**got, 5);
  } else {
    EXPECT_EQ(got->error().kind, tk::ErrorKind::TimedOut);
    // At the limit the cancellable sleep has ended early and set workEnded, while the stubborn one
    // stays suspended until 5 s.
    EXPECT_EQ(workEnded, c.honoursCancel);  // cancellable work was told to stop
  }
  clock.advance(10s);  // work that ignored the cancel winds down without touching anything
  // The clock now stands at 11 s, past the stubborn work's 5 s.
  EXPECT_TRUE(workEnded);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeLimit,
                         ::testing::Values(TimeLimitCase{"fast", 300ms, true, true},
                                           TimeLimitCase{"slowCancellable", 5s, true, false},
                                           TimeLimitCase{"slowStubborn", 5s, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Task, TimeLimitPassesResultsThroughUnwrapped) {
  tk::ManualClock clock;
  // This work already returns a Result, which must come back as it is and not as a Result inside a
  // Result.
  auto failing = [](tk::CancelToken) -> tk::Task<tk::Result<std::string>> {
    co_return tk::makeError(tk::ErrorKind::Unavailable, "no service");
  };
  // Nothing advances the clock: the work answers at once, so the limit is never reached.
  auto r = tk::runUntilDone(tk::withTimeout(clock, 1s, tk::CancelToken(), failing));
  static_assert(std::is_same_v<decltype(r), tk::Result<std::string>>);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, tk::ErrorKind::Unavailable);
}

TEST(Task, FailingDetachedTaskIsLoggedAndTheLoopGoesOn) {
  tk::log::Capture capture;
  auto boom = []() -> tk::Task<> {
    // Suspending first makes the exception surface from the main loop and not inside detach().
    co_await tk::sleep(tk::Clock::system(), 1ms);
    throw std::runtime_error("disk on fire");
  };
  boom().detach("boom");
  // The loop keeps running tasks after the failure.
  int after = tk::runUntilDone([]() -> tk::Task<int> {
    // Longer than the 1 ms above, so the other task fails while this one is still waiting.
    co_await tk::sleep(tk::Clock::system(), 20ms);
    co_return 3;
  }());
  EXPECT_EQ(after, 3);
  EXPECT_TRUE(capture.contains("boom")) << capture.text();
  EXPECT_TRUE(capture.contains("disk on fire")) << capture.text();
}

TEST(Task, ExceptionReachesTheAwaitingTask) {
  auto inner = []() -> tk::Task<int> {
    throw std::logic_error("bad");
    // Never reached, but it makes the lambda a coroutine. Without it the throw would happen in the
    // plain call and not travel through the task.
    co_return 0;
  };
  auto outer = [&]() -> tk::Task<std::string> {
    try {
      co_await inner();
    } catch (const std::logic_error& e) {
      co_return std::string(e.what());
    }
    co_return "";
  };
  EXPECT_EQ(tk::runUntilDone(outer()), "bad");
}

TEST(WorkerChannel, MoveOnlyRepliesArriveOnTheMainContextInOrder) {
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> got;
  bool offMain = true;
  {
    // With a single worker, requests are handled one at a time, so replies can be expected in the
    // order of posting.
    tk::WorkerChannel<std::unique_ptr<int>, std::unique_ptr<int>> channel(
        1,
        [mainThread, &offMain](std::unique_ptr<int> r) {
          // Written on the worker thread and read by the test only after the channel has been
          // destroyed.
          offMain = offMain && std::this_thread::get_id() != mainThread;
          return std::make_unique<int>(*r * 10);
        },
        [&](std::unique_ptr<int> reply) {
          EXPECT_EQ(std::this_thread::get_id(), mainThread);
          got.push_back(*reply);
        });
    for (int i = 0; i < 100; ++i) channel.post(std::make_unique<int>(i));
    while (got.size() < 100) g_main_context_iteration(nullptr, TRUE);
  }
  EXPECT_TRUE(offMain);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(got[i], i * 10);
}

TEST(WorkerChannel, RepliesAfterTheChannelIsGoneAreDropped) {
  int delivered = 0;
  {
    tk::WorkerChannel<int, int> channel(
        2, [](int r) { return r; }, [&](int) { ++delivered; });
    channel.post(1);
    channel.post(2);
    // The main context is not turned here, so replies can only queue up. The channel is then
    // destroyed before the loop below would deliver them.
    std::this_thread::sleep_for(50ms);  // let the workers post their replies
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(delivered, 0);
}

TEST(DebugLog, SecretsPrintRedacted) {
  tk::log::Capture capture;
  tk::Secret token("eyJhbGciOi.secret-token");
  tk::log::info("refreshing with {} and {}", token, tk::Redacted{"hunter2"});
  EXPECT_TRUE(capture.contains("[redacted]"));
  EXPECT_FALSE(capture.contains("secret-token"));
  EXPECT_FALSE(capture.contains("hunter2"));
  // Redaction concerns formatting only; the value itself is unchanged.
  EXPECT_EQ(token.reveal(), "eyJhbGciOi.secret-token");
}

// The completion is passed by value, yet finish() on the test's object wakes this waiter, so
// copies share one state.
tk::Task<void> joinAndCount(tk::Completion done, int& resumed) {
  auto w = done.wait();
  co_await w;
  ++resumed;
}

TEST(Completion, WaitersResumeOnALaterTurnAndADroppedOneIsLeftOut) {
  tk::Completion done;
  int resumed = 0;
  auto kept = joinAndCount(done, resumed);
  kept.start();
  {
    auto dropped = joinAndCount(done, resumed);
    // Suspends on the completion, and the frame is destroyed at the end of this scope, before
    // finish(). That is why the count below is 1 and not 2.
    dropped.start();
  }
  done.finish();
  EXPECT_EQ(resumed, 0);  // not inside finish()
  while (!kept.done()) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(resumed, 1);
  // Joining after the end does not wait.
  auto late = joinAndCount(done, resumed);
  // The completion has already finished, so the body runs to its end inside start().
  late.start();
  EXPECT_TRUE(late.done());
}

}  // namespace
