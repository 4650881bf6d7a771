#pragma once
// A decode worker: the sweep stores, volume trackers and rotation search of the sites attached
// to it, served one request at a time on a thread of its own. Requests are [id, op, site,
// payload]; replies are [id, result]. No request, however malformed, ends the thread or goes
// unanswered (bar "shutdown" and a request without an id, which nothing waits for).
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "app/data/level2/shear_store.h"
#include "app/data/level2/sweep_store.h"
#include "app/data/level2/worker_message.h"
#include "toolkit/runtime/worker_channel.h"

namespace hv {

class DecodeWorker {
 public:
  using Now = std::function<UtcInstant()>;
  // now: the clock of volume assessment and expiry; the system clock when empty.
  explicit DecodeWorker(Now now = {});
  ~DecodeWorker();

  // The reply to one request; none for "shutdown" and for a request without an integer id.
  std::optional<WorkerMessage> handle(WorkerMessage request);

  const RadarStores& stores() const { return stores_; }
  bool hasShearStore(const std::string& site) const { return shear_.count(site) > 0; }

 private:
  nlohmann::json ingest(const std::string& site, WorkerMessage& request, const nlohmann::json& payload);
  nlohmann::json ingestReply(const std::string& site, const std::set<SweepKey>& touched, int radials, bool ended,
                             std::optional<std::string> error, bool searched);
  std::optional<nlohmann::json> render(const std::string& site, const nlohmann::json& payload, WorkerMessage& reply);
  nlohmann::json probe(const std::string& site, const nlohmann::json& payload) const;

  Now now_;
  RadarStores stores_;
  std::map<std::string, SitePosition> sitePositions_;  // where each site is known to stand
  std::map<std::string, std::unique_ptr<ShearStore>> shear_;
  ByteBuffer spare_;  // the last chunk's inflate buffer, reused by the next
};

// The worker's request port: a queue any thread may post to; the worker takes from it in order.
class RequestPort {
 public:
  // False once the port is closed.
  bool post(WorkerMessage message);
  // Drops what is queued, puts the shutdown request first and refuses later posts: the worker
  // stops after the request it has in hand.
  void shutdown(WorkerMessage message);
  // Blocks for the next request; none once the port is closed and empty.
  std::optional<WorkerMessage> take();
  // Nothing queued.
  bool empty();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<WorkerMessage> queue_;
  bool closed_ = false;
};

// What a worker sends its host: first its request port, then replies.
using WorkerOutput = std::variant<std::shared_ptr<RequestPort>, WorkerMessage>;
using ReplySender = tk::MainContextQueue<WorkerOutput>::Sender;

struct WorkerBoot {
  ReplySender replies;
  std::shared_ptr<RequestPort> port;
  std::string name;  // the thread's name
};

// The thread's body: announces its port, then serves requests until "shutdown".
void runDecodeWorker(WorkerBoot boot);

bool isShutdownRequest(const nlohmann::json& items);

}  // namespace hv
