/*
 * Keeps one logged-in broker connection for the watched site and passes its notices to the hooks.
 * connect() starts the dial() coroutine, which fetches a login, makes a Client and waits on its
 * Outcome; after acceptance resubscribe() asks for the site's topic, and after failure or a drop
 * scheduleRedial() sets a timer that calls connect() again. Paho's threads reach this state only
 * through deliver(), which posts an event to the main thread, where it is looked up by client id.
 * Destroying the Client removes its handler and ends a dial waiting on it.
 */
#include "app/data/level2/broker_link.h"

#include <MQTTAsync.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <coroutine>

#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

constexpr auto kConnectLimit = 15s;
constexpr auto kDialSpacing = 5s;
constexpr int kAttemptsPerDial = 3;
constexpr int kTimedOut = -2;
constexpr int kClosed = -3;

}  // namespace

struct BrokerLink::Event {
  enum Type { connected, connectFailed, lost, message, subscribed, subscribeFailed } type;
  int code = 0;
  std::string topic, payload;
};

namespace {

// Main-thread table of the clients still open: Paho's threads only post an id and a copy of
// what they got, and whatever arrives for a closed client finds nothing here.
std::map<std::uint64_t, std::function<void(const BrokerLink::Event&)>>& handlers() {
  static std::map<std::uint64_t, std::function<void(const BrokerLink::Event&)>> table;
  return table;
}

void deliver(std::uint64_t id, BrokerLink::Event e) {
  tk::post([id, e = std::move(e)] {
    auto it = handlers().find(id);
    if (it == handlers().end()) return;
    auto fn = it->second;  // the handler may close its own client
    fn(e);
  });
}

// The context is the id itself, not an address, so a late callback holds nothing that closing the
// client could leave dangling.
void* contextOf(std::uint64_t id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }
std::uint64_t idOf(void* context) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(context)); }

struct SubscribeRequest {
  std::uint64_t client;
  std::string topic;
};

// Ids rise strictly within the process, even when two calls see the same microsecond or the clock
// steps back: with `last` at 100 and a clock reading of 100, the next number is 101. A failed
// exchange reloads `prev`, and the loop tries again.
std::string newClientId() {
  static std::atomic<long long> last{0};
  long long us = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  long long prev = last.load();
  while (true) {
    const long long next = std::max(us, prev + 1);
    if (last.compare_exchange_weak(prev, next)) {
      us = next;
      break;
    }
  }
  return "halvane-l2-" + std::to_string(us);
}

// One dial attempt's answer: 0 accepted, a positive return code, or kTimedOut / kClosed.
struct Outcome {
  std::optional<int> code;
  std::coroutine_handle<> waiter;
  // The first code wins; a later one, such as a timeout after an answer, is ignored. The waiting
  // coroutine resumes inside this call, so the caller's state may have changed when it returns.
  void complete(int c) {
    if (code) return;
    code = c;
    if (auto h = std::exchange(waiter, {})) h.resume();
  }
};

struct OutcomeAwait {
  std::shared_ptr<Outcome> outcome;
  bool await_ready() const { return outcome->code.has_value(); }
  void await_suspend(std::coroutine_handle<> h) { outcome->waiter = h; }
  int await_resume() const { return *outcome->code; }
};

// The login token goes out with the connect request, so unencrypted ws is accepted only to this
// machine.
bool brokerUrlAcceptable(const std::string& url) {
  if (url.starts_with("wss://")) return true;
  return url.starts_with("ws://") && isLoopbackUrl(url);
}

}  // namespace

struct BrokerLink::Client {
  MQTTAsync handle = nullptr;
  std::uint64_t id = 0;
  bool connected = false;
  std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
  std::string user, password, trust;

  // The handler goes first, so events already posted find nothing; then a dial still waiting ends
  // with kClosed, while an outcome that already has its code keeps it.
  ~Client() {
    handlers().erase(id);
    outcome->complete(kClosed);
    if (handle) MQTTAsync_destroy(&handle);
  }
};

