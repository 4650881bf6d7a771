#include "tools/devserver/broker.h"

#include <MQTTAsync.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/log.h"
#include "tools/devserver/devserver.h"

namespace hv::devserver {
namespace {

using namespace std::chrono_literals;
using testing::run;

// The child lives in real time, so waits for it are real, with a limit.
using testing::pumpUntil;

// The application's way in: MQTT 3.1 over a websocket, user l2-<id>, the access token as password.
class Subscriber {
 public:
  explicit Subscriber(const std::string& url) {
    clientId_ = "halvane-l2-" + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count());
    MQTTAsync_create(&client_, url.c_str(), clientId_.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    MQTTAsync_setCallbacks(client_, this, nullptr, &Subscriber::arrived, nullptr);
  }
  ~Subscriber() { MQTTAsync_destroy(&client_); }

  // Begins a login; its CONNACK return code comes later (0 accepted, 5 not authorised).
  void begin(const char* user, const std::string& password) {
    password_ = password;
    MQTTAsync_connectOptions o = MQTTAsync_connectOptions_initializer;
    o.MQTTVersion = MQTTVERSION_3_1;
    o.keepAliveInterval = 30;
    o.cleansession = 1;
    o.connectTimeout = 5;
    o.username = user;
    o.password = user ? password_.c_str() : nullptr;
    o.context = this;
    o.onSuccess = [](void* self, MQTTAsync_successData*) { static_cast<Subscriber*>(self)->connack_ = 0; };
    o.onFailure = [](void* self, MQTTAsync_failureData* f) {
      static_cast<Subscriber*>(self)->connack_ = f && f->code > 0 ? f->code : 1000;
    };
    connack_ = -1;
    if (MQTTAsync_connect(client_, &o) != MQTTASYNC_SUCCESS) connack_ = 1000;
  }
  // -1 while there is no answer.
  int connack() const { return connack_; }

  int connect(const char* user, const std::string& password) {
    begin(user, password);
    pumpUntil([this] { return connack_ != -1; }, 8000ms);
    return connack_;
  }

  bool subscribe(const std::string& filter) {
    MQTTAsync_responseOptions o = MQTTAsync_responseOptions_initializer;
    o.context = this;
    o.onSuccess = [](void* self, MQTTAsync_successData*) { static_cast<Subscriber*>(self)->subscribed_ = 1; };
    o.onFailure = [](void* self, MQTTAsync_failureData*) { static_cast<Subscriber*>(self)->subscribed_ = 0; };
    subscribed_ = -1;
    if (MQTTAsync_subscribe(client_, filter.c_str(), 0, &o) != MQTTASYNC_SUCCESS) return false;
    pumpUntil([this] { return subscribed_ != -1; });
    return subscribed_ == 1;
  }

  std::vector<std::pair<std::string, std::string>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  const std::string& clientId() const { return clientId_; }

 private:
  static int arrived(void* self, char* topic, int, MQTTAsync_message* m) {
    auto* s = static_cast<Subscriber*>(self);
    {
      std::lock_guard lock(s->mutex_);
      s->received_.emplace_back(topic, std::string(static_cast<char*>(m->payload), m->payloadlen));
    }
    MQTTAsync_freeMessage(&m);
    MQTTAsync_free(topic);
    return 1;
  }

  MQTTAsync client_ = nullptr;
  std::string clientId_, password_;
  std::atomic<int> connack_{-1}, subscribed_{-1};
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> received_;
};

bool running(Broker& b) {
  return pumpUntil([&] { return b.state() != Broker::State::starting; }) && b.state() == Broker::State::running;
}

// Waits for the child to have re-read its logins after a token change.
bool settled(Broker& b) {
  return pumpUntil([&] { return b.passwordsCurrent(); });
}

// Every TCP socket the process listens on, as "address:port" in the kernel's hex.
std::vector<std::string> listeningSockets(int pid) {
  std::set<std::string> inodes;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::vector<std::string> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
      f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
      if (state == "0A" && inodes.count(inode)) out.push_back(local);
    }
  }
  return out;
}

