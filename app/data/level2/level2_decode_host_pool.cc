/*
 * Runs decoders on worker threads and lets coroutines on a GLib main context wait for the answers.
 * A host owns one thread: a request gets a number, a slot is filed under it, and the reply that
 * carries the same number fills the slot and resumes its waiter. The pool spreads radar sites over
 * hosts, starting new ones up to its limit and sharing them after that. The maps and flags are
 * used here without a lock, so host and pool calls belong on the thread of the context that
 * receives the replies.
 */
#include "app/data/level2/level2_decode_host_pool.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <system_error>

#include "toolkit/runtime/log.h"

namespace hv {

using nlohmann::json;

namespace {

tk::Error stateError(const char* text) { return tk::makeError(tk::ErrorKind::Unavailable, text); }

// A slot that already holds its error, so callers await a refusal the same way as a real reply.
std::shared_ptr<PendingReply> failedSlot(const char* text) {
  auto slot = std::make_shared<PendingReply>();
  slot->outcome.emplace(stateError(text));
  return slot;
}

// Resumes a failed slot's waiter on a later turn of the loop: the one failing it may be in the
// middle of tearing down what the waiter would touch.
void failLater(const std::shared_ptr<PendingReply>& slot, const char* text, GMainContext* context) {
  // A slot that was answered keeps its answer.
  if (slot->outcome) return;
  slot->outcome.emplace(stateError(text));
  tk::post(
      [slot] {
        // Emptying the handle before resuming means the same coroutine cannot be resumed twice.
        if (auto h = std::exchange(slot->waiter, {})) h.resume();
      },
      context);
}

}  // namespace

int recommendedDecodeIsolates(int processors) {
  // Also covers 0, which hardware_concurrency returns when it cannot tell. Otherwise one processor
  // is left free, up to four workers: 4 processors give 3, 8 give 4.
  if (processors <= 2) return 1;
  return std::min(processors - 1, 4);
}

int recommendedDecodeIsolates() { return recommendedDecodeIsolates(int(std::thread::hardware_concurrency())); }

Level2DecodeHost::Level2DecodeHost(std::string name) : name_(std::move(name)) {}

Level2DecodeHost::~Level2DecodeHost() { dispose(); }

tk::Task<tk::Result<std::shared_ptr<Level2DecodeHost>>> Level2DecodeHost::spawn(std::string debugName) {
  std::shared_ptr<Level2DecodeHost> host(new Level2DecodeHost(debugName));
  host->context_ = g_main_context_ref_thread_default();
  // The host owns the queue, so a strong reference in its callback would be a cycle that keeps the
  // host alive for good.
  std::weak_ptr<Level2DecodeHost> weak = host;
  host->replies_ = std::make_unique<tk::MainContextQueue<WorkerOutput>>([weak](WorkerOutput out) {
    if (auto h = weak.lock()) h->receive(std::move(out));
  });
  host->port_ = std::make_shared<RequestPort>();
  host->boot_ = std::make_shared<PendingReply>();
  try {
    host->thread_ = std::thread(runDecodeWorker, WorkerBoot{host->replies_->sender(), host->port_, debugName});
  } catch (const std::system_error& e) {
    host->closed_ = true;
    co_return tk::makeError(tk::ErrorKind::Unavailable, std::string("cannot start a decode worker: ") + e.what());
  }
  // The thread is running but cannot be sent anything until it has handed back its port. Disposing
  // the host meanwhile fails this slot and ends the wait with an error.
  ReplyWait booted(host->boot_);
  auto up = co_await booted;
  if (!up) co_return up.error();
  co_return host;
}

void Level2DecodeHost::receive(WorkerOutput output) {
  if (auto* port = std::get_if<std::shared_ptr<RequestPort>>(&output)) {
    // A second port, or one that arrives after closing, is ignored.
    if (requests_ || closed_) return;
    requests_ = std::move(*port);
    // The empty message carries no data; its presence alone means the worker is up.
    boot_->outcome.emplace(WorkerMessage{});
    if (auto h = std::exchange(boot_->waiter, {})) h.resume();
    return;
  }
  onResponse(std::move(std::get<WorkerMessage>(output)));
}

void Level2DecodeHost::onResponse(WorkerMessage message) {
  const json& items = message.items;
  // A reply is an array of the request's number and its result; anything else is dropped.
  if (!items.is_array() || items.size() < 2 || !items[0].is_number_integer()) return;
  auto it = pending_.find(items[0].get<std::int64_t>());
  if (it == pending_.end()) return;
  // The slot leaves the map before its waiter is resumed, because the waiter runs at once and may
  // send again, which changes the map.
  auto slot = std::move(it->second);
  pending_.erase(it);
  WorkerMessage result;
  result.items = std::move(message.items[1]);
  result.buffers = std::move(message.buffers);
  slot->outcome.emplace(std::move(result));
  if (auto h = std::exchange(slot->waiter, {})) h.resume();
}

std::shared_ptr<PendingReply> Level2DecodeHost::send(const std::string& op, const std::string& site,
                                                     WorkerMessage payload) {
  if (closed_ || !requests_) return failedSlot("decoder is closed");
  const std::int64_t id = nextId_++;
  auto slot = std::make_shared<PendingReply>();
  // Filed before posting, so the slot is in place whenever the reply is handled.
  pending_[id] = slot;
  WorkerMessage request;
  request.items = json::array({id, op, site, std::move(payload.items)});
  request.buffers = std::move(payload.buffers);
  if (!requests_->post(std::move(request))) {
    // No reply will come for a request the port refused, so the entry is withdrawn. Nobody waits
    // on the slot yet, so there is no one to resume.
    pending_.erase(id);
    slot->outcome.emplace(stateError("decoder is closed"));
  }
  return slot;
}

tk::Task<tk::Result<WorkerMessage>> awaitReplyMessage(std::shared_ptr<PendingReply> slot) {
  ReplyWait wait(std::move(slot));
  co_return co_await wait;
}

tk::Task<tk::Result<void>> awaitReplyDone(std::shared_ptr<PendingReply> slot) {
  ReplyWait wait(std::move(slot));
  auto reply = co_await wait;
  if (!reply) co_return reply.error();
  co_return tk::Result<void>();
}

tk::Task<tk::Result<std::unique_ptr<Level2Decoder>>> Level2DecodeHost::attach(std::string site,
                                                                              std::set<SweepKey> wanted,
                                                                              std::optional<SitePosition> at) {
  // Keeps the host alive while the coroutine is suspended, and then goes into the decoder.
  auto self = shared_from_this();
  // Counted before the worker answers, so the pool sees the load while the attach is still under
  // way. It is a set, so a repeated site counts once.
  if (!closed_) attachedSites_.insert(site);
  // Ahead of the attach, and so of every chunk: requests reach the worker in order.
  if (at) send("place", site, WorkerMessage{.items = nlohmann::json::array({at->lat, at->lon})});
  WorkerMessage payload;
  payload.items = encodeKeys(wanted);
  ReplyWait wait(send("attach", site, std::move(payload)));
  auto reply = co_await wait;
  if (!reply) co_return reply.error();
  co_return std::make_unique<Level2Decoder>(self, site);
}

tk::Task<tk::Result<void>> Level2DecodeHost::detach(std::string site) {
  attachedSites_.erase(site);
  // This is not a coroutine: the request is posted by the call itself, even if the caller awaits
  // the returned task later.
  return awaitReplyDone(send("detach", site, WorkerMessage{}));
}

void Level2DecodeHost::dispose() {
  if (closed_) return;
  // Set first, so that send refuses new requests and a repeated dispose returns at once.
  closed_ = true;
  attachedSites_.clear();
  if (port_) {
    WorkerMessage shutdown;
    shutdown.items = json::array({0, "shutdown", "", nullptr});
    port_->shutdown(std::move(shutdown));
  }
  replies_.reset();
  // Blocks the caller until the worker function returns.
  if (thread_.joinable()) thread_.join();
  auto pending = std::move(pending_);
  pending_.clear();
  // Waiters are resumed through the context, so its reference may be released only after these
  // posts.
  for (auto& [id, slot] : pending) failLater(slot, "decoder closed", context_);
  if (boot_) failLater(boot_, "decoder closed", context_);
  if (context_) g_main_context_unref(std::exchange(context_, nullptr));
}

std::string Level2DecodeHost::threadName() {
  // Linux limits thread names to 16 bytes with the terminator; "level2-decode-1" fills that
  // exactly.
  char name[16] = {};
  if (!thread_.joinable() || pthread_getname_np(thread_.native_handle(), name, sizeof name) != 0) return {};
  return name;
}

std::chrono::nanoseconds Level2DecodeHost::workerCpuTime() {
  clockid_t clock;
  timespec used{};
  // Zero stands for both no running thread and an unreadable clock. The joinable test comes first
  // because without a thread there is no handle to ask about.
  if (!thread_.joinable() || pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 ||
      clock_gettime(clock, &used) != 0) {
    return {};
  }
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

Level2DecodeHostPool::Level2DecodeHostPool(int maxHosts) : state_(std::make_shared<State>()) {
  // With a limit of zero no worker could ever start, and an attach would wait for one without end.
  state_->maxHosts = std::max(1, maxHosts);
}

Level2DecodeHostPool::~Level2DecodeHostPool() { dispose(); }

void Level2DecodeHostPool::State::wake() {
  // The list is emptied before anyone is woken, so a waiter that queues again lands in a new list
  // and not in the one being walked.
  for (auto& c : std::exchange(waiting, {})) c->finish();
}

void Level2DecodeHostPool::dispose() {
  if (state_->closed) return;
  state_->closed = true;
  auto hosts = std::move(state_->hosts);
  state_->hosts.clear();
  for (auto& h : hosts) h->dispose();
  // Comes after closed is set, so woken attaches find the pool closed and return an error.
  state_->wake();
}

tk::Task<tk::Result<std::unique_ptr<Level2Decoder>>> Level2DecodeHostPool::attach(std::string site,
                                                                                 std::set<SweepKey> wanted,
                                                                                 std::optional<SitePosition> at) {
  // The coroutine gets the shared state and not the pool, so it can still finish after the pool is
  // destroyed.
  return attachTo(state_, std::move(site), std::move(wanted), at);
}

tk::Task<tk::Result<std::unique_ptr<Level2Decoder>>> Level2DecodeHostPool::attachTo(std::shared_ptr<State> state,
                                                                                    std::string site,
                                                                                    std::set<SweepKey> wanted,
                                                                                    std::optional<SitePosition> at) {
  std::shared_ptr<Level2DecodeHost> chosen;
  for (;;) {
    if (state->closed) co_return stateError("decode pool is closed");
    // Dropping closed hosts also makes room under the limit for replacements.
    std::erase_if(state->hosts, [](const auto& h) { return h->closed(); });
    for (const auto& h : state->hosts) {
      // Picks the host with the fewest radars; on a tie the earlier one stays.
      if (!chosen || h->attachedRadars() < chosen->attachedRadars()) chosen = h;
    }
    // Workers still starting are counted, so attaches that overlap cannot together exceed the
    // limit.
    const int started = int(state->hosts.size()) + state->starting;
    // An idle host is used first, then a new one is started, and sharing comes last. With a limit
    // of 3, loads of 1 and 2 start a third worker, while loads of 1, 1 and 1 share the first.
    if ((!chosen || chosen->attachedRadars() >= 1) && started < state->maxHosts) {
      ++state->starting;
      auto spawning = Level2DecodeHost::spawn("level2-decode-" + std::to_string(started + 1));
      auto spawned = co_await spawning;
      --state->starting;
      // Also done when the start failed: the place is free again, and a waiter may try a start of
      // its own.
      state->wake();
      if (!spawned) co_return state->closed ? stateError("decode pool is closed") : spawned.error();
      // The pool was closed during the start. This host was not in the list that dispose went
      // through, so it is shut down here.
      if (state->closed) {
        (*spawned)->dispose();
        co_return stateError("decode pool is closed");
      }
      state->hosts.push_back(*spawned);
      chosen = *spawned;
    }
    if (chosen) break;
    // Every worker allowed is still starting: this one waits for the first of them.
    auto arrival = std::make_shared<tk::Completion>();
    state->waiting.push_back(arrival);
    auto waiting = arrival->wait();
    co_await waiting;
  }
  auto attaching = chosen->attach(site, std::move(wanted), at);
  co_return co_await attaching;
}

}  // namespace hv
