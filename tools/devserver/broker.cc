#include "tools/devserver/broker.h"

#include <MQTTAsync.h>
#include <arpa/inet.h>
#include <glib/gstdio.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tools/devserver/signing_key.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"

namespace hv::devserver {

namespace {

constexpr int kWsPort = 8784;
constexpr int kPlainPort = 8785;
constexpr int kSpawnAttempts = 5;
// The poll's own period; a longer gap between two polls was the loop's stall, not the child's.
constexpr auto kPollEvery = std::chrono::milliseconds(5);
constexpr auto kGapCounted = std::chrono::milliseconds(100);
constexpr auto kTermGrace = std::chrono::seconds(2);
constexpr const char* kPublisherUser = "devserver-publisher";

std::string base64(const unsigned char* data, std::size_t n) {
  gchar* text = g_base64_encode(data, n);
  std::string out(text);
  g_free(text);
  return out;
}

// The form mosquitto_passwd writes: PBKDF2-HMAC-SHA512, 101 rounds, a 12-byte salt.
std::string passwordEntry(const std::string& user, const std::string& password) {
  unsigned char salt[12], hash[64];
  RAND_bytes(salt, sizeof salt);
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt, 101, EVP_sha512(),
                    sizeof hash, hash);
  return user + ":$7$101$" + base64(salt, sizeof salt) + "$" + base64(hash, sizeof hash) + "\n";
}

int bindLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // As mosquitto binds, so a port in TIME_WAIT counts as free.
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int portOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

int firstFreeFrom(int from, int other) {
  // Upwards from 8784: the application's callback port 8765 is never met.
  for (int port = from; port < from + 200; ++port) {
    if (port == other) continue;
    int fd = bindLoopback(port);
    if (fd >= 0) {
      close(fd);
      return port;
    }
  }
  return 0;
}

// A connection to 127.0.0.1:port under way (or made); -1 when none could be begun.
int connectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    close(std::exchange(fd, -1));
  }
  return fd;
}

// Whether the listener accepted, without waiting: 1 yes, 0 not yet known, -1 refused.
int probe(int& fd, int port) {
  if (fd < 0 && (fd = connectLoopback(port)) < 0) return -1;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) == 0) return 0;
  int err = 0;
  socklen_t n = sizeof err;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n);
  close(std::exchange(fd, -1));
  return err == 0 ? 1 : -1;
}

// Runs in the child between fork and exec.
void childSetup(gpointer parent) {
  // Its own group keeps a terminal's Ctrl-C for us, so the child is stopped in order.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have gone before the signal was asked for.
  if (getppid() != *static_cast<pid_t*>(parent)) _exit(1);
}

const char* stateName(Broker::State s) {
  switch (s) {
    case Broker::State::stopped: return "stopped";
    case Broker::State::starting: return "starting";
    case Broker::State::running: return "running";
    case Broker::State::stopping: return "stopping";
    case Broker::State::died: return "died";
  }
  return "";
}

}  // namespace

std::optional<BrokerLogin> parseLoginLine(const std::string& line) {
  static const std::string head = "New client connected from ";
  const auto at = line.find(head);
  if (at == std::string::npos) return std::nullopt;
  const auto as = line.find(" as ", at + head.size());
  if (as == std::string::npos) return std::nullopt;
  const auto open = line.rfind(" (");
  if (open == std::string::npos || open < as + 4) return std::nullopt;
  BrokerLogin login;
  login.clientId = line.substr(as + 4, open - as - 4);
  const auto u = line.find("u'", open);
  if (u != std::string::npos) {
    const auto end = line.find("')", u + 2);
    if (end == std::string::npos) return std::nullopt;
    login.user = line.substr(u + 2, end - u - 2);
  }
  return login;
}

struct Broker::Child {
  Broker* owner = nullptr;  // none once the broker is gone
  tk::GObjectPtr<GSubprocess> proc;
  tk::GObjectPtr<GDataInputStream> out;
  tk::GObjectPtr<GCancellable> cancel = tk::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  pid_t pid = 0;
  bool exited = false;
  bool announcedRunning = false;
  bool addressInUse = false;
  int probeFd = -1;
  int echoFd = -1;  // a connection drawing a line once a reload is done
  std::deque<std::string> tail;  // its last lines, for the report of an unasked end

  ~Child() {
    if (probeFd >= 0) close(probeFd);
    if (echoFd >= 0) close(echoFd);
  }