bool processGone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // A zombie left to a container's init that does not reap is not running either.
  return content.empty() || content.find(") Z ") != std::string::npos;
}

struct Login {
  const char* user;
  std::string password;
  int connack;
};

// Side by side: a client library takes about a second a step, the broker does not.
void expectLogins(const std::string& url, const std::vector<Login>& logins) {
  std::vector<std::unique_ptr<Subscriber>> clients;
  for (const auto& l : logins) {
    clients.push_back(std::make_unique<Subscriber>(url));
    clients.back()->begin(l.user, l.password);
  }
  pumpUntil([&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->connack() != -1; }); },
            8000ms);
  for (std::size_t i = 0; i < logins.size(); ++i) {
    EXPECT_EQ(clients[i]->connack(), logins[i].connack) << i << ": " << (logins[i].user ? logins[i].user : "anonymous");
  }
}

std::string accessToken(Devserver& ds, int account) { return ds.signIn().mint(account)["access_token"]; }

TEST(Broker, ASignedInClientGetsTheNoticesOfItsSiteAndTheBrokerListensOnLoopbackOnly) {
  tk::ManualClock clock(std::chrono::system_clock::now());
  Devserver ds({.clock = &clock, .broker = true});
  ASSERT_TRUE(running(ds.broker())) << ds.broker().error();
  const std::string url = ds.addresses().broker;
  EXPECT_TRUE(url.starts_with("ws://127.0.0.1:") && url.ends_with("/mqtt")) << url;

  const auto sockets = listeningSockets(ds.broker().pid());
  EXPECT_EQ(sockets.size(), 2u);  // websockets and the publisher's
  for (const auto& s : sockets) EXPECT_TRUE(s.starts_with("0100007F:")) << s;

  const std::string token = accessToken(ds, 4242);
  ASSERT_TRUE(settled(ds.broker()));
  Subscriber app(url);
  ASSERT_EQ(app.connect("l2-4242", token), 0);
  ASSERT_TRUE(app.subscribe("V2/NEXRAD/CHUNK/KLOT/+"));
  const std::string notice = R"({"site":"KLOT","chunk":"20260328-201457-001-S"})";
  ds.broker().publish("V2/NEXRAD/CHUNK/TORD/20260811-225858-001-S", "{}");
  ds.broker().publish("V2/NEXRAD/CHUNK/KLOT/20260328-201457-001-S", notice);
  ASSERT_TRUE(pumpUntil([&] { return !app.received().empty(); }));
  std::this_thread::sleep_for(50ms);  // anything else on its way
  const auto got = app.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "V2/NEXRAD/CHUNK/KLOT/20260328-201457-001-S");
  EXPECT_EQ(got[0].second, notice);

  // The logins seen name the client and its user, also over the control origin.
  bool seen = false;
  for (const auto& l : ds.broker().logins()) seen |= l.clientId == app.clientId() && l.user == "l2-4242";
  EXPECT_TRUE(seen);
  tk::HttpClient http;
  auto logins = run(http.getJson(ds.addresses().control + "/broker/logins"));
  ASSERT_TRUE(logins);
  EXPECT_NE(logins->dump().find(R"({"client_id":")" + app.clientId() + R"(","user":"l2-4242"})"), std::string::npos)
      << logins->dump();
}

