#include "toolkit/map/worker_pool.h"

#include <algorithm>

#include "toolkit/runtime/task.h"

namespace tk::map {

void runOnWorker(std::function<void()> job, std::function<void()> done) {
  GMainContext* ctx = g_main_context_ref_thread_default();
  std::thread([ctx, job = std::move(job), done = std::move(done)]() mutable {
    job();
    tk::post([done = std::move(done)] {
      if (done) done();
    }, ctx);
    g_main_context_unref(ctx);
  }).detach();
}

WorkerPool::WorkerPool(int threads) {
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& item : queue_) g_main_context_unref(item.ctx);
    queue_.clear();
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<std::function<void()>()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(job), g_main_context_ref_thread_default()});
  }
  cv_.notify_one();
}

std::size_t WorkerPool::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void WorkerPool::loop() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    auto done = item.job();
    if (done) tk::post(std::move(done), item.ctx);
    g_main_context_unref(item.ctx);
  }
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = new WorkerPool(std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 4));
  return *pool;  // lives for the process: workers may still be finishing at exit
}

}  // namespace tk::map
