#include "app/models/weather/sky_score.h"

#include <gtest/gtest.h>

#include <glib.h>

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


// The desktop's zone for one case, put back after it.
struct DesktopZone {
  explicit DesktopZone(const char* id) : was(g_getenv("TZ") ? std::optional<std::string>(g_getenv("TZ")) : std::nullopt) {
    g_setenv("TZ", id, TRUE);
  }
  ~DesktopZone() { was ? (void)g_setenv("TZ", was->c_str(), TRUE) : g_unsetenv("TZ"); }
  std::optional<std::string> was;
};

// A Chicago evening and the next morning (CST, six hours behind UTC) read on desktops half an
// hour off the hour, past the date line, at UTC and in Chicago, at moments either side of
// midnight in each: the words and clocks are Chicago's, whichever zone the desktop is in.
TEST(SkyScore, DayWordsAndClocksAreThePlacesWhateverTheDesktopZone) {
  const json sunset{{"kind", "sunset"}, {"local_date", "2026-12-17"}, {"event_time", "2026-12-18T01:03:00Z"}, {"event_clock", "7:03 PM CST"}};
  const json sunrise{{"kind", "sunrise"}, {"local_date", "2026-12-18"}, {"event_time", "2026-12-18T12:03:00Z"}, {"event_clock", "6:03 AM CST"}};
  // The same sunset written on the 24-hour clock, and with no clock at all (the forecast's offset
  // stands in).
  json sunset24 = sunset, sunsetBare = sunset;
  sunset24["event_clock"] = "19:03";
  sunsetBare.erase("event_clock");
  struct Moment {
    const char* now;  // UTC
    const char *sunsetWords, *sunriseWords;
  };
  const Moment moments[] = {
      {"2026-12-17T23:55:00Z", "Sunset tonight", "Sunrise tomorrow"},        // UTC just before midnight
      {"2026-12-18T00:55:00Z", "Sunset tonight", "Sunrise tomorrow"},        // UTC just after; Chicago 18:55
      {"2026-12-18T05:55:00Z", "Sunset tonight", "Sunrise tomorrow"},        // Chicago 23:55
      {"2026-12-18T06:05:00Z", "Sunset last night", "Sunrise this morning"},  // Chicago 00:05
      {"2026-12-18T10:55:00Z", "Sunset last night", "Sunrise this morning"},  // Auckland 23:55
      {"2026-12-18T11:05:00Z", "Sunset last night", "Sunrise this morning"},  // Auckland 00:05
      {"2026-12-18T18:25:00Z", "Sunset last night", "Sunrise this morning"},  // Kolkata 23:55
      {"2026-12-18T18:35:00Z", "Sunset last night", "Sunrise this morning"},  // Kolkata 00:05
      {"2026-12-19T06:05:00Z", "Sunset on Dec 17", "Sunrise yesterday"},      // Chicago 00:05 two days on
  };
  const auto forecastOffset = std::optional<std::chrono::seconds>(std::chrono::hours(-6));
  for (const char* zone : {"Asia/Kolkata", "Pacific/Auckland", "UTC", "America/Chicago"}) {
    DesktopZone desktop(zone);
    for (const auto& m : moments) {
      SCOPED_TRACE(std::string(zone) + " at " + m.now);
      const auto now = *parseIso8601(m.now);
      EXPECT_EQ(HvSkyScore::parse(sunset).headingFor(now), m.sunsetWords);
      EXPECT_EQ(HvSkyScore::parse(sunset24).headingFor(now), m.sunsetWords);
      EXPECT_EQ(HvSkyScore::parse(sunsetBare).headingFor(now, forecastOffset), m.sunsetWords);
      EXPECT_EQ(HvSkyScore::parse(sunrise).headingFor(now), m.sunriseWords);
    }
    SCOPED_TRACE(zone);
    // The backend's 12-hour clock as written; otherwise the place's time in the user's form.
    EXPECT_EQ(HvSkyScore::parse(sunset).placeClockText(true), "7:03 PM");
    EXPECT_EQ(HvSkyScore::parse(sunset24).placeClockText(false), "7:03 PM");
    EXPECT_EQ(HvSkyScore::parse(sunset24).placeClockText(true), "19:03");
    EXPECT_EQ(HvSkyScore::parse(sunsetBare).placeClockText(false, forecastOffset), "7:03 PM");
    // The preview line carries the event's own date, not the desktop's.
    EXPECT_EQ(HvSkyScore::parse(sunset).datedSummary(), "Thu\u00a0Dec\u00a017\u00a0· Sunset\u00a07:03\u00a0PM");
  }
}

