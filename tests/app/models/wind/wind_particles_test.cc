/*
 * Exercises the wind animation: how many particles a view gets, how far they travel per m/s, and
 * how WindParticles moves them, keeps their trails and paints these into WindSegments. The tests
 * give it a grid and a view, put particles at known world pixels, step, and read heads and trail
 * lengths back; without a grid no particle lives. Painted lines land in the slot for speed band ×
 * kWindLevels + fade level, a layout the streamline tests rely on as well.
 */
#include "app/models/wind/wind_particles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/app/models/wind/wind_fixture.h"

namespace hv {
namespace {

TEST(WindParticleCount, ScalesWithTheAreaWithinItsBounds) {
  struct Row {
    double w, h;
    int n;
  };
  // The rows fit one particle per 380 square pixels: 480000 / 380 gives 1263. 200 × 200 would give
  // 105 and is raised to 150, 4000 × 3000 is cut to 2000, and a side of zero or less gives none
  // rather than the minimum.
  for (const Row& r : {Row{800, 600, 1263}, Row{200, 200, 150}, Row{4000, 3000, 2000}, Row{0, 500, 0}, Row{500, -1, 0}}) {
    EXPECT_EQ(windParticleCount(r.w, r.h), r.n) << r.w << "×" << r.h;
  }
}

TEST(WindPixelsPerMs, GrowsWithZoomWithinItsClamps) {
  // One zoom level multiplies the speed by 1.35: 2.6 × 1.35 = 3.51.
  EXPECT_NEAR(windPixelsPerMs(4), 2.6, 1e-12);
  EXPECT_NEAR(windPixelsPerMs(5), 3.51, 1e-12);
  EXPECT_EQ(windPixelsPerMs(12), 24) << "28.7 clamped";
  EXPECT_EQ(windPixelsPerMs(0), 1.2) << "0.78 clamped";
}

// A view at zoom 4 over the middle of the test grid.
WindView viewAt(double zoom, double w = 200, double h = 200) {
  WindView v{.zoom = zoom, .width = w, .height = h};
  v.originX = v.worldXOf(-100);
  v.originY = v.worldYOf(40);
  return v;
}

TEST(WindParticles, ThrottledStepsMoveWithTheWindAndAStallIsCapped) {
  WindParticles p;
  p.setGrid(testing::sharedWind(testing::uniformWind(10, 0)));
  const WindView v = viewAt(4);
  p.setView(v);
  ASSERT_EQ(p.count(), 150);
  // placeAt takes world pixels, not view pixels, hence the origin in both coordinates.
  ASSERT_TRUE(p.placeAt(0, v.originX + 20, v.originY + 100));
  WindStepThrottle throttle;
  EXPECT_EQ(throttle.frame(20000), std::nullopt) << "20 ms after the last step";
  // Frame times are in microseconds and the result is in seconds since the last step, here counted
  // from 0.
  const auto first = throttle.frame(40000);
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(*first, 0.04);
  p.step(*first);
  // 2.6 px per m/s and second × 0.04 s × 10 m/s moves the head 1.04 px. The trail then holds two
  // points, the placed one and the new head.
  EXPECT_NEAR(p.headX(0), v.originX + 20 + 2.6 * 0.04 * 10, 1e-3);
  EXPECT_NEAR(p.headY(0), v.originY + 100, 1e-3);
  EXPECT_EQ(p.validCount(0), 2);
  const auto stall = throttle.frame(2040000);
  ASSERT_TRUE(stall);
  p.step(*stall);
  // Of the 2 s stall only 0.1 s counts, so the total is 0.04 + 0.1 = 0.14 s, or 3.64 px.
  EXPECT_NEAR(p.headX(0), v.originX + 20 + 2.6 * 0.14 * 10, 1e-3) << "a 2 s stall steps 0.1 s";
  EXPECT_EQ(p.liveCount(), 150) << "the dead slots were respawned";
}

TEST(WindParticles, ParticlesDriftingBeyondTwelvePixelsRespawnInsideTheView) {
  WindParticles p;
  p.setGrid(testing::sharedWind(testing::uniformWind(10, 0)));
  const WindView v = viewAt(4);
  p.setView(v);
  const double right = v.originX + v.width;
  // A 0.1 s step at 10 m/s covers 2.6 px, so the two starts end 0.05 px on either side of the 12
  // px margin.
  ASSERT_TRUE(p.placeAt(0, right + 12 - 2.6 - 0.05, v.originY + 50));  // lands 11.95 px beyond
  ASSERT_TRUE(p.placeAt(1, right + 12 - 2.6 + 0.05, v.originY + 50));  // lands 12.05 px beyond
  p.step(0.1);
  EXPECT_NEAR(p.headX(0), right + 11.95, 1e-3);
  EXPECT_EQ(p.validCount(0), 2);
  EXPECT_TRUE(p.alive(1));
  // A respawned particle starts a new trail of one point, whereas the survivor above kept both of
  // its points.
  EXPECT_EQ(p.validCount(1), 1);
  EXPECT_GE(p.headX(1), v.originX);
  EXPECT_LE(p.headX(1), right);
}

TEST(WindParticles, AZoomScalesPositionsAndCutsTrails) {
  WindParticles p;
  p.setGrid(testing::sharedWind(testing::uniformWind(3, 1)));
  const WindView v = viewAt(4);
  p.setView(v);
  for (int i = 0; i < 3; ++i) p.step(0.05);
  ASSERT_TRUE(p.alive(7));
  // The trail must be longer than one point here, or the cut checked after the zoom would prove
  // nothing.
  ASSERT_GT(p.validCount(7), 1);
  const double x = p.headX(7), y = p.headY(7);
  // The geographic origin is the same one zoom level up, where world pixels double. The larger
  // area raises the count from 150 to 421; slots 150 and up are new and stay dead until a step
  // fills them.
  p.setView(viewAt(5, 400, 400));
  EXPECT_EQ(p.count(), 421);
  EXPECT_NEAR(p.headX(7), 2 * x, 1e-2);
  EXPECT_NEAR(p.headY(7), 2 * y, 1e-2);
  EXPECT_EQ(p.validCount(7), 1);
  EXPECT_FALSE(p.alive(300)) << "new slots start dead";
}

TEST(WindParticles, WithoutAGridEveryParticleDiesAndNothingSteps) {
  WindParticles p;
  p.setView(viewAt(4));
  p.setGrid(testing::sharedWind(testing::uniformWind(3, 1)));
  p.step(0.05);
  EXPECT_EQ(p.liveCount(), 150);
  p.setGrid(nullptr);
  EXPECT_EQ(p.liveCount(), 0);
  // Stepping normally respawns dead slots, so this makes sure that it does not do so without a
  // grid.
  p.step(0.05);
  EXPECT_EQ(p.liveCount(), 0);
  WindSegments s;
  p.paintInto(s);
  EXPECT_EQ(s.segmentCount(), 0u);
}

TEST(WindParticles, TrailsFadeFromTailToHead) {
  WindParticles p;
  p.setGrid(testing::sharedWind(testing::uniformWind(1, 0)));
  const WindView v = viewAt(4);
  p.setView(v);
  // The starts lie at most 159 px across the 200 px view, and nine steps of 0.26 px keep them
  // inside. Nobody respawns for leaving, so each trail holds ten points, or nine segments.
  for (int i = 0; i < p.count(); ++i) ASSERT_TRUE(p.placeAt(i, v.originX + 10 + i % 150, v.originY + 20 + i % 100));
  for (int k = 0; k < 9; ++k) p.step(0.1);
  WindSegments s;
  p.paintInto(s);
  const int band = windBandOf(1);
  const std::size_t per[kWindLevels] = {2, 2, 3, 2};  // 0, 0, 1, 1, 2, 2, 2, 3, 3
  for (int level = 0; level < kWindLevels; ++level) {
    EXPECT_EQ(s.slots[band * kWindLevels + level].size(), 4 * per[level] * p.count()) << level;
  }
  EXPECT_EQ(s.segmentCount(), 9u * p.count());
  // The newest segment ends at the head, in view pixels.
  const auto head = s.slots[band * kWindLevels + 3].view();
  // Particle 0 comes first, with two segments in this level from older to newer, so index 6 is the
  // end x of its newest one.
  EXPECT_NEAR(head[6], p.headX(0) - v.originX, 1e-3);
}

TEST(WindParticles, StepsAndPaintsAllocateNothing) {
  WindParticles p;
  p.setGrid(testing::sharedWind(testing::uniformWind(4, 2)));
  p.setView(viewAt(4, 1280, 720));
  WindSegments s;
  // These rounds let the trails and buffers reach their working size. Afterwards the same work
  // must fit the storage they already have.
  for (int k = 0; k < 20; ++k) {
    p.step(0.05);
    p.paintInto(s);
  }
  std::array<std::size_t, kWindSlots> caps;
  for (int i = 0; i < kWindSlots; ++i) caps[i] = s.slots[i].capacity();
  for (int k = 0; k < 20; ++k) {
    p.step(0.05);
    p.paintInto(s);
  }
  for (int i = 0; i < kWindSlots; ++i) EXPECT_EQ(s.slots[i].capacity(), caps[i]) << "slot " << i;
}

TEST(WindStreamlines, SeedsEvery34PixelsWithFadingStepsAndAnArrowhead) {
  WindSegments s;
  const WindGrid grid = testing::uniformWind(10, 0);
  const WindView v = viewAt(6, 100, 100);  // seeds at 17, 51, 85 each way
  windStreamlinesInto(s, &grid, v);
  const int band = windBandOf(10);
  // Three seeds each way make nine streamlines, each of eight steps plus the two sides of its
  // arrowhead. Levels 0 to 2 take two steps apiece; level 3 takes the last two and the arrowhead.
  EXPECT_EQ(s.segmentCount(), 9u * 10u);
  for (int level = 0; level < 3; ++level) EXPECT_EQ(s.slots[band * kWindLevels + level].size(), 9u * 2 * 4);
  const auto l3 = s.slots[band * kWindLevels + 3].view();
  ASSERT_EQ(l3.size(), 9u * 4 * 4);
  // First seed: steps of 3 px east; the arrowhead points back west at ±30°.
  EXPECT_FLOAT_EQ(l3[0], 17 + 6 * 3);
  EXPECT_FLOAT_EQ(l3[6], 17 + 8 * 3);
  EXPECT_FLOAT_EQ(l3[8], 17 + 8 * 3);
  // The side is 4.5 px long, so it reaches back 4.5 × cos 30° = 3.9 px and sideways 4.5 × sin 30°
  // = 2.25 px.
  EXPECT_NEAR(l3[10], 17 + 8 * 3 - 4.5 * 0.866, 1e-4);
  EXPECT_NEAR(std::abs(l3[11] - 17), 4.5 * 0.5, 1e-4);
  EXPECT_NEAR(l3[15] - 17, -(l3[11] - 17), 1e-4) << "the two sides mirror";

  // A null grid must still empty the buffers, which hold the previous streamlines at this point.
  windStreamlinesInto(s, nullptr, v);
  EXPECT_EQ(s.segmentCount(), 0u);
  const WindGrid still = testing::uniformWind(0.01, 0);
  windStreamlinesInto(s, &still, v);
  EXPECT_EQ(s.segmentCount(), 0u) << "below 0.05 m/s no streamline starts";
}

}  // namespace
}  // namespace hv
