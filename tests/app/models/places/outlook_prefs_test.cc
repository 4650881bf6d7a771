/*
 * Checks how alert preferences for outlooks and sky colour are read from JSON, changed and written
 * back, and how the current outlook at a place is put into words. Reading has two levels of
 * strictness: an unusable number, level or product falls back to a default or a limit, while a
 * flag or threshold of the wrong JSON type makes the reading fail. Changes are made through
 * methods that return the new value, and round trips go through dumped text, so that the written
 * form is tested as well.
 */
#include "app/models/places/outlook_prefs.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using nlohmann::json;

// Dereferences the result unchecked, so it may only be given text that reads successfully.
// Documents expected to fail call fromJson directly.
HvOutlookPrefs outlook(const char* text) { return *HvOutlookPrefs::fromJson(json::parse(text)); }
HvSkyPrefs sky(const char* text) { return *HvSkyPrefs::fromJson(json::parse(text)); }

TEST(OutlookPrefs, Reading) {
  // The list comes out sorted and without repeats: 0 and 4 lie outside days 1 to 3, the second 3
  // is dropped, and 2.7 and "2" leave a single 2.
  EXPECT_EQ(outlook(R"({"days": [3, 1, 3, 0, 4, 2.7, "2"]})").days, (std::vector<int>{1, 2, 3}));
  struct Case {
    const char* doc;
    std::optional<int> tornado;
  } thresholds[] = {{R"({"tornado_min": 0})", {}},   {R"({"tornado_min": 0.5})", {}}, {R"({"tornado_min": 150})", 100},
                    {R"({"tornado_min": 1.9})", 1},  {R"({"tornado_min": null})", {}}, {R"({"tornado_min": -20})", {}}};
  // Fractions are cut before the zero test: 0.5 becomes 0, which means no threshold, while 1.9
  // becomes 1. Above 100 the value is held at 100.
  for (const auto& c : thresholds) EXPECT_EQ(outlook(c.doc).tornadoMin, c.tornado) << c.doc;
  EXPECT_EQ(outlook(R"({"min_level": "mdt"})").minLevel, HvOutlookLevel::slgt);
  EXPECT_EQ(outlook(R"({"min_level": "MDT"})").minLevel, HvOutlookLevel::mdt);
  EXPECT_EQ(outlook(R"({"min_level": 4})").minLevel, HvOutlookLevel::slgt);
  for (const char* notObject : {"null", "[1]", R"("text")"}) {
    const auto p = outlook(notObject);
    EXPECT_EQ(p, HvOutlookPrefs{});
    // Compared as text, so the order of the keys and the explicit nulls are part of what is
    // checked.
    EXPECT_EQ(p.toJson().dump(),
              R"({"days":[],"min_level":"SLGT","tornado_min":null,"hail_min":null,"wind_min":null,"push":true,"email":false})");
  }
  EXPECT_FALSE(HvOutlookPrefs::fromJson(json::parse(R"({"push": "true"})")));
  EXPECT_FALSE(HvOutlookPrefs::fromJson(json::parse(R"({"hail_min": "20"})")));
  EXPECT_THROW(HvOutlookPrefs::parse(json::parse(R"({"email": 1})")), HvFormatError);
}

