/*
 * Checks which storm cells, storm reports and outlook areas matter to a person's saved places, and
 * the sentences that say so. Cells and reports are put at known distances from a place, then the
 * lists are checked for range, duplicates and order. Arrival times follow from distance, alert
 * radius, speed, heading and the age of the scan. All times hang on one fixed instant, so no
 * result depends on when the tests run.
 */
#include "app/models/storms/storm_near.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;

SavedLocation place(const char* name, HvLatLng at, int radius = 8) {
  SavedLocation p;
  p.name = name;
  p.point = at;
  p.alertRadiusMi = radius;
  return p;
}

// A point `miles` due west of `at` along its parallel, close enough for these tests.
HvLatLng westOf(HvLatLng at, double miles) {
  // Halves the span of longitudes 60 times: lo stays short of the wanted distance and hi at or
  // beyond it. The distance must lie within 5 degrees of longitude, about 280 miles at 35 north.
  double lo = 0, hi = 5;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (milesBetween(at, {at.latitude, at.longitude - mid}) < miles ? lo : hi) = mid;
  }
  return {at.latitude, at.longitude - lo};
}

const tk::TimePoint kNow = tk::TimePoint{} + std::chrono::hours(24 * 365 * 55);

TEST(StormNear, BoxAroundAPoint) {
  const auto equator = boundsAround({0, 0});
  EXPECT_NEAR(equator.north, 0.7246, 1e-4);
  EXPECT_NEAR(equator.east, 0.7246, 1e-4);
  const auto polar = boundsAround({85, 10});
  EXPECT_NEAR(polar.east - 10, 3.623, 1e-3);
}

TEST(StormNear, CellsWithinFiftyMilesOnceEachNearestFirst) {
  const auto ames = place("Ames", {42.0308, -93.6319});
  HvStormCell far, near, dup;
  far.stormId = 1;
  far.position = westOf(ames.point, 51);
  near.stormId = 2;
  near.position = westOf(ames.point, 49.9);
  // Shares its storm id with near, so just one of the two may be listed.
  dup = near;
  const auto list = stormCellsNear({far, near, dup}, {ames}, kNow);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].cell.stormId, 2);
  // 49.9 miles is in range for the list but far outside the place's own radius of 8, and it rounds
  // to 50 in the text.
  EXPECT_FALSE(list[0].inside);
  EXPECT_EQ(stormCellWhere(list[0]), "50 mi W");
  EXPECT_TRUE(stormCellsNear({near}, {}, kNow).empty());
}

TEST(StormNear, ReachOfAMovingCell) {
  const auto home = place("Home", {35, -97}, 10);
  HvStormCell cell;
  cell.position = westOf(home.point, 20);
  cell.speedKmh = 40;
  cell.bearingDeg = 90;
  cell.validTime = kNow;
  // The cell has 20 - 10 = 10 miles to go to the edge of the radius. 40 km/h is 24.85 mph, which
  // makes 24.1 minutes.
  EXPECT_EQ(stormReach(cell, home.point, 10, kNow), 24min);
  // The scan's age comes off.
  EXPECT_EQ(stormReach(cell, home.point, 10, kNow + 4min), 20min);
  // Heading north from 20 miles west, the cell never comes within the 10-mile radius.
  auto north = cell;
  north.bearingDeg = 0;
  EXPECT_FALSE(stormReach(north, home.point, 10, kNow));
  auto slow = cell;
  slow.speedKmh = 2.9;
  EXPECT_FALSE(stormReach(slow, home.point, 10, kNow));
  auto distant = cell;
  distant.position = westOf(home.point, 200);
  EXPECT_FALSE(stormReach(distant, home.point, 10, kNow));
  // A cell already over the place has no arrival time; the inside flag speaks for it below.
  auto over = cell;
  over.position = home.point;
  EXPECT_FALSE(stormReach(over, home.point, 10, kNow));

  // 270 is the direction from the place to the cell, while "Moving E" comes from the cell's own
  // bearing of 90. The steps below strip one fact at a time to show the order of choice: inside
  // first, then arrival, then motion.
  StormNearCell n{cell, home, 20, 270, 24min, false};
  EXPECT_EQ(stormCellEta(n, HvUnitSystem::us), "Reaches Home in about 24 min");
  n.reach.reset();
  EXPECT_EQ(stormCellEta(n, HvUnitSystem::us), "Moving E at 25 mph");
  n.cell.speedKmh.reset();
  EXPECT_EQ(stormCellEta(n, HvUnitSystem::us), "Motion not yet measured");
  n.inside = true;
  EXPECT_EQ(stormCellEta(n, HvUnitSystem::us), "Over Home now");

  // The place under the cell is passed last but comes first, with 0 minutes, because the result is
  // ordered by arrival.
  const auto track = stormCellOnTrack(cell, {place("Later", westOf(home.point, -30), 1), home, place("Here", cell.position)}, kNow);
  ASSERT_EQ(track.size(), 2u);
  EXPECT_EQ(track[0].place.name, "Here");
  EXPECT_EQ(track[0].inMinutes, 0);
  EXPECT_EQ(track[1].inMinutes, 24);
}