  static void readLine(std::shared_ptr<Child> c) {
    GDataInputStream* out = c->out.get();
    GCancellable* cancel = c->cancel.get();
    g_data_input_stream_read_line_async(out, G_PRIORITY_DEFAULT, cancel, &Child::lineRead,
                                        new std::shared_ptr<Child>(std::move(c)));
  }
  static void lineRead(GObject*, GAsyncResult* result, gpointer data) {
    std::shared_ptr<Child> c = std::move(*static_cast<std::shared_ptr<Child>*>(data));
    delete static_cast<std::shared_ptr<Child>*>(data);
    char* raw = g_data_input_stream_read_line_finish(c->out.get(), result, nullptr, nullptr);
    if (raw == nullptr) return;  // end of output, or cancelled
    std::string line(raw);
    g_free(raw);
    c->tail.push_back(line);
    if (c->tail.size() > 6) c->tail.pop_front();
    if (c->owner && c->owner->child_ == c) c->owner->onLine(line);
    readLine(std::move(c));
  }
  static void exitedCb(GObject*, GAsyncResult* result, gpointer data) {
    std::shared_ptr<Child> c = std::move(*static_cast<std::shared_ptr<Child>*>(data));
    delete static_cast<std::shared_ptr<Child>*>(data);
    if (!g_subprocess_wait_finish(c->proc.get(), result, nullptr)) return;  // cancelled: we are gone
    c->exited = true;
    if (c->owner && c->owner->child_ == c) c->owner->onExit(g_subprocess_get_status(c->proc.get()));
  }
};

struct Broker::Publisher {
  MQTTAsync client = nullptr;
  std::string user = kPublisherUser, password;

  Publisher(int port, std::string pass) : password(std::move(pass)) {
    const std::string uri = "tcp://127.0.0.1:" + std::to_string(port);
    MQTTAsync_createOptions co = MQTTAsync_createOptions_initializer;
    // Notices handed over before the connection is up wait for it instead of failing.
    co.sendWhileDisconnected = 1;
    co.allowDisconnectedSendAtAnyTime = 1;
    co.maxBufferedMessages = 10000;
    co.deleteOldestMessages = 1;
    if (MQTTAsync_createWithOptions(&client, uri.c_str(), kPublisherUser, MQTTCLIENT_PERSISTENCE_NONE, nullptr, &co) !=
        MQTTASYNC_SUCCESS) {
      tk::log::warning("broker: publisher not created");
      client = nullptr;
      return;
    }
    MQTTAsync_connectOptions o = MQTTAsync_connectOptions_initializer;
    o.keepAliveInterval = 30;
    o.cleansession = 1;
    o.username = user.c_str();
    o.password = password.c_str();
    o.automaticReconnect = 1;
    o.minRetryInterval = 1;
    o.maxRetryInterval = 2;
    // Paho's own thread: the log is safe to write from there, and nothing else is touched.
    o.onFailure = [](void*, MQTTAsync_failureData* f) {
      // Incomplete: destroyed while connecting, which is no failure.
      if (!f || f->code != MQTTASYNC_OPERATION_INCOMPLETE) {
        tk::log::warning("broker: publisher could not connect ({})", f ? f->code : 0);
      }
    };
    if (MQTTAsync_connect(client, &o) != MQTTASYNC_SUCCESS) tk::log::warning("broker: publisher did not connect");
  }
  ~Publisher() {
    if (!client) return;
    // A client destroyed with a publish still in its queue loses that command inside the
    // library (it is never freed). A disconnect goes behind the queued notices, so once the
    // link is down they have gone out and nothing is left to lose.
    if (MQTTAsync_isConnected(client)) {
      MQTTAsync_disconnectOptions d = MQTTAsync_disconnectOptions_initializer;
      d.timeout = 0;
      if (MQTTAsync_disconnect(client, &d) == MQTTASYNC_SUCCESS) {
        const auto limit = std::chrono::steady_clock::now() + kTermGrace;
        while (MQTTAsync_isConnected(client) && std::chrono::steady_clock::now() < limit) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    }
    MQTTAsync_destroy(&client);
  }
  void send(const std::string& topic, const std::string& payload) {
    if (!client) return;
    MQTTAsync_responseOptions ro = MQTTAsync_responseOptions_initializer;
    const int rc = MQTTAsync_send(client, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, 0, &ro);
    if (rc != MQTTASYNC_SUCCESS) tk::log::warning("broker: notice on {} not sent ({})", topic, rc);
  }
};

Broker::Broker(AccountState& accounts, tk::Clock& clock, bool fixedPorts, std::string program,
               std::chrono::milliseconds startLimit)
    : accounts_(accounts), clock_(clock), fixedPorts_(fixedPorts), program_(std::move(program)),
      startLimit_(startLimit) {
  publisherPassword_ = randomToken(24);
  tokens_ = accounts_.accessChanged().listen([this] { passwordsChanged(); });
}

Broker::~Broker() {
  tokens_.reset();
  publisher_.reset();
  for (auto& w : waiters_) w->reply(503, R"({"detail":"devserver stopping"})");
  if (child_) {
    child_->owner = nullptr;
    g_cancellable_cancel(child_->cancel.get());
    if (!child_->exited) {
      // Peeked at without reaping, so GLib's own child watch still collects it.
      // Already collected (ECHILD) counts as gone too.
      auto gone = [pid = child_->pid] {
        siginfo_t info{};
        const int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        return r == 0 ? info.si_pid == pid : errno == ECHILD;
      };
      kill(child_->pid, SIGTERM);
      const auto until = std::chrono::steady_clock::now() + kTermGrace;
      while (!gone() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!gone()) {
        kill(child_->pid, SIGKILL);
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(child_->pid), &info, WEXITED | WNOWAIT);
      }
    }
  }
  if (!dir_.empty()) {
    g_remove((dir_ + "/mosquitto.conf").c_str());
    g_remove((dir_ + "/passwords").c_str());
    g_rmdir(dir_.c_str());
  }
}

