/*
 * Checks the colour tables and the map geometry a radar picture is drawn with. Palettes are asked
 * for a colour by value and for a whole table by code, with value = (code - offset) / scale
 * linking the two. A synthetic sweep is then crossed both ways, from gate address to map position
 * and back. The rest fixes the limits of image sizes, map boxes and the beam profile, where
 * degenerate input has a set answer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/data/level2/moment_palette.h"
#include "app/data/level2/sweep_geometry.h"
#include "tests/app/data/level2/sweep_fixtures.h"

namespace hv {
namespace {

using testing::SweepShape;
using testing::syntheticSweep;

std::uint32_t rgb(int r, int g, int b) { return packColor(r, g, b); }

TEST(MomentPalette, ColoursValuesAsTheRampsSay) {
  const auto* ref = MomentPalette::forMoment("REF");
  const auto* vel = MomentPalette::forMoment("VEL");
  const auto* sw = MomentPalette::forMoment("SW");
  const auto* rho = MomentPalette::forMoment("RHO");
  ASSERT_TRUE(ref && vel && sw && rho);
  EXPECT_EQ(ref->colorAt(5.0), rgb(4, 233, 231));
  EXPECT_EQ(ref->colorAt(7.5), rgb(3, 196, 238));  // halves round away from zero
  EXPECT_EQ(ref->colorAt(80), rgb(253, 253, 253));
  EXPECT_EQ(vel->colorAt(-45), rgb(0, 255, 255));
  EXPECT_EQ(vel->colorAt(45), rgb(255, 0, 255));
  // Red sits in the lowest byte and full opacity in the highest, so the hex form reads backwards.
  EXPECT_EQ(rgb(1, 2, 3), 0xFF030201u);

  // REF code c stands for (c - 66) / 2 dBZ: 4.5 dBZ is code 75, 5.0 dBZ code 76.
  auto refTable = ref->lookup(8, 66, 2);
  ASSERT_EQ(refTable.size(), 256u);
  EXPECT_EQ(refTable[75], 0u);
  EXPECT_EQ(refTable[76], rgb(4, 233, 231));
  EXPECT_EQ(refTable[0], 0u);
  EXPECT_EQ(refTable[1], 0u);
  // The value is (c - 129) / 2, so codes 2 to 255 span -63.5 to 63 m/s; speeds beyond 45 either
  // way must keep a colour too.
  auto velTable = vel->lookup(8, 129, 2);
  for (int c = 2; c < 256; ++c) EXPECT_NE(velTable[c], 0u) << c;
  EXPECT_EQ(sw->lookup(8, 129, 2)[128], 0u);  // -0.5 m/s
  auto rhoTable = rho->lookup(16, 0, 1000);   // value = code / 1000
  ASSERT_EQ(rhoTable.size(), 65536u);
  EXPECT_EQ(rhoTable[190], 0u);
  EXPECT_EQ(rhoTable[200], rgb(48, 48, 48));
  // A scale of 0 would divide by zero, so the whole table is left uncoloured.
  for (auto c : ref->lookup(8, 66, 0)) EXPECT_EQ(c, 0u);

  // A kept code is exactly a coloured code.
  auto codes = ref->codeLookup(8, 66, 2);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(codes[c] != 0, refTable[c] != 0) << c;
  EXPECT_EQ(codes[100], 100u);

  // Names match by exact case, and a moment without a palette gives null, which callers must test
  // for.
  for (const char* none : {"PHI", "ref", "CFP"}) EXPECT_EQ(MomentPalette::forMoment(none), nullptr) << none;
}

TEST(SweepGeometry, GateAtPointFindsGatesAndBins) {
  SweepShape shape;
  auto sweep = syntheticSweep(shape, [](int, int) { return 100u; });
  const GateLookup lookup = GateLookup::build(*sweep);
  EXPECT_FALSE(gateAtPoint(*sweep, shape.lat, shape.lon));  // first gate starts ~2 km out

  const RadarConstants& c = *sweep->constants();
  struct Case {
    double azimuth;
    int bin;
  } cases[] = {{0.1, 0}, {90.1, 180}, {359.9, 719}, {180.3, 360}};
  // Bins are half a degree wide, counted from north: 359.9 * 2 = 719.8 falls in bin 719.
  for (const auto& k : cases) {
    const BeamPoint p = beamPoint(c, k.azimuth, 0.0, 50'000);
    auto g = gateAtPoint(*sweep, lookup, p.latitude, p.longitude);
    ASSERT_TRUE(g) << k.azimuth;
    EXPECT_EQ(g->bin, k.bin) << k.azimuth;
  }
  // At and beyond the far edge of the last gate there is no gate; just inside it is the last gate.
  EXPECT_EQ(lookup.gateAt(lookup.maxRange * (1 - 1e-9)), shape.gates - 1);
  EXPECT_EQ(lookup.gateAt(lookup.maxRange), -1);
  EXPECT_EQ(lookup.gateAt(std::nextafter(lookup.maxRange, 1e12)), -1);
  // Ground distance over earth radius is an angle in radians; in degrees of latitude it lands 10 m
  // past the last gate, due north.
  const double delta = (lookup.maxRange + 10) / geo2::kEarthRadius * 180 / M_PI;
  EXPECT_FALSE(gateAtPoint(*sweep, lookup, shape.lat + delta, shape.lon));
  EXPECT_FALSE(gatePosition(*sweep, 720, 0));
  EXPECT_FALSE(gatePosition(*sweep, 0, shape.gates));
  EXPECT_FALSE(gatePosition(*sweep, -1, 0));
}

TEST(SweepGeometry, GatesRoundTripThroughTheirPositions) {
  SweepShape shape;
  shape.elevation = 2.4;
  auto sweep = syntheticSweep(shape, [](int, int) { return 100u; });
  const GateLookup lookup = GateLookup::build(*sweep);
  for (int bin : {0, 1, 179, 359, 540, 719}) {
    for (int gate : {0, 1, 57, 400, 998, 999}) {
      auto pos = gatePosition(*sweep, bin, gate);
      ASSERT_TRUE(pos);
      auto back = gateAtPoint(*sweep, lookup, pos->latitude, pos->longitude);
      ASSERT_TRUE(back) << bin << "/" << gate;
      EXPECT_EQ(*back, (GateAddress{bin, gate}));
    }
  }
  // Heights rise with range and include the antenna.
  EXPECT_NEAR(gatePosition(*sweep, 0, 0)->heightMeters, 220 + 2125 * std::sin(2.4 * M_PI / 180), 5);
  EXPECT_GT(gatePosition(*sweep, 0, 999)->heightMeters, 10'000);
}

TEST(SweepGeometry, RasterSizesAndBoxes) {
  // A box lists east, north, south, west, in that order; one without height gets a small fixed
  // size.
  EXPECT_EQ(rasterSizeFor({1, 0.5, 0.5, 0}, 1024), (RasterSize{32, 32}));  // north <= south
  const SweepBox wide{-80, 42, 41, -88};
  EXPECT_EQ(rasterSizeFor(wide, 100), rasterSizeFor(wide, 256));  // budgets below 256 are raised
  EXPECT_NE(rasterSizeFor(wide, 256), rasterSizeFor(wide, 1024));
  // Sides are held between 16 and 4096 pixels, whatever shape the box asks for.
  const RasterSize tall = rasterSizeFor({-88.0001, 60, -60, -88.0002}, 1024 * 1024);
  EXPECT_EQ(tall.width, 16);
  EXPECT_EQ(tall.height, 4096);
  const RasterSize square = rasterSizeFor({1, 1, -1, -1}, 1024 * 1024);
  EXPECT_NEAR(square.width, 1024, 1);
  EXPECT_NEAR(square.height, 1024, 1);

  // 460 km is about 4.1 degrees of latitude, so the disc would reach 89 without the cap at 85.
  const SweepBox polar = sweepDiscBox(84.9, 10, 460'000);
  EXPECT_EQ(polar.north, 85);
  EXPECT_TRUE(std::isfinite(polar.east) && polar.east > 10);

  const SweepBox disc = sweepDiscBox(40, -90, 460'000);
  EXPECT_EQ(sweepWindowBox(disc, {0, 10, 5, -5}), disc);         // view misses the disc
  EXPECT_EQ(sweepWindowBox(disc, {-80, 60, 20, -100}), disc);    // view larger than the disc
  // The view grows by a quarter of its size on each side: a width of 1 degree moves -90.5 to
  // -90.75. Northward the quarter is taken in Mercator y, not in degrees.
  const SweepBox inner = sweepWindowBox(disc, {-89.5, 40.5, 39.5, -90.5});
  EXPECT_NEAR(inner.west, -90.75, 1e-9);
  EXPECT_NEAR(inner.east, -89.25, 1e-9);
  EXPECT_NEAR(mercatorY(inner.north) - mercatorY(40.5), (mercatorY(40.5) - mercatorY(39.5)) / 4, 1e-9);
  EXPECT_FALSE(sweepWindowFrame({0, 1, 1, 0}));
}

TEST(BeamProfile, EmptyWithoutReachAndRisingOtherwise) {
  const BeamProfile empty = BeamProfile::build(200, 0.5, 0);
  EXPECT_EQ(empty.scale, 0);
  EXPECT_EQ(empty.heights[1023], 0.f);
  const BeamProfile p = BeamProfile::build(200, 0.5, 300'000);
  // Steps are even in squared distance: 150 km falls on step 256 of 1024.
  EXPECT_DOUBLE_EQ(p.scale, 1024 / (300'000.0 * 300'000.0));
  EXPECT_GT(p.heights[1023], p.heights[0]);
  EXPECT_GT(p.widths[1023], 4000);  // about 0.925 degrees at 300 km
  // Twice the squared reach works out as step 2048 and is held at the last one.
  EXPECT_EQ(p.stepFor(300'000.0 * 300'000.0 * 2), 1023);
}

}  // namespace
}  // namespace hv