// The offset comes from the event's date and clock against its instant, to the quarter hour;
// a clock that is not one, or that lies more than a day off, gives none.
TEST(SkyScore, ThePlacesOffsetFromTheEventItself) {
  struct Row {
    const char *date, *clock, *instant;
    std::optional<int> minutes;
  };
  const Row rows[] = {
      {"2026-12-18", "6:33 am IST", "2026-12-18T01:03:20Z", 330},   // half an hour off the hour
      {"2026-12-18", "2:03 PM NZDT", "2026-12-18T01:03:00Z", 780},  // past the date line
      {"2026-12-18", "12:10 AM", "2026-12-18T06:10:00Z", -360},     // just after a Chicago midnight
      {"2026-12-17", "23:50", "2026-12-18T05:50:00Z", -360},        // and just before it
      {"2026-12-17", "11:50 PM", "2026-12-18T05:50:00Z", -360},
      {"2026-12-17", "7:03 PM", "2026-12-20T01:03:00Z", std::nullopt},
      {"2026-12-17", "dusk", "2026-12-18T01:03:00Z", std::nullopt},
      {"2026-12-17", "13:03 PM", "2026-12-18T01:03:00Z", std::nullopt},
      {"Dec 17", "7:03 PM", "2026-12-18T01:03:00Z", std::nullopt},
  };
  for (const auto& r : rows) {
    const auto e = HvSkyScore::parse({{"local_date", r.date}, {"event_clock", r.clock}, {"event_time", r.instant}});
    const auto offset = e.placeOffset();
    EXPECT_EQ(offset ? std::optional<int>(int(offset->count() / 60)) : std::nullopt, r.minutes) << r.date << " " << r.clock;
  }
  EXPECT_FALSE(HvSkyScore::parse({{"local_date", "2026-12-17"}, {"event_clock", "7:03 PM"}}).placeOffset());
  // The 12-hour clock as the backend wrote it, at its start and only there.
  struct Clock {
    const char *text, *shown;
  };
  for (const Clock& c : {Clock{"7:42 pm EST", "7:42 pm"}, Clock{"  11:05AM", "11:05AM"}, Clock{"at 7:42 pm", ""}}) {
    EXPECT_EQ(HvSkyScore::parse({{"event_clock", c.text}}).placeClockText(false), c.shown) << c.text;
  }
  // A list of the same event on three days reads as three days.
  std::vector<std::string> lines;
  for (const char* date : {"2026-12-31", "2027-01-01", "2027-01-02"}) {
    lines.push_back(HvSkyScore::parse({{"kind", "sunrise"}, {"local_date", date}, {"event_clock", "7:18 AM CST"}, {"score", 22}, {"category", "poor"},
                                       {"clear_score", 15}, {"clear_category", "poor"}})
                        .datedSummary());
  }
  EXPECT_EQ(lines[0], "Thu\u00a0Dec\u00a031\u00a0· Sunrise\u00a07:18\u00a0AM: 22\u00a0Poor, clear\u00a0sun\u00a015\u00a0Poor");
  EXPECT_EQ(lines[1].substr(0, 11), "Fri\u00a0Jan\u00a01");
  EXPECT_EQ(lines[2].substr(0, 11), "Sat\u00a0Jan\u00a02");
  EXPECT_EQ(HvSkyScore::parse({{"event_clock", "19:48"}}).datedSummary(), "Sunset\u00a019:48");
}

}  // namespace
}  // namespace hv
