#pragma once
// Work off the UI thread for the map, on the process's thread pool: tile decoding and rendering
// return their completion, which runs on the main context that handed the work in.
#include <functional>
#include <memory>

#include "toolkit/runtime/thread_pool.h"

namespace tk::map {

// Runs job on the process's pool, then done on the caller's main context.
void runOnWorker(std::function<void()> job, std::function<void()> done);

class WorkerPool {
 public:
  explicit WorkerPool(tk::ThreadPool& pool) : pool_(pool) {}
  // A pool of its own with that many threads (tests that must not share the process's pool).
  explicit WorkerPool(int threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // job runs on a pool thread and returns the completion to run on the caller's main context.
  void submit(std::function<std::function<void()>()> job);
  std::size_t queued() const { return pool_.queued(); }

  static WorkerPool& shared();  // the map's share of the process's pool

 private:
  std::unique_ptr<tk::ThreadPool> own_;
  tk::ThreadPool& pool_;
};

}  // namespace tk::map
