/*
 * Tests the pool's contract: a job runs on a pool thread, and its completion is delivered later by
 * the main context. The test thread turns that context only in spinUntil or runUntilDone, so
 * between those calls a finished job's completion stays undelivered. A Gate holds a job on its
 * thread, which lets tests cancel, drop or destroy things at a known point of its life.
 */
#include "toolkit/runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Iterates without blocking, so the limit holds even when no event arrives. Given a predicate that
// stays false, it turns the loop for the whole limit, which is how tests show that nothing gets
// delivered.
template <typename F>
bool spinUntil(F done, std::chrono::milliseconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  return done();
}

// Lets a test hold a job on its pool thread until the test opens the gate.
struct Gate {
  // Atomic because the job's thread and the test's thread each set one and poll the other.
  std::atomic<bool> entered{false}, open{false};
  void pass() {
    entered = true;
    while (!open) std::this_thread::sleep_for(1ms);
  }
  // Blocks without turning the main context, so no completion is delivered meanwhile.
  void waitEntered() {
    while (!entered) std::this_thread::sleep_for(1ms);
  }
};

// Records the thread it was destroyed on.
struct Tracer {
  std::thread::id* where;
  ~Tracer() { *where = std::this_thread::get_id(); }
};

TEST(ThreadPool, JobRunsOnAPoolThreadAndItsResultArrivesOnTheMainContextLater) {
  tk::ThreadPool pool(2);
  const auto main = std::this_thread::get_id();
  std::thread::id jobThread, doneThread;
  std::optional<std::string> got;
  pool.submit(
      [&jobThread] {
        jobThread = std::this_thread::get_id();
        return std::string("parsed");
      },
      [&](std::string s) {
        doneThread = std::this_thread::get_id();
        got = std::move(s);
      });
  // Long enough for the job to finish, but the context is not turned, so got must still be empty.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(got) << "delivered without the main loop running";
  ASSERT_TRUE(spinUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, "parsed");
  EXPECT_NE(jobThread, main);
  EXPECT_EQ(doneThread, main);
}

