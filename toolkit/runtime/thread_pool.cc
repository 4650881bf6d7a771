#include "toolkit/runtime/thread_pool.h"

#include <algorithm>

namespace tk {

ThreadPool::ThreadPool(std::size_t threads) {
  if (threads == 0) threads = defaultSize();
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

ThreadPool::~ThreadPool() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

ThreadPool& ThreadPool::shared() {
  static ThreadPool pool;
  return pool;
}

std::size_t ThreadPool::defaultSize() {
  const auto cores = static_cast<std::size_t>(std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 2, 8);
}

std::size_t ThreadPool::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void ThreadPool::enqueue(std::function<void()> work, std::function<void()> finish, GCancellable* cancel) {
  Item item{std::move(work), std::move(finish), MainContextPtr(g_main_context_ref_thread_default()),
            GObjectPtr<GCancellable>::share(cancel)};
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // the pool is going: dropped like a queued job
    queue_.push_back(std::move(item));
  }
  wake_.notify_one();
}

void ThreadPool::loop() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!item.cancel || !g_cancellable_is_cancelled(item.cancel.get())) item.work();
    item.work = nullptr;  // its captures go here, on the pool thread
    deliver(std::move(item));
  }
}

void ThreadPool::deliver(Item item) {
  // Always posted, even when cancelled: the completion may hold UI objects and must be
  // destroyed on the main context.
  tk::post([finish = std::move(item.finish), cancel = std::move(item.cancel)]() mutable {
    if (!cancel || !g_cancellable_is_cancelled(cancel.get())) finish();
    finish = nullptr;
  }, item.context.get());
}

}  // namespace tk
