// The hail size arithmetic: estimates from a reference or an AR measurement, the quarter-inch
// rounding, the near-severe range and the measurement record built from an estimate.
#include "app/models/hail_measurement/hail_estimate.h"

#include <gtest/gtest.h>
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

// The size is 24.26 / 200 * 300 = 36.39 mm. The relative uncertainty is twice the root of 18/200²
// + 18/300² + 0.0009, so 2 * sqrt(0.00155) = 0.0787, or 2.865 mm. The range ends are the size less
// and plus that, over 25.4, while inches() takes 1.433 to the nearest quarter inch.
TEST(HailEstimate, AQuarterOf200PixelsAndAStoneOf300) {
  const auto e = hvHailFromReference(24.26, 200, 300);
  EXPECT_NEAR(e.sizeMm, 36.39, 1e-9);
  EXPECT_NEAR(e.uncertaintyMm / e.sizeMm, 0.0787, 5e-5);
  EXPECT_NEAR(e.uncertaintyMm, 2.865, 5e-4);
  EXPECT_EQ(e.inches(), 1.5);
  EXPECT_NEAR(e.lowIn(), 1.3200, 5e-4);
  EXPECT_NEAR(e.highIn(), 1.5455, 5e-4);
  EXPECT_FALSE(e.nearSevere());
  // The same quarter, a 200-pixel stone: a one-inch stone whose range straddles the severe size.
  const auto inch = hvHailFromReference(24.26, 200, 200);
  EXPECT_EQ(inch.inches(), 1.0);
  EXPECT_TRUE(inch.nearSevere());
}

// The size keeps the real 0.5 pixels, but the stone's term in the uncertainty divides by no less
// than 1 pixel, so it is k * k here and not (k / 0.5)².
TEST(HailEstimate, AStoneUnderAPixelCountsAsOneInTheUncertaintyOnly) {
  const auto e = hvHailFromReference(24.26, 200, 0.5);
  EXPECT_NEAR(e.sizeMm, 24.26 / 200 * 0.5, 1e-12);
  const double k = 4.242640687119286;
  const double relative = 2 * std::sqrt(std::pow(k / 200, 2) + k * k + 0.0009);
  EXPECT_NEAR(e.uncertaintyMm, relative * e.sizeMm, 1e-12);
}

TEST(HailEstimate, RangesAroundTheSevereSize) {
  struct Case {
    double size, uncertainty, inches, low, high;
    bool nearSevere;
  };
  // The near-severe answer comes from the unrounded range, not from the rounded size: 22 ± 4 mm
  // rounds to 0.75 in but reaches 26 mm, or 1.024 in, while 20 ± 2 mm stops at 0.866 in.
  const Case cases[] = {
      {22, 4, 0.75, 0.709, 1.024, true},
      {30, 2, 1.25, 1.102, 1.260, false},
      {20, 2, 0.75, 0.709, 0.866, false},
      {1, 5, 0.25, 0.0, 0.236, false},  // low never below 0
  };
  for (const auto& c : cases) {
    const HvHailEstimate e{c.size, c.uncertainty};
    EXPECT_EQ(e.inches(), c.inches) << c.size;
    EXPECT_NEAR(e.lowIn(), c.low, 5e-4) << c.size;
    EXPECT_NEAR(e.highIn(), c.high, 5e-4) << c.size;
    EXPECT_EQ(e.nearSevere(), c.nearSevere) << c.size;
  }
}

TEST(HailEstimate, QuarterInchRounding) {
  // Ties go up: 1.125 is 4.5 quarters and becomes 5, where rounding to even would give 4. A size
  // that would round to 0 becomes 0.25, the smallest answer.
  const std::pair<double, double> cases[] = {{0.1, 0.25},  {0.0, 0.25}, {0.87, 0.75}, {0.88, 1.0},
                                             {1.125, 1.25}, {1.74, 1.75}, {0.375, 0.5}, {12.0, 12.0}};
  for (const auto& [in, out] : cases) EXPECT_EQ(hvHailRoundInches(in), out) << in;
}

TEST(HailEstimate, ArMeasurementsUnchangedUnlessTheHandlesWereMoved) {
  // Without a hand move the pixel span has no effect; 500 pixels at 0.2 mm would otherwise make
  // 100 mm.
  const auto kept = hvHailFromAr(false, 0.2, 31.0, 3.0, 500);
  EXPECT_EQ(kept.sizeMm, 31.0);
  EXPECT_EQ(kept.uncertaintyMm, 3.0);
  const auto moved = hvHailFromAr(true, 0.2, 31.0, 3.0, 150);
  // Moved handles give 150 * 0.2 = 30 mm. The handle error of 8.485 * 0.2 = 1.697 mm joins the AR
  // uncertainty in squares: sqrt(9 + 2.88) = 3.447 mm.
  EXPECT_NEAR(moved.sizeMm, 30.0, 1e-12);
  EXPECT_NEAR(moved.uncertaintyMm, std::sqrt(9 + std::pow(8.485281374238571 * 0.2, 2)), 1e-12);
}

TEST(HailEstimate, CoinsAndTheRecordFromAnEstimate) {
  EXPECT_EQ(hailCoinFromSlug("us_dollar_coin"), HvHailCoin::dollar);
  EXPECT_FALSE(hailCoinFromSlug("dollar"));
  EXPECT_EQ(hailCoinMm(HvHailCoin::quarter), 24.26);
  EXPECT_EQ(hailCoinLabel(HvHailCoin::halfDollar), "Half dollar");

  const std::array<HvHailPoint, 2> stone{{{0.18, 0.64}, {0.255, 0.64}}};
  const std::array<HvHailPoint, 2> quarter{{{0.52, 0.38}, {0.57, 0.38}}};
  const auto m = hvHailMeasurementFromEstimate(hvHailFromReference(24.26, 200, 300), HvHailMethod::coin, stone,
                                               {.reference = "us_quarter", .referenceMm = 24.26, .referencePoints = quarter});
  EXPECT_NEAR(m.inchesRaw, 36.39 / 25.4, 1e-9);
  EXPECT_EQ(m.inches, 1.5);
  EXPECT_NEAR(m.uncertaintyIn, 2.865 / 25.4, 5e-5);
  EXPECT_FALSE(m.device);
  const auto j = m.toJson();
  // The JSON carries rounded figures, 1.43268 as 1.433 and 0.1128 as 0.113, so these can be
  // compared exactly while the fields of m above need a tolerance.
  EXPECT_EQ(j["stone_mm"], 36.39);
  EXPECT_EQ(j["inches_raw"], 1.433);
  EXPECT_EQ(j["uncertainty_in"], 0.113);
  EXPECT_EQ(j["reference"], "us_quarter");
  const auto back = HvHailMeasurement::fromStored(m.toStored());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->referencePoints, quarter);
  EXPECT_EQ(back->stonePoints, stone);
  EXPECT_EQ(hvHailSpan({0, 0}, {3, 4}), 5.0);
}

}  // namespace
}  // namespace hv
