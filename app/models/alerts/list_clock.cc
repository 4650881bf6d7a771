/*
 * Gives the alert views one replaceable clock and formats instants as short UTC texts. The
 * overloads without a now read listClock, so a pinned clock governs them as well.
 */
#include "app/models/alerts/list_clock.h"

#include <fmt/format.h>

#include "app/models/local_time.h"

namespace hv {
namespace {

// A function-local static exists from its first use, so the clock can be set or read even during
// static initialisation elsewhere.
std::function<tk::TimePoint()>& clockFn() {
  static std::function<tk::TimePoint()> fn;
  return fn;
}

constexpr const char* kDash = "\u2013";

HvTimeZone::Civil utcCivil(tk::TimePoint t) {
  static const HvTimeZone utc = HvTimeZone::utc();
  return utc.civil(t);
}

}  // namespace

tk::TimePoint listClock() {
  if (const auto& fn = clockFn()) return fn();
  return std::chrono::system_clock::now();
}

void setListClock(std::function<tk::TimePoint()> clock) { clockFn() = std::move(clock); }

tk::TimePoint mapAlertNow() { return listClock(); }

std::string timeAgo(std::optional<tk::TimePoint> time, tk::TimePoint now) {
  if (!time) return {};
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(now - *time).count();
  // A time in the future gives a negative count and also lands here.
  if (s < 60) return "now";
  if (s < 3600) return fmt::format("{}m", s / 60);
  // Units are cut, not rounded: 3599 seconds give "59m", and 90000 seconds give "1d".
  if (s >= 86400) return fmt::format("{}d", s / 86400);
  return fmt::format("{}h", s / 3600);
}

std::string timeAgo(std::optional<tk::TimePoint> time) { return timeAgo(time, listClock()); }

std::string clockZ(std::optional<tk::TimePoint> time) {
  if (!time) return kDash;
  const auto c = utcCivil(*time);
  return fmt::format("{:02}:{:02}Z", c.hour, c.minute);
}

std::string untilZ(std::optional<tk::TimePoint> time, tk::TimePoint now) {
  if (!time) return kDash;
  const auto c = utcCivil(*time), n = utcCivil(now);
  // Both dates are UTC, so the day changes at 00:00Z whatever the viewer's zone; the year is
  // compared but not printed.
  if (c.year == n.year && c.month == n.month && c.day == n.day) return clockZ(time);
  return fmt::format("{}/{} {}", c.month, c.day, clockZ(time));
}

std::string untilZ(std::optional<tk::TimePoint> time) { return untilZ(time, listClock()); }

std::string stampZ(std::optional<tk::TimePoint> time) {
  if (!time) return kDash;
  const auto c = utcCivil(*time);
  return fmt::format("{}-{:02}-{:02} {}", c.year, c.month, c.day, clockZ(time));
}

}  // namespace hv
