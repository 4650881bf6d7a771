/*
 * Reads sunrise and sunset events out of JSON and turns them into display lines, with no state
 * kept beyond the parsed fields. The place's UTC offset is not read from the JSON: it is derived
 * by setting the event's local date and written clock against its instant. That offset, else the
 * caller's, else the desktop's zone, decides which clock a time is shown on and which day counts
 * as today. An absent part shortens a text instead of failing it, whereas a mistyped field makes
 * parse throw, which the preview's fromJson turns into no value.
 */
#include "app/models/weather/sky_score.h"

#include <glib.h>

#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "app/models/json_read.h"
#include "app/models/local_time.h"
#include "app/models/settings/settings_values.h"

namespace hv {

// An absent kind leaves the default "sunset", and label() reads any kind but "sunrise" as a
// sunset. Absent date and clock become empty strings, which the functions below treat as not
// given.
HvSkyScore HvSkyScore::parse(const nlohmann::json& object) {
  HvSkyScore s;
  if (auto k = jsonread::text(object, "kind")) s.kind = *k;
  s.localDate = jsonread::text(object, "local_date").value_or("");
  // A text that parseIso8601 gives no value for leaves eventTime unset rather than rejecting the
  // event; placeOffset then has no instant to work from.
  if (auto t = jsonread::text(object, "event_time")) {
    // An offset-less time is the event's local time, not UTC.
    if (auto at = parseIso8601(*t)) {
      s.eventTime = std::chrono::time_point_cast<std::chrono::milliseconds>(
          std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::duration_cast<std::chrono::milliseconds>(at->time_since_epoch())));
    }
  }
  s.eventClock = jsonread::text(object, "event_clock").value_or("");
  s.score = jsonread::number(object, "score");
  s.category = jsonread::text(object, "category");
  s.clearScore = jsonread::number(object, "clear_score");
  s.clearCategory = jsonread::text(object, "clear_category");
  (void)jsonread::text(object, "confidence");  // not kept, but a mistyped one is unreadable
  return s;
}

namespace {

// Going through an integer drops decimals and the sign of a negative zero: 72.5 gives "73" and
// -0.4 gives "0".
std::string rounded(const std::optional<double>& v) {
  if (!v) return "-";
  return fmt::format("{}", static_cast<long long>(std::round(*v)));
}

// For a blank text both searches give npos, so a has to be tested before the length is computed
// from b.
std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The cast to unsigned char is required: toupper is undefined for negative char values, which
// bytes of non-ASCII text can be.
std::string titled(const std::optional<std::string>& text) {
  std::string t = trimmed(text.value_or(""));
  if (!t.empty()) t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  return t;
}

std::string joined(std::string a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " " + b;
}

}  // namespace

std::string HvSkyScore::scoreText() const { return rounded(score); }
std::string HvSkyScore::clearScoreText() const { return rounded(clearScore); }
std::string HvSkyScore::categoryLabel() const { return titled(category); }
std::string HvSkyScore::clearCategoryLabel() const { return titled(clearCategory); }

// Group 1 leaves out leading blanks and whatever follows AM or PM. It tests the shape alone; the
// ranges of hour and minute are checked in wallMinutes. The pattern is compiled once, on the first
// call, and kept for the life of the process.
std::optional<std::string> HvSkyScore::twelveHourClock() const {
  // The text comes from the server: GRegex, whose matching cannot run away.
  static GRegex* re = g_regex_new("^\\s*(\\d{1,2}:\\d{2}\\s*[AP]M)", G_REGEX_CASELESS, G_REGEX_MATCH_DEFAULT, nullptr);
  GMatchInfo* info = nullptr;
  std::optional<std::string> out;
  if (g_regex_match(re, eventClock.c_str(), G_REGEX_MATCH_DEFAULT, &info)) {
    gchar* clock = g_match_info_fetch(info, 1);
    out = clock;
    g_free(clock);
  }
  // GRegex fills in the match info even when nothing matched, so it is freed on both paths.
  g_match_info_free(info);
  return out;
}

// A clock such as "19:48" has no AM or PM, so it comes back as written apart from outer blanks.
std::string HvSkyScore::clockWithoutZone() const { return twelveHourClock().value_or(trimmed(eventClock)); }