std::string Broker::url() const {
  return wsPort_ ? "ws://127.0.0.1:" + std::to_string(wsPort_) + "/mqtt" : std::string();
}

int Broker::pid() const { return child_ && !child_->exited ? child_->pid : 0; }

void Broker::start() {
  switch (state_) {
    case State::starting:
      return;
    case State::running:
      answerWaiters();
      return;
    case State::stopping:
      restart_ = true;
      return;
    case State::stopped:
    case State::died:
      error_.clear();
      attempts_ = 0;
      spawn();
  }
}

void Broker::stop() {
  if (state_ != State::running && state_ != State::starting) {
    if (state_ != State::stopping) answerWaiters();
    restart_ = false;
    return;
  }
  publisher_.reset();
  poll_.cancel();
  setState(State::stopping);
  g_subprocess_send_signal(child_->proc.get(), SIGTERM);
  kill_ = real_.after(kTermGrace, [this] {
    if (child_ && !child_->exited) g_subprocess_send_signal(child_->proc.get(), SIGKILL);
  });
}

void Broker::spawn() {
  ++attempts_;
  if (dir_.empty()) {
    GError* raw = nullptr;
    gchar* made = g_dir_make_tmp("halvane-broker-XXXXXX", &raw);
    if (made == nullptr) {
      tk::ErrorPtr owned(raw);
      error_ = std::string("no run folder: ") + raw->message;
      setState(State::died);
      return;
    }
    dir_ = made;
    g_free(made);
  }
  // A restart keeps its address while it is free, so a client already told it finds it again.
  const bool keep = wsPort_ && plainPort_ && attempts_ == 1 && [this] {
    int a = bindLoopback(wsPort_), b = bindLoopback(plainPort_);
    if (a >= 0) close(a);
    if (b >= 0) close(b);
    return a >= 0 && b >= 0;
  }();
  if (!keep && fixedPorts_) {
    wsPort_ = firstFreeFrom(kWsPort, 0);
    plainPort_ = firstFreeFrom(std::max(kPlainPort, wsPort_ + 1), wsPort_);
  } else if (!keep) {
    // Held together so the two differ; mosquitto cannot be told to pick them itself.
    int a = bindLoopback(0), b = bindLoopback(0);
    wsPort_ = a >= 0 ? portOf(a) : 0;
    plainPort_ = b >= 0 ? portOf(b) : 0;
    if (a >= 0) close(a);
    if (b >= 0) close(b);
  }
  if (!wsPort_ || !plainPort_ || !writeFiles()) {
    if (error_.empty()) error_ = "no free ports";
    setState(State::died);
    return;
  }
  const std::string conf = dir_ + "/mosquitto.conf";
  auto launcher = tk::GObjectPtr<GSubprocessLauncher>::adopt(
      g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE)));
  pid_t self = getpid();
  g_subprocess_launcher_set_child_setup(launcher.get(), childSetup, &self, nullptr);
  GError* raw = nullptr;
  GSubprocess* proc = g_subprocess_launcher_spawn(launcher.get(), &raw, program_.c_str(), "-c", conf.c_str(), nullptr);
  if (proc == nullptr) {
    tk::ErrorPtr owned(raw);
    error_ = std::string("mosquitto not started: ") + raw->message;
    tk::log::warning("broker: {}", error_);
    setState(State::died);
    return;
  }
  auto c = std::make_shared<Child>();
  c->owner = this;
  c->proc = tk::GObjectPtr<GSubprocess>::adopt(proc);
  c->pid = static_cast<pid_t>(std::stoi(g_subprocess_get_identifier(proc)));
  c->out = tk::GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc)));
  child_ = c;
  hupOwed_ = false;
  watched_ = {};
  lastPoll_ = std::chrono::steady_clock::now();
  Child::readLine(c);
  g_subprocess_wait_async(proc, c->cancel.get(), &Child::exitedCb, new std::shared_ptr<Child>(c));
  poll_ = real_.every(kPollEvery, [this] { poll(); });
  setState(State::starting);
}

