// The texts of the own-report pages that need no window.
#include "app/screens/spotter/report_texts.h"

#include <gtest/gtest.h>

#include "app/data/settings/settings.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

// Fills only the four fields the size cases vary and leaves the rest as a fresh HvOwnReport has
// them, so a table row reads as value, unit, method, damage.
HvOwnReport sized(std::optional<double> v, std::optional<std::string> unit, std::optional<std::string> method,
                  bool damage = false) {
  HvOwnReport r;
  r.magnitudeValue = v, r.magnitudeUnit = std::move(unit), r.magnitudeMethod = std::move(method), r.damageObserved = damage;
  return r;
}

// A whole number prints bare while 1.5 becomes "1.50"; a missing method reads as "estimated"; an
// empty unit leaves no gap before the comma. Without a value only the damage flag gives a text: a
// unit and method alone yield nullopt, not an empty string.
TEST(ReportTexts, SizeText) {
  const struct {
    HvOwnReport report;
    std::optional<std::string> want;
  } cases[] = {
      {sized(2.0, "in", "measured"), "2 in, measured"},
      {sized(1.5, "in", "estimated"), "1.50 in, estimated"},
      {sized(60, "mph", std::nullopt), "60 mph, estimated"},
      {sized(3, "ft", "measured"), "3 ft, measured"},
      {sized(3, "", "measured"), "3, measured"},
      {sized(std::nullopt, std::nullopt, std::nullopt, true), "Damage seen"},
      {sized(std::nullopt, "in", "measured"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(reportSizeText(c.report), c.want);
}

TEST(ReportTexts, StandingOfAReportPulledByAForecasterNamesWhatWasFlagged) {
  HvOwnReport r;
  r.visibility = "restricted", r.visibilityReason = "forecaster_mark";
  r.vetSummary.narrative = 2;
  const auto wording = reportStanding(r);
  EXPECT_EQ(wording.title, "Why it is off the public map");
  // rfind with position 0 can match only at the very start, so this is a prefix test and the rest
  // of the sentence may change freely.
  EXPECT_EQ(wording.text.rfind("A forecaster flagged its wording, so it came off the public map.", 0), 0u) << wording.text;
  // The narrative count is still 2 here, so this pins the precedence: a report flagged as invalid
  // is described by that, not by its wording.
  r.vetSummary.invalid = 1;
  EXPECT_EQ(reportStanding(r).text.rfind("A forecaster flagged it as not matching what was happening", 0), 0u);
  // Restricted otherwise: the label, else the reason's sentence.
  r.visibilityReason = "thin_evidence";
  EXPECT_EQ(reportStanding(r).text, "There was too little evidence to publish it.");
  // The reason is still "thin_evidence", so the label wins over it, and its surrounding spaces are
  // trimmed.
  r.visibilityReasonLabel = "  Held for review  ";
  EXPECT_EQ(reportStanding(r).text, "Held for review");
  // Visibility is still "restricted"; the retracted status decides the title before it.
  r.status = "retracted";
  EXPECT_EQ(reportStanding(r).title, "Retracted");
}

// The flag of conversationSubtitle tells whether the conversation is open, and that of
// threadClosedLine picks the refreshed wording. An unknown reason and a missing one fall back to
// the same general sentence.
TEST(ReportTexts, ConversationAndClosedLines) {
  EXPECT_EQ(conversationSubtitle(3, false), "3 messages · Closed");
  EXPECT_EQ(conversationSubtitle(1, true), "1 message · Nothing waiting");
  const struct {
    std::optional<std::string> reason;
    const char *classic, *refreshed;
  } cases[] = {
      {"inactive", "This conversation closed after a week with no messages.", "Closed after 7 days without a message."},
      {"retracted", "This conversation closed when the report was withdrawn.", "Closed when the report was retracted."},
      {"admin", "Halvane staff closed this conversation.", "Halvane staff closed this conversation."},
      {"weird", "This conversation is closed.", "This conversation is closed."},
      {std::nullopt, "This conversation is closed.", "This conversation is closed."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(threadClosedLine(c.reason, false), c.classic);
    EXPECT_EQ(threadClosedLine(c.reason, true), c.refreshed);
  }
}

// One item is changed step by step, so each expectation also rests on the fields set earlier. Keep
// the order when adding a case.
TEST(ReportTexts, InboxLines) {
  HvInboxItem item;
  item.visibility = "restricted", item.visibilityReason = "below_threshold", item.status = "superseded";
  EXPECT_EQ(inboxStatusLine(item), "Replaced by a newer report");
  item.status = "pending";
  EXPECT_EQ(inboxStatusLine(item), "Not on the public map") << "no reason unless it is published";
  item.status = "published";
  EXPECT_EQ(inboxStatusLine(item), "Not on the public map. Its scores were below the publishing threshold.");
  // With no open question the preview is the reason alone; from one question on, the question
  // takes its place.
  EXPECT_EQ(inboxPreview(item), "Its scores were below the publishing threshold.");
  item.openQuestions = 1;
  EXPECT_EQ(inboxPreview(item), "A forecaster asked you a question");
  EXPECT_EQ(inboxQuestionsLine(1), "A forecaster asked you a question");
  item.openQuestions = 3;
  EXPECT_EQ(inboxPreview(item), "3 questions waiting for your reply");
  EXPECT_EQ(inboxQuestionsLine(3), "3 questions waiting for you");
  EXPECT_EQ(inboxQuestionsLine(0), std::nullopt);
  // The item has three open questions and is restricted, so it passes two filters at once: the
  // filters overlap.
  EXPECT_TRUE(inboxFilterKeeps(SpotterInboxFilter::needsReply, item));
  EXPECT_TRUE(inboxFilterKeeps(SpotterInboxFilter::restricted, item));
  EXPECT_FALSE(inboxFilterKeeps(SpotterInboxFilter::publicOnly, item));
}

// The two times lie ten minutes apart across midnight in Chicago. 23:55 is less than ten hours
// before 9:30 yet gets its day, so the calendar date in the zone decides, not the hours gone by.
TEST(ReportTexts, ThreadTimesShowTheDayOnlyBeforeToday) {
  const HvTimeZone zone = *HvTimeZone::named("America/Chicago");
  const auto now = zone.wallTime(2026, 3, 10, 9, 30);
  const auto morning = zone.wallTime(2026, 3, 10, 0, 5), before = zone.wallTime(2026, 3, 9, 23, 55);
  EXPECT_EQ(threadWhen(morning, now, zone), hvClock(zone.timeOfDay(morning)));
  EXPECT_EQ(threadWhen(before, now, zone), "Mar 9, " + hvClock(zone.timeOfDay(before)));
}

TEST(ReportTexts, StateLinesOfAConversation) {
  HvThreadView t;
  t.messages = {{.id = 1, .kind = "question", .questionState = "open"},
                {.id = 2, .kind = "question", .questionState = "withdrawn"},
                {.id = 3, .kind = "question"},
                {.id = 4, .kind = "reply", .inReplyToId = 3, .promoted = true}};
  t.answerableQuestionIds = {1};
  // Question 1 is open and listed as answerable. Question 3 has no state of its own, is not
  // listed, and has reply 4 pointing at it, which reads as "Answered".
  EXPECT_EQ(threadStateLine(t, t.messages[0]), "Waiting for your reply");
  EXPECT_EQ(threadStateLine(t, t.messages[1]), "Withdrawn");
  EXPECT_EQ(threadStateLine(t, t.messages[2]), "Answered");
  EXPECT_EQ(threadStateLine(t, t.messages[3]), "Published as a public remark");
  // The spotter is marked muted as well but stays out of the line, which names the others in
  // participant order.
  t.participants = {{.label = "NWS A", .muted = true}, {.label = "Spotter", .role = "spotter", .muted = true},
                    {.label = "NWS B", .muted = true}};
  EXPECT_EQ(threadMutedLine(t), "You muted NWS A, NWS B on this report.");
}

}  // namespace
}  // namespace hv
