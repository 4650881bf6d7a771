#pragma once
// The Level II broker: a mosquitto child serving MQTT over websockets on 127.0.0.1, logins checked
// against the accounts' live access tokens, and the devserver's own publisher on a plain listener.
// The child dies with us (parent-death signal) and is stopped with SIGTERM, then SIGKILL after 2 s.
#include <gio/gio.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/devserver/accounts.h"
#include "tools/devserver/http.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv::devserver {

struct BrokerLogin {
  std::string clientId, user;
};

// "New client connected from 127.0.0.1:40000 as <id> (p2, c1, k30, u'<user>')." as mosquitto logs
// an accepted login; none for any other line. The user is empty for an anonymous login.
std::optional<BrokerLogin> parseLoginLine(const std::string& line);

class Broker {
 public:
  enum class State { stopped, starting, running, stopping, died };

  // Fixed ports: 8784 (websockets) and 8785 (plain), the next free ones when taken. A child not
  // listening within startLimit of watching it is killed.
  Broker(AccountState& accounts, tk::Clock& clock, bool fixedPorts, std::string program = "/usr/sbin/mosquitto",
         std::chrono::milliseconds startLimit = std::chrono::seconds(10));
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Both return at once; the state follows (changed() fires on each step).
  void start();
  void stop();

  State state() const { return state_; }
  // Why the last child ended when it was not asked to.
  const std::string& error() const { return error_; }
  // ws://127.0.0.1:<port>/mqtt once ports are chosen.
  std::string url() const;
  int pid() const;
  const std::vector<BrokerLogin>& logins() const { return logins_; }
  tk::Notifier& changed() { return changed_; }
  // Whether the child has re-read the newest password file; a login made before may meet the
  // previous tokens.
  bool passwordsCurrent() const { return state_ == State::running && reloadsSeen_ == reloadsAsked_ && !hupOwed_; }

  // Never blocks: sent by the publisher's own thread; dropped while the broker is not running.
  void publish(const std::string& topic, const std::string& payload);

  // POST /broker/start and /broker/stop (answered once the broker runs or has ended), GET
  // /broker (state) and GET /broker/logins.
  void mount(Origin& control);

 private:
  struct Child;
  struct Publisher;

  void spawn();
  void onLine(const std::string& line);
  void onExit(int status);
  void poll();
  void becomeRunning();
  void setState(State s);
  void passwordsChanged();
  void hangUp();
  bool writeFiles();
  void answerWaiters();

  AccountState& accounts_;
  tk::Clock& clock_;  // token expiry
  tk::SystemClock real_;  // the child runs in real time whatever the devserver's clock says
  bool fixedPorts_;
  std::string program_;
  std::chrono::milliseconds startLimit_;
  std::string dir_;  // private run folder, made at the first start
  int wsPort_ = 0, plainPort_ = 0;
  std::string publisherPassword_;
  std::map<std::string, std::string> entries_;  // token -> its password line, hashing is slow-ish
  State state_ = State::stopped;
  std::string error_;
  std::vector<BrokerLogin> logins_;
  std::shared_ptr<Child> child_;
  std::unique_ptr<Publisher> publisher_;
  tk::Timer poll_, kill_, expiry_;
  std::chrono::steady_clock::duration watched_{};  // of the start, while the loop was free to hear it
  std::chrono::steady_clock::time_point lastPoll_{};
  int attempts_ = 0;
  bool restart_ = false;
  bool hupOwed_ = false;
  unsigned reloadsAsked_ = 0, reloadsSeen_ = 0;
  tk::Subscription tokens_;
  tk::Notifier changed_;
  std::vector<std::shared_ptr<Later>> waiters_;
};

}  // namespace hv::devserver
