// The layouts' measures at ordinary and tiny windows, where a careless clamp would invert.
#include "app/screens/radar_map/map_layout_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

// Both minimums are inclusive and both must hold, so one pixel less on either side fails, and no
// amount of height makes up for a width of 899.
TEST(MapLayoutRules, WideFromNineHundredBySixHundred) {
  EXPECT_TRUE(isWideMap(900, 600));
  EXPECT_TRUE(isWideMap(1280, 720));
  EXPECT_FALSE(isWideMap(900, 599));
  EXPECT_FALSE(isWideMap(899, 2000));
}

// When the lower bound lies above the upper one, the upper wins for values on either side: with
// bounds 38 and 20, both 50 and 0 give 20. std::clamp has undefined behaviour for such a range.
TEST(MapLayoutRules, ClampSafeLetsTheRoomWinWhenTheRangeIsEmpty) {
  EXPECT_EQ(clampSafe(5, 0, 10), 5);
  EXPECT_EQ(clampSafe(-1, 0, 10), 0);
  EXPECT_EQ(clampSafe(11, 0, 10), 10);
  EXPECT_EQ(clampSafe(50, 38, 20), 20);
  EXPECT_EQ(clampSafe(0, 38, 20), 20);
}

// H is the layout's height and h the map area's. In the rows with several stops the top one equals
// h − 0.12 × H, as in 750 − 96 = 654.
TEST(SheetStops, StopsByLayoutHeight) {
  struct Case {
    double H, h;
    std::vector<double> want;
  } cases[] = {
      {800, 750, {38, 386, 654}}, {300, 260, {38, 132, 224}}, {200, 170, {38, 146}}, {120, 100, {38}},
      // A map area lower than the collapsed height: one stop at its height.
      {40, 20, {20}}, {10, 0, {0}},
  };
  for (const auto& c : cases) {
    const auto stops = sheetStops(c.h, 38, c.H);
    // A size mismatch must end the test here, since the loop below indexes want by the size of
    // stops.
    ASSERT_EQ(stops.size(), c.want.size()) << c.H << " × " << c.h;
    for (std::size_t i = 0; i < stops.size(); ++i) EXPECT_NEAR(stops[i], c.want[i], 0.5) << c.H << " stop " << i;
  }
}

// The result is an index into the stops, not a height. A drag past the last stop takes the last
// index.
TEST(SheetStops, SnapTiesGoLowerAndShortDragsAreTaps) {
  const std::vector<double> stops{38, 386, 654};
  EXPECT_EQ(snapStop(stops, 212), 0);  // exactly between 38 and 386
  EXPECT_EQ(snapStop(stops, 213), 1);
  EXPECT_EQ(snapStop(stops, 520), 1);  // between 386 and 654
  EXPECT_EQ(snapStop(stops, 900), 2);
  EXPECT_EQ(snapStop({38}, 500), 0);
  EXPECT_TRUE(sheetDragIsTap(5));
  EXPECT_FALSE(sheetDragIsTap(6));
}

// 38 is a floor, not a base that scales: 1.5 gives 48, not 57. NaN, which fails every ordered
// comparison, must also end at 38.
TEST(SheetStops, CollapsedHeightFollowsTheTextScale) {
  EXPECT_EQ(collapsedSheetHeight(1.0), 38);
  EXPECT_EQ(collapsedSheetHeight(0.5), 38);
  EXPECT_EQ(collapsedSheetHeight(1.5), 48);
  EXPECT_EQ(collapsedSheetHeight(std::nan("")), 38);
}

TEST(ListSheet, HeightsAndReleases) {
  const auto l = listHeights(800);
  EXPECT_NEAR(l.full, 704, 1e-9);
  EXPECT_EQ(l.half, 415);
  // Releases do not simply go to the nearest height: 320 is closer to 415 than to 0, yet closes.
  // Between half and full the midpoint decides, (415 + 704) / 2 = 559.5, and here a tie goes up,
  // unlike in snapStop.
  struct Case {
    double x;
    ListSheet want;
  } cases[] = {{330, ListSheet::half}, {320, ListSheet::closed}, {559.5, ListSheet::full}, {559, ListSheet::half},
               {704, ListSheet::full}, {0, ListSheet::closed}};
  for (const auto& c : cases) EXPECT_EQ(snapListSheet(c.x, l), c.want) << c.x;

  // Full is 0.88 × 450 = 396, below the 415 seen above, so half is held to full.
  const auto low = listHeights(450);
  EXPECT_NEAR(low.full, 396, 1e-9);
  EXPECT_EQ(low.half, low.full);
  EXPECT_EQ(tapListSheet(ListSheet::half), ListSheet::full);
  EXPECT_EQ(tapListSheet(ListSheet::full), ListSheet::half);
  EXPECT_EQ(tapListSheet(ListSheet::closed), ListSheet::half);
}

TEST(ListSheet, DetailHeightsNeverInvertOrGoNegative) {
  EXPECT_NEAR(refreshDetailHeight(800, 0), 496, 1e-9);
  EXPECT_NEAR(refreshDetailHeight(20, 0), 8, 1e-9);   // 0.62 × 20 = 12.4, room 8
  EXPECT_EQ(refreshDetailHeight(10, 0), 0);            // no room at all
  // 0.66 × 800 = 528 fits within 750; in the next case the second argument caps it at 300.
  EXPECT_NEAR(classicDetailHeight(800, 750), 528, 1e-9);
  EXPECT_NEAR(classicDetailHeight(800, 300), 300, 1e-9);
  EXPECT_EQ(classicDetailHeight(100, 0), 0);
}

// The width is W − 48, held between 0 and 640, and the box is centred: 600 gives 552 with 24 on
// the left. At 40 the width stops at 0 instead of −8.
TEST(WideColumn, CentreBoxAndTransportHeight) {
  struct Case {
    double W, width, left;
  } cases[] = {{1000, 640, 180}, {600, 552, 24}, {40, 0, 20}};
  for (const auto& c : cases) {
    const auto b = centreBox(c.W);
    EXPECT_EQ(b.width, c.width) << c.W;
    EXPECT_EQ(b.left, c.left) << c.W;
  }
  EXPECT_EQ(wideTransportHeight(true, false), 60);
  EXPECT_EQ(wideTransportHeight(true, true), 88);
  EXPECT_EQ(wideTransportHeight(false, true), 0);
}

TEST(OverlayTexts, PillZoneAndNationalCount) {
  EXPECT_EQ(alertListZoneLabel(2), "2 more. Open the alert list");
  EXPECT_EQ(groupThousands(12345), "12,345");
  EXPECT_EQ(groupThousands(999), "999");
  EXPECT_EQ(groupThousands(1000000), "1,000,000");
  EXPECT_EQ(groupThousands(0), "0");

  auto live = nationalCountText(12345, true);
  EXPECT_EQ(live.shown, "12,345 active alerts nationally");
  EXPECT_FALSE(live.amber);
  auto stale = nationalCountText(12345, false);
  EXPECT_EQ(stale.shown, "12,345 active alerts nationally. Not updating");
  EXPECT_EQ(stale.spoken, "12,345 active alerts nationally. Alerts are not updating");
  EXPECT_TRUE(stale.amber);
  // An absent count gets its own text, so it cannot be mistaken for zero alerts.
  EXPECT_EQ(nationalCountText(std::nullopt, true).shown, "Counting active alerts");
}

}  // namespace
}  // namespace hv