TEST(StormNear, ReachTexts) {
  EXPECT_EQ(stormReachLabel(1min), "about 1 min");
  EXPECT_EQ(stormReachLabel(60min), "about 1 hr");
  EXPECT_EQ(stormReachLabel(75min), "about 1 hr 15 min");
}

TEST(StormNear, HazardsAndHeadlines) {
  HvStormCell c;
  EXPECT_EQ(stormCellHeadline(c), "Storm cell");
  c.tierName = "Strong";
  EXPECT_EQ(stormCellHeadline(c), "Strong");
  c.probSevere = 30;
  EXPECT_EQ(stormCellHeadline(c), "Severe weather possible");
  // The severe probability is only a fallback: even at 80 it adds nothing once a named hazard such
  // as tornado counts.
  c.probTor = 5;
  c.probSevere = 80;
  EXPECT_EQ(stormCellHazards(c), (std::vector<std::string>{"tornado"}));
  c.probHail = 30;
  EXPECT_EQ(stormCellHeadline(c), "Tornado and large hail possible");
  c.probWind = 40;
  EXPECT_EQ(stormCellHeadline(c), "Tornado, large hail and damaging wind possible");
  // With tornado gone, the next hazard has to take over the capital letter.
  c.probTor.reset();
  EXPECT_EQ(stormCellHeadline(c), "Large hail and damaging wind possible");
}

TEST(StormNear, ReportsNearPlaces) {
  const auto home = place("Home", {40, -90});
  HvLsrReport older, newer, at, north;
  older.id = 1;
  older.position = westOf(home.point, 3.2);
  older.validAt = kNow - 1h;
  newer.id = 2;
  newer.position = westOf(home.point, 2.8);
  newer.validAt = kNow;
  at.id = 3;
  at.position = westOf(home.point, 0.6);
  north.id = 4;
  north.position = {40 + 4.6 / 69.0, -90};  // about 4.6 miles
  // The repeated report is listed once, so five entries give four. Nearest come first, and 0.6
  // miles is close enough to read as at the place.
  const auto list = stormLsrNear({older, newer, older, at, north}, {home});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(stormLsrWhere(list[0]), "At Home");
  EXPECT_EQ(list[1].report.id, 2);
  EXPECT_EQ(list[2].report.id, 1);
  EXPECT_EQ(stormLsrWhere(list[3]), "5 mi N of Home");
}

HvOutlookArea area(const char* level, double rank, std::vector<HvOutlookRings> shapes, bool significant = false) {
  HvOutlookArea a;
  a.level = level;
  a.rank = rank;
  a.shapes = std::move(shapes);
  a.significant = significant;
  return a;
}

// Takes south, west, north, east, and its points are latitude first. The empty second member means
// no holes.
HvOutlookRings box(double s, double w, double n, double e) { return {{{s, w}, {s, e}, {n, e}, {n, w}}, {}}; }

TEST(StormNear, OutlookAreaAtAPoint) {
  HvOutlook o;
  // The point 1, 1 lies in the first three areas. SLGT and ENH tie at rank 2, and the earlier one
  // wins. The significant area sets a flag and is never the answer itself, even with rank 9.
  o.areas = {area("MRGL", 1, {box(0, 0, 10, 10)}), area("SLGT", 2, {box(0, 0, 5, 5)}), area("ENH", 2, {box(0, 0, 5, 5)}),
             area("SIG", 9, {box(20, 20, 30, 30)}, true)};
  HvOutlookSummary cat;
  auto here = outlookAt(o, {1, 1});
  ASSERT_TRUE(here.area);
  EXPECT_EQ(here.area->level, "SLGT");
  EXPECT_EQ(outlookHereLabel(cat, here), "Slight (2 of 5)");
  const auto sig = outlookAt(o, {25, 25});
  EXPECT_FALSE(sig.area);
  EXPECT_TRUE(sig.significant);
  EXPECT_FALSE(outlookHereLabel(cat, sig));

  HvOutlookSummary tor;
  tor.hazard = "tornado";
  OutlookHere ten{area("10", 10, {}), true};
  EXPECT_EQ(outlookHereLabel(tor, ten), "Tornado 10, significant");

  auto holed = box(0, 0, 10, 10);
  holed.holes.push_back(box(4, 4, 6, 6).outer);
  // The point falls in the hole. In the next check a second shape covers that hole, and being in
  // one shape is enough.
  EXPECT_FALSE(inOutlookArea(area("X", 1, {holed}), {5, 5}));
  EXPECT_TRUE(inOutlookArea(area("X", 1, {holed, box(4.5, 4.5, 5.5, 5.5)}), {5, 5}));
  EXPECT_FALSE(inRing({}, {0, 0}));
}

}  // namespace
}  // namespace hv
