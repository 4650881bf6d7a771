/*
 * Puts report, inbox and conversation data into the words and icons the pages show. The functions
 * stand alone and change nothing; times are read in the zone the caller passes. Status and
 * visibility are first reduced to one state by spotterReportState, and the preview, the filter and
 * the standing text branch on that state. Functions that return an optional use no value to say
 * that the line should be left out.
 */
#include "app/screens/spotter/report_texts.h"

#include <glib.h>

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/data/settings/settings.h"
#include "app/models/icon_glyphs.h"

namespace hv {

namespace {
constexpr std::array<const char*, 12> kMonthAbbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// g_strstrip works in place: it moves the text to the front and ends it with a NUL, while out
// keeps its old length. Building the result from the C string stops at that NUL, so " ab " gives a
// string of length 2. No value gives an empty string.
std::string trimmed(const std::optional<std::string>& s) {
  if (!s) return {};
  std::string out = *s;
  char* t = g_strstrip(out.data());
  return std::string(t);
}
}  // namespace

std::string spotterStateLabel(SpotterReportState s) {
  switch (s) {
    case SpotterReportState::publicState: return "Public";
    case SpotterReportState::restricted: return "Restricted";
    case SpotterReportState::retracted: return "Retracted";
    case SpotterReportState::replaced: return "Replaced";
    case SpotterReportState::notAccepted: return "Not accepted";
  }
  // Reached only by a value outside the enum; the icon below falls back to the public one in the
  // same way.
  return "Public";
}

unsigned spotterStateIcon(SpotterReportState s) {
  switch (s) {
    case SpotterReportState::publicState: return glyph::check;
    case SpotterReportState::restricted: return glyph::eyeSlash;
    case SpotterReportState::replaced: return glyph::replaced;
    // These two share an icon, so it cannot tell them apart without the label.
    case SpotterReportState::retracted:
    case SpotterReportState::notAccepted: return glyph::close;
  }
  return glyph::check;
}

// A missing status or visibility is passed on as an empty string.
SpotterReportState spotterStateOf(const std::optional<std::string>& status, const std::optional<std::string>& visibility) {
  return spotterReportState(status.value_or(""), visibility.value_or(""));
}

std::string hvMonthDay(tk::TimePoint t, const HvTimeZone& zone) {
  const auto c = zone.civil(t);
  // Months count from 1 and the table from 0: month 3 reads index 2, "Mar".
  return fmt::format("{} {}", kMonthAbbreviations[c.month - 1], c.day);
}

// Compares calendar days in the given zone, not elapsed hours: a message from 23:50 read at 00:10
// already shows its date. The year is never shown, so messages from different years can read
// alike.
std::string threadWhen(tk::TimePoint t, tk::TimePoint now, const HvTimeZone& zone) {
  const auto a = zone.civil(t), b = zone.civil(now);
  const std::string clock = hvClock(zone.timeOfDay(t));
  if (a.year == b.year && a.month == b.month && a.day == b.day) return clock;
  return hvMonthDay(t, zone) + ", " + clock;
}

// The three closing statuses are tested before visibility, so a withdrawn report reads as
// withdrawn whether or not it was restricted.
std::string inboxStatusLine(const HvInboxItem& item) {
  if (item.status == "retracted") return "Withdrawn";
  if (item.status == "superseded") return "Replaced by a newer report";
  if (item.status == "rejected") return "Not accepted";
  if (!item.restricted()) return "On the public map";
  std::string s = "Not on the public map";
  // The reason is added only for a published report; with any other status the plain sentence
  // stands alone.
  if (item.status == "published") s += ". " + item.restrictionReason();
  return s;
}

// Zero or less gives no line, 1 has its own wording, and 3 gives "3 questions waiting for you".
std::optional<std::string> inboxQuestionsLine(std::int64_t open) {
  if (open <= 0) return std::nullopt;
  if (open == 1) return "A forecaster asked you a question";
  return fmt::format("{} questions waiting for you", open);
}

// Joins the parts so that each one ends as a sentence. Blank parts are skipped, and a full stop is
// added only where no ".", "?" or "!" stands: "Hail ", "" and "Seen?" give "Hail. Seen?".
std::string spokenSentences(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    const std::string t = trimmed(part);
    if (t.empty()) continue;
    if (!out.empty()) out += ' ';
    out += t;
    if (!g_str_has_suffix(t.c_str(), ".") && !g_str_has_suffix(t.c_str(), "?") && !g_str_has_suffix(t.c_str(), "!"))
      out += '.';
  }
  return out;
}

