#pragma once
// One feed's link to the Level II broker: MQTT 3.1 over a websocket (wss; ws only to this
// machine), dialled with the broker login, redialled with a growing jittered delay, one topic
// subscribed. Paho calls back on its own threads; those calls only post copies to the main
// context, where a registry of live clients drops whatever belongs to a client already closed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "app/data/level2/level2_fetch.h"
#include "app/data/level2/level2_notice.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/task.h"

namespace hv {

struct BrokerLinkOptions {
  std::string url;        // wss://<broker>/mqtt, or ws:// to a loopback address
  std::string dataBase;   // decides which notice addresses are acceptable
  tk::Clock* clock = nullptr;  // the system clock when null
  std::uint32_t seed = 0;      // of the jitter; 0: a random seed
  std::string trustFile;       // extra CA certificates for wss (tests)
};

// The delay before redial number `attempts` (already counted), r uniform in [0, 1).
std::chrono::milliseconds brokerRedialDelay(int attempts, bool refused, double r);

// What a client's subscription registry knows of a topic.
enum class SubscriptionStatus { pending, active };
using SubscriptionRegistry = std::map<std::string, SubscriptionStatus>;

class BrokerLink {
 public:
  struct Hooks {
    std::function<void(const Level2Notice&)> offer;  // a notice received
    std::function<void()> acknowledged;               // the broker accepted a login
    std::function<void()> fallback;                   // a dial failed or the link dropped
    std::function<void()> notify;
  };

  BrokerLink(BrokerLinkOptions options, Hooks hooks);
  ~BrokerLink();
  BrokerLink(const BrokerLink&) = delete;
  BrokerLink& operator=(const BrokerLink&) = delete;

  // The watched site; a change re-subscribes on an open connection.
  void setSite(std::optional<std::string> site);
  // Dials unless a client exists, a dial is running or no site is watched.
  void connect();
  // The login changed: forget the account, close, dial again.
  void loginChanged();
  // Closes the link and stops redialling.
  void disconnect();

  bool up() const;
  bool dialing() const { return dialing_; }
  int attempts() const { return attempts_; }
  // The delay of the redial now scheduled, if any.
  std::optional<std::chrono::milliseconds> redialDelay() const {
    return redialTimer_.active() ? redialDelay_ : std::nullopt;
  }
  const std::optional<std::string>& topic() const { return topic_; }
  // Whether the broker has acknowledged the subscription to the current topic.
  bool subscribed() const {
    const auto it = topic_ ? registry_.find(*topic_) : registry_.end();
    return it != registry_.end() && it->second == SubscriptionStatus::active;
  }
  // Connection attempts opened so far (each dial makes up to three).
  int attemptsOpened() const { return opened_; }
  std::optional<tk::TimePoint> lastDial() const { return lastDial_; }

  struct Client;
  struct Event;

 private:
  tk::Task<void> dial();
  void closeBroker();
  void scheduleRedial(bool refused);
  void resubscribe();
  void forgetGhostSubscriptions(const std::set<std::string>& topics);
  void onEvent(const Event& e);
  void onLost();

  BrokerLinkOptions options_;
  Hooks hooks_;
  tk::Clock& clock_;
  std::mt19937 random_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::CancelToken cancel_;
  std::optional<std::string> site_;
  std::unique_ptr<Client> client_;
  std::optional<std::string> topic_;
  SubscriptionRegistry registry_;
  bool dialing_ = false;
  std::optional<tk::TimePoint> lastDial_, connectedAt_;
  int attempts_ = 0;
  int opened_ = 0;
  tk::Timer redialTimer_;
  std::optional<std::chrono::milliseconds> redialDelay_;
};

}  // namespace hv
