/*
 * Pins the exact wording of the spotter screens' texts: dates and times, distances, outbox status
 * and send messages, certification renewal steps and the sentence about filtered notes. Most tests
 * feed plain values to a text function and compare the whole sentence, so a change of wording has
 * to be made here too. Times are passed in with an explicit now and zone, which keeps results
 * independent of the machine's clock. The 12- or 24-hour choice is shared static state instead, so
 * tests expecting AM or PM set it first. The outbox tests share one helper that builds delivery
 * records.
 */
#include "app/screens/spotter/spotter_texts.h"

#include <gtest/gtest.h>

#include "app/data/settings/settings.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

// The parse result is dereferenced unchecked, so pass only well-formed UTC literals.
tk::TimePoint at(const char* iso) { return *parseSpotterTime(iso); }
HvTimeZone chicago() { return *HvTimeZone::named("America/Chicago"); }

// One instant against one now, in three forms. The day label has no clock, the outbox form uses
// lower case and numeric dates, and the message time puts the day label before the clock except
// for today, when the clock stands alone.
struct TimeCase {
  const char* time;
  const char* now;
  const char* dayLabel;
  const char* when;
  const char* messageTime;
};

// Chicago: daylight saving starts 2026-03-08, so the night after it is 23 hours long; a day
// count in elapsed 24-hour days would call the change day "Today" at 00:10 the next day.
TEST(SpotterTextsTest, DayLabelsAndOutboxTimesCountCalendarDays) {
  // The expected strings carry AM and PM, and the setting outlives a single test, so it is set
  // here and not left to test order.
  HvSettings::displayClock24 = false;
  // Days are compared in Chicago, not UTC. 2026-01-01T05:30Z is 11:30 PM on December 31 there, so
  // at 06:10Z, 12:10 AM on January 1, it is already "Yesterday" after only 40 minutes. The year
  // shows only when it differs from now's: "Dec 30, 2025" but "May 6"; the outbox form leaves it
  // out even then.
  const TimeCase cases[] = {
      {"2026-05-04T23:30:00Z", "2026-05-04T23:50:00Z", "Today", "6:30 PM", "6:30 PM"},
      {"2026-05-05T03:00:00Z", "2026-05-04T23:50:00Z", "Today", "10:00 PM", "10:00 PM"},  // later today
      {"2026-01-01T05:30:00Z", "2026-01-01T17:00:00Z", "Yesterday", "yesterday 11:30 PM", "Yesterday, 11:30 PM"},
      {"2026-01-01T05:30:00Z", "2026-01-01T06:10:00Z", "Yesterday", "yesterday 11:30 PM", "Yesterday, 11:30 PM"},
      {"2025-12-31T05:30:00Z", "2026-01-01T06:10:00Z", "Dec 30, 2025", "12/30 11:30 PM", "Dec 30, 2025, 11:30 PM"},
      {"2026-03-08T06:30:00Z", "2026-03-09T05:10:00Z", "Yesterday", "yesterday 12:30 AM", "Yesterday, 12:30 AM"},
      {"2026-05-06T15:00:00Z", "2026-05-04T23:50:00Z", "May 6", "5/6 10:00 AM", "May 6, 10:00 AM"},  // future
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(spotterDayLabel(at(c.time), at(c.now), chicago()), c.dayLabel);
    EXPECT_EQ(outboxWhen(at(c.time), at(c.now), chicago()), c.when);
    EXPECT_EQ(spotterMessageTime(at(c.time), at(c.now), chicago()), c.messageTime);
  }
  // Unlike the message time, this form keeps the word "Today" before the clock.
  EXPECT_EQ(spotterDayAndTime(at("2026-05-04T23:30:00Z"), at("2026-05-04T23:50:00Z"), chicago()), "Today, 6:30 PM");
  // 01:00Z on March 9 is still 8:00 PM on March 8 in Chicago.
  EXPECT_EQ(spotterLongDate(at("2026-03-09T01:00:00Z")), "March 9, 2026");  // UTC date, not Chicago's
}