// The scores are tested here because scoreText() gives "-" for a missing one, which would end up
// in the line. With no colour part the comma goes too: "Sunset 7:48 PM: clear sun 40 Likely".
std::string HvSkyScore::summary() const {
  const std::string colour = joined(score ? scoreText() : "", categoryLabel());
  const std::string clear = joined(clearScore ? clearScoreText() : "", clearCategoryLabel());
  const std::string clock = clockWithoutZone();
  const std::string head = clock.empty() ? label() : label() + " " + clock;
  std::string parts = colour;
  if (!clear.empty()) parts += (parts.empty() ? "" : ", ") + std::string("clear sun ") + clear;
  return parts.empty() ? head : head + ": " + parts;
}

namespace {

// The event's local calendar date; none unless it is a plain ISO date.
std::optional<std::chrono::sys_days> isoDate(const std::string& text) {
  // Read as UTC, the text's midnight is exactly the start of its sys_days value. In a zone east of
  // Greenwich that midnight is still the previous UTC day, and the floor would give the wrong
  // date.
  static const HvTimeZone utc = HvTimeZone::utc();
  const auto midnight = text.size() == 10 ? parseIso8601(text, utc) : std::nullopt;
  if (!midnight) return std::nullopt;
  return std::chrono::floor<std::chrono::days>(*midnight);
}

// "6:05 am EST", "19:48": the wall time the backend wrote, as minutes after midnight.
std::optional<int> wallMinutes(const std::string& clock) {
  static GRegex* re =
      g_regex_new("^\\s*(\\d{1,2}):(\\d{2})\\s*([AP]M)?", G_REGEX_CASELESS, G_REGEX_MATCH_DEFAULT, nullptr);
  GMatchInfo* info = nullptr;
  std::optional<int> out;
  if (g_regex_match(re, clock.c_str(), G_REGEX_MATCH_DEFAULT, &info)) {
    // The AM/PM group is optional, so a null result is turned into an empty string, the sign of a
    // 24-hour clock below.
    auto group = [info](int i) {
      gchar* g = g_match_info_fetch(info, i);
      std::string t = g ? g : "";
      g_free(g);
      return t;
    };
    int hour = 0, minute = 0;
    for (char c : group(1)) hour = hour * 10 + (c - '0');
    for (char c : group(2)) minute = minute * 10 + (c - '0');
    const std::string half = group(3);
    if (!half.empty()) {
      // hour % 12 makes 12 am 0 and 12 pm 720, and 7:48 pm gives (7 + 12) * 60 + 48 = 1188. An
      // hour outside 1 to 12 with a marker gives none and is not tried again as a 24-hour time.
      if (hour >= 1 && hour <= 12) out = (hour % 12 + (std::toupper(static_cast<unsigned char>(half[0])) == 'P' ? 12 : 0)) * 60 + minute;
    } else if (hour < 24) {
      out = hour * 60 + minute;
    }
    // The pattern lets minutes up to 99 through, so both branches are checked here.
    if (minute > 59) out.reset();
  }
  g_match_info_free(info);
  return out;
}

// A fixed-offset zone ("+05:30", "-06:00").
HvTimeZone offsetZone(std::chrono::seconds offset) {
  // The sign is split off first, since an offset of -1800 seconds has an hour part of 0 that could
  // not carry it. -12600 seconds becomes "-03:30".
  const long long s = offset.count(), a = s < 0 ? -s : s;
  if (auto z = HvTimeZone::named(fmt::format("{}{:02}:{:02}", s < 0 ? '-' : '+', a / 3600, a % 3600 / 60))) return *z;
  return HvTimeZone::local();
}

}  // namespace

// The wall time is treated as if it were UTC, so its distance from the true instant is the offset.
// A local 19:48 whose instant is 00:48 UTC on the next day gives -5 hours.
std::optional<std::chrono::seconds> HvSkyScore::placeOffset() const {
  const auto date = isoDate(localDate);
  const auto minutes = wallMinutes(eventClock);
  if (!date || !minutes || !eventTime) return std::nullopt;
  const auto wall = *date + std::chrono::minutes(*minutes);
  // With an instant of 00:47:30 this is -17970 seconds, or -19.97 quarter hours, which rounds to
  // -20 and so to -18000 seconds.
  const auto apart = std::chrono::duration_cast<std::chrono::seconds>(wall - *eventTime);
  // Zones differ by whole quarter hours; the clock is written to the minute, the instant maybe not.
  const auto offset = std::chrono::seconds(std::llround(static_cast<double>(apart.count()) / 900.0) * 900);
  // A date that is one day off is caught here: -5 hours would turn into 19, past the upper limit,
  // and the caller's fallback is used instead.
  if (offset > std::chrono::hours(14) || offset < std::chrono::hours(-12)) return std::nullopt;
  return offset;
}