// The replay and the broker together, as the application meets them: a chunk released on the
// devserver's clock is announced on its site's topic with where to fetch it.
TEST(Broker, AChunkReleasedByTheReplayIsAnnouncedToASignedInClient) {
  tk::ManualClock clock(std::chrono::system_clock::now());
  Devserver ds({.clock = &clock, .broker = true});
  ASSERT_TRUE(running(ds.broker())) << ds.broker().error();
  auto& replay = ds.level2Replay();
  std::vector<ReleasedChunk> released;
  auto seen = replay.released().listen([&](const ReleasedChunk& c) { released.push_back(c); });
  replay.start();
  ASSERT_TRUE(pumpUntil([&] { return replay.ready(); }, 60000ms));

  const std::string token = accessToken(ds, 4242);
  ASSERT_TRUE(settled(ds.broker()));
  Subscriber app(ds.addresses().broker);
  ASSERT_EQ(app.connect("l2-4242", token), 0);
  ASSERT_TRUE(app.subscribe("V2/NEXRAD/CHUNK/KLOT/+"));

  // The chunks out at the start may still be being retimed and told: they are not announced,
  // so the one released now is the only notice the subscriber gets.
  const std::size_t before = released.size();
  ASSERT_TRUE(replay.releaseNext("KLOT"));
  std::optional<ReleasedChunk> chunk;
  ASSERT_TRUE(pumpUntil(
      [&] {
        for (std::size_t i = before; i < released.size(); ++i) {
          if (released[i].site == "KLOT" && released[i].live) chunk = released[i];
        }
        return chunk.has_value();
      },
      30000ms));
  std::string payload;
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& [topic, body] : app.received()) {
      if (topic == chunk->topic()) payload = body;
    }
    return !payload.empty();
  }));
  const auto notice = nlohmann::json::parse(payload);
  EXPECT_EQ(notice["site"], "KLOT");
  EXPECT_EQ(notice["volume"], chunk->volume);
  EXPECT_EQ(notice["bytes"], chunk->bytes);
  EXPECT_EQ(notice["url"], ds.addresses().level2 + "/nexrad/KLOT/" + chunk->name);
  ASSERT_EQ(app.received().size(), 1u) << app.received().front().first;
  EXPECT_EQ(app.received().front().first, chunk->topic());
}

// The chunks already out when the replay begins are its history: a subscriber listening from
// before the start finds them in the listing, and hears only what is released afterwards (they
// are retimed seconds after the start; told then, they came as a burst of stale notices).
TEST(Broker, ChunksOutBeforeTheReplayBeganAreListedButNeverAnnounced) {
  tk::ManualClock clock(std::chrono::system_clock::now());
  Devserver ds({.clock = &clock, .broker = true});
  ASSERT_TRUE(running(ds.broker())) << ds.broker().error();
  const std::string token = accessToken(ds, 4242);
  ASSERT_TRUE(settled(ds.broker()));
  Subscriber app(ds.addresses().broker);
  ASSERT_EQ(app.connect("l2-4242", token), 0);
  ASSERT_TRUE(app.subscribe("V2/NEXRAD/CHUNK/KLOT/+"));

  auto& replay = ds.level2Replay();
  std::vector<ReleasedChunk> released;
  auto seen = replay.released().listen([&](const ReleasedChunk& c) {
    if (c.site == "KLOT") released.push_back(c);
  });
  replay.start();
  ASSERT_TRUE(pumpUntil([&] { return replay.ready(); }, 60000ms));
  // The listing answers once every chunk out is retimed, and so told.
  tk::HttpClient http;
  auto ask = tk::HttpRequest::get(ds.addresses().level2 + "/nexrad/KLOT/");
  ask.header("Authorization", "Bearer " + token);
  auto listed = run(http.send(std::move(ask)));
  ASSERT_TRUE(listed && listed->status == 200);
  const std::size_t history = nlohmann::json::parse(listed->body).size();
  ASSERT_GT(history, 40u);
  ASSERT_TRUE(pumpUntil([&] { return released.size() == history; }));
  for (const auto& c : released) EXPECT_FALSE(c.live) << c.name;

  ASSERT_TRUE(replay.releaseNext("KLOT"));
  ASSERT_TRUE(pumpUntil([&] { return released.size() == history + 1; }, 30000ms));
  const ReleasedChunk next = released.back();
  EXPECT_TRUE(next.live);
  ASSERT_TRUE(pumpUntil([&] { return !app.received().empty(); }));
  const auto heard = app.received();
  ASSERT_EQ(heard.size(), 1u) << heard.front().first;
  EXPECT_EQ(heard.front().first, next.topic());
}

