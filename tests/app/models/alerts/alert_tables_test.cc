/*
 * Pins the hazard tables and the two functions that sort an alert by its code and event name. The
 * first test checks the tables' sizes and uniqueness, and the others run sample alerts through the
 * hazard key and kind lookups. Adding or removing a hazard means updating the counts here.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/models/alerts/alert_hazards.h"

namespace hv {
namespace {

TEST(HazardTableTest, SizesKeysAndCategories) {
  EXPECT_EQ(hvHazards().size(), 73u);
  EXPECT_EQ(hvHazardGroups().size(), 12u);
  EXPECT_EQ(hvHazardKeys().size(), 73u);
  EXPECT_EQ(std::set<std::string_view>(hvHazardKeys().begin(), hvHazardKeys().end()).size(), 73u);
  // A code or a folded event name occurs in one row only.
  std::set<std::string_view> codes;
  // insert reports false for a code already seen, so a code shared by two rows fails and is
  // printed.
  for (const auto& h : hvHazards())
    for (auto c : h.codes) EXPECT_TRUE(codes.insert(c).second) << c;
  const auto& cats = hvHazardCategories();
  ASSERT_EQ(cats.size(), 4u);
  EXPECT_EQ(cats[3].key, "other");
  EXPECT_FALSE(cats[3].single);
  EXPECT_EQ(cats[3].keys.size(), 57u);
  // The first three categories are single ones, each with as many keys as its first group has
  // hazards.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(cats[i].single);
    ASSERT_EQ(cats[i].keys.size(), cats[i].groups[0]->hazards.size());
  }
  EXPECT_EQ(cats[0].keys.front(), "tornado");
  // Unknown keys and repeats are dropped, and the order of the rest is kept.
  EXPECT_EQ(hvKnownHazards({"flood", "nope", "flood", "gale"}), (std::vector<std::string>{"flood", "gale"}));
}

// A known code beats the event name, in either letter case: "to" gives tornado despite "Flood
// Warning". Without a code the trimmed name decides, and an unmatched or blank one gives "other".
TEST(HazardTableTest, HazardKeyOfAlerts) {
  struct Case {
    std::optional<std::string> code;
    std::string event;
    std::string_view key;
  } cases[] = {
      {"to", "Flood Warning", "tornado"},
      {"XC", "Extreme Cold Warning", "extreme-cold"},
      {std::nullopt, "  Special Weather Statement  ", "special-weather-statement"},
      {std::nullopt, "Test Message", "other"},
      {std::nullopt, "Test", "administrative"},
      {std::nullopt, "   ", "other"},
      {"", "", "other"},
      {std::nullopt, "Severe Weather Statement", "severe-weather-statement"},
      {std::nullopt, "Flash Flood Warning", "flash-flood"},
      {std::nullopt, "Air Quality Alert", "air-quality"},
      {std::nullopt, "Hazardous Weather Outlook", "hazardous-weather-outlook"},
      {std::nullopt, "Rip Current Statement", "rip-currents"},
      {std::nullopt, "Beach Hazards Statement", "beach-hazards"},
      {std::nullopt, "911 Telephone Outage", "telephone-outage"},
      {"FG", "Dense Fog Advisory", "dense-fog"},
  };
  for (const auto& c : cases) EXPECT_EQ(hvHazardKeyOf(c.code, c.event), c.key) << c.event;
}

// A significance code outranks the event name, so "Q" gives statement even for a Tornado Warning.
// An empty code counts as none and leaves the name to decide.
TEST(HazardTableTest, KindOfAlerts) {
  EXPECT_EQ(hvKindOf(std::nullopt, "Winter Storm Watch"), AlertKind::watch);
  EXPECT_EQ(hvKindOf(std::nullopt, "Hurricane Local Statement"), AlertKind::statement);
  EXPECT_EQ(hvKindOf(std::nullopt, "Air Quality Alert"), AlertKind::statement);
  EXPECT_EQ(hvKindOf(std::string("y"), "Tornado Warning"), AlertKind::advisory);
  EXPECT_EQ(hvKindOf(std::string("Q"), "Tornado Warning"), AlertKind::statement);
  EXPECT_EQ(hvKindOf(std::string(""), "Heat Advisory "), AlertKind::advisory);
  EXPECT_EQ(hvKindOf(std::nullopt, "Tornado WARNING"), AlertKind::warning);
}

}  // namespace
}  // namespace hv
