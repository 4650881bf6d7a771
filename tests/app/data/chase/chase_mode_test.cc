/*
 * Drives HvChaseMode through its hooks and checks what it switches on, what it puts back and what
 * it stores. A Rig supplies a manual clock, in-memory preferences and hooks that record each call
 * in order, so a test compares whole call histories instead of final values. Operations are
 * coroutines: run() takes one to its end, while start() goes as far as the first wait, which lets
 * two operations overlap. Time moves when a test advances the clock, and some follow-up work also
 * needs turns of the GLib main loop.
 */
#include "app/data/chase/chase_mode.h"

#include <gtest/gtest.h>

#include "app/data/places/saved_locations.h"
#include "tests/support/loopback_server.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {
namespace {

using testing::run;

// The hooks capture this, so a Rig has to stay in place and outlive each HvChaseMode built from
// it. The settings and places take the address of prefs, which is why prefs and clock are declared
// first.
struct Rig {
  tk::ManualClock clock;
  tk::MemoryPreferenceStore prefs;
  HvSettings settings{&prefs, clock};
  SavedLocations places{nullptr, &prefs};
  bool signedIn = true;
  // Empty means the standing has not been read yet, which differs from a known false: a pending
  // share is held back while it is empty.
  std::optional<bool> standing = false;
  // Each entry is the argument of one call, so {true, false} proves both the order and that there
  // was no third call.
  std::vector<bool> shares, wakes, fastFixes;
  // While set, a share call waits on the clock for this long before it answers.
  std::optional<tk::Duration> shareDelay;
  // Empty lets a wake call succeed; a text is returned as its failure. The call is recorded in
  // either case.
  std::optional<std::string> wakeError;
  // How the server answers a share; a share that reaches it reads the standing anew.
  HvShareResult shareResult;
  std::uint64_t standingReads = 0;