bool Broker::writeFiles() {
  std::string passwords = passwordEntry(kPublisherUser, publisherPassword_);
  std::map<std::string, std::string> kept;
  tk::TimePoint soonest = tk::TimePoint::max();
  for (const auto& live : accounts_.newestAccess()) {
    auto it = entries_.find(live.token);
    std::string entry =
        it != entries_.end() ? it->second : passwordEntry("l2-" + std::to_string(live.account), live.token);
    passwords += entry;
    kept[live.token] = std::move(entry);
    soonest = std::min(soonest, live.expires);
  }
  entries_ = std::move(kept);
  // Tokens also go stale as the devserver's clock passes their expiry.
  if (soonest != tk::TimePoint::max()) {
    auto wait = std::chrono::ceil<tk::Duration>(soonest - clock_.now());
    expiry_ = clock_.after(std::max(wait, tk::Duration(0)), [this] { passwordsChanged(); });
  } else {
    expiry_.cancel();
  }
  const std::string conf = fmt::format(
      // Started as root it would otherwise turn into the mosquitto user and not read our folder.
      "user {}\n"
      "per_listener_settings false\n"
      "allow_anonymous false\n"
      "password_file {}/passwords\n"
      "persistence false\n"
      "set_tcp_nodelay true\n"
      "log_dest stderr\n"
      "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
      "log_timestamp false\n"
      "connection_messages true\n"
      // The publisher's own; without a plain listener 2.0.11 will not start.
      "listener {} 127.0.0.1\n"
      // Without socket_domain the websockets listener binds every interface whatever address is given.
      "listener {} 127.0.0.1\n"
      "socket_domain ipv4\n"
      "protocol websockets\n",
      g_get_user_name(), dir_, plainPort_, wsPort_);
  const std::pair<const char*, const std::string*> files[] = {{"/passwords", &passwords}, {"/mosquitto.conf", &conf}};
  for (const auto& [name, text] : files) {
    GError* raw = nullptr;
    if (!g_file_set_contents((dir_ + name).c_str(), text->c_str(), static_cast<gssize>(text->size()), &raw)) {
      tk::ErrorPtr owned(raw);
      error_ = std::string("broker files not written: ") + raw->message;
      tk::log::warning("{}", error_);
      return false;
    }
  }
  return true;
}

void Broker::passwordsChanged() {
  if (dir_.empty() || (state_ != State::running && state_ != State::starting)) {
    expiry_.cancel();
    return;
  }
  if (!writeFiles()) return;
  // Starting, its signal handler may not be set yet (a hang-up would end it); reloading, it
  // drops a hang-up that comes meanwhile. Either way the hang-up waits.
  if (state_ == State::starting || reloadsSeen_ < reloadsAsked_) {
    hupOwed_ = true;
    return;
  }
  hangUp();
}

void Broker::hangUp() {
  hupOwed_ = false;
  ++reloadsAsked_;
  g_subprocess_send_signal(child_->proc.get(), SIGHUP);
}