// Open questions outrank everything, even the state of the report. After them each state except
// public has its own line, so a remark is shown only for a public report.
std::string inboxPreview(const HvInboxItem& item) {
  if (item.openQuestions > 1) return fmt::format("{} questions waiting for your reply", item.openQuestions);
  if (item.openQuestions == 1) return "A forecaster asked you a question";
  switch (spotterReportState(item.status, item.visibility)) {
    case SpotterReportState::notAccepted: return "This report was not accepted";
    case SpotterReportState::replaced: return "Replaced by a newer report";
    case SpotterReportState::retracted: return "You retracted this report";
    case SpotterReportState::restricted: return item.restrictionReason();
    case SpotterReportState::publicState: break;
  }
  if (item.latestRemark) return item.latestRemark->authorLabel + ": " + item.latestRemark->body;
  return "On the public map and the placefile";
}

std::string inboxFilterLabel(SpotterInboxFilter f) {
  switch (f) {
    case SpotterInboxFilter::all: return "All";
    case SpotterInboxFilter::needsReply: return "Needs reply";
    case SpotterInboxFilter::publicOnly: return "Public";
    case SpotterInboxFilter::restricted: return "Restricted";
  }
  return "All";
}

// needsReply looks at the questions alone, whatever the state. Retracted, replaced and not
// accepted reports match neither the public nor the restricted filter.
bool inboxFilterKeeps(SpotterInboxFilter f, const HvInboxItem& item) {
  const auto state = spotterReportState(item.status, item.visibility);
  switch (f) {
    case SpotterInboxFilter::all: return true;
    case SpotterInboxFilter::needsReply: return item.openQuestions >= 1;
    case SpotterInboxFilter::publicOnly: return state == SpotterReportState::publicState;
    case SpotterInboxFilter::restricted: return state == SpotterReportState::restricted;
  }
  return true;
}

HvStandingText reportStanding(const HvOwnReport& r) {
  switch (spotterStateOf(r.status, r.visibility)) {
    case SpotterReportState::publicState:
      return {"On the public map",
              "Published the moment you sent it. Forecasters see it on the map and in their GR placefile."};
    case SpotterReportState::restricted: {
      if (r.pulledByForecaster()) {
        // The wording text needs at least one narrative mark and no invalid mark. Narrative 2 with
        // invalid 0 speaks of the wording; narrative 2 with invalid 1 says that the report did not
        // match.
        const bool wording = r.vetSummary.narrative >= 1 && r.vetSummary.invalid == 0;
        std::string text = wording ? "A forecaster flagged its wording"
                                   : "A forecaster flagged it as not matching what was happening at the time it was filed";
        text += ", so it came off the public map. Halvane staff will review it. Only if they find it erroneous does it "
                "count against your record; they can also put it back.";
        return {"Why it is off the public map", text};
      }
      // The label that came with the report wins; the text made from the reason code fills in when
      // the label is missing or blank.
      const std::string label = trimmed(r.visibilityReasonLabel);
      return {"Why it is off the public map", label.empty() ? hvRestrictionReason(r.visibilityReason) : label};
    }
    case SpotterReportState::retracted:
      return {"Retracted",
              "You retracted this report. It is off the public map and the placefile, and any conversation on it is closed."};
    case SpotterReportState::replaced:
      return {"Replaced", "A newer report took its place on the map. This one is kept as part of the record."};
    case SpotterReportState::notAccepted:
      return {"Not accepted", "This report was not published. It is kept as part of the record."};
  }
  return {};
}

