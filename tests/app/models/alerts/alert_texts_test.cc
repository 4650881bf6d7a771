/*
 * Checks the wording built from an alert for the reader: clock times, relative days, "until" and
 * "ends in" lines, fact rows, issuer, area and record address. The functions take the alert
 * together with a fixed "now" and an AlertClock where they need them, so the results do not hang
 * on the machine's time or zone. Two sets of wording are checked side by side, a refreshed one and
 * a classic one. The last test runs the same functions on a recorded API answer.
 */
#include "app/models/alerts/alert_texts.h"

#include <gtest/gtest.h>

#include "app/models/alerts/list_clock.h"
#include "tests/app/models/alerts/alert_fixtures.h"

namespace hv {
namespace {

using namespace std::chrono;
using testing::at;
using testing::zoneClock;

const AlertClock kChicago = zoneClock("America/Chicago");

// Sets expires and leaves ends alone, so the end given here is the one that HvAlert::end() falls
// back to.
HvAlert ending(std::optional<tk::TimePoint> end, std::optional<tk::TimePoint> issued = std::nullopt) {
  HvAlert a = testing::makeAlert(1, "Tornado Warning", "W");
  a.expires = end;
  a.issued = issued;
  return a;
}

TEST(AlertTexts, ClocksCarryTheZoneOrItsShortForm) {
  // The same UTC time of day in both seasons: Chicago is five hours behind in July and six in
  // January. The plain form drops the difference and writes CT for both.
  const auto july = at("2025-07-04T14:05:00Z"), january = at("2025-01-04T14:05:00Z");
  EXPECT_EQ(alertsClock(july, kChicago), "9:05 AM CDT");
  EXPECT_EQ(alertsClockPlain(july, kChicago), "9:05 AM CT");
  EXPECT_EQ(alertsClock(january, kChicago), "8:05 AM CST");
  EXPECT_EQ(alertsClockPlain(january, kChicago), "8:05 AM CT");
  // The second argument of zoneClock selects the 24-hour clock, which also pads the hour to two
  // digits.
  EXPECT_EQ(alertsClock(july, zoneClock("America/Chicago", true)), "09:05 CDT");
  // Not on the short table, but a zone word: kept as it is.
  EXPECT_EQ(alertsClockPlain(july, zoneClock("Europe/London")), "3:05 PM BST");
  // A zone known only by its offset shows no zone at all.
  for (auto f : {alertsClock, alertsClockPlain}) EXPECT_EQ(f(july, zoneClock("+05:30")), "7:35 PM");
}

// The count is of local dates, not of 24-hour steps. In the last check 05:30Z is 11:30 PM CST on
// March 8 and 04:15Z is 11:15 PM CDT on March 9, only 22 hours 45 minutes later, yet it reads as
// tomorrow.
TEST(AlertTexts, DayRelativeDatesCountCalendarDays) {
  const auto now = at("2025-07-04T14:00:00Z");  // Friday 9:00 AM CDT
  // Midnight in Chicago is 05:00Z here, so one minute separates the first two rows. Weekday names
  // stop at six days because the seventh would again be a Friday, the same as today. A past day is
  // written as a date.
  const struct {
    const char* time;
    const char* want;
  } cases[] = {
      {"2025-07-05T04:59:00Z", "11:59 PM CDT"},           // later the same local date
      {"2025-07-05T05:00:00Z", "tomorrow 12:00 AM CDT"},  // the next local date, under a day away
      {"2025-07-07T14:00:00Z", "Mon 9:00 AM CDT"},
      {"2025-07-10T14:00:00Z", "Thu 9:00 AM CDT"},        // six days
      {"2025-07-11T14:00:00Z", "Jul 11, 9:00 AM CDT"},    // seven days
      {"2025-07-14T14:00:00Z", "Jul 14, 9:00 AM CDT"},
      {"2025-07-03T14:00:00Z", "Jul 3, 9:00 AM CDT"},     // yesterday
  };
  for (const auto& c : cases) EXPECT_EQ(alertsWhen(at(c.time), now, kChicago), c.want) << c.time;
  // Spring forward: the next calendar day is tomorrow though under 23 hours separate the times.
  EXPECT_EQ(alertsWhen(at("2025-03-10T04:15:00Z"), at("2025-03-09T05:30:00Z"), kChicago), "tomorrow 11:15 PM CDT");
}

TEST(AlertTexts, UntilLines) {
  const auto now = at("2025-07-04T14:00:00Z");
  // The short form leaves the zone out only when the end falls on today's date; from tomorrow on
  // both forms carry it. An end equal to now already reads as expired.
  const struct {
    std::optional<tk::TimePoint> end;
    const char *shortText, *longText;
  } cases[] = {
      {std::nullopt, "no end time", "No end time given"},
      {at("2025-07-04T20:00:00Z"), "until 3:00 PM", "Until 3:00 PM CDT"},
      {at("2025-07-05T20:00:00Z"), "until tomorrow 3:00 PM CDT", "Until tomorrow 3:00 PM CDT"},
      {at("2025-07-07T20:00:00Z"), "until Mon 3:00 PM CDT", "Until Mon 3:00 PM CDT"},
      {at("2025-07-14T20:00:00Z"), "until Jul 14, 3:00 PM CDT", "Until Jul 14, 3:00 PM CDT"},
      {now, "expired 9:00 AM", "Expired at 9:00 AM CDT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(alertsUntilShort(ending(c.end), now, kChicago), c.shortText);
    EXPECT_EQ(alertsUntil(ending(c.end), now, kChicago), c.longText);
  }
}

TEST(AlertTexts, SpansInBothLooks) {
  // Both forms round down and drop a zero minute part. They part at 48 hours, where the refreshed
  // one changes to whole days (71 hours is still 2 days) and the classic one goes on counting
  // hours. Negative spans read as "now".
  const struct {
    microseconds d;
    const char *refreshed, *classic;
  } cases[] = {
      {seconds(59), "now", "now"},         {minutes(-5), "now", "now"},
      {minutes(1), "1 min", "1m"},         {minutes(59) + seconds(59), "59 min", "59m"},
      {minutes(90), "1 hr 30 min", "1h 30m"}, {minutes(120), "2 hr", "2h"},
      {minutes(125), "2 hr 5 min", "2h 5m"},  {hours(47) + minutes(59), "47 hr 59 min", "47h 59m"},
      {hours(48), "2 days", "48h"},        {hours(50), "2 days", "50h"},
      {hours(71), "2 days", "71h"},        {hours(72), "3 days", "72h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(alertsSpan(c.d), c.refreshed) << c.d.count();
    EXPECT_EQ(formatSpan(c.d), c.classic) << c.d.count();
  }
}

// One rule for the first and last minute: never "Ends in now" or "now ago".
TEST(AlertTexts, RemainingReadsAsASentenceEveryMinute) {
  const auto now = at("2025-07-04T14:00:00Z");
  // The two wordings place the exact end differently: with 0 seconds left the refreshed one says
  // it has ended, while the classic one says so only once the time left is negative.
  const struct {
    microseconds left;
    const char *refreshed, *classic;
  } cases[] = {
      {minutes(90), "Ends in 1 hr 30 min", "Ends in 1h 30m"},
      {seconds(30), "Ending now", "Ending now"},
      {seconds(0), "Ended just now", "Ending now"},
      {seconds(-30), "Ended just now", "Expired just now"},
      {minutes(-10), "Ended 10 min ago", "Expired 10m ago"},
  };
  for (const auto& c : cases) {
    const HvAlert a = ending(now + c.left);
    EXPECT_EQ(alertsRemaining(a, now), c.refreshed) << c.left.count();
    EXPECT_EQ(remainingLabel(a, now), c.classic) << c.left.count();
  }
  // Without an end the refreshed form returns nothing, so its caller must handle an empty result,
  // while the classic form returns a text.
  EXPECT_EQ(alertsRemaining(ending(std::nullopt), now), std::nullopt);
  EXPECT_EQ(remainingLabel(ending(std::nullopt), now), "No end time");
}

TEST(AlertTexts, FactsInOrderEachOnlyWhenSet) {
  const auto now = at("2025-07-04T14:00:00Z");
  HvAlert a = ending(at("2025-07-04T20:00:00Z"), at("2025-07-04T13:00:00Z"));
  // An onset equal to the issue time would repeat the first row, so "Begins" is left out. A
  // severity of white space counts as unset.
  a.onset = a.issued;
  a.severity = "  \t ";
  auto labels = [&](const HvAlert& x, tk::TimePoint t) {
    std::vector<std::string> out;
    for (const auto& [label, value] : alertsFacts(x, t, kChicago)) out.push_back(label);
    return out;
  };
  EXPECT_EQ(labels(a, now), (std::vector<std::string>{"Issued", "Until"}));
  a.onset = at("2025-07-04T15:00:00Z");
  a.severity = " Severe ";
  EXPECT_EQ(alertsFacts(a, now, kChicago),
            (std::vector<AlertFact>{{"Issued", "8:00 AM CDT"}, {"Begins", "10:00 AM CDT"},
                                    {"Until", "3:00 PM CDT"}, {"Severity", "Severe"}}));
  // At the end time itself "Until" turns into "Ended". "Begins" stays, although the onset has
  // passed by then.
  EXPECT_EQ(labels(a, *a.expires), (std::vector<std::string>{"Issued", "Begins", "Ended", "Severity"}));
  a.issued.reset();
  EXPECT_EQ(labels(a, now).front(), "Begins");
}

TEST(AlertTexts, IssuerKickerAndShortArea) {
  const auto now = at("2025-07-04T14:00:00Z");
  HvAlert a = ending(at("2025-07-04T20:00:00Z"));
  // The office code is trimmed and matched without regard to case. A code with no name of its own,
  // such as KOAX below, gives the general name of the service.
  a.office = " kwns ";
  EXPECT_EQ(alertsIssuedBy(a), "NOAA's Storm Prediction Center");
  EXPECT_EQ(alertsKicker(a, now), "NOAA's Storm Prediction Center \u00b7 Warning");
  EXPECT_EQ(alertsKicker(a, *a.expires), "NOAA's Storm Prediction Center \u00b7 Warning \u00b7 Ended");
  a.office = "KOAX";
  EXPECT_EQ(alertsIssuedBy(a), "National Weather Service");
  // The product is read once per alert, so a described alert is a new one.
  HvAlert named = ending(std::nullopt);
  // With no office set, the issuer comes from the first line of the description, with the
  // service's name shortened to NWS; the text after the line break is not used.
  named.description = "The National Weather Service in Omaha has issued a\n* Tornado Warning for...";
  EXPECT_EQ(alertsIssuedBy(named), "NWS in Omaha has issued a");

  // Only the first area is kept, without its state, whether that follows a comma or stands in
  // brackets. "(Upper)" is not a state code, so it stays part of the name.
  const struct {
    const char *area, *want;
  } areas[] = {{"Cleveland, OK; McClain, OK", "Cleveland"},
               {"Harris County (TX)", "Harris County"},
               {" Harris County ( TX ) ; Fort Bend", "Harris County"},
               {"Lake (Upper)", "Lake (Upper)"},
               {"", ""}};
  for (const auto& c : areas) {
    a.area = c.area;
    EXPECT_EQ(alertsShortArea(a), c.want) << c.area;
  }
}

TEST(AlertTexts, SummaryAndInstructionCollapseWhiteSpace) {
  HvAlert a = ending(std::nullopt);
  EXPECT_EQ(alertsWhatsHappening(a), std::nullopt);
  a.headline = "  Tornado  Warning\n issued   July 4 ";
  EXPECT_EQ(alertsWhatsHappening(a), "Tornado Warning issued July 4");
  a.instruction = " \n ";
  EXPECT_EQ(alertsInstruction(a), std::nullopt);
  // The capitals are kept here, whereas protectiveAction turns such a text into sentence case.
  a.instruction = "TAKE COVER\nNOW!  Move to a basement.";
  EXPECT_EQ(alertsInstruction(a), "TAKE COVER NOW! Move to a basement.");
}

TEST(AlertTexts, RecordAddressEscapesOnePathElement) {
  EXPECT_EQ(alertRecordUrl(std::string("urn:oid:2.49.0.1.840.0.abc.004.1")),
            "https://api.weather.gov/alerts/urn:oid:2.49.0.1.840.0.abc.004.1");
  // The id has to stay one path element: a bare slash would start another, "?" a query and "#" a
  // fragment. "%" is escaped as well, so that decoding gives back the same id. Colons and dots
  // stand as they are.
  EXPECT_EQ(alertRecordUrl(std::string("urn:oid:a/../b?c#d%e f"), "api.example.test"),
            "https://api.example.test/alerts/urn:oid:a%2F..%2Fb%3Fc%23d%25e%20f");
  EXPECT_EQ(alertRecordUrl(std::string("https://evil.example/x")), std::nullopt);
  EXPECT_EQ(alertRecordUrl(std::nullopt), std::nullopt);
}

TEST(AlertTexts, ClassicProductMetaRows) {
  const auto now = at("2025-07-04T14:00:00Z");
  HvAlert a = ending(std::nullopt);
  EXPECT_EQ(productMetaRows(a, now, std::nullopt),
            (std::vector<AlertFact>{{"Issued", "No Data"}, {"Ends", "\u2013"}, {"Office", "No Data"}}));
  a = ending(std::nullopt);  // a new record: the product is read once per alert
  // 20 seconds before 14:00 is 13:59:40, shown as 13:59Z because seconds are cut, not rounded.
  a.issued = now - seconds(20);
  a.expires = at("2025-07-04T15:30:00Z");
  a.area = "Douglas, NE";
  a.description = "National Weather Service Omaha/Valley NE\n";
  EXPECT_EQ(productMetaRows(a, now, std::string("Home")),
            (std::vector<AlertFact>{{"Issued", "13:59Z \u00b7 just now"},
                                    {"Ends", "15:30Z"},
                                    {"Office", " \u00b7 Omaha/Valley NE"},
                                    {"Counties", "Douglas, NE"},
                                    {"Watched for", "Home"}}));
  // The issue time and the office code may change on the same record, since these rows read them
  // afresh; only the product read from the description is kept. 75 minutes before 14:00Z is
  // 12:45Z.
  a.issued = now - minutes(75);
  a.office = "KOAX";
  EXPECT_EQ(productMetaRows(a, now, std::nullopt)[0].second, "12:45Z \u00b7 1h 15m ago");
  EXPECT_EQ(productMetaRows(a, now, std::nullopt)[2].second, "KOAX \u00b7 Omaha/Valley NE");
}

// The recorded API answer, read in Phoenix as the devserver serves it.
TEST(AlertTexts, RecordedHeatWarningInPhoenix) {
  const auto alerts = testing::apiAlerts();
  ASSERT_EQ(alerts.size(), 2u);
  const HvAlert& heat = alerts[0];
  const HvAlert& air = alerts[1];
  // 12:50 PM on a Thursday in Phoenix, which stays on MST in summer. The warning ends at 03:00Z on
  // July 21, or Saturday 8:00 PM there: 55 hours 10 minutes away, hence "2 days".
  const auto now = at("2024-07-18T19:50:00Z");
  const auto ck = zoneClock("America/Phoenix");
  ASSERT_EQ(heat.event, "Excessive Heat Warning");
  EXPECT_EQ(alertsFacts(heat, now, ck),
            (std::vector<AlertFact>{{"Issued", "12:47 PM MST"}, {"Begins", "tomorrow 10:00 AM MST"},
                                    {"Until", "Sat 8:00 PM MST"}, {"Severity", "Severe"}}));
  EXPECT_EQ(alertsRemaining(heat, now), "Ends in 2 days");
  EXPECT_EQ(alertsClockPlain(*heat.end(), ck), "8:00 PM MT");
  EXPECT_EQ(alertsShortArea(heat), "Northwest Valley");
  EXPECT_EQ(alertRecordUrl(heat.capId),
            "https://api.weather.gov/alerts/urn:oid:2.49.0.1.840.0.505a7220d91b00eb1d75a3fb4f339f825496a522.004.1");
  EXPECT_EQ(alertsUntilShort(air, now, ck), "until tomorrow 9:00 PM MST");
  // Compares only the part after the last separator, so the issuer's name does not matter here.
  EXPECT_EQ(alertsKicker(air, now).substr(alertsKicker(air, now).rfind(" \u00b7 ")), " \u00b7 Statement");
}

}  // namespace
}  // namespace hv
