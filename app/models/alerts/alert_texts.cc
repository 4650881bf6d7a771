/*
 * Builds the display texts for an alert from its fields, the current time and a clock setting
 * passed in. Clock texts are the base: the day-relative form adds a day to them, and the until,
 * facts and detail texts build on that. Durations come in two styles, a worded one and a compact
 * one, and both pass through the same phrase helpers for the "now" case. Missing or blank fields
 * yield a fallback text, no value or no row, depending on the function.
 */
#include "app/models/alerts/alert_texts.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cctype>

#include "app/models/alerts/list_clock.h"
#include "app/models/settings/settings_values.h"
#include "app/models/warning_text/cap_product.h"

namespace hv {
namespace {

using std::chrono::duration_cast;
using std::chrono::minutes;

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

// Accepts "UTC" or "AKDT" but not a numeric abbreviation such as "+03", which the clock texts then
// leave out.
bool isZoneWord(const std::string& s) {
  return s.size() >= 2 && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Merges standard and daylight names, so "MST" and "MDT" both give "MT". Empty means not in the
// table, and the caller then tries the abbreviation itself.
std::string shortZone(const std::string& abbr) {
  static const std::pair<const char*, const char*> table[] = {
      {"EST", "ET"}, {"EDT", "ET"}, {"CST", "CT"}, {"CDT", "CT"},   {"MST", "MT"},   {"MDT", "MT"},
      {"PST", "PT"}, {"PDT", "PT"}, {"AKST", "AKT"}, {"AKDT", "AKT"}, {"HST", "HT"},
  };
  for (const auto& [from, to] : table) {
    if (abbr == from) return to;
  }
  return {};
}

std::string clockText(tk::TimePoint t, const AlertClock& ck) {
  return hvClock(ck.zone.timeOfDay(t), ck.clock24);
}

// Blankness is judged after squashing, and the squashed text is what comes back, not the original.
std::optional<std::string> nonBlank(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string v = CapProduct::squash(*s);
  if (v.empty()) return std::nullopt;
  return v;
}

}  // namespace

// The comparison relies on both span functions returning exactly "now" for less than a minute;
// changing that word there would give "now ago".
std::string agoPhrase(const std::string& span) { return span == "now" ? "just now" : span + " ago"; }

std::string endsInPhrase(const std::string& span) { return span == "now" ? "Ending now" : "Ends in " + span; }

std::string alertsClockPlain(tk::TimePoint t, const AlertClock& ck) {
  const std::string abbr = ck.zone.abbreviation(t);
  if (auto s = shortZone(abbr); !s.empty()) return clockText(t, ck) + " " + s;
  if (isZoneWord(abbr)) return clockText(t, ck) + " " + abbr;
  return clockText(t, ck);
}

std::string alertsClock(tk::TimePoint t, const AlertClock& ck) {
  const std::string abbr = ck.zone.abbreviation(t);
  if (isZoneWord(abbr)) return clockText(t, ck) + " " + abbr;
  return clockText(t, ck);
}

std::string alertsWhen(tk::TimePoint t, tk::TimePoint now, const AlertClock& ck) {
  // Counts calendar days in the clock's zone, not 24-hour periods: at 11 PM, a time two hours
  // ahead is already "tomorrow".
  const int d = ck.zone.calendarDaysBetween(now, t);
  const std::string clock = alertsClock(t, ck);
  if (d == 0) return clock;
  if (d == 1) return "tomorrow " + clock;
  const auto c = ck.zone.civil(t);
  // Stops at six days because the seventh would carry today's weekday name. Past days match no
  // earlier case either and get the month and day.
  if (d >= 2 && d <= 6) return std::string(englishWeekday(c.weekday)) + " " + clock;
  return fmt::format("{} {}, {}", englishMonth(c.month), c.day, clock);
}

std::string alertsUntilShort(const HvAlert& a, tk::TimePoint now, const AlertClock& ck) {
  const auto end = a.end();
  if (!end) return "no end time";
  // An end equal to now counts as expired. This and the same-day case show the clock without a
  // zone, while later days get it through alertsWhen.
  if (*end <= now) return "expired " + clockText(*end, ck);
  if (ck.zone.calendarDaysBetween(now, *end) == 0) return "until " + clockText(*end, ck);
  return "until " + alertsWhen(*end, now, ck);
}

std::string alertsUntil(const HvAlert& a, tk::TimePoint now, const AlertClock& ck) {
  const auto end = a.end();
  if (!end) return "No end time given";
  if (*end > now) return "Until " + alertsWhen(*end, now, ck);
  return "Expired at " + alertsWhen(*end, now, ck);
}

// Whole minutes, cut toward zero: 125 minutes give "2 hr 5 min", 47 hours 59 minutes stay in
// hours, and from 48 hours only full days show, so 71 hours read "2 days". Negative spans read
// "now", so callers negate a past one first.
std::string alertsSpan(std::chrono::microseconds d) {
  const auto m = duration_cast<minutes>(d).count();
  if (m < 1) return "now";
  if (m < 60) return fmt::format("{} min", m);
  const auto h = m / 60, r = m % 60;
  if (h >= 48) return fmt::format("{} days", h / 24);
  if (r == 0) return fmt::format("{} hr", h);
  return fmt::format("{} hr {} min", h, r);
}

std::optional<std::string> alertsRemaining(const HvAlert& a, tk::TimePoint now) {
  if (!a.end()) return std::nullopt;
  const auto d = a.remainingAt(now);
  // At the end itself the alert has ended (expiredAt), so zero reads as the past.
  if (d > std::chrono::microseconds::zero()) return endsInPhrase(alertsSpan(d));
  return "Ended " + agoPhrase(alertsSpan(-d));
}

std::vector<AlertFact> alertsFacts(const HvAlert& a, tk::TimePoint now, const AlertClock& ck) {
  std::vector<AlertFact> out;
  if (a.issued) out.emplace_back("Issued", alertsWhen(*a.issued, now, ck));
  // An onset equal to the issue time would only repeat the row above, so it is left out.
  if (a.onset && (!a.issued || *a.onset != *a.issued)) out.emplace_back("Begins", alertsWhen(*a.onset, now, ck));
  if (const auto end = a.end()) {
    out.emplace_back(a.expiredAt(now) ? "Ended" : "Until", alertsWhen(*end, now, ck));
  }
  if (a.severity) {
    if (std::string s = trim(*a.severity); !s.empty()) out.emplace_back("Severity", s);
  }
  return out;
}

// Joins issuer and singular kind name with a middle dot, and adds "Ended" once the alert has
// expired.
std::string alertsKicker(const HvAlert& a, tk::TimePoint now) {
  std::string out = alertsIssuedBy(a) + " \u00b7 " + std::string(singular(a.kind()));
  if (a.expiredAt(now)) out += " \u00b7 Ended";
  return out;
}

// The office named in the parsed product wins; the sender code is consulted only when that name is
// missing or blank, and an unlisted code gives the general name.
std::string alertsIssuedBy(const HvAlert& a) {
  if (const auto& office = a.product().office) {
    if (std::string o = trim(*office); !o.empty()) return "NWS " + o;
  }
  std::string code = trim(a.office);
  // Upper-cased so that "kwns" matches too. The parameter is unsigned char because toupper is
  // undefined for negative values.
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
  if (code == "KWNS") return "NOAA's Storm Prediction Center";
  if (code == "KNHC") return "National Hurricane Center";
  if (code == "KWNH") return "NOAA's Weather Prediction Center";
  return "National Weather Service";
}

std::string alertsShortArea(const HvAlert& a) {
  // Keeps only the first area of the list; with no separator, cut is npos and substr takes the
  // whole text.
  const auto cut = a.area.find_first_of(",;");
  std::string s = trim(std::string_view(a.area).substr(0, cut));
  // "Harris County (TX)": the state code in brackets goes.
  if (!s.empty() && s.back() == ')') {
    const auto open = s.rfind('(');
    if (open != std::string::npos) {
      // The length leaves out both brackets: in "Harris County (TX)" the size is 18 and open is
      // 14, so two characters from position 15 give "TX". Other bracketed text, such as "(North)",
      // stays.
      const std::string inner = trim(std::string_view(s).substr(open + 1, s.size() - open - 2));
      if (inner.size() == 2 && std::isupper(static_cast<unsigned char>(inner[0])) &&
          std::isupper(static_cast<unsigned char>(inner[1])))
        s = trim(std::string_view(s).substr(0, open));
    }
  }
  return s;
}

// The rank is the enumerator's number, so reordering AlertKind changes it.
int alertsRank(const HvAlert& a) { return static_cast<int>(a.kind()); }

std::optional<std::string> alertsWhatsHappening(const HvAlert& a) {
  // The narrative is returned as it stands, with its line breaks; only the headline fallback is
  // squashed.
  if (const auto& n = a.product().narrative; n && !trim(*n).empty()) return *n;
  return nonBlank(a.headline);
}

std::optional<std::string> alertsInstruction(const HvAlert& a) { return nonBlank(a.instruction); }

// Hours are never turned into days here: 90 minutes give "1h 30m" and 3000 give "50h".
std::string formatSpan(std::chrono::microseconds d) {
  const auto m = duration_cast<minutes>(d).count();
  if (m < 1) return "now";
  if (m < 60) return fmt::format("{}m", m);
  const auto h = m / 60, r = m % 60;
  if (r == 0) return fmt::format("{}h", h);
  return fmt::format("{}h {}m", h, r);
}

std::string remainingLabel(const HvAlert& a, tk::TimePoint now) {
  if (!a.end()) return "No end time";
  const auto r = a.remainingAt(now);
  // Strictly below zero, so at the exact end this reads "Ending now", where alertsRemaining
  // already says "Ended just now".
  if (r < std::chrono::microseconds::zero()) return "Expired " + agoPhrase(formatSpan(-r));
  return endsInPhrase(formatSpan(r));
}

std::vector<AlertFact> productMetaRows(const HvAlert& a, tk::TimePoint now,
                                       const std::optional<std::string>& watchedFor) {
  std::vector<AlertFact> out;
  // An issue time ahead of now gives a negative span, which formatSpan turns into "now", so the
  // row reads "just now".
  out.emplace_back("Issued", a.issued ? clockZ(a.issued) + " \u00b7 " +
                                            agoPhrase(formatSpan(duration_cast<std::chrono::microseconds>(now - *a.issued)))
                                      : "No Data");
  out.emplace_back("Ends", clockZ(a.end()));
  std::string office = a.office;
  if (const auto& named = a.product().office; named && !named->empty()) office += " \u00b7 " + *named;
  out.emplace_back("Office", office.empty() ? "No Data" : office);
  if (!a.area.empty()) out.emplace_back("Counties", a.area);
  if (watchedFor) out.emplace_back("Watched for", *watchedFor);
  return out;
}

std::optional<std::string> alertRecordUrl(const std::optional<std::string>& capId, const std::string& host) {
  // rfind with position 0 tests only the start of the text, so the prefix elsewhere in the id does
  // not count.
  if (!capId || capId->rfind("urn:oid:", 0) != 0) return std::nullopt;
  // One path element: GLib keeps ":" (and the other sub-delimiters) but escapes "/", "?", "#", "%".
  char* escaped = g_uri_escape_string(capId->c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH_ELEMENT, FALSE);
  // Copies the escaped text into the string before g_free releases the buffer GLib allocated.
  std::string out = "https://" + host + "/alerts/" + escaped;
  g_free(escaped);
  return out;
}

}  // namespace hv