std::optional<std::string> reportSizeText(const HvOwnReport& r) {
  // Without a size, observed damage is the only thing left to say; without that either, there is
  // no line.
  if (!r.magnitudeValue) {
    if (r.damageObserved) return "Damage seen";
    return std::nullopt;
  }
  const double v = *r.magnitudeValue;
  // Whole numbers lose their decimals: 2.0 gives "2", while 1.5 gives "1.50". Infinity equals its
  // own floor, so the finite test keeps it out of the integer cast, which would be undefined.
  std::string s = v == std::floor(v) && std::isfinite(v) ? fmt::format("{}", static_cast<long long>(v)) : fmt::format("{:.2f}", v);
  const std::string unit = r.magnitudeUnit.value_or("");
  if (unit == "in") s += " in";
  else if (unit == "mph") s += " mph";
  else if (unit == "kt") s += " kt";
  else if (!unit.empty()) s += " " + unit;
  // Anything other than "measured" reads as estimated. So 1.75 with unit "in" and method
  // "measured" gives "1.75 in, measured".
  s += r.magnitudeMethod == "measured" ? ", measured" : ", estimated";
  return s;
}

// Only exactly 1 takes the singular, so an empty conversation reads "0 messages".
std::string conversationSubtitle(std::size_t messages, bool open) {
  std::string s = messages == 1 ? "1 message" : fmt::format("{} messages", messages);
  return s + (open ? " · Nothing waiting" : " · Closed");
}

// The look changes the wording for two reasons only. A missing or unknown reason gets the general
// sentence at the end.
std::string threadClosedLine(const std::optional<std::string>& reason, bool refreshed) {
  const std::string r = reason.value_or("");
  if (r == "inactive")
    return refreshed ? "Closed after 7 days without a message." : "This conversation closed after a week with no messages.";
  if (r == "retracted")
    return refreshed ? "Closed when the report was retracted." : "This conversation closed when the report was withdrawn.";
  if (r == "meteorologists") return "The forecasters closed this conversation.";
  if (r == "admin") return "Halvane staff closed this conversation.";
  return "This conversation is closed.";
}

std::optional<std::string> threadMutedLine(const HvThreadView& thread) {
  std::string labels;
  for (const auto& p : thread.participants) {
    // Other roles are left out even when muted. Labels keep the order of the participants: A and B
    // give "You muted A, B on this report."
    if (p.role != "meteorologist" || !p.muted) continue;
    if (!labels.empty()) labels += ", ";
    labels += p.label;
  }
  if (labels.empty()) return std::nullopt;
  return "You muted " + labels + " on this report.";
}

namespace {
std::optional<std::string> stateWord(const std::optional<std::string>& state) {
  if (state == "answered") return "Answered";
  if (state == "withdrawn") return "Withdrawn";
  if (state == "expired") return "Expired";
  // Any other state, or none, has no word here, and the callers go on to their next source.
  return std::nullopt;
}
}  // namespace

// For a question, a reply still owed comes first, then its recorded state, then a search of the
// thread. The promoted mark is looked at only for other kinds of message.
std::optional<std::string> threadStateLine(const HvThreadView& thread, const HvThreadMessage& m) {
  if (m.kind == "question") {
    if (thread.canReplyTo(m)) return "Waiting for your reply";
    if (auto w = stateWord(m.questionState)) return w;
    // A question without a state word still counts as answered when a reply in the thread points
    // at its id.
    for (const auto& other : thread.messages) {
      if (other.kind == "reply" && other.inReplyToId == m.id) return "Answered";
    }
    return std::nullopt;
  }
  if (m.promoted) return "Published as a public remark";
  return std::nullopt;
}

std::optional<std::string> threadFooter(const HvThreadMessage& m) {
  std::string s = stateWord(m.questionState).value_or("");
  // Both parts can apply: "Answered · Published as a public remark". Wrapping the last literal in
  // std::string makes the + join text, which two plain literals could not do.
  if (m.promoted) s += (s.empty() ? "" : " · ") + std::string("Published as a public remark");
  if (s.empty()) return std::nullopt;
  return s;
}

const std::vector<HvFlagReason>& hvFlagReasons() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<HvFlagReason> reasons{
      {"harassment", "Harassment or abuse", "Harassment"},
      {"spam", "Spam", "Spam"},
      {"off_topic", "Not about verifying this report", "Off topic"},
      {"media_request", "A media or interview request", "Asking for my media"},
      {"other", "Something else", "Other"},
  };
  return reasons;
}

}  // namespace hv
