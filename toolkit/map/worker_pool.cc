/*
 * Adapts the thread pool to map jobs, forwarding each job's returned completion and skipping empty
 * ones.
 */
#include "toolkit/map/worker_pool.h"

#include <algorithm>

namespace tk::map {

void runOnWorker(std::function<void()> job, std::function<void()> done) {
  tk::ThreadPool::shared().submit(std::move(job), [done = std::move(done)] {
    if (done) done();
  });
}

// own_ is declared before pool_, which refers to it; a count of 0 or less becomes one thread.
WorkerPool::WorkerPool(int threads)
    : own_(std::make_unique<tk::ThreadPool>(static_cast<std::size_t>(std::max(1, threads)))), pool_(*own_) {}

void WorkerPool::submit(std::function<std::function<void()>()> job) {
  pool_.submit(std::move(job), [](std::function<void()> done) {
    if (done) done();
  });
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool pool(tk::ThreadPool::shared());
  return pool;
}

}  // namespace tk::map