TEST(SpotterTextsTest, WhereFromYou) {
  // A bearing without a distance gives no text at all.
  EXPECT_EQ(spotterWhereFromYou(std::nullopt, 90), std::nullopt);
  EXPECT_EQ(spotterWhereFromYou(0.15, std::nullopt), "Where you were");
  // The distance goes in as kilometres and comes out as miles: 1.61 km is 1.0 mi, and the trailing
  // zero is dropped.
  EXPECT_EQ(spotterWhereFromYou(1.61, 0), "1 mi N of you");
  EXPECT_EQ(spotterWhereFromYou(5, 90), "3.1 mi E of you");
  // 20 km is 12.4 mi, shown without the decimal that 3.1 keeps. With no bearing the compass letter
  // is left out and the distance still shows.
  EXPECT_EQ(spotterWhereFromYou(20, std::nullopt), "12 mi of you");
}

// Builds a delivery from its try counts and last failure. The next try is absent unless given, as
// for failures that wait on signal or sign-in.
HvOutboxDelivery record(std::int64_t attempts, std::int64_t serverErrors, std::optional<HvSendFailure> last,
                        std::optional<tk::TimePoint> next = std::nullopt) {
  HvOutboxDelivery d;
  d.attempts = attempts, d.serverErrors = serverErrors, d.lastFailure = last, d.nextTryAt = next;
  return d;
}