// Doubles 5 s per attempt up to 300 s, then adds up to 20 % jitter. One attempt and r = 0.5 give
// 10000 + 1000 = 11000 ms; six attempts would give 320000, cut to 300000 before the jitter. A
// refusal lifts the base to at least 60000 ms.
std::chrono::milliseconds brokerRedialDelay(int attempts, bool refused, double r) {
  const int n = std::clamp(attempts, 0, 10);
  long long base = std::clamp(5000LL << n, 5000LL, 300000LL);
  if (refused) base = std::max(base, 60000LL);
  const long long jitter = std::llround(static_cast<double>(base) * 0.2 * r);
  return std::chrono::milliseconds(base + jitter);
}

BrokerLink::BrokerLink(BrokerLinkOptions options, Hooks hooks)
    : options_(std::move(options)),
      hooks_(std::move(hooks)),
      clock_(options_.clock ? *options_.clock : tk::Clock::system()),
      random_(options_.seed ? options_.seed : std::random_device{}()) {}

// The flag turns false before the client goes, because destroying the client resumes a waiting
// dial, which must then leave this object alone.
BrokerLink::~BrokerLink() {
  *alive_ = false;
  cancel_.cancel();
  redialTimer_.cancel();
  client_.reset();
}

void BrokerLink::setSite(std::optional<std::string> site) {
  site_ = std::move(site);
  resubscribe();
}

// Our own flag stays true until the posted loss event has run, so Paho is asked as well.
bool BrokerLink::up() const { return client_ && client_->connected && MQTTAsync_isConnected(client_->handle); }

void BrokerLink::connect() {
  if (client_ || dialing_ || !*alive_ || !site_) return;
  if (!level2LoginSource()) {
    hooks_.fallback();
    hooks_.notify();
    return;
  }
  dialing_ = true;
  // Parameters are copied into the coroutine frame; captures would sit in the temporary lambda,
  // which is gone once the coroutine has suspended.
  [](BrokerLink* self, std::shared_ptr<bool> alive) -> tk::Task<void> {
    auto d = self->dial();
    co_await d;
    if (*alive) self->dialing_ = false;
  }(this, alive_).detach("broker dial");
}

