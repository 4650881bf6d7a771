#include "app/models/radar/replay.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace hv {
namespace {

using namespace std::chrono;

const tk::TimePoint t0 = sys_days(year(2024) / 5 / 1) + hours(20);

TEST(Replay, DeadReckoningMovesAlongTheBearing) {
  HvLatLng north = moveAlongBearing({0, 0}, 0, 111.1949);
  EXPECT_NEAR(north.latitude, 1, 1e-12);
  EXPECT_NEAR(north.longitude, 0, 1e-12);
  HvLatLng east = moveAlongBearing({0, 10}, 90, 111.1949);
  EXPECT_NEAR(east.longitude, 11, 1e-12);

  // No track: back from the position against the heading (moving east at 60 km/h).
  ReplayMotion m{{35, -97}, t0, 60.0, 90.0, std::nullopt, {}, std::nullopt, {}};
  auto p = replayPositionAt(m, t0 - hours(1));
  EXPECT_NEAR(p->latitude, 35, 1e-9);
  EXPECT_LT(p->longitude, -97.6);
  // Without a heading it stays where it is.
  m.bearingDeg.reset();
  EXPECT_EQ(replayOffsetAt(m, t0 - hours(1)), (ReplayOffset{0, 0}));
  // Not yet seen: no position.
  m.firstSeen = t0 - minutes(10);
  EXPECT_FALSE(replayPositionAt(m, t0 - minutes(11)));
}

TEST(Replay, TimedTrackInterpolatesAndHoldsAcrossAJump) {
  ReplayMotion m{{3, 3}, t0, 50.0, 45.0, std::nullopt,
                 {{0, 0}, {1, 1}, {2, 2}},
                 std::vector<std::optional<tk::TimePoint>>{t0 - minutes(40), t0 - minutes(20), t0 - minutes(10)},
                 {2}};
  auto at = [&](tk::TimePoint t) { return *replayPositionAt(m, t); };
  EXPECT_EQ(at(t0 - minutes(20)), (HvLatLng{1, 1}));  // exactly at a point
  EXPECT_NEAR(at(t0 - minutes(30)).latitude, 0.5, 1e-12);
  // The segment ending at index 2 is a jump: the earlier point until half-time, then the later.
  EXPECT_EQ(at(t0 - minutes(15) - seconds(1)), (HvLatLng{1, 1}));
  EXPECT_EQ(at(t0 - minutes(15)), (HvLatLng{2, 2}));
  EXPECT_EQ(at(t0 - minutes(5)), (HvLatLng{2, 2}));  // after the last point
  // Before the first point: dead reckoning from it, back along the heading.
  HvLatLng before = at(t0 - minutes(100));
  EXPECT_LT(before.latitude, 0);
  EXPECT_LT(before.longitude, 0);
  // Before the valid time the offset is measured from the newest track point.
  auto off = replayOffsetAt(m, t0 - minutes(30));
  EXPECT_NEAR(off->dLat, -1.5, 1e-12);
}

TEST(Replay, UntimedTrackWalksBackSkippingJumps) {
  // Moving north at 111.1949 km/h; the track is one degree per segment.
  ReplayMotion m{{2, 0}, t0, kKmPerDegree, 0.0, std::nullopt, {{0, 0}, {1, 0}, {2, 0}}, std::nullopt, {}};
  EXPECT_NEAR(replayPositionAt(m, t0 - minutes(90))->latitude, 0.5, 1e-9);
  EXPECT_NEAR(replayPositionAt(m, t0 - hours(3))->latitude, -1, 1e-9);
  m.jumps = {2};  // the newest segment is skipped without using up distance
  EXPECT_NEAR(replayPositionAt(m, t0 - minutes(30))->latitude, 0.5, 1e-9);
}

TEST(Replay, StormOffsetsFollowTheirTracks) {
  HvStormScan scan;
  HvStormCell a;
  a.stormId = 1;
  a.position = {2, 0};
  a.validTime = t0;
  a.speedKmh = kKmPerDegree;
  a.bearingDeg = 0;
  HvStormCell b = a;
  b.stormId = 2;
  b.firstSeen = t0 - minutes(5);
  scan.cells = {a, b};
  HvStormShape track;
  track.stormId = 1;
  track.points = {{0, 0}, {2, 0}};
  scan.tracks = {track};
  auto offsets = stormOffsetsAt(scan, t0 - hours(1), t0);
  ASSERT_TRUE(offsets[1]);
  EXPECT_NEAR(offsets[1]->dLat, -1, 1e-9);
  EXPECT_FALSE(offsets[2]);
  std::vector<HvLatLng> pts{{1, 1}};
  EXPECT_EQ(shifted(pts, {0.5, -1}), (std::vector<HvLatLng>{{1.5, 0}}));
}

// A scan of three storms an hour back: one moving north one degree an hour, one first seen
// after that time, and one with no motion at all (offset nothing).
HvStormScan movingScan() {
  HvStormScan scan;
  HvStormCell moving;
  moving.stormId = 1;
  moving.position = {2, 0};
  moving.outline = {{2.1, -0.1}, {2.1, 0.1}, {1.9, 0}};
  moving.validTime = t0;
  moving.speedKmh = kKmPerDegree;
  moving.bearingDeg = 0;
  HvStormCell young = moving;
  young.stormId = 2;
  young.firstSeen = t0 - minutes(5);
  HvStormCell still;
  still.stormId = 3;
  still.position = {5, 5};
  still.outline = {{5.1, 5}, {5, 5.1}, {4.9, 4.9}};
  still.validTime = t0;
  scan.cells = {moving, young, still};
  return scan;
}

TEST(Replay, CellsAndServerCoupletsStandWhereTheirStormsWere) {
  HvStormScan scan = movingScan();
  const auto cells = cellsAt(scan, t0 - hours(1), t0);
  ASSERT_EQ(cells.size(), 2u) << "the storm first seen later is left out";
  EXPECT_EQ(cells[0].stormId, 1);
  EXPECT_NEAR(cells[0].position.latitude, 1, 1e-9);
  EXPECT_NEAR(cells[0].outline[0].latitude, 1.1, 1e-9);
  EXPECT_NEAR(cells[0].outline[2].longitude, 0, 1e-9);
  EXPECT_EQ(cells[1].stormId, 3);
  EXPECT_EQ(cells[1].outline, scan.cells[2].outline);

  auto couplet = [](std::int64_t id, std::optional<std::int64_t> storm) {
    HvServerCouplet c;
    c.coupletId = id;
    c.position = {2, 0.05};
    c.stormId = storm;
    return c;
  };
  scan.serverCouplets = {couplet(10, 1), couplet(11, 2), couplet(12, std::nullopt), couplet(13, 99), couplet(14, 3)};
  struct Case {
    std::int64_t couplet;
    std::optional<double> lat;  // none: left out
  };
  const Case cases[] = {{10, 1.0}, {11, std::nullopt}, {12, std::nullopt}, {13, std::nullopt}, {14, 2.0}};
  const auto moved = serverCoupletsAt(scan, t0 - hours(1), t0);
  for (const auto& c : cases) {
    auto it = std::find_if(moved.begin(), moved.end(), [&](const HvServerCouplet& m) { return m.coupletId == c.couplet; });
    ASSERT_EQ(it != moved.end(), c.lat.has_value()) << c.couplet;
    if (!c.lat) continue;
    EXPECT_NEAR(it->position.latitude, *c.lat, 1e-9) << c.couplet;
    EXPECT_NEAR(it->position.longitude, 0.05, 1e-9) << c.couplet;
  }
}

TEST(Replay, TimeRules) {
  EXPECT_TRUE(alertOutBy(t0, std::nullopt, std::nullopt));
  EXPECT_TRUE(alertOutBy(t0, t0 + hours(1), t0));
  EXPECT_FALSE(alertOutBy(t0, t0 + seconds(1), std::nullopt));
  std::vector<std::string> stamps{"2024-05-01T19:50:00Z", "nonsense", "2024-05-01T20:10:00Z", "2024-05-01T20:00:00Z"};
  EXPECT_EQ(frameAt(stamps, t0), "2024-05-01T20:00:00Z");
  EXPECT_EQ(frameAt(stamps, t0 - hours(1)), "2024-05-01T19:50:00Z");
  EXPECT_FALSE(frameAt({"x"}, t0));
  EXPECT_EQ(utcClock(t0 + minutes(7) + seconds(59)), "20:07Z");
  EXPECT_EQ(joinedList({"cells"}), "cells");
  EXPECT_EQ(joinedList({"cells", "lightning"}), "cells and lightning");
  EXPECT_EQ(joinedList({"cells", "lightning", "alerts"}), "cells, lightning and alerts");
}

}  // namespace
}  // namespace hv
