/*
 * Checks the helpers behind a place's page: the preview zoom and radius ring of its map, dash
 * lengths, short texts, sparkline and range bar geometry, and the choices offered for account
 * settings. The tests call functions with plain values and compare what comes back, so no state
 * passes between them and their order does not matter. Sizes are small and round, such as a track
 * 100 px wide, so that an expected figure can be worked out by hand. The ring is measured against
 * GeographicLib instead of stored points.
 */
#include "app/models/place_view/place_view.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>

#include "app/data/places/saved_locations.h"

namespace hv::place_view {
namespace {

// Each doubling of the radius costs one zoom level: 30 miles is 3.75 times 8, log2 of that is
// about 1.91, and 9.34 drops to 7.43. Expected zooms are rounded to two decimals, hence the
// tolerance of 0.005.
TEST(PlaceViewPreviewZoom, FitsTheDiscAndClamps) {
  struct Case {
    double lat, miles, side, zoom;
  } cases[] = {
      {35.47, 8, 168, 9.34},  {35.47, 30, 168, 7.43}, {0, 8, 170, 9.65},
      {35.47, 0.01, 900, 13}, {35.47, 2000, 168, 4},  {89.99, 8, 168, 4},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(previewZoom(c.lat, c.miles, c.side), c.zoom, 0.005) << c.lat << " " << c.miles << " " << c.side;
  }
  // Exactly at the poles the cosine is 0: held at the least zoom, never NaN.
  EXPECT_EQ(previewZoom(90, 8, 168), kPreviewMinZoom);
}

TEST(PlaceViewRadiusRing, AgreesWithTheExactGeodesicAndClosesDueNorth) {
  const auto& g = GeographicLib::Geodesic::WGS84();
  for (HvLatLng centre : {HvLatLng{35.4676, -97.5164}, HvLatLng{0, 0}, HvLatLng{-63.2, 179.9}, HvLatLng{71, 20}}) {
    for (double metres : {12874.752, 48280.32, 300000.0}) {
      const auto ring = radiusRing(centre, metres);
      ASSERT_EQ(ring.size(), 65u);
      // 64 steps of 5.625° need 65 points, because the last repeats the first to close the line.
      for (int i = 0; i < 65; ++i) {
        double lat = 0, lon = 0;
        g.Direct(centre.latitude, centre.longitude, i * 360.0 / 64, metres, lat, lon);
        double s12 = 0;
        // The error is taken as a distance on the ground, not as a difference in degrees: around
        // longitude 179.9 the ring crosses the antimeridian, where two close points can differ by
        // almost 360°.
        g.Inverse(lat, lon, ring[i].latitude, ring[i].longitude, s12);
        EXPECT_LT(s12, 0.001) << "point " << i << " around " << centre.latitude << "," << centre.longitude;
      }
      // Exact equality is asked for here, so a last point computed from sin and cos of a full turn
      // could miss by a rounding error.
      EXPECT_EQ(ring.front(), ring.back());
      // The first point is due north: same longitude, higher latitude.
      EXPECT_NEAR(ring.front().longitude, centre.longitude, 1e-9);
      EXPECT_GT(ring.front().latitude, centre.latitude);
    }
  }
}

TEST(PlaceViewDashes, StretchToWholePeriods) {
  const auto d = stretchedDashes(104, 5, 5);  // 10.4 periods → 10
  EXPECT_DOUBLE_EQ(d.dash, 5.2);
  EXPECT_DOUBLE_EQ(d.gap, 5.2);
  // 3 / 10 would round to 0 periods, and dividing the length by that count would give no finite
  // dash.
  const auto shortLine = stretchedDashes(3, 5, 5);  // never fewer than one period
  EXPECT_DOUBLE_EQ(shortLine.dash + shortLine.gap, 3);
}

TEST(PlaceViewTexts, RadiusDistanceAgeCoordsPressure) {
  EXPECT_EQ(radiusLine(10), "10 mi · 16.1 km");
  EXPECT_EQ(radiusLine(8), "8 mi · 12.9 km");
  EXPECT_EQ(radiusLine(30), "30 mi · 48.3 km");
  EXPECT_FALSE(markedRadius(10));
  EXPECT_EQ(markedRadius(15), 1);

  EXPECT_EQ(stationMiles(1609), "1.0 mi");
  struct Age {
    double s;
    const char* text;
  } ages[] = {{-30, "just now"}, {59, "just now"}, {60, "1m ago"}, {1500, "25m ago"},
              {86399, "23h ago"}, {86400, "1d ago"}, {10800, "3h ago"}};
  for (const auto& a : ages) EXPECT_EQ(ageLine(a.s), a.text) << a.s;

  EXPECT_EQ(coordsLine({35.4676, -97.5164}, 3), "35.468, -97.516");
  EXPECT_EQ(coordsLine({35.4676, -97.5164}, 4), "35.4676, -97.5164");
  EXPECT_EQ(pressureText(29.921, "inHg"), "29.92");
  EXPECT_EQ(pressureText(998.6, "hPa"), "999");
  EXPECT_EQ(degText(std::nullopt), "-");
  EXPECT_EQ(degText(-2.5), "-3°");
  // Rounding -0.4 gives a negative zero, which must not print as "-0°".
  EXPECT_EQ(degText(-0.4), "0°");
  EXPECT_EQ(pctText(44.5), "45%");
  EXPECT_FALSE(rainShown(9));
  EXPECT_TRUE(rainShown(10));
  EXPECT_FALSE(rainShown(std::nullopt));
}

TEST(PlaceViewTexts, ClockLabels) {
  EXPECT_EQ(axisLabel(0, "3:00 PM"), "Now");
  EXPECT_EQ(axisLabel(6, "3:00 PM"), "3 PM");
  // Minutes are dropped only from a full hour on the 12-hour clock; 15:00 stays whole because a
  // bare 15 would not read as a time.
  EXPECT_EQ(axisLabel(6, "3:30 PM"), "3:30 PM");
  EXPECT_EQ(axisLabel(12, "15:00"), "15:00");
}

TEST(PlaceViewSparkline, FlatLineAtMidHeightAndGapsSplitRuns) {
  const auto flat = sparkline({50.0, 50.0, 50.0}, 200, 40);
  ASSERT_EQ(flat.runs.size(), 1u);
  for (const auto& p : flat.runs[0]) EXPECT_DOUBLE_EQ(p.y, 20);
  EXPECT_DOUBLE_EQ(flat.runs[0].back().x, 200);
  EXPECT_EQ(flat.dots.size(), 1u);

  const auto gapped = sparkline({std::nullopt, 40.0, 60.0, std::nullopt, 80.0}, 100, 40, 0.0, 100.0);
  ASSERT_EQ(gapped.runs.size(), 2u);
  EXPECT_EQ(gapped.runs[0].size(), 2u);
  EXPECT_EQ(gapped.runs[1].size(), 1u);
  EXPECT_DOUBLE_EQ(gapped.runs[0][0].x, 25);
  // Five slots over 100 px stand 25 px apart, missing ones included. With a margin of 4 px in a
  // height of 40, value 40 of 0 to 100 lies at 4 + 32 * (1 - 0.4) = 23.2, as y grows downward.
  EXPECT_DOUBLE_EQ(gapped.runs[0][0].y, 4 + 32 * 0.6);
  EXPECT_DOUBLE_EQ(gapped.runs[1][0].y, 4 + 32 * 0.2);
  EXPECT_EQ(gapped.dots.size(), 2u);

  // Values outside a fixed range are not clamped.
  EXPECT_DOUBLE_EQ(sparkline({150.0, 0.0}, 10, 40, 0.0, 100.0).runs[0][0].y, 4 - 16);
  // A series of one value draws nothing, while a lone value between gaps in a longer series still
  // makes a run of its own.
  EXPECT_TRUE(sparkline({5.0}, 100, 40).runs.empty());
  EXPECT_TRUE(sparkline({std::nullopt, std::nullopt}, 100, 40).runs.empty());
}

// The overall span 30 to 80 covers 100 px, so a low of 40 starts at 10 / 50 of the track, 20 px,
// and 20 degrees take 40 px.
TEST(PlaceViewRangeBar, SegmentsAndClamps) {
  struct Case {
    std::optional<double> low, high, wl, wh;
    std::optional<Segment> seg;
  } cases[] = {
      {40, 60, 30, 80, Segment{20, 40}},
      {30, 30.1, 30, 80, Segment{0, 6}},   // at least 6 px
      {80, 80, 30, 80, Segment{94, 6}},    // held inside the track
      {40, 60, 50, 50, std::nullopt},      // span 0
      {std::nullopt, 60, 30, 80, std::nullopt},
      {40, 60, std::nullopt, 80, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto s = rangeSegment(c.low, c.high, c.wl, c.wh, 100);
    // This has to stop the test on a mismatch, since the block below reads c.seg after testing
    // only s.
    ASSERT_EQ(s.has_value(), c.seg.has_value());
    if (s) {
      EXPECT_DOUBLE_EQ(s->left, c.seg->left);
      EXPECT_DOUBLE_EQ(s->width, c.seg->width);
    }
  }
}

TEST(PlaceViewAccountChoices, LightningThresholdsAndScore) {
  const int miles = SavedLocations::lightningMilesForKm(100);
  EXPECT_EQ(miles, 62);
  EXPECT_EQ(lightningMileOptions(miles), (std::vector<int>{5, 10, 25, 50, 62, 100, 200}));
  EXPECT_EQ(lightningMileOptions(std::nullopt), (std::vector<int>{5, 10, 25, 50, 100, 200}));
  EXPECT_EQ(SavedLocations::lightningKmForMiles(100), 161);
  // Whole kilometres must not shift a choice: 25 miles is stored as 40 km, which is 24.85 miles
  // and rounds back to 25.
  for (int m : {5, 10, 25, 50, 100, 200}) {
    EXPECT_EQ(SavedLocations::lightningMilesForKm(SavedLocations::lightningKmForMiles(m)), m);
  }
  // A current value outside the standard list is put in at its sorted place, so the setting in
  // force can still be shown as chosen; one already listed is not repeated.
  EXPECT_EQ(thresholdOptions({2, 5, 10, 15}, 7), (std::vector<int>{2, 5, 7, 10, 15}));
  EXPECT_EQ(thresholdOptions({2, 5, 10, 15}, 10), (std::vector<int>{2, 5, 10, 15}));
  EXPECT_EQ(scoreChoice(74), "Good, 50 and up");
  EXPECT_EQ(scoreChoice(75), "Great, 75 and up");
}

}  // namespace
}  // namespace hv::place_view
