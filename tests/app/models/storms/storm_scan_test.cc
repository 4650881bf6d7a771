/*
 * Checks reading of a storm scan and the texts and colours made from it. A reply carries one mixed
 * list of features, and each feature's kind decides which list of the scan it joins. Entries that
 * are no usable feature are passed over, but a strict member of the wrong type fails the whole
 * scan. Further cases cover how a track splits into runs, the tornado colour ramp, motion and age
 * wording, and history points.
 */
#include "app/models/storms/storm_scan.h"

#include <gtest/gtest.h>

#include "app/models/json_read.h"

namespace hv {
namespace {

using nlohmann::json;

// Wraps properties in the feature form the reader expects. The geometry is null unless given,
// which is how the cases get cells and couplets without a shape.
json feature(json props, json geometry = nullptr) {
  return {{"type", "Feature"}, {"properties", std::move(props)}, {"geometry", std::move(geometry)}};
}

TEST(StormScan, FeaturesGoToTheirListsInReplyOrder) {
  // The last two entries, a feature without properties and a bare number, join no list and don't
  // stop the reading.
  const json reply = {
      {"feed_age_seconds", 45},
      {"feed_valid_time", "2024-05-01T20:00:00Z"},
      {"features",
       {feature({{"kind", "cell"}, {"storm_id", 7.9}, {"prob_tor", 12}, {"alerted", true}, {"tier", {{"name", "Severe"}, {"rung", 2}}}}),
        feature({{"kind", "cell"}},
                {{"type", "Polygon"}, {"coordinates", {{{-93.0, 42.0}, {-92.9}, {-92.8, 42.1}}}}}),
        feature({{"kind", "cell"}}), feature({{"kind", "cone"}}), feature({{"kind", "turn-cone"}}),
        feature({{"kind", "track"}}), feature({{"kind", "forecast-track"}}),
        feature({{"kind", "couplet"}, {"lat", 41.5}, {"lon", -88.1}}),
        feature({{"kind", "couplet"}}, {{"type", "Point"}, {"coordinates", {-88.0, 41.0}}}),
        feature({{"kind", "couplet"}}, {{"type", "LineString"}, {"coordinates", {{-88.0, 41.0}, {-87.9, 41.1}}}}),
        feature({{"kind", "couplet-track"}}), feature({{"kind", "couplet-forecast"}}), feature({{"kind", "other"}}),
        json{{"type", "Feature"}}, 5}},
  };
  const auto scan = HvStormScan::fromJson(reply);
  ASSERT_EQ(scan.cells.size(), 3u);
  // Fractional ids are cut, so 7.9 becomes 7.
  EXPECT_EQ(scan.cells[0].stormId, 7);
  EXPECT_TRUE(scan.cells[0].alerted);
  EXPECT_EQ(scan.cells[0].tierName, "Severe");
  // No lat: the first outline point; a short position is skipped without losing the rest.
  EXPECT_EQ(scan.cells[1].position, (HvLatLng{42.0, -93.0}));
  EXPECT_EQ(scan.cells[1].outline.size(), 2u);
  // With neither lat nor an outline, a cell is still kept, at 0, 0 and with the id -1. A couplet
  // without a position is left out of serverCouplets instead.
  EXPECT_EQ(scan.cells[2].position, (HvLatLng{0, 0}));
  EXPECT_EQ(scan.cells[2].stormId, -1);
  EXPECT_EQ(scan.cones.size(), 1u);
  EXPECT_EQ(scan.turnCones.size(), 1u);
  EXPECT_EQ(scan.tracks.size(), 1u);
  EXPECT_EQ(scan.forecastTracks.size(), 1u);
  // All three couplet features keep their shape here, whether or not they have a position.
  EXPECT_EQ(scan.coupletShapes.size(), 3u);
  // A point geometry holds no list of points, so that couplet has no position.
  ASSERT_EQ(scan.serverCouplets.size(), 2u);
  EXPECT_EQ(scan.serverCouplets[0].coupletId, -1);
  // No lat or lon here, so the position is the first point of the line, turned from longitude
  // first to latitude first.
  EXPECT_EQ(scan.serverCouplets[1].position, (HvLatLng{41.0, -88.0}));
  EXPECT_EQ(scan.coupletTracks.size(), 1u);
  EXPECT_EQ(scan.coupletForecasts.size(), 1u);
  EXPECT_EQ(scan.feedAgeSeconds, 45);
  EXPECT_TRUE(scan.feedValidTime);

  const auto empty = HvStormScan::fromJson({{"feed_age_seconds", 3}});
  EXPECT_TRUE(empty.cells.empty());
  EXPECT_EQ(empty.feedAgeSeconds, 3);
}

TEST(StormScan, StrictMembersOfAnotherTypeFailTheWholeScan) {
  // Each reply has a single fault, so each proves on its own that its member is strict. A number
  // in the feature list is skipped, but a feature whose properties are a text throws.
  const json bad[] = {
      {{"features", json::object()}},
      {{"feed_age_seconds", "45"}},
      {{"features", {feature({{"kind", "cell"}, {"storm_id", "7"}})}}},
      {{"features", {feature({{"kind", "cell"}, {"tier", "Severe"}})}}},
      {{"features", {feature({{"kind", "track"}, {"ticks", json::object()}})}}},
      {{"features", {feature({{"kind", "couplet"}, {"lat", 1}, {"lon", 2}, {"stacked", "yes"}})}}},
      {{"features", {json{{"properties", "cell"}}}}},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.dump());
    EXPECT_THROW(HvStormScan::fromJson(b), HvFormatError);
  }
}

TEST(StormScan, ShapesKeepTicksJumpsAndTimes) {
  const auto shape = HvStormShape::fromFeature(feature(
      {{"kind", "forecast-track"},
       {"ticks", {{{"lat", 1}, {"lon", 2}, {"minutes", 10}}, {{"lat", 1}, {"lon", 2}}, 3}},
       {"jumps", {0, 3, "x", 4.7}},
       {"times", {"2024-05-01T20:00:00Z", 7, "junk"}}},
      {{"type", "LineString"}, {"coordinates", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}}}));
  // A tick needs lat, lon and minutes, so the second is dropped along with the bare 3.
  EXPECT_EQ(shape.ticks.size(), 1u);
  // Entries that aren't numbers disappear from jumps and fractions are cut, so 4.7 gives 4.
  EXPECT_EQ(shape.jumps, (std::vector<std::int64_t>{0, 3, 4}));
  // Unlike ticks and jumps, an unreadable time leaves an empty slot, so later times keep their
  // index.
  ASSERT_EQ(shape.times.size(), 3u);
  EXPECT_TRUE(shape.times[0]);
  EXPECT_FALSE(shape.times[1]);
  EXPECT_FALSE(shape.times[2]);
  auto twoRuns = shape;
  // A jump is the index where a new run begins. 3 splits the six points into 0 to 2 and 3 to 5,
  // and 0 must not add an empty run in front.
  twoRuns.jumps = {0, 3};
  const auto runs = twoRuns.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].size(), 3u);
  EXPECT_EQ(runs[1].front(), (HvLatLng{3, 3}));
  HvStormShape none;
  // A jump past the end of an empty line still gives one run, not two or none.
  none.jumps = {1};
  EXPECT_EQ(none.runs().size(), 1u);
}

