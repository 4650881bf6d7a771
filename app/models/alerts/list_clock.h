#pragma once
// The clock every alert view reads, and the short UTC ("Z") time texts of the map list and the
// classic alert screens.
#include <functional>
#include <optional>
#include <string>

#include "toolkit/runtime/clock.h"

namespace hv {

// The current UTC instant of the alert views: the system clock until replaced.
tk::TimePoint listClock();
// Replaces the clock for every alert view (tests pin the time); an empty function restores the
// system clock.
void setListClock(std::function<tk::TimePoint()> clock);
// What the map's alert views read as now.
tk::TimePoint mapAlertNow();

// "now" (under a minute, or in the future), "12m", "5h", "3d"; empty for no time.
std::string timeAgo(std::optional<tk::TimePoint> time, tk::TimePoint now);
std::string timeAgo(std::optional<tk::TimePoint> time);
// "09:05Z"; an en dash for no time.
std::string clockZ(std::optional<tk::TimePoint> time);
// clockZ on the UTC date of now, else "5/7 09:05Z"; an en dash for no time.
std::string untilZ(std::optional<tk::TimePoint> time, tk::TimePoint now);
std::string untilZ(std::optional<tk::TimePoint> time);
// "2025-05-07 09:05Z"; an en dash for no time.
std::string stampZ(std::optional<tk::TimePoint> time);

}  // namespace hv
