/*
 * Feeds hand-built JSON replies to the winter models and checks what survives in the outlook,
 * hazard dates, map areas, legend, names, colours and query keys. The parsers under test draw one
 * line: a missing or wrongly shaped part is skipped or left empty, while a string where a number
 * belongs throws HvFormatError and loses the whole reply. kBox and odds() build the repeated input
 * and nothing mutable is shared, so the tests do not depend on their order.
 */
#include "app/models/storms/winter.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "app/models/json_read.h"

namespace hv {
namespace {

using nlohmann::json;

const json kBox = {{"type", "Polygon"}, {"coordinates", {{{-95, 40}, {-86, 40}, {-86, 44}, {-95, 44}, {-95, 40}}}}};

// Passing nullptr as the threshold arrives as JSON null and leaves the key out altogether, so
// odds(1, 5, nullptr) builds an element with a missing threshold, not a null one.
json odds(json day, json pct, json threshold = 4) {
  json o = {{"label", "4 in of snow"}, {"kind", "snow"}, {"day", day}, {"pct", pct}};
  if (!threshold.is_null()) o["threshold_in"] = threshold;
  return o;
}

TEST(Winter, OutlookAtAPlaceKeepsWhatReadsAndSkipsTheRest) {
  // Of the seven wssi elements three read: days 3, 1 and 2. Day 0, day 4, the element without a
  // day and the bare string are dropped.
  const json reply = {
      {"issued_at", "2025-01-13T12:00:00Z"},
      {"sources", {{"wssi", "2025-01-13T06:00:00Z"}, {"pwpf", true}}},
      {"wssi",
       {{{"day", 3}, {"overall", "major"}},
        {{"day", 1}, {"components", {{"snow_amount", "minor"}, {"flash_freeze", "severe"}}}},
        {{"day", 2}, {"overall", "Moderate"}},
        {{"day", 0}},
        {{"day", 4}},
        {{"overall", "minor"}},
        "not an object"}},
      {"odds", {odds(2, 40), odds(1, 70.9), odds(2, 10), odds(1, 5, nullptr), {{"label", "x"}, {"day", 1}, {"pct", 1}, {"threshold_in", 4}}}},
      {"days3to7",
       {{{"hazard", "heavy_snow"}, {"category", ""}},
        {{"hazard", "heavy_snow"}, {"category", "moderate"}, {"start_date", "2025-01-14"}, {"end_date", "2025-01-14"}},
        {{"category", "slight"}}}},
      {"headline", "  Heavy snow at this place, then wind at this place  "}};
  const auto w = WinterAt::fromJson(reply);
  EXPECT_TRUE(w.issuedAt);
  EXPECT_TRUE(w.wssiAt);
  EXPECT_FALSE(w.pwpfAt);  // not a time: none, never an error
  ASSERT_EQ(w.wssiDays.size(), 3u);
  // Days come back in ascending order although the reply lists 3, 1, 2, so index 0 is day 1 below.
  EXPECT_EQ(w.wssiDays[0].day, 1);
  EXPECT_EQ(w.wssiDays[1].day, 2);
  EXPECT_EQ(w.wssiDays[2].day, 3);
  EXPECT_EQ(w.wssiDays[1].overall, std::nullopt);  // categories are taken exactly as written
  EXPECT_EQ(w.wssiDays[2].overall, "major");
  // Every component key present, a category only where one was written.
  ASSERT_EQ(w.wssiDays[0].components.size(), 6u);
  EXPECT_EQ(w.wssiDays[0].components.at("snow_amount"), "minor");
  // "severe" is not a known category, so the key stays without a value, like the four components
  // the reply leaves out.
  EXPECT_EQ(w.wssiDays[0].components.at("flash_freeze"), std::nullopt);
  EXPECT_TRUE(w.wssiDays[2].components.empty());

  // Without "threshold_in" or "kind" an odds element is skipped.
  ASSERT_EQ(w.odds.size(), 3u);
  // Odds keep the reply's order, unlike the days: index 1 is the day 1 element. Its 70.9 is cut to
  // 70, not rounded to 71.
  EXPECT_EQ(w.odds[1].pct, 70);
  EXPECT_EQ(w.oddsDays(), (std::vector<int>{1, 2}));
  // The blank category and the element without a hazard are dropped.
  ASSERT_EQ(w.hazards.size(), 1u);
  EXPECT_EQ(w.hazards[0].dates(), "Tue, Jan 14");
  EXPECT_EQ(w.headlineAt("Ames"), "Heavy snow at Ames, then wind at Ames");

  EXPECT_EQ(WinterAt::fromJson({{"headline", "   "}}).headlineAt("Ames"), std::nullopt);
  // A section of the wrong JSON type reads as empty and does not throw.
  EXPECT_TRUE(WinterAt::fromJson({{"wssi", "none"}, {"odds", json::object()}}).wssiDays.empty());
  // A mistyped number makes the whole reply unreadable.
  for (const json& bad : {json{{"wssi", {{{"day", "1"}}}}}, json{{"odds", {odds(1, "5")}}},
                          json{{"odds", {odds(1, 5, "4")}}}}) {
    // "1" would convert to a valid day, but the type alone decides.
    EXPECT_THROW(WinterAt::fromJson(bad), HvFormatError) << bad.dump();
  }
}

TEST(Winter, HazardDateSpans) {
  // The result of fromJson is dereferenced unchecked, so hazard and category must stay values that
  // read.
  auto hazard = [](json start, json end) {
    json h = {{"hazard", "ice"}, {"category", "slight"}, {"start_date", start}, {"end_date", end}};
    return WinterHazard::fromJson(h)->dates();
  };
  EXPECT_EQ(hazard(nullptr, nullptr), "Dates not given");
  EXPECT_EQ(hazard(nullptr, "2025-01-16"), "Through Thu, Jan 16");
  EXPECT_EQ(hazard("2025-01-14", nullptr), "Tue, Jan 14");
  EXPECT_EQ(hazard("2025-01-14", "2025-01-16"), "Tue, Jan 14 to Thu, Jan 16");
  // The end carries a time of day, yet the span still collapses to one date.
  EXPECT_EQ(hazard("2025-01-14", "2025-01-14T00:00:00"), "Tue, Jan 14");
}

TEST(Winter, MapAreasAndLegend) {
  auto feature = [](json props) { return json{{"type", "Feature"}, {"geometry", kBox}, {"properties", props}}; };
  // Eight features go in. The one whose properties are a string still has a shape, so it stays as
  // the sixth area with nothing to label it, and its legend text falls back to a fixed word.
  const json reply = {{"features",
                       {feature({{"category", "minor"}}), feature({{"category", "minor"}}), feature({{"category", "major"}}),
                        feature({{"hazard", "heavy_snow"}}), feature({{"pct", 40.7}}),
                        json{{"type", "Feature"}, {"geometry", nullptr}, {"properties", {{"category", "major"}}}},
                        json{{"geometry", kBox}, {"properties", "not an object"}}, 7}}};
  const auto areas = winterAreasFrom(reply);
  ASSERT_EQ(areas.size(), 6u);  // the feature without shapes and the non-object are skipped
  EXPECT_EQ(areas[4].pct, 40);
  EXPECT_EQ(winterLegendText(areas[5]), "Hazard");
  // Four areas give three rows: the two minor ones share a row, and rows follow the order of first
  // appearance.
  const auto rows = winterLegendRows({areas[0], areas[1], areas[2], areas[3]});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(winterLegendText(rows[0]), "Minor");
  EXPECT_EQ(winterLegendText(rows[1]), "Major");
  EXPECT_EQ(winterLegendText(rows[2]), "heavy_snow");
  EXPECT_EQ(winterLegendText(areas[4]), "40% or more");

  EXPECT_TRUE(winterAreasFrom(json::array()).empty());
  EXPECT_TRUE(winterAreasFrom({{"features", "none"}}).empty());
  EXPECT_THROW(winterAreasFrom({{"features", {feature({{"pct", "40"}})}}}), HvFormatError);
}

TEST(Winter, NamesAndColours) {
  struct Row {
    std::optional<std::string> category;
    const char *name, *shortName, *colour;
  };
  // The last two rows tell an absent category from an unrecognised one: just the short name
  // differs. Matching is case-sensitive, so "Minor" is unrecognised.
  const Row rows[] = {{"none", "None", "None", "B8C2CC"},
                      {"winter_weather_area", "Winter weather area", "WWA", "9EC9E2"},
                      {"minor", "Minor", "Minor", "F2D94E"},
                      {"moderate", "Moderate", "Moderate", "F29A3A"},
                      {"major", "Major", "Major", "D9412B"},
                      {"extreme", "Extreme", "Extreme", "8E2C8E"},
                      {std::nullopt, "Not available", "No data", "B8C2CC"},
                      {"Minor", "Not available", "Not available", "B8C2CC"}};
  for (const auto& r : rows) {
    EXPECT_EQ(wssiName(r.category), r.name) << r.category.value_or("(none)");
    EXPECT_EQ(wssiShort(r.category), r.shortName) << r.category.value_or("(none)");
    EXPECT_EQ(wssiColor(r.category).rgbHex(), r.colour) << r.category.value_or("(none)");
  }
  // 29 and 30 differ, as do 89 and 90, so a limit belongs to the higher band; 9 and 10 share the
  // lowest colour. This array hides the odds() helper inside the test.
  const std::pair<int, const char*> odds[] = {{9, "C6DBEF"},  {10, "C6DBEF"}, {29, "C6DBEF"}, {30, "6BAED6"},
                                              {50, "2171B5"}, {89, "6A51A3"}, {90, "3F007D"}, {100, "3F007D"}};
  for (const auto& [pct, colour] : odds) EXPECT_EQ(winterOddsColor(pct).rgbHex(), colour) << pct;
}

TEST(Winter, MapQueriesAreKeyedByTheirReference) {
  const auto day1 = WinterMapQuery::wssi(1);
  EXPECT_EQ(WinterMapQuery::wssi(2).key(), "/winter/wssi?day=2&component=overall");
  EXPECT_EQ(day1.label, "Winter storm severity, Day 1");
  EXPECT_EQ(day1, WinterMapQuery::wssi(1));
  EXPECT_EQ(std::hash<WinterMapQuery>()(day1), std::hash<WinterMapQuery>()(WinterMapQuery::wssi(1)));
  EXPECT_FALSE(day1 == WinterMapQuery::wssi(2));
  const auto snow8 = WinterMapQuery::odds(2, kWinterOddsProducts[1]);
  EXPECT_EQ(snow8.label, "Snow 8 in odds, Day 2");
  EXPECT_EQ(snow8.key(), "/winter/odds?day=2&kind=snow&threshold=8");
  EXPECT_FALSE(WinterMapQuery::odds(1, kWinterOddsProducts[0]) == day1);
  // Outside text in a parameter is encoded into the key.
  EXPECT_EQ((WinterMapQuery{"/winter/odds", {{"kind", "a&b=c"}}, ""}.key()), "/winter/odds?kind=a%26b%3Dc");
  // The two day 1 queries must be equal and hash alike to collapse into one entry beside snow8.
  std::unordered_set<WinterMapQuery> set{day1, WinterMapQuery::wssi(1), snow8};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace hv
