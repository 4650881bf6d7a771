/*
 * Exercises detectShear on calm air with velocity couplets planted at known rows, gates and
 * speeds, so the position, strength and number of findings can be stated beforehand. velocityCode
 * and gateAtKm turn speeds and distances into the codes and gates the fixture needs, and calmWith
 * paints the couplets through syntheticSweep. The helper functions are tested with plain numbers,
 * and velocity tilts from archives are checked only for sane values.
 */
#include "app/data/level2/shear_detection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/app/data/level2/sweep_fixtures.h"

namespace hv {
namespace {

using testing::SweepShape;
using testing::syntheticSweep;

// Velocity encoding: value = (code - 129) / 2 m/s.
unsigned velocityCode(double v) { return static_cast<unsigned>(std::lround(v * 2 + 129)); }

SweepShape velocityShape(double nyquist = 30) {
  SweepShape shape;
  shape.moment = "VEL";
  shape.offset = 129;
  shape.scale = 2;
  shape.gates = 1200;
  shape.nyquist = nyquist;
  return shape;
}

// Gate of a ground range at the fixture's 0.5 degree elevation.
int gateAtKm(double km) { return static_cast<int>(std::lround((km * 1000 / std::cos(0.5 * M_PI / 180) - 2125) / 250)); }

struct Couplet {
  int firstRow;    // first inbound row (one-degree rows)
  int gate;        // first of the couplet's gates
  int gates = 3;   // adjacent gates carrying it
  int rowsEach = 3;  // rows of inbound, then rows of outbound
  double speed = 13;
};

// Calm air with couplets: rows of -speed then rows of +speed.
std::unique_ptr<RadarSweep> calmWith(std::vector<Couplet> couplets, double nyquist = 30) {
  return syntheticSweep(velocityShape(nyquist), [couplets](int slot, int g) {
    // Two half-degree slots share a row, so both halves carry the same velocity.
    const int row = slot / 2;
    for (const auto& c : couplets) {
      if (g < c.gate || g >= c.gate + c.gates) continue;
      // Wraps across north: with firstRow 357, row 1 gives -356 and then 4, which falls in the
      // outbound half of a three-row couplet.
      const int offset = ((row - c.firstRow) % 360 + 360) % 360;
      if (offset < c.rowsEach) return velocityCode(-c.speed);
      if (offset < 2 * c.rowsEach) return velocityCode(c.speed);
    }
    // Calm air is code 129, a real reading of 0 m/s; code 0 would mean no data.
    return velocityCode(0);
  });
}

TEST(DetectShear, FindsOneStrongCoupletInCalmAir) {
  // Rows 100 to 102 blow at -13 m/s and rows 103 to 105 at +13, from gate 152 on. The lobes meet
  // at 103 degrees, and the row centres beside that line, 102.5 and 103.5, are one degree apart:
  // 40 * pi / 180 = 0.70 km.
  auto sweep = calmWith({{100, gateAtKm(40)}});
  auto found = detectShear(*sweep);
  ASSERT_EQ(found.size(), 1u);
  const auto& d = found[0];
  EXPECT_EQ(d.strength, CoupletStrength::strong);
  EXPECT_DOUBLE_EQ(d.inbound, -13);
  EXPECT_DOUBLE_EQ(d.outbound, 13);
  EXPECT_DOUBLE_EQ(d.gateHigh - d.gateLow, 26);
  EXPECT_NEAR(d.diameterKm, 40 * M_PI / 180, 0.02);
  EXPECT_NEAR(d.azimuth, 103, 0.01);  // between rows 102 and 103
  EXPECT_NEAR(d.rangeKm, 40.25, 0.3);
  EXPECT_DOUBLE_EQ(d.gateAzimuthA, 102.5);
  EXPECT_DOUBLE_EQ(d.gateAzimuthB, 103.5);
  EXPECT_FALSE(d.unfolded);
  EXPECT_TRUE(d.time.has_value());
  EXPECT_GT(d.heightM, 20);
}

TEST(DetectShear, ClassifiesByRangeAndRejectsWhatIsTooSmall) {
  // The same 26 m/s couplet as the strong one at 40 km, but past 100 km it no longer counts as
  // strong.
  auto far = detectShear(*calmWith({{100, gateAtKm(120)}}));
  ASSERT_EQ(far.size(), 1u);
  EXPECT_EQ(far[0].strength, CoupletStrength::moderate);
  EXPECT_TRUE(detectShear(*calmWith({{100, gateAtKm(40), 2}})).empty());     // two gates only
  EXPECT_TRUE(detectShear(*calmWith({{100, gateAtKm(40), 3, 1}})).empty());  // one-row lobes
}

TEST(DetectShear, FindsACoupletAcrossNorthAndWithoutNyquist) {
  // Rows 357 to 359 are inbound and 0 to 2 outbound, so the lobes meet at north, which has to come
  // out as 0 and not 360.
  auto across = detectShear(*calmWith({{357, gateAtKm(40)}}));
  ASSERT_EQ(across.size(), 1u);
  EXPECT_NEAR(across[0].azimuth, 0, 0.01);
  auto noNyquist = detectShear(*calmWith({{100, gateAtKm(40)}}, 0));
  ASSERT_EQ(noNyquist.size(), 1u);
  EXPECT_FALSE(noNyquist[0].unfolded);
}

TEST(DetectShear, KeepsOneOfTwoFeaturesWithinThreeKilometres) {
  struct Case {
    int gatesApart;
    std::size_t expected;
  } cases[] = {{10, 1}, {12, 1}, {14, 2}};  // 2.5, 3.0 and 3.5 km apart in range
  for (const auto& k : cases) {
    const int g = gateAtKm(40);
    auto found = detectShear(*calmWith({{100, g}, {100, g + k.gatesApart}}));
    EXPECT_EQ(found.size(), k.expected) << k.gatesApart;
  }
}

TEST(DetectShear, RefusesWhatIsNotAVelocitySweepOrTooShort) {
  SweepShape ref;
  EXPECT_TRUE(detectShear(*syntheticSweep(ref, [](int, int) { return 100u; })).empty());
  SweepShape shortRange = velocityShape();
  shortRange.gates = 36;  // ends just past 10 km
  EXPECT_TRUE(detectShear(*syntheticSweep(shortRange, [](int, int) { return 129u; })).empty());
}

TEST(DetectShear, AnIsolatedGateCannotTrigger) {
  auto sweep = syntheticSweep(velocityShape(), [](int slot, int g) {
    // Code 0 surrounds the -25 m/s rows, so there is neither an outbound side nor a second gate to
    // make a couplet.
    return (g == gateAtKm(40) && slot / 2 >= 100 && slot / 2 < 103) ? velocityCode(-25) : 0u;
  });
  EXPECT_TRUE(detectShear(*sweep).empty());
}

TEST(ShearHelpers, HalfDegreeRowsAndClassesAndDistance) {
  // With a Nyquist of 10 the folding interval is 20: -9 becomes 11, and the mean of 9 and 11 is
  // 10.
  EXPECT_DOUBLE_EQ(combineHalfDegrees(9, -9, 10), 10);  // unfolded, averaged, not wrapped
  EXPECT_DOUBLE_EQ(combineHalfDegrees(9, 7, 10), 8);
  EXPECT_DOUBLE_EQ(combineHalfDegrees(9, -9, 0), 0);    // no usable Nyquist: plain mean
  struct Case {
    double dv, diameter, gateDv, range;
    std::optional<CoupletStrength> expected;
  } cases[] = {
      {26, 0.7, 25, 100, CoupletStrength::strong},   {26, 0.7, 25, 100.1, CoupletStrength::moderate},
      {30, 10, 10, 50, CoupletStrength::moderate},   {30, NAN, 10, 50, std::nullopt},
      {20, 10, 10, 50, CoupletStrength::weak},       {19.9, 5, 19.9, 50, std::nullopt},
      {40, 12, 20, 150, CoupletStrength::moderate},
  };
  for (const auto& k : cases) EXPECT_EQ(classifyShear(k.dv, k.diameter, k.gateDv, k.range), k.expected) << k.dv;
  // One degree of latitude on a sphere of radius 6371 km.
  EXPECT_NEAR(coupletDistanceKm(40, -90, 41, -90), 111.195, 0.001);
}

TEST(DetectShear, RealVelocityTiltsNeverCrashAndReportSaneValues) {
  for (const char* file : {"repacked/KTLX20190525_222419.bin", "archive/KLOT20220317_000842_V06"}) {
    auto volume = testing::readVolume(std::string(HV_TEST_DATA_DIR) + "/nexrad-level2/" + file);
    for (const auto& [key, sweep] : volume.sweeps) {
      if (key.second != "VEL") continue;
      // Nothing here demands a finding, so a volume without couplets passes.
      for (const auto& d : detectShear(*sweep)) {
        EXPECT_LT(d.inbound, d.outbound);
        EXPECT_GE(d.diameterKm, d.gateKm);
        EXPECT_LE(d.rangeKm, 151);
        EXPECT_GE(d.azimuth, 0);
        EXPECT_LT(d.azimuth, 360);
      }
    }
  }
}

}  // namespace
}  // namespace hv
