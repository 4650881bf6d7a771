// The level2-feed command as a program, following KLOT on an in-process devserver.
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/devserver/devserver.h"

namespace {

using namespace std::chrono_literals;

// The command runs as a child process while its server lives in this one, so every wait here keeps
// the main context running; simply blocking on the child would leave its requests unanswered.
TEST(InspectLevel2Feed, PrintsAJsonLinePerChangeWithoutTheToken) {
  hv::devserver::Devserver ds({.broker = true});
  auto& replay = ds.level2Replay();
  replay.start();
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!(replay.ready() && ds.broker().state() == hv::devserver::Broker::State::running) &&
         std::chrono::steady_clock::now() < until)
    g_main_context_iteration(nullptr, TRUE);
  const std::string token = ds.signIn().mint(4242)["access_token"];

  std::vector<std::string> args = {std::string(HV_BINARY_DIR) + "/tools/inspect", "level2-feed", "--token", token,
                                   "--site", "KLOT", "--seconds", "8"};
  // These pointers refer into args, which must stay unchanged until the spawn. The list ends with
  // a null.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // This is a copy, so only the child sees the devserver's addresses. Setting a variable may move
  // the array, hence the reassignment.
  gchar** env = g_get_environ();
  for (const auto& [name, value] : ds.addresses().assignments()) env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
  GPid pid = 0;
  gint out = -1;
  GError* error = nullptr;
  // The child must not be reaped by the spawn, or the watch below could not report its exit.
  ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                       nullptr, &out, nullptr, &error))
      << (error ? error->message : "");
  g_strfreev(env);
  bool ended = false;
  g_child_watch_add(pid, [](GPid, gint, gpointer done) { *static_cast<bool*>(done) = true; }, &ended);
  std::string text;
  while (!ended) {
    // Neither step blocks for long: the context is polled, then the pipe is waited on for at most
    // 2 ms. Draining it as it fills keeps the child from stalling on a full pipe.
    g_main_context_iteration(nullptr, FALSE);
    char buf[4096];
    fd_set set;
    FD_ZERO(&set);
    FD_SET(out, &set);
    timeval tv{0, 2000};
    if (select(out + 1, &set, nullptr, nullptr, &tv) > 0) {
      const auto n = read(out, buf, sizeof buf);
      if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Output written just before the exit can still be in the pipe, so it is read to the end.
  char buf[4096];
  for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out);
  g_spawn_close_pid(pid);

  std::istringstream lines(text);
  std::string line;
  int count = 0, ingested = 0;
  bool sawBroker = false;
  while (std::getline(lines, line)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << line;
    EXPECT_EQ(j["site"], "KLOT");
    EXPECT_EQ(line.find(token), std::string::npos);  // no token in its output
    // The last line's value remains, while the broker needs to show up in just one line.
    ingested = j["ingested"];
    sawBroker |= j["broker"].get<bool>();
    ++count;
  }
  EXPECT_GT(count, 2) << text;
  EXPECT_GT(ingested, 0) << text;
  EXPECT_TRUE(sawBroker) << text;
}

}  // namespace
