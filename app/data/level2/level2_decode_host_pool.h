#pragma once
// The UI thread's side of the decode workers: one host per worker thread that numbers requests
// and matches replies to them, and a pool that starts up to maxHosts workers and spreads sites
// over them (a site's chunks always go to the one worker that holds its store).
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/data/level2/decode_worker.h"
#include "app/data/level2/level2_decoder.h"
#include "app/data/level2/worker_message.h"
#include "toolkit/runtime/completion.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"
#include "toolkit/runtime/worker_channel.h"

namespace hv {

// 1 for one or two processors, else one fewer than the processors, at most 4.
int recommendedDecodeIsolates(int processors);
int recommendedDecodeIsolates();

// One request's reply slot: completed by the reply, or failed when the host goes.
struct PendingReply {
  std::optional<tk::Result<WorkerMessage>> outcome;  // items: the reply's result
  std::coroutine_handle<> waiter;
};

class ReplyWait {
 public:
  explicit ReplyWait(std::shared_ptr<PendingReply> slot) : slot_(std::move(slot)) {}
  ReplyWait(const ReplyWait&) = delete;
  ~ReplyWait() { slot_->waiter = {}; }
  bool await_ready() const { return slot_->outcome.has_value(); }
  void await_suspend(std::coroutine_handle<> h) { slot_->waiter = h; }
  tk::Result<WorkerMessage> await_resume() { return std::move(*slot_->outcome); }

 private:
  std::shared_ptr<PendingReply> slot_;
};

// Waits for the slot: the reply's result with its buffers, or only whether it was answered.
tk::Task<tk::Result<WorkerMessage>> awaitReplyMessage(std::shared_ptr<PendingReply> slot);
tk::Task<tk::Result<void>> awaitReplyDone(std::shared_ptr<PendingReply> slot);

class Level2DecodeHost : public std::enable_shared_from_this<Level2DecodeHost> {
 public:
  // Starts one worker thread; completes when the worker has sent its request port.
  static tk::Task<tk::Result<std::shared_ptr<Level2DecodeHost>>> spawn(std::string debugName = "level2-decode");
  ~Level2DecodeHost();
  Level2DecodeHost(const Level2DecodeHost&) = delete;
  Level2DecodeHost& operator=(const Level2DecodeHost&) = delete;

  // `at`: where the site is known to stand, which a radar's own position is checked against.
  tk::Task<tk::Result<std::unique_ptr<Level2Decoder>>> attach(std::string site, std::set<SweepKey> wanted,
                                                              std::optional<SitePosition> at = std::nullopt);
  // Sent now; the reply is not awaited by anyone who does not await the task.
  tk::Task<tk::Result<void>> detach(std::string site);

  // Posts [id, op, site, payload.items] with payload's buffers beside it. On a closed host the
  // slot has already failed with "decoder is closed" and nothing was posted.
  std::shared_ptr<PendingReply> send(const std::string& op, const std::string& site, WorkerMessage payload);
  // A message from the worker: [id, result] completes the request id; anything else is ignored.
  void onResponse(WorkerMessage message);

  // Shuts the worker down (it stops after the request in hand) and joins it; fails every
  // unanswered request with "decoder closed". Later calls do nothing.
  void dispose();

  bool closed() const { return closed_; }
  const std::string& debugName() const { return name_; }
  const std::set<std::string>& attachedSites() const { return attachedSites_; }
  int attachedRadars() const { return int(attachedSites_.size()); }
  std::size_t pendingCount() const { return pending_.size(); }
  // The worker thread's own name as the system knows it.
  std::string threadName();
  // CPU time the worker thread has used so far; zero once it is gone.
  std::chrono::nanoseconds workerCpuTime();

 private:
  explicit Level2DecodeHost(std::string name);
  void receive(WorkerOutput output);

  std::string name_;
  std::shared_ptr<RequestPort> port_;      // made here and handed to the worker at start
  std::shared_ptr<RequestPort> requests_;  // as the worker announced it: requests go here
  std::unique_ptr<tk::MainContextQueue<WorkerOutput>> replies_;
  GMainContext* context_ = nullptr;
  std::thread thread_;
  std::shared_ptr<PendingReply> boot_;
  std::map<std::int64_t, std::shared_ptr<PendingReply>> pending_;
  std::int64_t nextId_ = 1;
  bool closed_ = false;
  std::set<std::string> attachedSites_;
};

class Level2DecodeHostPool {
 public:
  explicit Level2DecodeHostPool(int maxHosts = recommendedDecodeIsolates());
  ~Level2DecodeHostPool();
  Level2DecodeHostPool(const Level2DecodeHostPool&) = delete;
  Level2DecodeHostPool& operator=(const Level2DecodeHostPool&) = delete;

  // Fails with "decode pool is closed" once the pool is disposed, also when that happened while
  // a new worker was starting.
  tk::Task<tk::Result<std::unique_ptr<Level2Decoder>>> attach(std::string site, std::set<SweepKey> wanted,
                                                              std::optional<SitePosition> at = std::nullopt);
  void dispose();

  int maxHosts() const { return state_->maxHosts; }
  bool closed() const { return state_->closed; }
  const std::vector<std::shared_ptr<Level2DecodeHost>>& hosts() const { return state_->hosts; }

 private:
  struct State {
    int maxHosts = 1;
    std::vector<std::shared_ptr<Level2DecodeHost>> hosts;
    int starting = 0;
    bool closed = false;
    // Attaches waiting for a worker while every one allowed is still starting.
    std::vector<std::shared_ptr<tk::Completion>> waiting;
    void wake();
  };
  static tk::Task<tk::Result<std::unique_ptr<Level2Decoder>>> attachTo(std::shared_ptr<State> state, std::string site,
                                                                      std::set<SweepKey> wanted,
                                                                      std::optional<SitePosition> at);
  std::shared_ptr<State> state_;
};

}  // namespace hv
