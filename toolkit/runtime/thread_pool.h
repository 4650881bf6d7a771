#pragma once
// The one way to work off the UI thread: a fixed set of threads that run jobs and hand their
// results back to the main context that submitted them.
//
//   pool.submit([path] { return parse(path); }, [this](Doc d) { show(d); }, token_);
//   Doc d = co_await pool.run([path] { return parse(path); }, token);
//
// A job runs on a pool thread and must touch no UI object: it gets its inputs by value and
// returns its result by value. The completion runs on the main context and is never destroyed
// on a pool thread, so it may hold UI objects. A cancelled token drops a job that has not
// started and stops a finished job's completion; owners cancel their token when they go
// (tk::CancelOnExit). Destroying the pool drops the queued jobs and joins the threads after the
// jobs in hand.
#include <glib.h>

#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/task.h"

namespace tk {

class ThreadPool {
 public:
  // threads == 0: defaultSize().
  explicit ThreadPool(std::size_t threads = 0);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process's pool; its threads are joined at exit.
  static ThreadPool& shared();
  // One thread per core but one (the UI thread's), at least 2 and at most 8.
  static std::size_t defaultSize();

  std::size_t size() const { return threads_.size(); }
  // Jobs waiting for a thread.
  std::size_t queued() const;

  // Runs job() on a pool thread, then done(result) on the calling thread's main context unless
  // the token was cancelled by then. A job that throws delivers nothing.
  template <typename Job, typename Done>
  void submit(Job job, Done done, const CancelToken& token) {
    submitTo(std::move(job), std::move(done), token.gcancellable());
  }
  template <typename Job, typename Done>
  void submit(Job job, Done done) {
    submitTo(std::move(job), std::move(done), nullptr);
  }

  // The same as a task: resumes the awaiting coroutine on its main context with the result (the
  // job's exception is rethrown there). A cancelled token, or a destroyed awaiting coroutine,
  // means the coroutine is never resumed by this job. Name the awaiter before awaiting it (see
  // task.h on g++ 12).
  template <typename Job>
  auto run(Job job, CancelToken token = {}) {
    using T = std::invoke_result_t<Job&>;
    return RunAwaiter<T>(*this, std::function<T()>(std::move(job)), std::move(token));
  }

 private:
  template <typename Job, typename Done>
  void submitTo(Job job, Done done, GCancellable* cancel) {
    using T = std::invoke_result_t<Job&>;
    auto slot = std::make_shared<std::optional<Result<T>>>();
    enqueue([slot, job = std::move(job)]() mutable { *slot = capture<T>(job); },
            [slot, done = std::move(done)]() mutable {
              if (!*slot || (*slot)->error) return;
              if constexpr (std::is_void_v<T>) {
                done();
              } else {
                done(std::move(*(*slot)->value));
              }
            },
            cancel);
  }

  template <typename T>
  struct Result {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
  };

  template <typename T, typename Job>
  static Result<T> capture(Job& job) {
    Result<T> r;
    try {
      if constexpr (std::is_void_v<T>) {
        job();
        r.value.emplace(true);
      } else {
        r.value.emplace(job());
      }
    } catch (...) {
      r.error = std::current_exception();
    }
    return r;
  }

  template <typename T>
  class RunAwaiter {
   public:
    RunAwaiter(ThreadPool& pool, std::function<T()> job, CancelToken token)
        : pool_(pool), job_(std::move(job)), token_(std::move(token)), alive_(std::make_shared<bool>(true)) {}
    RunAwaiter(RunAwaiter&&) = default;
    ~RunAwaiter() {
      if (alive_) *alive_ = false;
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      auto slot = std::make_shared<std::optional<Result<T>>>();
      result_ = slot;
      std::weak_ptr<bool> alive = alive_;
      pool_.enqueue([slot, job = std::move(job_)]() mutable { *slot = capture<T>(job); },
                    [alive, h] {
                      if (auto a = alive.lock(); a && *a) h.resume();
                    },
                    token_.gcancellable());
    }
    T await_resume() {
      auto& r = **result_;
      if (r.error) std::rethrow_exception(r.error);
      if constexpr (!std::is_void_v<T>) return std::move(*r.value);
    }

   private:
    ThreadPool& pool_;
    std::function<T()> job_;
    CancelToken token_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<std::optional<Result<T>>> result_;
  };

  struct Item {
    std::function<void()> work;    // runs on a pool thread
    std::function<void()> finish;  // posted back, run only while the token is not cancelled
    MainContextPtr context;
    GObjectPtr<GCancellable> cancel;
  };

  void enqueue(std::function<void()> work, std::function<void()> finish, GCancellable* cancel);
  void loop();
  static void deliver(Item item);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tk