TEST(ThreadPool, NeverRunsMoreJobsAtOnceThanItHasThreads) {
  tk::ThreadPool pool(3);
  EXPECT_EQ(pool.size(), 3u);
  std::atomic<int> running{0}, peak{0};
  int delivered = 0;
  for (int i = 0; i < 12; ++i) {
    pool.submit(
        [&] {
          const int now = ++running;
          int seen = peak;
          // Raises peak to now unless it is already as high. A failed exchange reloads seen, so
          // the condition is checked against the newest value.
          while (now > seen && !peak.compare_exchange_weak(seen, now)) {
          }
          // Held until three have run at once, so a busy machine that starts the threads late
          // cannot make the peak look lower; then long enough for a fourth to show if it could.
          const auto until = std::chrono::steady_clock::now() + 60s;
          while (peak < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
          std::this_thread::sleep_for(15ms);
          --running;
        },
        [&] { ++delivered; });
  }
  ASSERT_TRUE(spinUntil([&] { return delivered == 12; }));
  EXPECT_EQ(peak, 3);
  EXPECT_EQ(pool.queued(), 0u);
}

TEST(ThreadPool, CancelledJobThatHasNotStartedIsDroppedAndItsCompletionFreedOnTheMainThread) {
  tk::ThreadPool pool(1);
  Gate gate;
  bool firstDone = false, secondDone = false;
  std::atomic<bool> secondRan{false};
  std::thread::id freedOn;
  pool.submit([&] { gate.pass(); }, [&] { firstDone = true; });
  // The pool's only thread is now occupied, so the next job is sure to stay queued until the gate
  // opens.
  gate.waitEntered();
  tk::CancelToken token;
  auto tracer = std::make_shared<Tracer>(Tracer{&freedOn});
  pool.submit([&] { secondRan = true; }, [&, tracer] { secondDone = true; }, token);
  tracer.reset();
  EXPECT_EQ(pool.queued(), 1u);
  // Must come before the gate opens, or the thread could start the second job first.
  token.cancel();
  gate.open = true;
  ASSERT_TRUE(spinUntil([&] { return firstDone; }));
  spinUntil([&] { return freedOn != std::thread::id(); });
  EXPECT_FALSE(secondRan);
  EXPECT_FALSE(secondDone);
  EXPECT_EQ(freedOn, std::this_thread::get_id());
}

TEST(ThreadPool, FinishedJobIsNotDeliveredOnceItsOwnerCancelled) {
  tk::ThreadPool pool(1);
  tk::CancelToken token;
  std::atomic<bool> ran{false};
  bool delivered = false;
  pool.submit([&] { ran = true; }, [&] { delivered = true; }, token);
  while (!ran) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(10ms);  // the completion is posted by now
  // The context has not been turned since the submit, so the completion is still waiting, and the
  // token has to be honoured at delivery too.
  token.cancel();
  spinUntil([] { return false; }, 100ms);
  EXPECT_FALSE(delivered);
}

tk::Task<int> parseOnPool(tk::ThreadPool& pool, std::string text) {
  auto job = pool.run([text] {
    // Thrown on the pool thread, carried to the co_await below, and from there out through the
    // task to runUntilDone's caller.
    if (text.empty()) throw std::runtime_error("empty");
    return static_cast<int>(text.size());
  });
  co_return co_await job;
}

TEST(ThreadPool, TaskAwaitsTheResultOrTheJobsException) {
  tk::ThreadPool pool(2);
  EXPECT_EQ(tk::runUntilDone(parseOnPool(pool, "abcd")), 4);
  EXPECT_THROW(tk::runUntilDone(parseOnPool(pool, "")), std::runtime_error);
}

TEST(ThreadPool, TaskDestroyedWhileItsJobRunsIsNeverResumed) {
  tk::ThreadPool pool(1);
  Gate gate;
  bool resumed = false;
  auto task = [](tk::ThreadPool& p, Gate& g, bool& out) -> tk::Task<> {
    auto job = p.run([&g] { g.pass(); });
    co_await job;
    out = true;
  }(pool, gate, resumed);
  task.start();
  gate.waitEntered();
  // Destroys the suspended frame while the pool thread is still inside the gate, so the job's end
  // finds nobody to resume.
  task = {};  // its owner goes while the job is in hand
  gate.open = true;
  spinUntil([] { return false; }, 100ms);
  EXPECT_FALSE(resumed);
}

TEST(ThreadPool, ManyJobsAllDeliverTheirOwnResults) {
  tk::ThreadPool pool;
  EXPECT_GE(pool.size(), 2u);
  constexpr int kJobs = 2000;
  long long sum = 0;
  int delivered = 0;
  for (int i = 1; i <= kJobs; ++i) {
    // The result is move-only, so it has to be moved all the way to the completion. Completions
    // run on the main thread alone, so sum and delivered need no atomics.
    pool.submit([i] { return std::make_unique<long long>(static_cast<long long>(i) * i); },
                [&](std::unique_ptr<long long> v) {
                  sum += *v;
                  ++delivered;
                });
  }
  ASSERT_TRUE(spinUntil([&] { return delivered == kJobs; }, 20s));
  // The sum of squares 1 to n is n(n+1)(2n+1)/6, here 2,668,667,000, which no longer fits a 32-bit
  // int. A lost, doubled or mixed-up result would change it.
  EXPECT_EQ(sum, static_cast<long long>(kJobs) * (kJobs + 1) * (2 * kJobs + 1) / 6);
}

TEST(ThreadPool, DestroyingThePoolDropsQueuedJobsAndWaitsForTheOneInHand) {
  std::atomic<int> ran{0};
  Gate gate;
  std::thread opener;
  {
    tk::ThreadPool pool(1);
    pool.submit([&] { gate.pass(); ++ran; }, [] {});
    // These wait behind the gated job on the only thread; had they run as well, ran would reach 6.
    for (int i = 0; i < 5; ++i) pool.submit([&] { ++ran; }, [] {});
    gate.waitEntered();
    // The test thread is about to block in the pool's destructor, so another thread has to open
    // the gate. The delay gives the destructor time to begin while the first job is still held.
    // The thread is declared outside the scope so that it can be joined after the pool is gone.
    opener = std::thread([&] {
      std::this_thread::sleep_for(30ms);
      gate.open = true;
    });
  }
  EXPECT_EQ(ran, 1);
  opener.join();
}

}  // namespace
