// The warning tone with stand-in players on PATH and a manual clock.
#include "app/data/alert_sound/alert_sound.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/app/state/alerts/loop_until.h"
#include "tests/app/state/alerts/stand_in_players.h"
#include "tests/support/loopback_server.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using Behaviour = testing::StandInPlayers::Behaviour;

// Reads the raw bytes so that two files can be compared exactly. A file that cannot be opened
// gives an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits up to a minute by default and returns as soon as the predicate holds, so the long limit
// costs time only on failure. A predicate that never holds makes it a fixed wait.
template <class Pred>
bool until(Pred done, int ms = 60000) {
  return testing::loopUntil(done, ms);
}

// HvAlertSound keeps its state in static members, so it is reset both before and after each test;
// otherwise one test's tone could silence the next.
struct Tone : ::testing::Test {
  const std::filesystem::path assets = std::filesystem::path(HV_SOURCE_DIR) / "assets";
  tk::ManualClock clock;
  testing::StandInPlayers players;
  void SetUp() override {
    HvAlertSound::resetForTests();
    HvAlertSound::setAssets(tk::Assets(assets));
  }
  void TearDown() override { HvAlertSound::resetForTests(); }
};

TEST_F(Tone, APrivateCopyGoesToTheFirstPlayerThatWorksAsOneArgument) {
  // A directory name a shell would expand: the player must get it literally.
  char templ[] = "/tmp/hv run $(touch pwned);`x`-XXXXXX";
  // g_mkdtemp writes the final name into the array itself, so the array must be writable and is
  // copied only afterwards.
  ASSERT_TRUE(g_mkdtemp(templ));
  const std::string runtime = templ;
  const char* oldRuntime = g_getenv("XDG_RUNTIME_DIR");
  // Copied because the pointer from g_getenv may not survive the g_setenv below.
  const std::string keep = oldRuntime ? oldRuntime : "";
  g_setenv("XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
  players.add("paplay", Behaviour::fails);
  players.add("pw-play");
  players.add("aplay");

  EXPECT_TRUE(testing::run(HvAlertSound::test(clock))) << "pw-play played it";
  // Restored before the first ASSERT below, since a failing ASSERT leaves the test at once.
  if (oldRuntime) g_setenv("XDG_RUNTIME_DIR", keep.c_str(), TRUE); else g_unsetenv("XDG_RUNTIME_DIR");

  const auto copy = HvAlertSound::tonePath();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->parent_path().parent_path(), runtime);
  // paplay is tried and fails, pw-play succeeds, and aplay is therefore missing from the calls.
  EXPECT_EQ(players.calls(), (std::vector<std::string>{"paplay " + copy->string(), "pw-play " + copy->string()}));
  EXPECT_EQ(slurp(*copy), slurp(assets / HvAlertSound::kAssetName));
  struct stat dir {}, file {};
  ASSERT_EQ(::stat(copy->parent_path().c_str(), &dir), 0);
  ASSERT_EQ(::stat(copy->c_str(), &file), 0);
  // The mask drops the file type bits. Only the owner may enter the directory or read the copy.
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  // A shell running the embedded command would have created this file in the working directory.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  std::filesystem::remove_all(runtime);
}

TEST_F(Tone, AtMostOneToneInEightSecondsOfMonotonicTime) {
  players.add("paplay");
  const auto first = HvAlertSound::announce(clock);
  EXPECT_TRUE(first);
  EXPECT_FALSE(HvAlertSound::announce(clock));
  // One millisecond short of the limit; the 1 ms added below makes exactly 8000, which is enough.
  clock.advance(7999ms);
  EXPECT_FALSE(HvAlertSound::announce(clock));
  // The wall clock stepping back an hour does not silence the next tone.
  clock.set(clock.now() - 1h);
  clock.advance(1ms);
  const auto second = HvAlertSound::announce(clock);
  EXPECT_TRUE(second);
  // announce() returns before the player's call is recorded, so the loop has to run until it
  // appears.
  EXPECT_TRUE(until([&] { return players.calls().size() == 2; }));
  // The settings' test plays at once and holds back announcements for the next 8 s.
  clock.advance(8s);
  testing::run(HvAlertSound::test(clock));
  EXPECT_FALSE(HvAlertSound::announce(clock));
  // Two announcements and one test; the refused announcements started no player.
  EXPECT_EQ(players.calls().size(), 3u);
}

TEST_F(Tone, APlayerStillRunningAfterThirtySecondsIsKilledAndTheNextTried) {
  players.add("paplay", Behaviour::hangs);
  players.add("pw-play");
  const auto tone = HvAlertSound::announce(clock);
  ASSERT_TRUE(tone);
  ASSERT_TRUE(until([&] { return players.calls().size() == 1; }));
  clock.advance(29s);
  // Gives the loop 200 ms of real time in which a player started too early would show up.
  until([] { return false; }, 200);
  EXPECT_EQ(players.calls().size(), 1u);
  // 29 s and 1 s make the full thirty.
  clock.advance(1s);
  ASSERT_TRUE(until([&] { return players.calls().size() == 2; }));
  EXPECT_EQ(players.calls()[1].rfind("pw-play ", 0), 0u);
}

TEST_F(Tone, FailuresEndInTheDebugLogNeverInTheCaller) {
  tk::log::Capture log;
  EXPECT_FALSE(testing::run(HvAlertSound::test(clock)));  // no player on PATH
  EXPECT_TRUE(log.contains(HvAlertSound::kNoPlayer));
  HvAlertSound::setAssets(tk::Assets("/nonexistent"));
  // Reset again so that nothing kept from the first call can stand in for the missing asset.
  HvAlertSound::resetForTests();
  EXPECT_FALSE(testing::run(HvAlertSound::test(clock)));
  EXPECT_TRUE(log.contains(HvAlertSound::kFailed));
}

TEST(TonePlayers, ArgumentVectorsInOrder) {
  EXPECT_EQ(HvAlertSound::playersFor("/a b"), (std::vector<std::vector<std::string>>{
                                                  {"paplay", "/a b"}, {"pw-play", "/a b"}, {"aplay", "-q", "/a b"}}));
}

}  // namespace
}  // namespace hv