TEST(StormScan, TornadoColourRamp) {
  struct Case {
    std::optional<double> p;
    const char* hex;
  };
  // The ramp is held at both ends: no value and -4 take the colour of 0, and 95 that of 70. At 2.5
  // red is 0F, lower than at 0 (1E) and at 7.5 (26), so one straight blend between those two would
  // fail.
  const Case cases[] = {{std::nullopt, "1EB3FF"}, {0, "1EB3FF"}, {-4, "1EB3FF"}, {7.5, "26E1FF"},
                        {25, "D3E580"},           {2.5, "0FC6FF"}, {70, "FF6EE8"}, {95, "FF6EE8"}};
  for (const auto& c : cases) {
    EXPECT_EQ(torColor(c.p).rgbHex(), c.hex) << c.p.value_or(-1);
  }
  EXPECT_DOUBLE_EQ(severeCasingOn(torColor(0)).alpha, 0.72);
}

TEST(StormScan, MotionAndAgeTexts) {
  HvStormCell cell;
  cell.speedKmh = 40;
  cell.bearingDeg = 45;
  EXPECT_EQ(stormMotionLabel(cell, HvUnitSystem::us), "moving NE at 25 mph");
  EXPECT_EQ(stormMotionLabel(cell, HvUnitSystem::uk), "moving NE at 25 mph");
  EXPECT_EQ(stormMotionLabel(cell, HvUnitSystem::metric), "moving NE at 40 km/h");
  EXPECT_EQ(stormMotionLabel(cell, HvUnitSystem::us, true), "NE 25 mph");
  // The forecast speed shows from a difference of 3 km/h. The test is on km/h, not on the printed
  // figure: 42.9 would also round to 27 mph but is only 2.9 away from 40.
  cell.coneSpeedKmh = 43;
  EXPECT_EQ(stormMotionLabel(cell, HvUnitSystem::us), "moving NE at 25 mph (forecast 27 mph)");
  EXPECT_EQ(stormMotionLabel(cell, HvUnitSystem::us, true), "NE 25 mph (forecast 27 mph)");
  cell.coneSpeedKmh = 42.9;
  EXPECT_EQ(stormMotionLabel(cell, HvUnitSystem::us, true), "NE 25 mph");
  // Without a measured speed there is no text at all, even though a bearing and a forecast speed
  // are still set.
  cell.speedKmh.reset();
  EXPECT_FALSE(stormMotionLabel(cell, HvUnitSystem::us));

  // Ages are cut to whole units, not rounded: 90 seconds is 1 minute and 7199 seconds is still 1
  // hour. Below 90 seconds no number is given.
  const std::pair<std::optional<double>, const char*> ages[] = {
      {std::nullopt, "age unknown"}, {89, "just now"}, {90, "1 min ago"}, {3599, "59 min ago"}, {3600, "1 h ago"},
      {7199, "1 h ago"}};
  for (const auto& [s, text] : ages) EXPECT_EQ(stormScanAge(s), text);
}

TEST(StormScan, HistoryPointsNeedAValidTime) {
  // A point without a time can't be placed in a history, so it is dropped whatever else it holds.
  EXPECT_FALSE(HvStormHistoryPoint::fromJson({{"prob_tor", 3}}));
  const auto p = HvStormHistoryPoint::fromJson({{"valid_time", "2024-05-01T20:00:00Z"}, {"prob_hail", 40}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->probHail, 40);
}

}  // namespace
}  // namespace hv