TEST(SpotterTextsTest, OutboxStatusAttemptsAndChip) {
  HvSettings::displayClock24 = false;
  const auto now = at("2026-05-04T23:50:00Z");  // 6:50 PM in Chicago
  struct Case {
    HvOutboxDelivery d;
    const char* status;
    bool stuck;
    const char* attempts;
    const char* chip;
  };
  // With now at 23:50Z, a next try at 00:10Z gives a clock time, while one at 23:00Z is past and
  // gives "shortly". Four server errors still retry; six stop, and the last row shows that this
  // wins over a next try still ahead. The chip stays shorter than the sentence: after midnight it
  // omits the date.
  const Case cases[] = {
      {record(0, 0, std::nullopt), "It will send itself when you are back online.", false, "Not tried yet.",
       "Waiting for signal"},
      {record(1, 0, HvSendFailure::offline), "It will send itself when you are back online.", false,
       "Tried once. No signal on the last try.", "Waiting for signal"},
      {record(3, 3, HvSendFailure::serverError, at("2026-05-05T00:10:00Z")), "Trying again at 7:10 PM.", false,
       "Tried 3 times. The server had a problem on the last try.", "Trying again at 7:10 PM"},
      // A next try that has passed falls back to the failure's sentence.
      {record(2, 2, HvSendFailure::serverError, at("2026-05-04T23:00:00Z")), "Trying again shortly.", false,
       "Tried 2 times. The server had a problem on the last try.", "Waiting for signal"},
      {record(1, 0, HvSendFailure::signedOut), "It will go once you sign in.", false,
       "Tried once. Your sign-in had run out on the last try.", "Waiting for sign in"},
      // After midnight: the date joins the clock.
      {record(4, 4, HvSendFailure::serverError, at("2026-05-05T05:30:00Z")), "Trying again at 5/5 12:30 AM.", false,
       "Tried 4 times. The server had a problem on the last try.", "Trying again at 12:30 AM"},
      {record(6, 6, HvSendFailure::serverError, at("2026-05-05T00:10:00Z")),
       "Stopped trying after 6 server errors in a row. Send it now, or delete it.", true,
       "Tried 6 times. The server had a problem on the last try.", "Stopped trying"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto s = hvOutboxStatus(c.d, now, chicago());
    EXPECT_EQ(s.sentence, c.status);
    EXPECT_EQ(s.stuck, c.stuck);
    EXPECT_EQ(outboxAttemptsText(c.d), c.attempts);
    EXPECT_EQ(outboxWaitingChip(c.d, false, now, chicago()).text, c.chip);
    // The flag for a send in progress overrides every state in the table, the stopped one
    // included.
    EXPECT_EQ(outboxWaitingChip(c.d, true, now, chicago()).text, "Sending");
  }
  // No next try is given here, so the filled look comes from the error count alone.
  EXPECT_TRUE(outboxWaitingChip(record(6, 6, HvSendFailure::serverError), false, now, chicago()).filled);
}

TEST(SpotterTextsTest, DraftTitleAndWaitingLine) {
  HvSpotterDraft hail;
  hail.eventType = HvEventType::hail;
  EXPECT_EQ(outboxDraftTitle(hail), "Hail");
  hail.magnitudeValue = 2;
  // Hail sizes take two decimals even for whole numbers, so 2 reads "2.00 in".
  EXPECT_EQ(outboxDraftTitle(hail), "Hail, 2.00 in");
  hail.magnitudeValue = 1.75;
  EXPECT_EQ(outboxDraftTitle(hail), "Hail, 1.75 in");
  HvSpotterDraft wind;
  wind.eventType = HvEventType::highWind;
  wind.magnitudeValue = 60;
  // A wind speed is set but does not join the title. Comparing with the event's label keeps this
  // check valid if that label is reworded.
  EXPECT_EQ(outboxDraftTitle(wind), std::string(eventLabel(HvEventType::highWind)));

  EXPECT_EQ(outboxWaitingLine(wind, record(0, 0, std::nullopt)), "Not tried yet");
  EXPECT_EQ(outboxWaitingLine(wind, record(2, 0, HvSendFailure::offline)), "Tried 2 times");
  wind.photoPath = "/tmp/p.jpg";
  // With a photo and no tries, the photo text replaces "Not tried yet"; once there are tries, both
  // parts are joined by a dot.
  EXPECT_EQ(outboxWaitingLine(wind, record(0, 0, std::nullopt)), "Photo waiting");
  EXPECT_EQ(outboxWaitingLine(wind, record(1, 0, HvSendFailure::offline)), "Photo waiting · Tried once");
}

TEST(SpotterTextsTest, NetworkCardTakesTheFirstConditionThatHolds) {
  const auto off = record(1, 0, HvSendFailure::offline), server = record(1, 1, HvSendFailure::serverError),
             out = record(1, 0, HvSendFailure::signedOut), never = record(0, 0, std::nullopt);
  struct Case {
    bool busy;
    std::vector<HvOutboxDelivery> waiting;
    HvNetworkIcon icon;
    const char* title;
  };
  // Priority goes by condition, not by place in the list: busy, then signed out, offline, server
  // error. The signed-out record comes last in its row and still wins. Records never tried count
  // as no signal, but only when no server error is present.
  const Case cases[] = {
      {true, {out}, HvNetworkIcon::pending, "Trying now"},
      {false, {off, server, out}, HvNetworkIcon::signedOut, "Signed out"},
      {false, {server, off}, HvNetworkIcon::offline, "No signal"},
      {false, {server, never}, HvNetworkIcon::warning, "The server could not take them"},
      {false, {never, never}, HvNetworkIcon::offline, "No signal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const auto card = outboxNetworkCard(c.busy, c.waiting);
    EXPECT_EQ(card.icon, c.icon);
    EXPECT_EQ(card.title, c.title);
  }
  EXPECT_EQ(outboxNetworkCard(false, {never}).line, "These send on their own when you are back online");
}

TEST(SpotterTextsTest, SendMessages) {
  EXPECT_EQ(outboxSendMessage(HvOutboxSend::serverError, 5, true),
            "The server could not take it just now. It stays saved and will be sent again.");
  // The firmer text needs both six errors and the true flag; five with true, or six with false,
  // keeps the promise to send again.
  EXPECT_EQ(outboxSendMessage(HvOutboxSend::serverError, 6, true),
            "The server could not take it again. It stays saved here; try again later or delete it.");
  EXPECT_EQ(outboxSendMessage(HvOutboxSend::serverError, 6, false),
            "The server could not take it just now. It stays saved and will be sent again.");
  EXPECT_EQ(outboxSendMessage(HvOutboxSend::refused, 0, true), "It was not sent. The reason is under Not sent.");
  EXPECT_EQ(outboxSendMessage(HvOutboxSend::gone, 0, false), "That report has already gone.");
  EXPECT_EQ(outboxSendMessage(HvOutboxSend::signedOut, 0, false), "Sign in to send it. It stays saved.");

  using S = HvOutboxSend;
  // attempts, sent, last, waiting left, refusals left
  EXPECT_EQ(outboxTryAllMessage(0, 0, std::nullopt, false, false), std::nullopt);
  EXPECT_EQ(outboxTryAllMessage(1, 1, S::sent, false, false), "Sent.");
  EXPECT_EQ(outboxTryAllMessage(2, 2, S::sent, false, false), "All sent.");
  EXPECT_EQ(outboxTryAllMessage(1, 0, S::offline, true, false),
            "Still no signal. It stays saved and will send itself when you are back online.");
  // Three tried and two sent, with a refusal left: the last outcome was a success, so the
  // remainder has to be mentioned separately.
  EXPECT_EQ(outboxTryAllMessage(3, 2, S::sent, false, true), "Sent. One needs a fix before it can go.");
  EXPECT_EQ(outboxTryAllMessage(2, 1, S::serverError, true, false),
            "The server could not take it just now. It stays saved and will be sent again.");
}

TEST(SpotterTextsTest, RenewSteps) {
  HvCertificate c;
  // A requirement of 0 is treated as the standard three modules, so one done leaves 3 - 1 = 2.
  c.ceRequired = 0, c.ceInWindow = 1;
  EXPECT_EQ(hvRenewSteps(c)[1],
            "Finish 2 more modules of continuing education. Three modules in any 12 months keep a certification "
            "current.");
  c.ceRequired = 3, c.ceInWindow = 2;
  EXPECT_EQ(hvRenewSteps(c)[1],
            "Finish 1 more module of continuing education. Three modules in any 12 months keep a certification "
            "current.");
  // More modules than required must give the finished text, not a negative count.
  c.ceInWindow = 5;
  const auto steps = hvRenewSteps(c);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], "Open the Halvane training site and sign in with this account.");
  EXPECT_EQ(steps[1], "Your modules are done. The site updates your certification shortly.");
}