TEST(Broker, AnonymousWrongAndStaleLoginsAreRefused) {
  tk::ManualClock clock(std::chrono::system_clock::now());
  Devserver ds({.clock = &clock, .broker = true});
  ASSERT_TRUE(running(ds.broker())) << ds.broker().error();
  const std::string url = ds.addresses().broker;

  const std::string first = accessToken(ds, 4242);
  const std::string other = accessToken(ds, 4343);
  ASSERT_TRUE(settled(ds.broker()));
  expectLogins(url, {{"l2-4242", first, 0},
                     {nullptr, "", 5},
                     {"l2-4242", "not-a-token", 5},
                     {"l2-4242", other, 5},  // another account's token
                     {"l2-4343", other, 0}});

  // One login per user: a newer token replaces the older.
  const std::string second = accessToken(ds, 4242);
  ASSERT_TRUE(settled(ds.broker()));
  expectLogins(url, {{"l2-4242", first, 5}, {"l2-4242", second, 0}});

  // Expired as the devserver's clock passes the token's lifetime, at once by the test interface,
  // or revoked with the account.
  clock.advance(std::chrono::seconds(3601));
  ASSERT_TRUE(settled(ds.broker()));
  const std::string third = accessToken(ds, 4242), fourth = accessToken(ds, 4343);
  ASSERT_TRUE(settled(ds.broker()));
  expectLogins(url, {{"l2-4242", second, 5}, {"l2-4242", third, 0}, {"l2-4343", fourth, 0}});
  ds.accounts().expireAccessTokens();
  ASSERT_TRUE(settled(ds.broker()));
  const std::string fifth = accessToken(ds, 4343);
  ASSERT_TRUE(settled(ds.broker()));
  ds.accounts().remove(4343);
  ASSERT_TRUE(settled(ds.broker()));
  expectLogins(url, {{"l2-4242", third, 5}, {"l2-4343", fourth, 5}, {"l2-4343", fifth, 5}});
}

TEST(Broker, StopsAndStartsOverTheControlOriginAndReportsADeath) {
  tk::ManualClock clock(std::chrono::system_clock::now());
  tk::log::Capture log;
  Devserver ds({.clock = &clock, .broker = true});
  ASSERT_TRUE(running(ds.broker())) << ds.broker().error();
  const std::string url = ds.addresses().broker;
  const std::string token = accessToken(ds, 4242);
  tk::HttpClient http;
  auto post = [&](const char* path) {
    tk::HttpRequest r;
    r.method = tk::HttpMethod::Post;
    r.url = ds.addresses().control + path;
    auto answer = run(http.send(std::move(r)));
    return answer ? answer->status : -1;
  };
  auto state = [&] {
    auto doc = run(http.getJson(ds.addresses().control + "/broker"));
    return doc ? (*doc)["state"].get<std::string>() : std::string("?");
  };

  const int first = ds.broker().pid();
  EXPECT_EQ(post("/broker/stop"), 204);
  EXPECT_EQ(state(), "stopped");
  EXPECT_TRUE(pumpUntil([&] { return processGone(first); }));
  EXPECT_NE(Subscriber(url).connect("l2-4242", token), 0);

  EXPECT_EQ(post("/broker/start"), 204);
  EXPECT_EQ(state(), "running");
  EXPECT_EQ(ds.addresses().broker, url);  // the same address while its port is free
  ASSERT_TRUE(settled(ds.broker()));
  EXPECT_EQ(Subscriber(url).connect("l2-4242", token), 0);

  // A broker killed behind our back is reported, not waited for, and can be started again.
  kill(ds.broker().pid(), SIGKILL);
  ASSERT_TRUE(pumpUntil([&] { return ds.broker().state() == Broker::State::died; }));
  EXPECT_EQ(state(), "died");
  EXPECT_TRUE(log.contains("broker: mosquitto ended unasked")) << log.text();
  EXPECT_EQ(post("/broker/start"), 204);
  ASSERT_TRUE(settled(ds.broker()));
  EXPECT_EQ(Subscriber(url).connect("l2-4242", token), 0);
  for (const char* path : {"/broker/start", "/broker/stop"}) {
    auto get = run(http.send(tk::HttpRequest::get(ds.addresses().control + path)));
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405) << path;
  }
}

