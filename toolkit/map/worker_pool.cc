#include "toolkit/map/worker_pool.h"

#include <algorithm>

namespace tk::map {

// Always through a source attached to the context: invoking would run the completion right here
// on the worker whenever no thread happens to own the context at that moment.
void postToContext(GMainContext* ctx, std::function<void()> fn) {
  auto* box = new std::function<void()>(std::move(fn));
  GSource* idle = g_idle_source_new();
  g_source_set_priority(idle, G_PRIORITY_DEFAULT);
  g_source_set_callback(idle, [](gpointer p) -> gboolean {
    (*static_cast<std::function<void()>*>(p))();
    return G_SOURCE_REMOVE;
  }, box, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(idle, ctx);
  g_source_unref(idle);
}

void runOnWorker(std::function<void()> job, std::function<void()> done) {
  GMainContext* ctx = g_main_context_ref_thread_default();
  std::thread([ctx, job = std::move(job), done = std::move(done)]() mutable {
    job();
    postToContext(ctx, [done = std::move(done)] {
      if (done) done();
    });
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
    if (done) postToContext(item.ctx, std::move(done));
    g_main_context_unref(item.ctx);
  }
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = new WorkerPool(std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 4));
  return *pool;  // lives for the process: workers may still be finishing at exit
}

}  // namespace tk::map