TEST(SpotterTextsTest, FilteredNotesSentence) {
  HvFiledReport r;
  // The repeated flag is named once in the sentence, and the removed text below is trimmed before
  // it is quoted.
  r.contentFlags = {"phone", "url", "phone"};
  r.remarksRemoved = "  555 1234 example.com ";
  r.remarksPublic = "Big hail";
  EXPECT_EQ(hvFilteredNotesSentence(r),
            "Removed from the public copy: a phone number and a link (\"555 1234 example.com\"). Staff will look at "
            "the report. The rest of your notes are published as you wrote them.");
  HvFiledReport bare;
  // With no flags the reason falls back to "some words", and with no removed text there is no
  // quote.
  bare.remarksReview = "trim";
  EXPECT_EQ(hvFilteredNotesSentence(bare),
            "Removed from the public copy: some words. Staff will look at the report. Nothing was left to publish, so "
            "the report shows without notes.");
  HvFiledReport three;
  // A flag the text does not know becomes a general phrase and is never shown raw.
  three.contentFlags = {"slur", "email", "weird"};
  three.remarksPublic = "x";
  // 95 characters is exactly the first sentence with its full stop, so rewording it means changing
  // this number too.
  EXPECT_EQ(hvFilteredNotesSentence(three).substr(0, 95),
            "Removed from the public copy: a slur, an email address and something the filter does not allow.");
}

}  // namespace
}  // namespace hv