// A zone built from an offset has no clock changes, so other days are also read at the offset of
// the event.
HvTimeZone HvSkyScore::placeZone(std::optional<std::chrono::seconds> fallback) const {
  if (const auto own = placeOffset()) return offsetZone(*own);
  if (fallback) return offsetZone(*fallback);
  return HvTimeZone::local();
}

// clock24 has no effect when the written clock is already a 12-hour one. A written "19:48" is not
// shown directly; it helps to find the offset, and the instant is then formatted in the wanted
// form.
std::string HvSkyScore::placeClockText(bool clock24, std::optional<std::chrono::seconds> fallback) const {
  if (auto own = twelveHourClock()) return *own;
  if (!eventTime) return "";
  return hvClock(placeZone(fallback).timeOfDay(std::chrono::time_point_cast<tk::TimePoint::duration>(*eventTime)), clock24);
}

std::string HvSkyScore::datedSummary() const {
  std::string line = summary();
  if (const auto date = isoDate(localDate)) {
    const std::chrono::year_month_day ymd(*date);
    line = fmt::format("{} {} {} ·", englishWeekday(int(std::chrono::weekday(*date).iso_encoding())),
                       englishMonth(int(unsigned(ymd.month()))), unsigned(ymd.day())) + " " + line;
  }
  // A narrow column breaks the line only after a colon, a comma or the date, never between a
  // score and its word.
  std::string out;
  // The walk goes byte by byte. The middle dot takes two bytes, hence the look two back, and a
  // space byte never occurs inside a longer UTF-8 character, so copying the others singly keeps
  // them whole. The colon in "7:48" has no space after it and allows no break.
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool joint = i > 0 && (line[i - 1] == ':' || line[i - 1] == ',' || (i >= 2 && line.compare(i - 2, 2, "\xc2\xb7") == 0));
    out += line[i] == ' ' && !joint ? std::string("\u00a0") : std::string(1, line[i]);
  }
  return out;
}

std::string HvSkyScore::headingFor(std::chrono::system_clock::time_point now, std::optional<std::chrono::seconds> fallback) const {
  return headingFor(now, placeZone(fallback));
}

std::string HvSkyScore::headingFor(std::chrono::system_clock::time_point now, const HvTimeZone& zone) const {
  const auto date = parseIso8601(localDate, zone);
  // A longer text could still parse as a date with a time, so the length is checked as well;
  // without a plain date the heading is the bare label.
  if (localDate.size() != 10 || !date) return label();
  const auto d = zone.civil(*date);
  // Calendar days, not 24-hour spans: the midnights around a clock change are 23 or 25 hours apart.
  const int days = zone.calendarDaysBetween(std::chrono::time_point_cast<tk::TimePoint::duration>(now), *date);
  const bool sunrise = kind == "sunrise";
  if (days == 0) return sunrise ? "Sunrise this morning" : "Sunset tonight";
  if (days == 1) return label() + " tomorrow";
  if (days == -1) return sunrise ? "Sunrise yesterday" : "Sunset last night";
  // Reached for two or more days away in either direction; the year is not shown.
  return fmt::format("{} on {} {}", label(), englishMonth(d.month), d.day);
}

HvSkyPreview HvSkyPreview::parse(const nlohmann::json& object) {
  HvSkyPreview p;
  p.available = jsonread::flag(object, "available").value_or(false);
  (void)jsonread::number(object, "place_id");  // not kept, but a mistyped one is unreadable
  // Calling find on something other than an object gives end(), so such an answer yields no
  // events. List entries that are not objects are skipped, but a mistyped field within an event
  // throws and rejects the whole preview.
  if (auto it = object.find("events"); object.is_object() && it != object.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_object()) p.events.push_back(HvSkyScore::parse(e));
    }
  }
  return p;
}

// Being noexcept, this ends the program on an exception not derived from std::exception, so the
// readers must throw derived types.
std::optional<HvSkyPreview> HvSkyPreview::fromJson(const nlohmann::json& object) noexcept {
  try {
    return parse(object);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace hv
