/*
 * Checks how one storm report is read from JSON and turned into the words shown for it. The
 * reading cases start from a small valid reply and change, add or remove members in a copy, so a
 * failure points at the member touched. Reading ends in one of three ways: a report, no report
 * when a needed member is missing or the time can't be read, or an exception when an optional text
 * has another type. The wording cases compare whole strings, so spacing and punctuation count.
 */
#include "app/models/storms/lsr_report.h"

#include <gtest/gtest.h>

#include "app/models/json_read.h"

namespace hv {
namespace {

using nlohmann::json;

// Holds just the members a report can't do without. ReadsAndDropsReports erases them one by one by
// name, so a newly required member belongs both here and in that loop.
json base() {
  return {{"id", 5}, {"valid_at", "2021-03-17T18:00:00Z"}, {"event", "HAIL"}, {"lat", 42}, {"lon", -93}};
}

TEST(LsrReport, ReadsAndDropsReports) {
  auto r = HvLsrReport::fromJson(base());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->category, LsrCategory::other);
  EXPECT_EQ(r->magnitudeMethod, LsrMethod::unstated);
  EXPECT_EQ(r->office, "");

  for (const char* key : {"id", "valid_at", "event", "lat", "lon"}) {
    auto j = base();
    j.erase(key);
    EXPECT_FALSE(HvLsrReport::fromJson(j)) << key;
  }
  auto unparsable = base();
  unparsable["valid_at"] = "yesterday";
  EXPECT_FALSE(HvLsrReport::fromJson(unparsable));

  // These may be absent, as they are in the base reply, but a number in their place throws instead
  // of quietly giving no report.
  for (const char* key : {"category", "office", "magnitude_method"}) {
    auto j = base();
    j[key] = 3;
    EXPECT_THROW(HvLsrReport::fromJson(j), HvFormatError) << key;
  }
}

TEST(LsrReport, SlugsMatchExactly) {
  EXPECT_EQ(lsrCategoryFromSlug("hail"), LsrCategory::hail);
  EXPECT_EQ(lsrCategoryFromSlug("Hail"), LsrCategory::other);
  EXPECT_EQ(lsrCategoryFromSlug(std::nullopt), LsrCategory::other);
  EXPECT_EQ(lsrMethodFromSlug("unknown"), LsrMethod::unstated);
  EXPECT_EQ(lsrMethodFromSlug("measured"), LsrMethod::measured);
  EXPECT_EQ(toString(LsrMethod::unstated), "LsrMethod.unstated");
  EXPECT_EQ(lsrCategoryColor(LsrCategory::tornado).rgbHex(), "FF5B5B");
}

TEST(LsrReport, PlainWords) {
  // Outer spaces go and inner runs shrink to one before the words are matched, yet a text of
  // spaces alone comes back unchanged.
  const std::pair<const char*, const char*> events[] = {
      {"TSTM WND GST", "Thunderstorm wind gust"},
      {"NON-TSTM WND DMG", "Non-thunderstorm wind damage"},
      {"WATER SPOUT", "Waterspout"},
      {"FUNNEL CLOUD", "Funnel cloud"},
      {"  HVY   RAIN ", "Heavy rain"},
      {"   ", "   "},
  };
  for (const auto& [in, out] : events) EXPECT_EQ(hvLsrPlainEvent(in), out);
  EXPECT_EQ(hvLsrPlainUnit(" inches "), "in");
  EXPECT_EQ(hvLsrPlainUnit("KTS"), "knots");
  EXPECT_EQ(hvLsrPlainUnit("F"), "°F");
  EXPECT_EQ(hvLsrPlainUnit("Yards"), "yards");
  EXPECT_FALSE(hvLsrPlainUnit(std::nullopt));
}

TEST(LsrReport, MagnitudePlaceAndProvenance) {
  auto j = base();
  j["magnitude"] = 1.0;
  j["magnitude_unit"] = "INCH";
  j["magnitude_method"] = "measured";
  auto r = *HvLsrReport::fromJson(j);
  EXPECT_EQ(r.magnitudeText(), "1 in measured");
  EXPECT_EQ(r.headline(), "Hail 1 in measured");
  r.magnitude = 1.75;
  EXPECT_EQ(r.magnitudeText(), "1.75 in measured");

  auto gust = base();
  gust.update({{"event", "NON-TSTM WND GST"}, {"magnitude", 73}, {"magnitude_unit", "MPH"}, {"magnitude_method", "measured"}});
  EXPECT_EQ(HvLsrReport::fromJson(gust)->headline(), "Non-thunderstorm wind gust 73 mph measured");

  // With no magnitude, the trace flag puts a word where the number would stand. An estimate
  // follows a comma, a measurement does not.
  auto trace = base();
  trace.update({{"magnitude_trace", true}, {"magnitude_unit", "IN"}, {"magnitude_method", "estimated"}});
  EXPECT_EQ(HvLsrReport::fromJson(trace)->magnitudeText(), "trace in, estimated");
  EXPECT_EQ(HvLsrReport::fromJson(base())->magnitudeText(), "");

  HvLsrReport p;
  EXPECT_EQ(p.place(), "Location not stated");
  p.city = "Ames";
  EXPECT_EQ(p.place(), "Ames");
  p.county = "Story";
  p.state = "IA";
  EXPECT_EQ(p.place(), "Ames · Story, IA");
  // Dropping the city must drop its separator as well.
  p.city.reset();
  EXPECT_EQ(p.place(), "Story, IA");

  auto blank = base();
  blank["city"] = "   ";
  EXPECT_FALSE(HvLsrReport::fromJson(blank)->city);

  EXPECT_EQ(p.provenance(), "Source not stated");
  p.office = "DMX";
  EXPECT_EQ(p.provenance(), "DMX");
  p.source = "Trained spotter";
  EXPECT_EQ(p.provenance(), "Trained spotter via DMX");
}

TEST(LsrReport, LocalWhenNamesTheDayOnlyWhenItIsNotToday) {
  const auto chicago = *HvTimeZone::named("America/Chicago");
  HvLsrReport r;
  // 20:05 at -05:00 is 01:05 UTC on the 17th, the same UTC date as now. The date therefore shows
  // only if both days are taken in the zone passed in.
  r.validAt = *parseIso8601("2021-03-16T20:05:00-05:00");  // yesterday evening
  const auto now = *parseIso8601("2021-03-17T10:00:00-05:00");
  EXPECT_EQ(r.localWhen(now, false, chicago), "Mar 16, 8:05 PM");
  EXPECT_EQ(r.localWhen(now, true, chicago), "Mar 16, 20:05");
  r.validAt = *parseIso8601("2021-03-17T07:30:00-05:00");
  EXPECT_EQ(r.localWhen(now, false, chicago), "7:30 AM");
}

}  // namespace
}  // namespace hv
