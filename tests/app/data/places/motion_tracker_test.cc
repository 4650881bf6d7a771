/*
 * Checks how course and speed are derived from two position samples and how the earlier sample is
 * kept between calls. deriveMotion() chooses between the track of the two samples and the heading
 * and speed the platform gives. HvMotionTracker keeps a sample and its motion as JSON in the
 * preferences, and beaconMotion() lets the location mode decide whether one is kept at all.
 */
#include "app/data/beacon/motion_tracker.h"

#include <gtest/gtest.h>

#include "app/data/beacon/beacon.h"
#include "app/models/places/saved_location.h"
#include "app/models/settings/mode_snapshot.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

const tk::TimePoint kT0 = tk::TimePoint{} + std::chrono::hours(24 * 365 * 56);
constexpr double kMetresPerDegreeAt35 = 110950.0;  // near enough: speeds are checked against Vincenty

// Moves due north from latitude 35, so a track between two of these fixes has course 0. For 300 m
// the latitude grows by 300 / 110950, about 0.0027 degrees.
HvFix fixAt(std::chrono::seconds t, double metresNorth, std::optional<double> accuracy = 10) {
  return HvFix{{35.0 + metresNorth / kMetresPerDegreeAt35, -97.0}, accuracy, kT0 + t};
}

TEST(DeriveMotion, TrackOrPlatformByTheFiguresOfTheSamples) {
  struct Case {
    const char* name;
    HvFix previous, fix;
    std::optional<double> heading, speed;
    std::optional<HvMotionSource> expect;
  };
  // The 400 s and 200 s cases both work out at 5 m/s, so the time between the samples alone
  // decides their source. 5700 m in 60 s is 95 m/s, too fast from the track as well as from the
  // platform. The 141 m floor is twice 70.7, the root of 50 squared plus 50 squared.
  const Case cases[] = {
      {"60 s and 300 m apart: the track", fixAt(0s, 0, 10), fixAt(60s, 300, 20), {}, {}, HvMotionSource::track},
      {"40 m is under the floor: the platform's", fixAt(0s, 0), fixAt(60s, 40), 90.0, 2.0, HvMotionSource::platform},
      {"40 m and no platform motion: none", fixAt(0s, 0), fixAt(60s, 40), {}, {}, std::nullopt},
      {"400 s apart: the platform's", fixAt(0s, 0), fixAt(400s, 2000), 90.0, 5.0, HvMotionSource::platform},
      {"200 s apart: the track", fixAt(0s, 0), fixAt(200s, 1000), 90.0, 5.0, HvMotionSource::track},
      {"95 m/s either way: none", fixAt(0s, 0), fixAt(60s, 5700), 90.0, 95.0, std::nullopt},
      {"a missing accuracy is 50 m: floor 141 m", fixAt(0s, 0, std::nullopt), fixAt(60s, 130, std::nullopt), {}, {},
       std::nullopt},
      {"heading 360 is no heading", fixAt(0s, 0), fixAt(5s, 0), 360.0, 5.0, std::nullopt},
      {"over 1200 s: no track", fixAt(0s, 0), fixAt(1201s, 3000), {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto m = deriveMotion(c.previous, c.fix, c.heading, c.speed);
    // Has to end the test on a mismatch, because the expected source is dereferenced below.
    ASSERT_EQ(m.has_value(), c.expect.has_value()) << c.name;
    if (!m) continue;
    EXPECT_EQ(m->source, *c.expect) << c.name;
    EXPECT_EQ(m->fixedAt, c.fix.at) << c.name;
  }
  const auto track = deriveMotion(fixAt(0s, 0, 10), fixAt(60s, 300, 20), std::nullopt, std::nullopt);
  ASSERT_TRUE(track);
  // The metres per degree in fixAt() are rounded, so the exact speed is checked against the
  // Vincenty distance of the same points and the nominal 5 m/s only to within 0.02.
  const double metres = *vincentyMetres(fixAt(0s, 0).point, fixAt(0s, 300).point);
  EXPECT_NEAR(track->speedMps, metres / 60, 1e-9);
  EXPECT_NEAR(track->speedMps, 5.0, 0.02);
  EXPECT_NEAR(track->courseDeg, 0.0, 1e-6);
}

TEST(MotionTracker, KeepsTheLastSampleAndAnswersRepeats) {
  tk::MemoryPreferenceStore prefs;
  HvMotionTracker tracker(prefs);
  // The first sample has nothing to be compared with and no platform motion, so there is no
  // answer, yet it is stored.
  EXPECT_FALSE(tracker.next(fixAt(0s, 0), std::nullopt, std::nullopt));
  const auto stored = prefs.getString(HvMotionTracker::kStoreKey);
  ASSERT_TRUE(stored);

  // 5 s later: only the platform's motion, and the first sample stays stored.
  const auto soon = tracker.next(fixAt(5s, 300), 45.0, 3.0);
  ASSERT_TRUE(soon);
  EXPECT_EQ(soon->source, HvMotionSource::platform);
  EXPECT_EQ(prefs.getString(HvMotionTracker::kStoreKey), stored);

  // Measured from the sample at 0 s. The fix at 5 s was also 300 m north, so had it been stored
  // the distance would be zero and no track would result.
  const auto later = tracker.next(fixAt(60s, 300), std::nullopt, std::nullopt);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->source, HvMotionSource::track);
  // The same time again answers what was stored with it, platform heading or not.
  EXPECT_EQ(tracker.next(fixAt(60s, 900), 180.0, 10.0), later);
  // The repeat lay at 900 m and brought a heading, yet the stored motion is still the track: the
  // time alone marks a repeat.
  auto doc = nlohmann::json::parse(*prefs.getString(HvMotionTracker::kStoreKey));
  EXPECT_EQ(doc["motion"]["source"], "track");
  EXPECT_EQ(doc["accuracy_m"], 10.0);

  // A stored sample that does not read counts as none.
  prefs.setString(HvMotionTracker::kStoreKey, R"({"lat":"35","lon":-97,"at":"2026-01-01T00:00:00Z"})");
  EXPECT_FALSE(tracker.next(fixAt(120s, 900), std::nullopt, std::nullopt));
}

TEST(MotionTracker, OutOfAdvanceTheBeaconForgetsTheSample) {
  tk::MemoryPreferenceStore prefs;
  HvSettings settings(&prefs);
  settings.load();
  HvMotionTracker tracker(prefs);
  settings.setMode(SavedLocation::deviceId, HvLocationMode::advance);
  beaconMotion(fixAt(0s, 0), std::nullopt, std::nullopt, settings, tracker);
  EXPECT_TRUE(prefs.getString(HvMotionTracker::kStoreKey));
  settings.setMode(SavedLocation::deviceId, HvLocationMode::basic);
  // The fix moved 300 m in 60 s and the platform gives a motion too, so either source would do,
  // but in basic mode there is no answer and the stored sample is removed. A return to advance
  // then starts without an old position.
  EXPECT_FALSE(beaconMotion(fixAt(60s, 300), 90.0, 5.0, settings, tracker));
  EXPECT_FALSE(prefs.getString(HvMotionTracker::kStoreKey));
}

}  // namespace
}  // namespace hv
