#pragma once
// Local time of day in a time zone, and ISO-8601 instants. The zone is a value so tests (and a
// chaser who drives into another zone) can name one instead of relying on the process's TZ.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/handles.h"

namespace hv {

struct HvTimeOfDay {
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
};

class HvTimeZone {
 public:
  // The zone the desktop is in (TZ, else /etc/localtime), read when called.
  static HvTimeZone local();
  static HvTimeZone utc();
  // An IANA identifier ("America/Chicago") or an offset ("+05:30"); none when unknown.
  static std::optional<HvTimeZone> named(std::string_view id);

  HvTimeOfDay timeOfDay(tk::TimePoint t) const;
  // The calendar date and time of day in this zone.
  struct Civil {
    int year = 1970, month = 1, day = 1;  // month 1..12
    int weekday = 4;                      // 1 Monday .. 7 Sunday
    int hour = 0, minute = 0;
  };
  Civil civil(tk::TimePoint t) const;
  // Local midnight of that calendar date in this zone.
  tk::TimePoint midnight(int year, int month, int day) const;
  // That wall time on that calendar date in this zone (a time skipped by a daylight-saving change
  // is taken as GLib places it).
  tk::TimePoint wallTime(int year, int month, int day, int hour, int minute) const;
  // Seconds east of UTC in force at that instant.
  int offsetSeconds(tk::TimePoint t) const;
  // The zone's abbreviation in force at that instant ("CDT", "MST"); a zone without names gives
  // its offset ("+0530") or "UTC".
  std::string abbreviation(tk::TimePoint t) const;
  // Calendar days from the local date of `from` to the local date of `to` (negative when `to`
  // lies on an earlier date); a day with a daylight-saving change still counts as one.
  int calendarDaysBetween(tk::TimePoint from, tk::TimePoint to) const;

 private:
  explicit HvTimeZone(GTimeZone* zone) : zone_(std::make_shared<const tk::TimeZonePtr>(zone)) {}
  GTimeZone* zone() const { return zone_->get(); }
  // The instant as a date-time of this zone (whole seconds); null when GLib cannot make one.
  tk::DateTimePtr inZone(tk::TimePoint t) const;
  // Shared by copies; GLib's zones are immutable.
  std::shared_ptr<const tk::TimeZonePtr> zone_;
  friend std::optional<tk::TimePoint> parseIso8601(std::string_view text, const HvTimeZone& zone);
};

// "2026-12-14T14:36:39.123Z": UTC with milliseconds.
std::string formatIso8601Utc(tk::TimePoint t);
// An ISO-8601 date-time, or a date alone (its midnight); one without an offset is read in the given
// zone. None when unreadable. The one reader of instants in server records.
std::optional<tk::TimePoint> parseIso8601(std::string_view text, const HvTimeZone& zone);
std::optional<tk::TimePoint> parseIso8601(std::string_view text);  // offset-less: local zone

// Fixed English names, never the locale's: "Jan".."Dec" for 1..12, "Mon".."Sun" for 1..7.
std::string_view englishMonth(int month);
std::string_view englishWeekday(int weekday);

}  // namespace hv
