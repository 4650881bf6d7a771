#pragma once
// The worker channel: move-only messages between std::threads and the main context. Workers
// share no memory with the UI thread; requests go to them by value and replies come back by
// value, delivered on the main context in the order the workers produced them.
#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "toolkit/runtime/handles.h"

namespace tk {

// Delivers messages posted from any thread to a handler on one main context (the thread
// default of the creating thread unless given), one at a time and in the order posted.
// Destroying the queue drops what was not yet delivered; later posts are dropped too.
template <typename T>
class MainContextQueue {
  struct State {
    std::mutex mutex;
    std::deque<T> pending;
    bool scheduled = false;
    bool open = true;
    std::shared_ptr<std::function<void(T)>> handler;
    MainContextPtr context;
  };
  // The idle source's data. GLib's own locking orders the hand-off, but thread sanitizers cannot
  // see inside an uninstrumented GLib: the flag makes the publication visible to them.
  struct Wakeup {
    std::shared_ptr<State> state;
    std::atomic<bool> published{false};
  };

 public:
  explicit MainContextQueue(std::function<void(T)> handler, GMainContext* context = nullptr)
      : state_(std::make_shared<State>()) {
    state_->handler = std::make_shared<std::function<void(T)>>(std::move(handler));
    state_->context.reset(context ? g_main_context_ref(context) : g_main_context_ref_thread_default());
  }
  MainContextQueue(const MainContextQueue&) = delete;
  MainContextQueue& operator=(const MainContextQueue&) = delete;
  ~MainContextQueue() {
    std::lock_guard lock(state_->mutex);
    state_->open = false;
    state_->pending.clear();
  }

  // Thread-safe handle for posting; stays usable (and harmless) after the queue is gone.
  class Sender {
   public:
    void post(T message) const { MainContextQueue::post(state_, std::move(message)); }

   private:
    friend class MainContextQueue;
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };
  Sender sender() const { return Sender(state_); }
  void post(T message) const { post(state_, std::move(message)); }

 private:
  static void post(const std::shared_ptr<State>& s, T message) {
    std::lock_guard lock(s->mutex);
    if (!s->open) return;
    s->pending.push_back(std::move(message));
    if (s->scheduled) return;
    s->scheduled = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    auto* wakeup = new Wakeup{s};
    wakeup->published.store(true, std::memory_order_release);
    g_source_set_callback(source, &MainContextQueue::dispatch, wakeup, [](gpointer p) {
      auto* w = static_cast<Wakeup*>(p);
      (void)w->published.load(std::memory_order_acquire);
      delete w;
    });
    g_source_attach(source, s->context.get());
    g_source_unref(source);
  }

  static gboolean dispatch(gpointer data) {
    auto* wakeup = static_cast<Wakeup*>(data);
    (void)wakeup->published.load(std::memory_order_acquire);
    std::shared_ptr<State> s = wakeup->state;
    std::deque<T> batch;
    std::shared_ptr<std::function<void(T)>> handler;
    {
      std::lock_guard lock(s->mutex);
      batch.swap(s->pending);
      s->scheduled = false;
      handler = s->handler;
    }
    for (auto& message : batch) {
      {
        std::lock_guard lock(s->mutex);
        if (!s->open) break;  // the owner went away inside an earlier message
      }
      (*handler)(std::move(message));
    }
    return G_SOURCE_REMOVE;
  }

  std::shared_ptr<State> state_;
};

// A fixed set of worker threads that turn requests into replies. post() may be called from any
// thread; onReply runs on the main context of the creating thread. work must not throw: a
// failure travels in the reply. With one worker, replies
// come in request order; with several, in the order they were finished. Destruction stops the
// workers after the request each has in hand and drops replies not yet delivered.
template <typename Request, typename Reply>
class WorkerChannel {
 public:
  WorkerChannel(std::size_t workers, std::function<Reply(Request)> work, std::function<void(Reply)> onReply,
                GMainContext* context = nullptr)
      : replies_(std::move(onReply), context), work_(std::move(work)) {
    if (workers == 0) workers = 1;
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this, sender = replies_.sender()] { run(sender); });
  }
  WorkerChannel(const WorkerChannel&) = delete;
  WorkerChannel& operator=(const WorkerChannel&) = delete;
  ~WorkerChannel() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      requests_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

  void post(Request request) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      requests_.push_back(std::move(request));
    }
    wake_.notify_one();
  }

 private:
  void run(typename MainContextQueue<Reply>::Sender sender) {
    for (;;) {
      std::optional<Request> request;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closed_ || !requests_.empty(); });
        if (closed_) return;
        request.emplace(std::move(requests_.front()));
        requests_.pop_front();
      }
      sender.post(work_(std::move(*request)));
    }
  }

  MainContextQueue<Reply> replies_;
  std::function<Reply(Request)> work_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> requests_;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tk