tk::Task<void> BrokerLink::dial() {
  // Copied because the link may be destroyed while this coroutine is suspended; `*alive` is tested
  // after each wait before a member is used.
  const auto alive = alive_;
  const tk::CancelToken cancel = cancel_;
  // Keeps a dial 5 s away from the last attempt: one made 2 s ago leaves a 3 s wait. Attempts
  // within one dial are not spaced.
  if (lastDial_) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*lastDial_ + kDialSpacing - clock_.now());
    if (wait.count() > 0) {
      auto pause = tk::sleep(clock_, wait, cancel);
      co_await pause;
      if (!*alive || !site_) co_return;
    }
  }
  std::optional<Level2Login> login;
  if (auto source = level2LoginSource()) {
    try {
      auto ask = source->login();
      login = co_await ask;
    } catch (...) {
      login.reset();
    }
  }
  if (!*alive || !site_) co_return;
  if (!login || !brokerUrlAcceptable(options_.url)) {
    // Signed out: nothing is scheduled; signing in calls loginChanged().
    hooks_.fallback();
    hooks_.notify();
    co_return;
  }
  bool refused = false;
  static std::uint64_t nextId = 1;
  for (int attempt = 0; attempt < kAttemptsPerDial; ++attempt) {
    auto client = std::make_unique<Client>();
    client->id = nextId++;
    client->user = login->username();
    client->password = login->token;
    client->trust = options_.trustFile;
    lastDial_ = clock_.now();
    ++opened_;
    const std::string clientId = newClientId();
    if (MQTTAsync_create(&client->handle, options_.url.c_str(), clientId.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                         nullptr) != MQTTASYNC_SUCCESS) {
      client->handle = nullptr;
      break;
    }
    const std::uint64_t id = client->id;
    const auto outcome = client->outcome;
    handlers()[id] = [this, outcome, id](const Event& e) {
      switch (e.type) {
        case Event::connected: outcome->complete(0); break;
        // A code that is not positive becomes 1000, so a failure cannot read as 0 (accepted),
        // kTimedOut or kClosed.
        case Event::connectFailed: outcome->complete(e.code > 0 ? e.code : 1000); break;
        default:
          if (client_ && client_->id == id) onEvent(e);
      }
    };
    MQTTAsync_setCallbacks(
        client->handle, contextOf(id),
        [](void* ctx, char*) { deliver(idOf(ctx), Event{Event::lost}); },
        [](void* ctx, char* topic, int topicLen, MQTTAsync_message* m) -> int {
          Event e{Event::message};
          e.topic = topicLen > 0 ? std::string(topic, topicLen) : std::string(topic);
          e.payload.assign(static_cast<const char*>(m->payload), static_cast<std::size_t>(std::max(0, m->payloadlen)));
          MQTTAsync_freeMessage(&m);
          MQTTAsync_free(topic);
          deliver(idOf(ctx), std::move(e));
          return 1;
        },
        nullptr);
    MQTTAsync_connectOptions o = MQTTAsync_connectOptions_initializer;
    o.MQTTVersion = MQTTVERSION_3_1;
    o.keepAliveInterval = 30;
    o.cleansession = 1;
    o.connectTimeout = static_cast<int>(std::chrono::seconds(kConnectLimit).count());
    // Paho must not reconnect by itself: a redial goes through dial(), which asks for the login
    // again and makes a new client.
    o.automaticReconnect = 0;
    o.retryInterval = 0;
    o.username = client->user.c_str();
    o.password = client->password.c_str();
    o.context = contextOf(id);
    o.onSuccess = [](void* ctx, MQTTAsync_successData*) { deliver(idOf(ctx), Event{Event::connected}); };
    o.onFailure = [](void* ctx, MQTTAsync_failureData* f) {
      deliver(idOf(ctx), Event{Event::connectFailed, f ? f->code : 0});
    };
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
    if (options_.url.starts_with("wss://")) {
      ssl.enableServerCertAuth = 1;
      ssl.verify = 1;
      if (!client->trust.empty()) ssl.trustStore = client->trust.c_str();
      o.ssl = &ssl;
    }
    if (MQTTAsync_connect(client->handle, &o) != MQTTASYNC_SUCCESS) outcome->complete(1000);
    // Stored before the wait so that closeBroker() or the destructor can destroy it and thereby
    // end the wait.
    client_ = std::move(client);
    tk::Timer limit = clock_.after(kConnectLimit, [outcome] { outcome->complete(kTimedOut); });
    OutcomeAwait answer{outcome};  // named: see task.h on g++ 12 and temporaries in co_await
    const int code = co_await answer;
    // With kClosed, whoever closed the client decides what follows, so no redial is scheduled
    // here.
    if (!*alive || code == kClosed) co_return;
    if (code == 0) {
      // A clean session starts without subscriptions, so the old topic and registry are cleared;
      // resubscribe() would otherwise return early on an unchanged topic, and it also needs
      // `connected` set.
      client_->connected = true;
      connectedAt_ = clock_.now();
      topic_.reset();
      registry_.clear();
      hooks_.acknowledged();
      resubscribe();
      hooks_.notify();
      co_return;
    }
    refused = code == 4 || code == 5;  // bad user name or password; not authorised
    client_.reset();
    if (refused) break;
  }
  scheduleRedial(refused);
  hooks_.fallback();
  hooks_.notify();
}

void BrokerLink::onEvent(const Event& e) {
  switch (e.type) {
    case Event::lost: onLost(); break;
    case Event::message: {
      auto json = nlohmann::json::parse(e.payload, nullptr, false);
      if (json.is_discarded()) return;
      if (auto notice = Level2Notice::tryParse(json, options_.dataBase)) hooks_.offer(*notice);
      break;
    }
    case Event::subscribed:
      // An acknowledgement for a topic replaced in the meantime has no entry and is ignored.
      if (auto it = registry_.find(e.topic); it != registry_.end()) it->second = SubscriptionStatus::active;
      break;
    case Event::subscribeFailed: registry_.erase(e.topic); break;
    default: break;
  }
}