  Rig() {
    settings.load();
    places.load();
  }
  // The lambdas fill HvChaseHooks by position, so their order must follow the order of its
  // members.
  HvChaseHooks hooks() {
    return {[this] { return signedIn; },
            [this] { return standing; },
            [this](bool on) -> tk::Task<HvShareResult> {
              // Recorded before the wait, so a test can see that the call has begun while it is
              // still suspended.
              shares.push_back(on);
              if (shareDelay) {
                auto wait = tk::sleep(clock, *shareDelay);
                co_await wait;
              }
              // The count rises before the answer is returned, so a refusal comes back with its
              // own reading already counted. Chase mode must compare against that newer count: a
              // refusal moves it from 0 to 1, and the next retry at 1 has to stay silent.
              if (shareResult.kind != HvShareResult::Kind::unreachable) ++standingReads;
              co_return shareResult;
            },
            [this](bool on) -> tk::Task<std::optional<std::string>> {
              wakes.push_back(on);
              co_return wakeError;
            },
            [this] { return places.deviceRadiusMi(); },
            [this](int miles) { places.setRadius(SavedLocation::deviceId, miles); },
            [this](bool on) { fastFixes.push_back(on); },
            [this] { return standingReads; }};
  }
};

// The radius goes from 30 to 50, stays 50 across the restart, and returns to 30 at the turn-off,
// so the old value has to be kept in the preferences as well as the new one.
TEST(ChaseMode, FiftyMilesSurviveARestartAndTheOldRadiusComesBack) {
  Rig rig;
  rig.places.setRadius(SavedLocation::deviceId, 30);
  {
    HvChaseMode chase(rig.settings, rig.hooks(), rig.prefs, rig.clock);
    // Switching these off leaves the radius and the wakelock to watch, and keeps the share list
    // empty to the end.
    for (auto f : {HvChaseFeature::position, HvChaseFeature::advance, HvChaseFeature::audible, HvChaseFeature::locate}) {
      run(chase.setWanted(f, false));
    }
    run(chase.setActive(true));
    EXPECT_EQ(rig.places.deviceRadiusMi(), 50);
    EXPECT_EQ(rig.wakes, (std::vector<bool>{true}));
  }
  // A second SavedLocations on the same store proves the 50 was written there and not just held in
  // memory.
  SavedLocations restartedPlaces(nullptr, &rig.prefs);
  restartedPlaces.load();
  EXPECT_EQ(restartedPlaces.deviceRadiusMi(), 50);
  // The first object was destroyed while active, with no turn-off, as when the process ends.
  // load() must find the mode active and take the wakelock again, since a wakelock does not
  // outlive its process.
  HvChaseMode chase(rig.settings, rig.hooks(), rig.prefs, rig.clock);
  chase.load();
  EXPECT_TRUE(chase.active());
  EXPECT_EQ(rig.wakes, (std::vector<bool>{true, true}));
  // A failed release is logged and does not stop the rest of the turn-off: the radius is still
  // restored.
  rig.wakeError = "no inhibitor";
  tk::log::Capture log;
  run(chase.setActive(false));
  EXPECT_EQ(rig.places.deviceRadiusMi(), 30);
  EXPECT_EQ(rig.wakes.back(), false);
  EXPECT_TRUE(log.contains("chase mode wakelock not released: no inhibitor")) << log.text();
  rig.wakeError.reset();
  EXPECT_TRUE(rig.shares.empty());

  // A radius the user changed meanwhile stays.
  run(chase.setActive(true));
  // A plain restore would bring back the 30 found at the turn-on and overwrite the user's 15.
  rig.places.setRadius(SavedLocation::deviceId, 15);
  run(chase.setActive(false));
  EXPECT_EQ(rig.places.deviceRadiusMi(), 15);
}

TEST(ChaseMode, SignedOutTheOtherFeaturesApplyAndSigningInLaterSharesThePosition) {
  Rig rig;
  rig.signedIn = false;
  HvChaseMode chase(rig.settings, rig.hooks(), rig.prefs, rig.clock);
  run(chase.setActive(true));
  EXPECT_EQ(chase.message(), "Sign in to share your position. Only signed-in spotters appear on the map.");
  EXPECT_FALSE(chase.applied(HvChaseFeature::position));
  EXPECT_EQ(rig.settings.audibleLevel(), HvAudibleLevel::watchesToo);
  EXPECT_EQ(rig.fastFixes, (std::vector<bool>{true}));
  EXPECT_EQ(rig.places.deviceRadiusMi(), 50);

  rig.signedIn = true;
  // Signed in but with an unknown standing, the retry must not send a share yet.
  rig.standing.reset();
  run(chase.retryPending());
  EXPECT_TRUE(rig.shares.empty());  // the standing is not known yet
  rig.standing = false;
  run(chase.retryPending());
  EXPECT_EQ(rig.shares, (std::vector<bool>{true}));
  EXPECT_TRUE(chase.applied(HvChaseFeature::position));
  EXPECT_FALSE(chase.message());

  run(chase.setActive(false));
  // The standing was false before the mode shared, so turning off sends false to return to it.
  EXPECT_EQ(rig.shares, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.settings.audibleLevel(), HvAudibleLevel::warnings);
  EXPECT_FALSE(chase.shareRestorePending());
  // An empty "applied" object means a later start finds nothing left to undo.
  auto doc = nlohmann::json::parse(*rig.prefs.getString(HvChaseMode::kStoreKey));
  EXPECT_EQ(doc["applied"], nlohmann::json::object());
  EXPECT_EQ(doc["active"], false);
}

// The session tells chase mode of every change, the standing read after a refusal among them:
// a refusal is asked again only once the standing has been read anew, not on each notification.
TEST(ChaseMode, ARefusedShareIsAskedAgainOnlyAfterTheStandingIsReadAgain) {
  Rig rig;
  rig.shareResult = {HvShareResult::Kind::refused, "Your spotter profile cannot be changed."};
  HvChaseMode chase(rig.settings, rig.hooks(), rig.prefs, rig.clock);
  run(chase.setActive(true));
  EXPECT_EQ(rig.shares, (std::vector<bool>{true}));
  EXPECT_EQ(chase.message(), "Your spotter profile cannot be changed.");
  // The count stays at 1 through these retries, so none of them reaches the share hook.
  for (int i = 0; i < 3; ++i) run(chase.retryPending());
  EXPECT_EQ(rig.shares, (std::vector<bool>{true}));
  EXPECT_FALSE(chase.applied(HvChaseFeature::position));

  ++rig.standingReads;  // read again elsewhere: its answer may differ now
  // The first retry sees 2 instead of 1 and asks; that refusal moves the count to 3, so the second
  // retry is silent again. Two retries therefore add one share.
  run(chase.retryPending());
  run(chase.retryPending());
  EXPECT_EQ(rig.shares, (std::vector<bool>{true, true}));

  // Switching the position on again asks at once, and an accepted share is applied.
  rig.shareResult = {};
  // Switching the position off sends no share(false), because the refused share was never applied;
  // the list just gains the true of the next line.
  run(chase.setWanted(HvChaseFeature::position, false));
  run(chase.setWanted(HvChaseFeature::position, true));
  EXPECT_EQ(rig.shares, (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(chase.applied(HvChaseFeature::position));
  EXPECT_FALSE(chase.message());

  // Unreachable is no refusal: every later change tries again.
  Rig offline;
  offline.shareResult = {HvShareResult::Kind::unreachable, std::nullopt};
  HvChaseMode again(offline.settings, offline.hooks(), offline.prefs, offline.clock);
  run(again.setActive(true));
  run(again.retryPending());
  EXPECT_EQ(offline.shares, (std::vector<bool>{true, true}));
}

TEST(ChaseMode, ATurnOffIssuedWhileTheShareCallWaitsEndsFullyRestored) {
  Rig rig;
  rig.places.setRadius(SavedLocation::deviceId, 30);
  rig.shareDelay = std::chrono::seconds(5);
  HvChaseMode chase(rig.settings, rig.hooks(), rig.prefs, rig.clock);
  auto on = chase.setActive(true);
  // Runs up to the sleep inside the share hook, so the turn-on now holds the turn with its later
  // features still to come.
  on.start();
  EXPECT_EQ(rig.shares, (std::vector<bool>{true}));
  auto off = chase.setActive(false);
  off.start();
  // The turn-off waits for the turn-on: nothing later in the feature order is applied yet.
  EXPECT_EQ(rig.places.deviceRadiusMi(), 30);
  EXPECT_TRUE(chase.busy());
  rig.clock.advance(std::chrono::seconds(5));
  run(std::move(on));
  // The turn-off gets its turn on a later loop turn, and its own share call waits as well.
  for (int i = 0; i < 20 && rig.shares.size() < 2; ++i) g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(rig.shares, (std::vector<bool>{true, false}));
  // The second wait began after the first advance, so it needs five seconds of its own.
  rig.clock.advance(std::chrono::seconds(5));
  run(std::move(off));

  EXPECT_FALSE(chase.active());
  EXPECT_FALSE(chase.busy());
  EXPECT_EQ(rig.shares, (std::vector<bool>{true, false}));
  EXPECT_FALSE(chase.shareRestorePending());
  EXPECT_EQ(rig.places.deviceRadiusMi(), 30);
  // The pair shows that the turn-on ran to its end before the turn-off undid it; a cancelled
  // turn-on would have left no true here.
  EXPECT_EQ(rig.wakes, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.fastFixes, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.settings.audibleLevel(), HvAudibleLevel::warnings);
  EXPECT_FALSE(chase.endsAt());
  auto doc = nlohmann::json::parse(*rig.prefs.getString(HvChaseMode::kStoreKey));
  EXPECT_EQ(doc["applied"], nlohmann::json::object());
  EXPECT_EQ(doc["active"], false);
}

TEST(ChaseMode, AnOperationDroppedByItsCallerLetsTheNextOneRun) {
  Rig rig;
  rig.shareDelay = std::chrono::seconds(5);
  HvChaseMode chase(rig.settings, rig.hooks(), rig.prefs, rig.clock);
  {
    // Calling the method does not take the turn, start() does. So the turn-on holds it although it
    // is declared second, and being declared second it is also destroyed first.
    auto queued = chase.setAutoOff(HvChaseAutoOff::h2);
    auto on = chase.setActive(true);
    on.start();
    queued.start();
  }  // both dropped: the one holding the turn first, which hands it to the one waiting
  EXPECT_FALSE(chase.busy());
  // Nothing advances the clock from here on, so a share call that still had the delay would never
  // answer.
  rig.shareDelay.reset();
  for (auto f : {HvChaseFeature::position, HvChaseFeature::advance, HvChaseFeature::audible}) {
    run(chase.setWanted(f, false));
  }
  run(chase.setAutoOff(HvChaseAutoOff::h8));
  EXPECT_EQ(chase.autoOff(), HvChaseAutoOff::h8);
  EXPECT_FALSE(chase.busy());
}

TEST(ChaseMode, AutoOffCountsFromTheChoice) {
  Rig rig;
  HvChaseMode chase(rig.settings, rig.hooks(), rig.prefs, rig.clock);
  const auto ten = rig.clock.now();
  run(chase.setAutoOff(HvChaseAutoOff::h2));
  run(chase.setActive(true));
  EXPECT_EQ(chase.endsAt(), ten + std::chrono::hours(2));
  rig.clock.advance(std::chrono::hours(1));
  run(chase.setAutoOff(HvChaseAutoOff::never));
  EXPECT_FALSE(chase.endsAt());
  // Chosen one hour in, eight hours end at ten plus 9 hours; counting from the turn-on would give
  // ten plus 8.
  run(chase.setAutoOff(HvChaseAutoOff::h8));
  EXPECT_EQ(chase.endsAt(), ten + std::chrono::hours(9));
  rig.clock.advance(std::chrono::hours(8) - std::chrono::seconds(1));
  EXPECT_TRUE(chase.active());
  rig.clock.advance(std::chrono::seconds(1));
  // Advancing the clock makes the end due, but the turn-off itself may need turns of the main loop
  // to finish.
  for (int i = 0; i < 20 && chase.active(); ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(chase.active());
  EXPECT_EQ(rig.places.deviceRadiusMi(), 8);
}

}  // namespace
}  // namespace hv