TEST(OutlookPrefs, ChangesAndEquality) {
  HvOutlookPrefs p;
  EXPECT_FALSE(p.any());
  EXPECT_TRUE(p.withThreshold("wind", 15).any());
  EXPECT_EQ(p.withThreshold("wind", 15).windMin, 15);
  // Zero clears a threshold, the same meaning it has when read from JSON.
  EXPECT_EQ(p.withThreshold("hail", 30).withThreshold("hail", 0).hailMin, std::nullopt);
  EXPECT_EQ(p.withThreshold("smoke", 30), p);
  EXPECT_EQ(p.withThreshold("tornado", 250).tornadoMin, 250);  // no clamp here

  HvOutlookPrefs d;
  d.days = {1, 3};
  EXPECT_EQ(d.withDay(2, true).days, (std::vector<int>{1, 2, 3}));
  d.days = {2};
  EXPECT_EQ(d.withDay(2, true).days, std::vector<int>{2});
  d.days = {};
  EXPECT_EQ(d.withDay(1, false).days, std::vector<int>{});
  EXPECT_TRUE(d.withDay(3, true).watches(3));

  HvOutlookPrefs a, b;
  a.days = {1, 2};
  b.days = {2, 1};
  // Days are compared in order, so equality relies on reading and withDay both keeping the list
  // sorted.
  EXPECT_NE(a, b);
  b.days = {1, 2};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<HvOutlookPrefs>()(a), std::hash<HvOutlookPrefs>()(b));
  // An empty argument to copyWith means keep the old value, here the days.
  const auto c = a.copyWith(std::nullopt, HvOutlookLevel::enh, false).withThreshold("hail", 5);
  EXPECT_EQ(HvOutlookPrefs::fromJson(json::parse(c.toJson().dump())), c);
  EXPECT_EQ(c.copyWith(std::vector<int>{3}).hailMin, 5);  // thresholds carried over
}

TEST(SkyPrefs, ReadingAndForm) {
  EXPECT_EQ(sky(R"({"min_score": -5})").minScore, 0);
  EXPECT_EQ(sky(R"({"min_score": 250})").minScore, 100);
  EXPECT_EQ(sky(R"({})").minScore, 50);
  EXPECT_EQ(sky(R"({"min_score": 72.9})").minScore, 72);
  // Product names are matched with case, so "Clear" is unknown and becomes the default "colour".
  EXPECT_EQ(sky(R"({"product": "Clear"})").product, "colour");
  EXPECT_EQ(sky(R"({"product": "both"})").product, "both");
  EXPECT_EQ(sky(R"({"product": 3})").product, "colour");
  EXPECT_EQ(sky("null"), HvSkyPrefs{});
  EXPECT_FALSE(HvSkyPrefs::fromJson(json::parse(R"({"sunrise": "yes"})")));
  const auto s = sky(R"({"sunrise": true, "min_score": 60, "product": "clear"})");
  EXPECT_EQ(s.toJson().dump(), R"({"sunrise":true,"sunset":false,"min_score":60,"push":true,"email":false,"product":"clear"})");
  EXPECT_EQ(HvSkyPrefs::fromJson(json::parse(s.toJson().dump())), s);
  EXPECT_EQ(std::hash<HvSkyPrefs>()(s), std::hash<HvSkyPrefs>()(s.copyWith()));
}

TEST(OutlookPlaceNow, Lines) {
  // Four of the five entries are objects, yet three lines result: the string is skipped and the
  // tornado entry without a level says nothing. The last entry has only an unknown level, so it
  // reads as day 1, categorical and Slight.
  auto now = HvOutlookPlaceNow::fromJson(json::parse(R"({"available": true, "place_id": 4, "products": [
      {"day": 1, "hazard": "categorical", "level": "SLGT", "product": "day1otlk", "rank": 2},
      {"day": 1, "hazard": "tornado"},
      "junk",
      {"day": 2, "hazard": "tornado", "level": "5%", "significant": true},
      {"level": "XYZ"}]})"));
  ASSERT_TRUE(now);
  EXPECT_TRUE(now->available);
  EXPECT_EQ(now->lines(), (std::vector<std::string>{"Day 1: Slight (2 of 5)", "Day 2 tornado: 5%, hatched",
                                                    "Day 1: Slight (2 of 5)"}));
  auto empty = HvOutlookPlaceNow::fromJson(json::parse(R"({"products": "none"})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->lines(), std::vector<std::string>{"Not in any SPC outlook area right now."});
  // An entry that is no object is skipped, but a mistyped member inside one refuses the whole
  // reply.
  EXPECT_FALSE(HvOutlookPlaceNow::fromJson(json::parse(R"({"products": [{"would_notify": "yes"}]})")));
  EXPECT_FALSE(HvOutlookPlaceNow::fromJson(json::parse(R"({"available": 1})")));
  HvOutlookAtPlace enh{1, "categorical", std::string("ENH"), false};
  EXPECT_EQ(enh.summary(), "Day 1: Enhanced (3 of 5)");
}

}  // namespace
}  // namespace hv