// The start limit counts the time the loop could hear the child, not a stall beside it (the
// devserver reads its data while mosquitto comes up; a loaded machine stalls the loop for
// seconds): a child that comes up meanwhile runs, one that never listens is still killed.
TEST(Broker, AStalledLoopDoesNotCountAgainstTheStartLimitWhichStillEndsAChildThatNeverListens) {
  tk::ManualClock clock(std::chrono::system_clock::now());
  AccountState accounts(clock, "");
  {
    Broker broker(accounts, clock, false, "/usr/sbin/mosquitto", 1s);
    broker.start();
    std::this_thread::sleep_for(2s);  // the loop stalled, twice the limit
    EXPECT_TRUE(running(broker)) << broker.error();
  }
  const std::string script = (std::filesystem::path(g_get_tmp_dir()) /
                              ("hv-silent-mosquitto-" + std::to_string(getpid()))).string();
  {
    std::ofstream(script) << "#!/bin/sh\nexec sleep 60\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  {
    tk::log::Capture log;
    Broker broker(accounts, clock, false, script, 1s);
    broker.start();
    EXPECT_FALSE(running(broker));
    EXPECT_EQ(broker.state(), Broker::State::died);
    EXPECT_EQ(broker.error(), "mosquitto did not start listening in time");
  }
  std::filesystem::remove(script);
}

// However the program ends, its mosquitto goes with it and its run folder is not left behind
// after an orderly end (scripts/run sends SIGTERM, then SIGKILL).
TEST(BrokerProgram, NoMosquittoOutlivesTheDevserver) {
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    const std::string program = std::string(HV_BINARY_DIR) + "/tools/devserver";
    GError* error = nullptr;
    GSubprocess* proc =
        g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, program.c_str(), "--test-mode", nullptr);
    ASSERT_NE(proc, nullptr) << error->message;
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc));
    int pid = 0;
    std::string url;
    while (char* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr)) {
      std::string l(line);
      g_free(line);
      if (l.starts_with("HV_DEVSERVER_BROKER_PID=")) pid = std::stoi(l.substr(l.find('=') + 1));
      if (l.starts_with("HV_BROKER_URL=")) url = l.substr(l.find('=') + 1);
      if (l == "HV_DEVSERVER_READY=1") break;
    }
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(url.starts_with("ws://127.0.0.1:")) << url;
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    ASSERT_NE(args.find("mosquitto"), std::string::npos) << args;
    const std::string conf = args.substr(args.find("-c") + 3, args.find(".conf") + 5 - args.find("-c") - 3);
    const std::string dir = std::filesystem::path(conf).parent_path();
    EXPECT_EQ(getpgid(pid), pid);  // a group of its own

    g_subprocess_send_signal(proc, sig);
    EXPECT_TRUE(g_subprocess_wait(proc, nullptr, nullptr));
    EXPECT_TRUE(pumpUntil([&] { return processGone(pid); }));
    if (sig == SIGTERM) {
      EXPECT_TRUE(g_subprocess_get_if_exited(proc));
      EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
    } else {
      std::filesystem::remove_all(dir);
    }
    g_object_unref(out);
    g_object_unref(proc);
  }
}

}  // namespace
}  // namespace hv::devserver
