#pragma once
// Texts of the pages about the user's own reports that need no window: the inbox rows' lines,
// a report's standing, size and conversation lines, the message times of a conversation and
// its closed lines, and the reasons a message can be reported for. Times are read in `zone`
// against `now`, so the pages and their tests give the same answers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/models/local_time.h"
#include "app/models/spotter/map_spotter.h"
#include "app/models/spotter/spotter_records.h"
#include "toolkit/runtime/clock.h"

namespace hv {

std::string spotterStateLabel(SpotterReportState s);
unsigned spotterStateIcon(SpotterReportState s);
SpotterReportState spotterStateOf(const std::optional<std::string>& status, const std::optional<std::string>& visibility);

// "Mar 9" in `zone`.
std::string hvMonthDay(tk::TimePoint t, const HvTimeZone& zone = HvTimeZone::local());
// The clock alone on today's date, else "Mar 9, 14:05".
std::string threadWhen(tk::TimePoint t, tk::TimePoint now, const HvTimeZone& zone = HvTimeZone::local());

// The classic inbox row's status line.
std::string inboxStatusLine(const HvInboxItem& item);
// The classic row's open-question line; none without open questions.
std::optional<std::string> inboxQuestionsLine(std::int64_t open);
// The refreshed row's preview.
std::string inboxPreview(const HvInboxItem& item);

// What a screen reader says for a row read as one item: its texts in order, each a sentence
// ("Hail, 14:05. On the public map."), blanks left out.
std::string spokenSentences(const std::vector<std::string>& parts);

enum class SpotterInboxFilter { all, needsReply, publicOnly, restricted };
std::string inboxFilterLabel(SpotterInboxFilter f);
bool inboxFilterKeeps(SpotterInboxFilter f, const HvInboxItem& item);

struct HvStandingText {
  std::string title, text;
};
HvStandingText reportStanding(const HvOwnReport& report);
// "2 in, measured"; none without a size or damage.
std::optional<std::string> reportSizeText(const HvOwnReport& report);
// "3 messages · Closed".
std::string conversationSubtitle(std::size_t messages, bool open);

std::string threadClosedLine(const std::optional<std::string>& reason, bool refreshed);
// "You muted A, B on this report."; none when no forecaster is muted.
std::optional<std::string> threadMutedLine(const HvThreadView& thread);
// The bubble's state line under a message; none when there is nothing to say.
std::optional<std::string> threadStateLine(const HvThreadView& thread, const HvThreadMessage& m);
// The classic tile's footer; none when there is nothing to say.
std::optional<std::string> threadFooter(const HvThreadMessage& m);

struct HvFlagReason {
  const char* slug;
  const char* classic;
  const char* refreshed;
};
const std::vector<HvFlagReason>& hvFlagReasons();

}  // namespace hv
