/*
 * Pins how wind becomes drawn barbs: rounding a speed into pennants, barbs and halves, labelling
 * it, laying out one barb, and placing many in a view. addBarb appends flat floats to the buffers
 * of the barb's speed band in a BarbBatch, so the tests index raw coordinates: four floats a line,
 * six a triangle, three a circle. barbsInto fills such a batch and returns the placed barbs, which
 * barbAt then searches together with the same point list. The last tests check where
 * gridBarbPoints samples a wind grid.
 */
#include "app/models/wind/barbs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/app/models/wind/wind_fixture.h"

namespace hv {
namespace {

TEST(BarbParts, RoundsToFivesAndSplitsIntoPennantsBarbsAndHalves) {
  struct Row {
    double knots;
    BarbParts parts;
  };
  // The parts are the rounded knots, the calm flag, then pennants of 50, barbs of 10 and halves of
  // 5. Ties round up: 112.5 becomes 115 = 2 × 50 + 10 + 5, while 2.4 rounds to 0 and is calm.
  const Row rows[] = {
      {2.4, {0, true, 0, 0, 0}},   {2.5, {5, false, 0, 0, 1}},  {47.5, {50, false, 1, 0, 0}},
      {65, {65, false, 1, 1, 1}},  {12, {10, false, 0, 1, 0}},  {112.5, {115, false, 2, 1, 1}},
  };
  for (const auto& r : rows) EXPECT_EQ(barbParts(r.knots), r.parts) << r.knots;
}

TEST(BarbLabel, CalmHasNoneMetresShowOneDecimalOthersWhole) {
  EXPECT_EQ(barbLabel("kt", 2.4 / kKnotsPerMetre, 2.4), std::nullopt);
  EXPECT_EQ(barbLabel("m/s", 6.17, 6.17), "6.2");
  EXPECT_EQ(barbLabel("kt", 12 / kKnotsPerMetre, 12.4), "12");
  // The text comes from the third argument: 10 m/s converted to mph is about 22.4 and would print
  // 22, whereas 22.5 rounds up to 23.
  EXPECT_EQ(barbLabel("mph", 10, 22.5), "23");
}

// The one line of a barb's band whose start is t along the staff.
TEST(AddBarb, StaffPointsIntoTheWindAndFeathersFlipSouthOfTheEquator) {
  BarbBatch batch;
  // 10 m/s from the west (19.4 kt: two full barbs), in band 9.
  const int band = windBandOf(10);
  for (bool south : {false, true}) {
    batch.clear();
    addBarb(batch, 100, 100, south, 10, 0);
    const auto lines = batch.lines[band].view();
    // A line is x0, y0, x1, y1, so three lines make 12 floats, the staff first.
    ASSERT_EQ(lines.size(), 12u) << "staff and two full barbs";
    EXPECT_FLOAT_EQ(lines[0], 100);
    EXPECT_FLOAT_EQ(lines[2], 81) << "staff runs west, into the wind";
    EXPECT_FLOAT_EQ(lines[3], 100);
    // Starts at 4 to skip the staff. The feather lines run from their root on the staff to the
    // tip, whose y is the fourth float.
    for (std::size_t k = 4; k < lines.size(); k += 4) {
      const float tipY = lines[k + 3];
      if (south) EXPECT_FLOAT_EQ(tipY, 108) << "feathers below the staff";
      else EXPECT_FLOAT_EQ(tipY, 92) << "feathers above the staff";
    }
    EXPECT_FLOAT_EQ(lines[4], 81) << "first barb at the staff's end";
    EXPECT_FLOAT_EQ(lines[8], 100 - 19 + 3.2f) << "next one a spacing in";
    EXPECT_EQ(batch.count, 1);
  }
}

TEST(AddBarb, PennantsHalvesAndCalmGoToTheirBuffers) {
  BarbBatch batch;
  const double ms65 = 65 / kKnotsPerMetre;
  // A negative v blows southward; view y grows downward, so a staff pointing north has negative y.
  // 65 kt splits into one pennant, one full barb and one half.
  addBarb(batch, 0, 0, false, 0, -ms65);  // from the north: staff up
  const int band = windBandOf(ms65);
  EXPECT_EQ(batch.triangles[band].size(), 6u);
  const auto tri = batch.triangles[band].view();
  EXPECT_FLOAT_EQ(tri[1], -19) << "pennant at the staff's end";
  EXPECT_FLOAT_EQ(tri[5], -19 + 5.12f);
  const auto lines = batch.lines[band].view();
  ASSERT_EQ(lines.size(), 12u) << "staff, one full barb, one half barb";
  // Roots are measured back from the staff's end at 19: the pennant takes 6.4 and its gap 0.96, so
  // the full barb sits at 11.64 and the half, one 3.2 spacing further in, at 8.44.
  EXPECT_NEAR(lines[5], -(19 - 6.4 - 0.96), 1e-4) << "full barb after the pennant and its gap";
  EXPECT_NEAR(lines[9], -(19 - 6.4 - 0.96 - 3.2), 1e-4);
  EXPECT_NEAR(std::hypot(lines[10] - lines[8], lines[11] - lines[9]), std::hypot(4, 0.5 * 2.8), 1e-4)
      << "a half barb is half as long";

  batch.clear();
  addBarb(batch, 0, 0, false, 2.5 / kKnotsPerMetre, 0);  // 5 kt: a lone half barb
  const auto half = batch.lines[windBandOf(2.5 / kKnotsPerMetre)].view();
  // Eight floats are the staff and the half barb; index 4 is the x of the half barb's root.
  ASSERT_EQ(half.size(), 8u);
  EXPECT_NEAR(half[4], -(19 - 3.2), 1e-4) << "one spacing in from the end";

  batch.clear();
  addBarb(batch, 5, 6, false, 1.2, 0);  // 2.3 kt
  // 2.3 kt rounds to 0, so the barb is drawn as a circle of x, y and radius, with no staff in any
  // band.
  EXPECT_EQ(batch.circles[windBandOf(1.2)].size(), 3u);
  EXPECT_FLOAT_EQ(batch.circles[windBandOf(1.2)].view()[2], 3.2f);
  for (const auto& b : batch.lines) EXPECT_EQ(b.size(), 0u);
}

TEST(FloatBuffer, DoublesAndKeepsItsStorage) {
  FloatBuffer b;
  EXPECT_EQ(b.capacity(), 64u);
  // Sixteen adds of four floats fill the 64 exactly; the seventeenth forces the growth. Index 66
  // is the third value of that last add, so it shows the write after growing landed in place.
  for (int i = 0; i < 17; ++i) b.add(1, 2, 3, 4);
  EXPECT_EQ(b.capacity(), 128u);
  EXPECT_EQ(b.view()[66], 3);
  b.clear();
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.capacity(), 128u);
}

WindView view800() { return WindView{.zoom = 6, .originX = 3000, .originY = 6000, .width = 800, .height = 600}; }

// Goes from view pixels back through the projection to latitude and longitude, so tests can put a
// point at a chosen pixel.
BarbPoint pointAt(const WindView& v, double x, double y, long long priority) {
  return BarbPoint{.lat = v.latAt(v.originY + y), .lon = v.lonAt(v.originX + x), .priority = priority};
}

TEST(BarbsInto, ThinsByPriorityAndKeepsBarbsFortyFourApart) {
  const WindView v = view800();
  BarbBatch batch;
  // 30 px is too close and costs one barb; exactly 44 px is enough, so the limit is inclusive.
  for (double gap : {30.0, 44.0}) {
    // The buoy comes first in the list but an airfield report is placed first.
    std::vector<BarbPoint> pts{pointAt(v, 200 + gap, 200, 100000 + 5), pointAt(v, 200, 200, 60)};
    const auto placed = barbsInto(batch, pts, v);
    if (gap < 44) {
      ASSERT_EQ(placed.size(), 1u);
      // The lower priority number wins, 60 over 100005. The index refers to the point's position
      // in pts, not to the order of placement.
      EXPECT_EQ(placed[0].index, 1u);
      EXPECT_EQ(batch.count, 1);
      EXPECT_TRUE(barbAt(placed, pts, 200 + gap, 200) == std::nullopt) << "a dropped barb is not hit";
    } else {
      EXPECT_EQ(placed.size(), 2u);
    }
  }
  // Without thinning both stay; a point one staff beyond the edge counts, one further does not.
  std::vector<BarbPoint> pts{pointAt(v, 200, 200, 0), pointAt(v, 220, 200, 0), pointAt(v, -19, 10, 0),
                             pointAt(v, -20, 10, 0)};
  EXPECT_EQ(barbsInto(batch, pts, v, false).size(), 3u);
}

TEST(BarbAt, HitsWithinEighteenPixelsOfThePointOrTheStaffMiddle) {
  const WindView v = view800();
  std::vector<BarbPoint> pts{pointAt(v, 300, 300, 0)};
  pts[0].u = 10;  // staff runs west: its middle at (290.5, 300)
  BarbBatch batch;
  const auto placed = barbsInto(batch, pts, v);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_TRUE(barbAt(placed, pts, 300 + 17, 300).has_value());
  EXPECT_FALSE(barbAt(placed, pts, 300 + 19, 300).has_value());
  // This spot is 26.5 px from the point itself, so only the staff's middle, 17 px away, can
  // account for the hit.
  EXPECT_TRUE(barbAt(placed, pts, 290.5 - 17, 300).has_value()) << "near the staff's middle";
  EXPECT_FALSE(barbAt(placed, pts, 290.5, 300 + 19).has_value());
}

TEST(GridBarbPoints, EveryJthNodeWhenColumnsAreCloseElseTheLattice) {
  const WindGrid grid = testing::uniformWind(5, 5);  // 0.5° columns
  // At 30 px a column the grid is thinned to every 2nd node, 60 px apart; at 40 px the points come
  // from a 44 px lattice in world pixels instead.
  for (double pxPerColumn : {30.0, 40.0}) {
    WindView v;
    // The world is 256 × 2^zoom pixels wide, so the zoom is solved from the wanted column width:
    // 30 px per 0.5° makes 21600 px round the globe, a zoom of about 6.4.
    v.zoom = std::log2(pxPerColumn * 360 / 0.5 / 256);
    v.width = 800;
    v.height = 600;
    // World pixels depend on the zoom, so the origin must be worked out after the zoom is set.
    v.originX = v.worldXOf(-100);
    v.originY = v.worldYOf(40);
    const auto pts = gridBarbPoints(grid, v, std::string("kt"));
    ASSERT_GT(pts.size(), 50u) << pxPerColumn;
    for (const auto& p : pts) {
      if (pxPerColumn == 30) {
        const double col = (p.lon - grid.lo1) / grid.dx, row = (p.lat - grid.la1) / grid.dy;
        EXPECT_NEAR(std::fmod(col, 2), 0, 1e-6) << "every 2nd column";
        EXPECT_NEAR(std::fmod(row, 2), 0, 1e-6) << "every 2nd row";
      } else {
        const double x = v.worldXOf(p.lon), y = v.worldYOf(p.lat);
        // remainder measures to the nearest multiple, so a value a hair under a multiple of 44
        // gives nearly 0, where fmod would give nearly 44.
        EXPECT_NEAR(std::remainder(x, 44), 0, 1e-6);
        EXPECT_NEAR(std::remainder(y, 44), 0, 1e-6);
      }
      // The speed is √(5² + 5²) = 7.07 m/s, or 13.7 kt, which rounds to 14.
      EXPECT_EQ(p.label, "14") << "7.07 m/s in knots";
      EXPECT_EQ(p.priority, 0);
      EXPECT_FALSE(p.station);
    }
  }
}

TEST(GridBarbPoints, SkipsNodesWithoutWindAndPointsOffTheGrid) {
  WindGrid grid = testing::uniformWind(5, 0, -101, 39, -99, 41, 0.5);
  grid.u[0] = NAN;
  WindView v{.zoom = 5};
  v.width = 400, v.height = 400;
  v.originX = v.worldXOf(-102), v.originY = v.worldYOf(42);
  const auto nodes = gridBarbPoints(grid, v, std::nullopt);  // 0.5° ≈ 11.4 px: every 4th node
  // The grid has 5 × 5 nodes, so a stride of 4 picks rows and columns 0 and 4. Of those four
  // nodes, the corner at index 0 has no wind and is left out.
  EXPECT_EQ(nodes.size(), 2u * 2u - 1u);
  for (const auto& p : nodes) EXPECT_FALSE(p.label);
}

}  // namespace
}  // namespace hv
