#include "app/models/weather/sky_score.h"

#include <gtest/gtest.h>

#include "app/models/json_read.h"
#include "app/models/local_time.h"

namespace hv {
namespace {

using nlohmann::json;

TEST(SkyScore, ReadingAndTypes) {
  const auto plain = HvSkyScore::parse(json::object());
  EXPECT_EQ(plain.kind, "sunset");
  EXPECT_EQ(plain.label(), "Sunset");
  EXPECT_EQ(plain.summary(), "Sunset");
  EXPECT_EQ(HvSkyScore::parse({{"kind", "sunrise"}}).summary(), "Sunrise");
  // Reasons are lenient; confidence and the scores must have their types.
  EXPECT_NO_THROW(HvSkyScore::parse({{"reasons", 5}, {"clear_reasons", {"a", 3}}, {"confidence", "high"}}));
  for (const json& bad : {json{{"score", "72"}}, json{{"confidence", 3}}, json{{"kind", true}}}) {
    EXPECT_THROW(HvSkyScore::parse(bad), HvFormatError) << bad.dump();
  }
  // An offset-less event time is the place's local time, not UTC.
  const auto local = HvSkyScore::parse({{"event_time", "2025-03-07T18:40:00"}});
  ASSERT_TRUE(local.eventTime);
  EXPECT_EQ(std::chrono::time_point_cast<std::chrono::milliseconds>(*parseIso8601("2025-03-07T18:40:00")), *local.eventTime);
  EXPECT_FALSE(HvSkyScore::parse({{"event_time", "dusk"}}).eventTime);

  const auto preview = HvSkyPreview::fromJson({{"events", {{"kind", "sunrise"}}}});
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->available);
  EXPECT_TRUE(HvSkyPreview::fromJson({{"available", true}, {"events", {{"kind", "sunrise"}}}})->events.empty());
  EXPECT_FALSE(HvSkyPreview::fromJson({{"events", {{{"score", "high"}}}}}));
  // "place_id" is the format's and not kept: a number or nothing reads, another type does not.
  for (const json& id : {json(42), json(nullptr)}) EXPECT_TRUE(HvSkyPreview::fromJson({{"place_id", id}})) << id.dump();
  for (const json& id : {json("42"), json::object(), json(true)}) {
    EXPECT_FALSE(HvSkyPreview::fromJson({{"place_id", id}, {"available", true}})) << id.dump();
  }
}

TEST(SkyScore, Texts) {
  struct Row {
    json event;
    const char* summary;
  };
  const Row rows[] = {
      {{{"event_clock", "7:48 PM CDT"}, {"score", 72.5}, {"category", "vivid"}, {"clear_score", 40}, {"clear_category", "likely"}},
       "Sunset 7:48 PM: 73 Vivid, clear sun 40 Likely"},
      {{{"clear_score", 10}}, "Sunset: clear sun 10"},
      {{{"kind", "sunrise"}, {"event_clock", " 6:05 am EST"}, {"score", 72.4}, {"category", "   "}}, "Sunrise 6:05 am: 72"},
      {{{"event_clock", " 19:48 "}, {"category", "muted"}}, "Sunset 19:48: Muted"},
      {{{"score", -0.5}}, "Sunset: -1"},
  };
  for (const auto& r : rows) EXPECT_EQ(HvSkyScore::parse(r.event).summary(), r.summary) << r.event.dump();
  const auto s = HvSkyScore::parse({{"score", 72.5}, {"category", " vivid"}});
  EXPECT_EQ(s.scoreText(), "73");
  EXPECT_EQ(s.clearScoreText(), "-");
  EXPECT_EQ(s.categoryLabel(), "Vivid");
  EXPECT_EQ(s.clearCategoryLabel(), "");
}

TEST(SkyScore, HeadingsAgainstToday) {
  const auto now = *parseIso8601("2025-03-05T23:30:00");
  struct Row {
    const char *kind, *date, *heading;
  };
  const Row rows[] = {{"sunset", "2025-03-05", "Sunset tonight"},       {"sunrise", "2025-03-05", "Sunrise this morning"},
                      {"sunrise", "2025-03-06", "Sunrise tomorrow"},     {"sunset", "2025-03-04", "Sunset last night"},
                      {"sunrise", "2025-03-04", "Sunrise yesterday"},    {"sunrise", "2025-03-07", "Sunrise on Mar 7"},
                      {"sunset", "2025-02-26", "Sunset on Feb 26"},      {"sunset", "soon", "Sunset"}};
  for (const auto& r : rows) {
    EXPECT_EQ(HvSkyScore::parse({{"kind", r.kind}, {"local_date", r.date}}).headingFor(now), r.heading) << r.date;
  }
}

// Chicago springs forward on 9 March 2025 and falls back on 2 November: the day of the change is
// still one day, either side of it.
TEST(SkyScore, HeadingsAcrossADaylightSavingChange) {
  const auto chicago = HvTimeZone::named("America/Chicago");
  ASSERT_TRUE(chicago);
  struct Row {
    const char *now, *kind, *date, *heading;
  };
  const Row rows[] = {
      {"2025-03-08T20:00:00", "sunrise", "2025-03-09", "Sunrise tomorrow"},
      {"2025-03-08T20:00:00", "sunset", "2025-03-10", "Sunset on Mar 10"},
      {"2025-03-09T20:00:00", "sunset", "2025-03-10", "Sunset tomorrow"},
      {"2025-03-10T07:00:00", "sunset", "2025-03-09", "Sunset last night"},
      {"2025-03-09T20:00:00", "sunset", "2025-03-09", "Sunset tonight"},
      {"2025-11-01T20:00:00", "sunrise", "2025-11-02", "Sunrise tomorrow"},
      {"2025-11-03T07:00:00", "sunrise", "2025-11-02", "Sunrise yesterday"},
  };
  for (const auto& r : rows) {
    const auto now = parseIso8601(r.now, *chicago);
    ASSERT_TRUE(now);
    EXPECT_EQ(HvSkyScore::parse({{"kind", r.kind}, {"local_date", r.date}}).headingFor(*now, *chicago), r.heading)
        << r.now << " " << r.date;
  }
}

}  // namespace
}  // namespace hv
