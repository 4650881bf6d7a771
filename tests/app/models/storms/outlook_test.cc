/*
 * Checks reading of outlook replies, from the summary through the areas and their map shapes to
 * the legend rows and product names. Some members are strict and throw when their type is wrong,
 * while others fall back to a default or to nothing, and the cases pin down which is which. Shapes
 * are built from coordinate lists in longitude, latitude order and come out as latitude, longitude
 * points. Rings too short to enclose anything are left out.
 */
#include "app/models/storms/outlook.h"

#include <gtest/gtest.h>

#include "app/models/json_read.h"

namespace hv {
namespace {

using nlohmann::json;

// Corners are longitude first, as in GeoJSON, and the first one is not repeated at the end.
json square(double w, double s, double e, double n) { return {{w, s}, {e, s}, {e, n}, {w, n}}; }

TEST(Outlook, SummaryDefaultsAndTexts) {
  const auto empty = HvOutlookSummary::fromJson(json::object());
  EXPECT_EQ(empty.product, "");
  EXPECT_EQ(empty.day, 1);
  EXPECT_EQ(empty.hazard, "categorical");
  EXPECT_EQ(empty.label, "Outlook");
  EXPECT_EQ(empty.issuedLabel(true), "issuance unknown");
  EXPECT_EQ(HvOutlookSummary::fromJson({{"product", "day1-hail"}}).label, "day1-hail");

  // A fractional day is cut, not rounded, so 2.9 reads as day 2. The text "true" is not a boolean
  // and leaves expired false.
  const auto wind = HvOutlookSummary::fromJson({{"hazard", "wind"}, {"day", 2.9}, {"expired", "true"}});
  EXPECT_EQ(wind.chipLabel(), "Wind");
  EXPECT_EQ(wind.plainLabel(), "Chance of damaging wind, day 2");
  EXPECT_FALSE(wind.expired);
  EXPECT_EQ(HvOutlookSummary::fromJson({{"day", 2}}).chipLabel(), "Day 2");
  // A date-only issue time reads (as local midnight).
  EXPECT_TRUE(HvOutlookSummary::fromJson({{"issued_at", "2021-03-17"}}).issuedAt);

  // Unlike the expired flag, these members throw when their type is wrong.
  for (const json& bad : {json{{"day", "1"}}, json{{"note", 4}}, json{{"areas", "6"}}}) {
    EXPECT_THROW(HvOutlookSummary::fromJson(bad), HvFormatError) << bad.dump();
  }
  // Instants follow the shared lenient rule: anything but a readable ISO text gives none and the
  // rest of the reply still reads.
  for (const json& instant : {json(5), json::object(), json(true), json("yesterday"), json("2021-13-40")}) {
    // The same bad instant goes into all three time members, and the product is checked afterwards
    // to show that the rest was still read.
    const json reply = {{"product", "day1-categorical"}, {"issued_at", instant}, {"valid_from", instant},
                        {"valid_to", instant}};
    const auto read = HvOutlookSummary::fromJson(reply);
    EXPECT_FALSE(read.issuedAt) << instant.dump();
    EXPECT_EQ(read.product, "day1-categorical") << instant.dump();
    EXPECT_NO_THROW(HvOutlook::fromJson({{"outlook", reply}})) << instant.dump();
  }
  EXPECT_EQ(HvOutlookSummary::fromJson({{"issued_at", "2021-03-17T20:00:00Z"}}).issuedAt,
            tk::TimePoint(std::chrono::seconds(1616011200)));
}

TEST(Outlook, PolygonsRingsAndColours) {
  // The first ring is the outline and the others are holes. The last ring has two points and is
  // dropped, which leaves one hole.
  const json poly = {{"type", "Polygon"}, {"coordinates", {square(0, 0, 10, 10), square(2, 2, 3, 3), {{1, 1}, {2, 2}}}}};
  auto shapes = HvOutlookArea::shapesOf(poly);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].holes.size(), 1u);
  EXPECT_TRUE(HvOutlookArea::shapesOf({{"type", "Polygon"}, {"coordinates", {{{1, 1}, {2, 2}}}}}).empty());
  // The second polygon has a two-point outline, so it alone is lost.
  const json multi = {{"type", "MultiPolygon"}, {"coordinates", {{square(0, 0, 1, 1)}, {{{1, 1}, {2, 2}}}}}};
  EXPECT_EQ(HvOutlookArea::shapesOf(multi).size(), 1u);
  // The second position has a text for its longitude and is skipped, so three of the four points
  // remain.
  const auto at = HvOutlookArea::shapesOf({{"type", "Polygon"}, {"coordinates", {{{-97.5, 35.2}, {"-97", 35}, {-97, 36}, {-98, 36}}}}});
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0].outer.front(), (HvLatLng{35.2, -97.5}));
  EXPECT_EQ(at[0].outer.size(), 3u);

  EXPECT_EQ(outlookColour("#00FF00"), HvRgba::hex(0x00FF00));
  EXPECT_FALSE(outlookColour("#00FF0"));
  EXPECT_FALSE(outlookColour("#00FF00FF"));
  EXPECT_FALSE(outlookColour(255));
}

TEST(Outlook, AreasAndLegend) {
  // The bare 7 is no feature and is skipped, so three areas come out of four entries.
  const json reply = {
      {"features",
       {{{"properties", {{"level", "MRGL"}, {"rank", 1}, {"significant", "true"}}}},
        {{"properties", {{"level", "XYZ"}, {"rank", 3}, {"label", "Own words"}}}},
        {{"properties", {{"level", "SLGT"}, {"rank", 1}}}},
        7}}};
  const auto o = HvOutlook::fromJson(reply);
  ASSERT_EQ(o.areas.size(), 3u);
  EXPECT_FALSE(o.areas[0].significant);
  EXPECT_EQ(o.areas[0].name(), "Marginal");
  EXPECT_EQ(o.areas[1].name(), "XYZ");
  EXPECT_EQ(o.areas[1].legendLabel(), "Own words");
  // Rows run from the highest rank down, and equal ranks keep the reply's order: XYZ with 3, then
  // MRGL before SLGT, both with 1.
  const auto legend = outlookLegendRows(o.areas);
  EXPECT_EQ(legend[0].level, "XYZ");
  EXPECT_EQ(legend[1].level, "MRGL");
  EXPECT_EQ(legend[2].level, "SLGT");
  EXPECT_THROW(HvOutlook::fromJson({{"features", {{{"properties", {{"rank", "2"}}}}}}}), HvFormatError);
  EXPECT_THROW(HvOutlook::fromJson({{"outlook", 3}}), HvFormatError);
}

TEST(Outlook, ProductPattern) {
  for (const char* ok : {"day1-categorical", "day3-hail"}) EXPECT_TRUE(outlookProductValid(ok)) << ok;
  // The whole text has to match, so a valid start followed by a path is refused, as are capitals
  // and a two-digit day.
  for (const char* bad : {"day4-hail", "day1-", "Day1-hail", "day1-Hail", "day1-hail/../x", "day12-hail"}) {
    EXPECT_FALSE(outlookProductValid(bad)) << bad;
  }
}

}  // namespace
}  // namespace hv
