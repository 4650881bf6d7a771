#include "toolkit/kit/gestures.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

TEST(Gestures, TapVersusWobbleAndOtherButtons) {
  TapTracker t;
  t.press(1, 10, 10);
  t.move(14, 13);  // 5 px: still a tap
  EXPECT_TRUE(t.release(1, 14, 13));
  t.press(1, 10, 10);
  t.move(16, 10);  // 6 px: a drag
  t.move(10, 10);  // coming back does not make it a tap again
  EXPECT_FALSE(t.release(1, 10, 10));
  t.press(3, 10, 10);
  EXPECT_FALSE(t.release(3, 10, 10));
}

TEST(Gestures, HoldFiresOnceAfterItsTimeUnlessMovedOrReleased) {
  ManualClock clock;
  int holds = 0;
  HoldDetector h(clock, [&] { ++holds; });
  h.press(1, 0, 0);
  clock.advance(Duration(379));
  EXPECT_EQ(holds, 0);
  clock.advance(Duration(1));
  EXPECT_EQ(holds, 1);
  h.release();
  h.press(1, 0, 0);
  h.move(9, 0);  // beyond 8 px
  clock.advance(Duration(500));
  EXPECT_EQ(holds, 1);
  h.press(2, 0, 0);  // secondary button: ignored
  clock.advance(Duration(500));
  EXPECT_EQ(holds, 1);
  h.press(1, 0, 0);
  h.release();
  clock.advance(Duration(500));
  EXPECT_EQ(holds, 1);
}

TEST(Gestures, DragFollowReportsOffsetsAndReleaseVelocity) {
  DragFollow d;
  d.start(0, 100, 0);
  EXPECT_EQ(d.move(0, 110, 10), std::make_pair(0.0, 10.0));
  d.move(0, 200, 400);  // older samples fall out of the 100 ms window
  d.move(0, 240, 450);
  const auto [vx, vy] = d.end(0, 280, 500);
  EXPECT_NEAR(vy, 800.0, 1e-6);  // 80 px over the last 100 ms
  EXPECT_TRUE(isFlick(vy));
  EXPECT_FALSE(isFlick(300));
  EXPECT_FALSE(d.active());
}

}  // namespace
}  // namespace tk