void Broker::onLine(const std::string& line) {
  tk::log::debug("mosquitto: {}", line);
  if (line.find(" running") != std::string::npos && line.starts_with("mosquitto version")) {
    child_->announcedRunning = true;
  } else if (line.find("Address already in use") != std::string::npos ||
             line.find("Unable to create websockets listener") != std::string::npos) {
    child_->addressInUse = true;
  } else if (line.starts_with("Reloading config") && reloadsSeen_ < reloadsAsked_) {
    // It says so before reloading, and nothing once done: a connection of ours draws the next
    // line, which comes after the reload.
    if (child_->echoFd < 0) child_->echoFd = connectLoopback(plainPort_);
    return;
  }
  if (child_->echoFd >= 0) {
    close(std::exchange(child_->echoFd, -1));
    ++reloadsSeen_;
    if (hupOwed_) hangUp();
    if (passwordsCurrent()) changed_.notify();
  }
  if (auto login = parseLoginLine(line)) {
    logins_.push_back(std::move(*login));
    changed_.notify();
  }
}

void Broker::poll() {
  if (state_ != State::starting || !child_) return;
  // Only time the loop was free to read the child's output counts: the devserver builds its
  // signing key and reads its data while mosquitto comes up, and a loaded machine stalls the
  // loop for seconds, after which this poll may run before the pending "running" line is read.
  const auto now = std::chrono::steady_clock::now();
  watched_ += std::min<std::chrono::steady_clock::duration>(now - lastPoll_, kGapCounted);
  lastPoll_ = now;
  if (child_->announcedRunning && probe(child_->probeFd, plainPort_) == 1) {
    becomeRunning();
  } else if (watched_ > startLimit_) {
    error_ = "mosquitto did not start listening in time";
    poll_.cancel();
    g_subprocess_send_signal(child_->proc.get(), SIGKILL);
  }
}

void Broker::becomeRunning() {
  poll_.cancel();
  publisher_ = std::make_unique<Publisher>(plainPort_, publisherPassword_);
  if (hupOwed_) hangUp();
  setState(State::running);
}

void Broker::onExit(int status) {
  poll_.cancel();
  kill_.cancel();
  publisher_.reset();
  // Reloads asked of this child will never be seen.
  reloadsSeen_ = reloadsAsked_;
  const bool retry = state_ == State::starting && child_->addressInUse && attempts_ < kSpawnAttempts;
  const std::string tail = [this] {
    std::string t;
    for (const auto& l : child_->tail) t += (t.empty() ? "" : " | ") + l;
    return t;
  }();
  if (state_ == State::stopping) {
    child_.reset();
    if (!std::exchange(restart_, false)) return setState(State::stopped);
    // Whoever asked for the start is answered once it runs.
    state_ = State::stopped;
    start();
    return;
  }
  child_.reset();
  if (retry) {
    // Someone took a port between our look and its bind.
    wsPort_ = plainPort_ = 0;
    spawn();
    return;
  }
  if (error_.empty()) error_ = fmt::format("mosquitto ended unasked (wait status {}): {}", status, tail);
  tk::log::warning("broker: {}", error_);
  setState(State::died);
}

void Broker::setState(State s) {
  state_ = s;
  changed_.notify();
  if (s != State::starting && s != State::stopping) answerWaiters();
}

void Broker::answerWaiters() {
  auto waiting = std::move(waiters_);
  waiters_.clear();
  for (auto& w : waiting) {
    if (state_ == State::died) {
      w->reply(503, nlohmann::json{{"detail", error_}}.dump());
    } else {
      w->reply(204, "");
    }
  }
}

void Broker::publish(const std::string& topic, const std::string& payload) {
  if (state_ == State::running && publisher_) publisher_->send(topic, payload);
}

void Broker::mount(Origin& control) {
  auto action = [this](void (Broker::*act)()) {
    return [this, act](const Request& r) {
      if (r.method != "POST") return reply(r.msg, 405, "");
      waiters_.push_back(later(r));
      (this->*act)();
    };
  };
  control.on("/broker/start", action(&Broker::start));
  control.on("/broker/stop", action(&Broker::stop));
  control.on("/broker", [this](const Request& r) {
    reply(r.msg, 200,
          nlohmann::json{{"state", stateName(state_)}, {"url", url()}, {"pid", pid()}, {"error", error_}}.dump());
  });
  control.on("/broker/logins", [this](const Request& r) {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& l : logins_) j.push_back({{"client_id", l.clientId}, {"user", l.user}});
    reply(r.msg, 200, j.dump());
  });
}

}  // namespace hv::devserver
