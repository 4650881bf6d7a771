/*
 * Reads instants as dates, clock times, offsets and zone names, and reads and writes ISO-8601
 * text, using GLib date-times. Readings of an instant in a zone go through inZone, and when that
 * yields null they fall back to a fixed value instead of failing. The way back, wallTime and
 * parseIso8601, builds a date-time from fields or text and turns it into unix time. Microseconds
 * are split off first, because the GLib calls used here count whole seconds.
 */
#include "app/models/local_time.h"

#include <glib.h>

#include <cstdio>
#include <ctime>

#include "toolkit/runtime/unix_time.h"

namespace hv {

namespace {

using namespace std::chrono;

// The instant split into whole seconds and the microseconds of the second (never negative).
std::pair<gint64, int> split(tk::TimePoint t) {
  const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
  gint64 secs = us / 1000000;
  int rem = static_cast<int>(us % 1000000);
  // Division truncates toward zero, so an instant before 1970 leaves a negative remainder. One
  // microsecond before the epoch gives 0 and -1, which becomes second -1 and microsecond 999999.
  if (rem < 0) {
    rem += 1000000;
    secs -= 1;
  }
  return {secs, rem};
}

}  // namespace

tk::DateTimePtr HvTimeZone::inZone(tk::TimePoint t) const {
  const auto [secs, us] = split(t);
  (void)us;
  const tk::DateTimePtr utcTime(g_date_time_new_from_unix_utc(secs));
  if (!utcTime) return tk::DateTimePtr(nullptr);
  return tk::DateTimePtr(g_date_time_to_timezone(utcTime.get(), zone()));
}

HvTimeZone HvTimeZone::local() { return HvTimeZone(g_time_zone_new_local()); }

HvTimeZone HvTimeZone::utc() { return HvTimeZone(g_time_zone_new_utc()); }

std::optional<HvTimeZone> HvTimeZone::named(std::string_view id) {
  const std::string s(id);
  GTimeZone* tz = g_time_zone_new_identifier(s.c_str());
  // GLib returns null for an identifier it does not know, so a misspelt zone does not silently
  // become UTC.
  if (!tz) return std::nullopt;
  return HvTimeZone(tz);
}

HvTimeOfDay HvTimeZone::timeOfDay(tk::TimePoint t) const {
  const Civil c = civil(t);
  return {c.hour, c.minute};
}

int HvTimeZone::offsetSeconds(tk::TimePoint t) const {
  const tk::DateTimePtr local = inZone(t);
  if (!local) return 0;
  // GLib reports the offset in microseconds: +05:30 is 19800000000, which becomes 19800 seconds.
  return static_cast<int>(g_date_time_get_utc_offset(local.get()) / G_TIME_SPAN_SECOND);
}

HvTimeZone::Civil HvTimeZone::civil(tk::TimePoint t) const {
  const tk::DateTimePtr local = inZone(t);
  // The defaults of Civil stand in here: Thursday 1 January 1970, 00:00.
  if (!local) return {};
  GDateTime* d = local.get();
  return {g_date_time_get_year(d), g_date_time_get_month(d), g_date_time_get_day_of_month(d),
          g_date_time_get_day_of_week(d), g_date_time_get_hour(d), g_date_time_get_minute(d)};
}

std::string HvTimeZone::abbreviation(tk::TimePoint t) const {
  const tk::DateTimePtr local = inZone(t);
  if (!local) return {};
  const char* abbr = g_date_time_get_timezone_abbreviation(local.get());
  // Building a std::string from a null pointer is undefined, hence the test.
  return abbr ? abbr : "";
}

int HvTimeZone::calendarDaysBetween(tk::TimePoint from, tk::TimePoint to) const {
  // Days since the civil epoch (proleptic Gregorian), so no clock time enters the difference.
  auto dayNumber = [](const Civil& c) {
    // Years are counted from March, so a leap day falls at the very end of its year and shifts no
    // later month.
    const int y = c.month <= 2 ? c.year - 1 : c.year;
    // Floor division for negative years too: -1 gives (-1 - 399) / 400 = -1, which keeps yoe
    // within 0..399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (c.month + 9) % 12;
    // March is month 0. For 1 April, mp is 1 and (153 + 2) / 5 gives the 31 days of March.
    const int doy = (153 * mp + 2) / 5 + c.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
  };
  // From 23:59 to 00:01 the next day counts as 1, though only two minutes pass.
  return dayNumber(civil(to)) - dayNumber(civil(from));
}

tk::TimePoint HvTimeZone::midnight(int year, int month, int day) const { return wallTime(year, month, day, 0, 0); }

tk::TimePoint HvTimeZone::wallTime(int year, int month, int day, int hour, int minute) const {
  const tk::DateTimePtr dt(g_date_time_new(zone(), year, month, day, hour, minute, 0));
  if (!dt) return {};
  return tk::timeFromUnix(g_date_time_to_unix(dt.get())).value_or(tk::TimePoint{});
}

std::string_view englishMonth(int month) {
  static constexpr std::string_view names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? names[month - 1] : std::string_view();
}

std::string_view englishWeekday(int weekday) {
  static constexpr std::string_view names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return weekday >= 1 && weekday <= 7 ? names[weekday - 1] : std::string_view();
}

std::string formatIso8601Utc(tk::TimePoint t) {
  const auto [secs, us] = split(t);
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  // The milliseconds are cut, not rounded: 999999 microseconds print as .999 and never spill into
  // the next second.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, us / 1000);
  return buf;
}

std::optional<tk::TimePoint> parseIso8601(std::string_view text, const HvTimeZone& zone) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  std::string s(text);
  // GLib wants a time; a bare date (which the outlook and winter products send) is its midnight.
  if (s.size() == 10 && s[4] == '-' && s[7] == '-') s += "T00:00:00";
  const tk::DateTimePtr dt(g_date_time_new_from_iso8601(s.c_str(), zone.zone()));
  if (!dt) return std::nullopt;
  // The unix time drops the fraction, so the microseconds are passed on separately.
  return tk::timeFromUnix(g_date_time_to_unix(dt.get()), g_date_time_get_microsecond(dt.get()));
}

std::optional<tk::TimePoint> parseIso8601(std::string_view text) {
  return parseIso8601(text, HvTimeZone::local());
}

}  // namespace hv