void BrokerLink::onLost() {
  topic_.reset();
  const auto since = std::exchange(connectedAt_, std::nullopt);
  if (!client_) return;
  client_.reset();
  registry_.clear();
  if (!site_) return;
  // Only a link that held for 60 s resets the count, so one that is accepted and soon dropped
  // keeps backing off.
  if (since && clock_.now() - *since >= std::chrono::seconds(60)) attempts_ = 0;
  hooks_.fallback();
  scheduleRedial(false);
  hooks_.notify();
}

void BrokerLink::scheduleRedial(bool refused) {
  ++attempts_;
  redialTimer_.cancel();
  if (!*alive_ || !site_) return;
  redialDelay_ = brokerRedialDelay(attempts_, refused, std::uniform_real_distribution<double>(0.0, 1.0)(random_));
  redialTimer_ = clock_.after(*redialDelay_, [this] {
    redialTimer_ = tk::Timer();
    connect();
  });
}

void BrokerLink::closeBroker() {
  redialTimer_.cancel();
  // Moved out first, so client_ is already null when destroying the client resumes a dial.
  auto taken = std::move(client_);
  topic_.reset();
  connectedAt_.reset();
  registry_.clear();
  taken.reset();  // a dial waiting on it ends; the drop that follows finds no handler
}

void BrokerLink::loginChanged() {
  attempts_ = 0;
  redialTimer_.cancel();
  if (auto source = level2LoginSource()) source->forget();
  closeBroker();
  if (site_) connect();
  hooks_.notify();
}

void BrokerLink::disconnect() {
  attempts_ = 0;
  closeBroker();
}

// Needs an open client when an entry is active. A pending entry is only erased; no unsubscribe is
// sent for it.
void BrokerLink::forgetGhostSubscriptions(const std::set<std::string>& topics) {
  for (const auto& t : topics) {
    auto it = registry_.find(t);
    if (it == registry_.end()) continue;
    if (it->second == SubscriptionStatus::active) MQTTAsync_unsubscribe(client_->handle, t.c_str(), nullptr);
    registry_.erase(it);
  }
}

void BrokerLink::resubscribe() {
  if (!client_ || !site_ || !client_->connected) return;
  const auto wanted = level2TopicFor(*site_);
  if (!wanted || wanted == topic_) return;
  if (topic_) {
    MQTTAsync_unsubscribe(client_->handle, topic_->c_str(), nullptr);
    registry_.erase(*topic_);
  }
  forgetGhostSubscriptions({*wanted});
  MQTTAsync_responseOptions o = MQTTAsync_responseOptions_initializer;
  auto* request = new SubscribeRequest{client_->id, *wanted};
  o.context = request;
  o.onSuccess = [](void* ctx, MQTTAsync_successData*) {
    std::unique_ptr<SubscribeRequest> r(static_cast<SubscribeRequest*>(ctx));
    deliver(r->client, Event{Event::subscribed, 0, r->topic});
  };
  o.onFailure = [](void* ctx, MQTTAsync_failureData*) {
    std::unique_ptr<SubscribeRequest> r(static_cast<SubscribeRequest*>(ctx));
    deliver(r->client, Event{Event::subscribeFailed, 0, r->topic});
  };
  if (MQTTAsync_subscribe(client_->handle, wanted->c_str(), 0, &o) != MQTTASYNC_SUCCESS) {
    delete request;
    return;
  }
  // Writing this after the call is no race: the callbacks only post to the main thread, so an
  // acknowledgement is handled once the entry exists.
  registry_[*wanted] = SubscriptionStatus::pending;
  topic_ = wanted;
}

}  // namespace hv
