#include "app/data/chase/chase_mode.h"

#include <gtest/gtest.h>

#include "app/data/places/saved_locations.h"
#include "tests/support/loopback_server.h"

namespace hv {
namespace {

using testing::run;

struct Rig {
  tk::ManualClock clock;
  tk::MemoryPreferenceStore prefs;
  HvSettings settings{&prefs, clock};
  SavedLocations places{nullptr, &prefs};
  bool signedIn = true;
  std::optional<bool> standing = false;
  std::vector<bool> shares, wakes, fastFixes;

  Rig() {
    settings.load();
    places.load();
  }
  HvChaseHooks hooks() {
    return {[this] { return signedIn; },
            [this] { return standing; },
            [this](bool on) -> tk::Task<HvShareResult> {
              shares.push_back(on);
              co_return HvShareResult{};
            },
            [this](bool on) -> std::optional<std::string> {
              wakes.push_back(on);
              return std::nullopt;
            },
            [this] { return places.deviceRadiusMi(); },
            [this](int miles) { places.setRadius(SavedLocation::deviceId, miles); },
            [this](bool on) { fastFixes.push_back(on); }};
  }
};

TEST(ChaseMode, FiftyMilesSurviveARestartAndTheOldRadiusComesBack) {
  Rig rig;
  rig.places.setRadius(SavedLocation::deviceId, 30);
  {
    HvChaseMode chase(rig.settings, rig.hooks(), rig.prefs, rig.clock);
    for (auto f : {HvChaseFeature::position, HvChaseFeature::advance, HvChaseFeature::audible, HvChaseFeature::locate}) {
      run(chase.setWanted(f, false));
    }
    run(chase.setActive(true));
    EXPECT_EQ(rig.places.deviceRadiusMi(), 50);
    EXPECT_EQ(rig.wakes, (std::vector<bool>{true}));
  }
  SavedLocations restartedPlaces(nullptr, &rig.prefs);
  restartedPlaces.load();
  EXPECT_EQ(restartedPlaces.deviceRadiusMi(), 50);
  HvChaseMode chase(rig.settings, rig.hooks(), rig.prefs, rig.clock);
  chase.load();
  EXPECT_TRUE(chase.active());
  EXPECT_EQ(rig.wakes, (std::vector<bool>{true, true}));
  run(chase.setActive(false));
  EXPECT_EQ(rig.places.deviceRadiusMi(), 30);
  EXPECT_EQ(rig.wakes.back(), false);
  EXPECT_TRUE(rig.shares.empty());

  // A radius the user changed meanwhile stays.
  run(chase.setActive(true));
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
  rig.standing.reset();
  run(chase.retryPending());
  EXPECT_TRUE(rig.shares.empty());  // the standing is not known yet
  rig.standing = false;
  run(chase.retryPending());
  EXPECT_EQ(rig.shares, (std::vector<bool>{true}));
  EXPECT_TRUE(chase.applied(HvChaseFeature::position));
  EXPECT_FALSE(chase.message());

  run(chase.setActive(false));
  EXPECT_EQ(rig.shares, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.settings.audibleLevel(), HvAudibleLevel::warnings);
  EXPECT_FALSE(chase.shareRestorePending());
  auto doc = nlohmann::json::parse(*rig.prefs.getString(HvChaseMode::kStoreKey));
  EXPECT_EQ(doc["applied"], nlohmann::json::object());
  EXPECT_EQ(doc["active"], false);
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
  run(chase.setAutoOff(HvChaseAutoOff::h8));
  EXPECT_EQ(chase.endsAt(), ten + std::chrono::hours(9));
  rig.clock.advance(std::chrono::hours(8) - std::chrono::seconds(1));
  EXPECT_TRUE(chase.active());
  rig.clock.advance(std::chrono::seconds(1));
  for (int i = 0; i < 20 && chase.active(); ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(chase.active());
  EXPECT_EQ(rig.places.deviceRadiusMi(), 8);
}

}  // namespace
}  // namespace hv
