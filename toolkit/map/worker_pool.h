#pragma once
// Work off the UI thread for the map: a fixed pool of std::threads for tile decoding and
// rendering, and one-shot jobs on a thread of their own. Completions run on the main context
// that was current where the work was handed in.
#include <glib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tk::map {

// Runs job on a short-lived thread, then done on the caller's main context.
void runOnWorker(std::function<void()> job, std::function<void()> done);

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  ~WorkerPool();  // finishes the job in hand, drops the queued ones
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // job runs on a worker and returns the completion to run on the caller's main context.
  void submit(std::function<std::function<void()>()> job);
  std::size_t queued() const;

  static WorkerPool& shared();  // the map's pool: half the cores, 1 to 4 threads

 private:
  struct Item {
    std::function<std::function<void()>()> job;
    GMainContext* ctx;
  };
  void loop();
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace tk::map
