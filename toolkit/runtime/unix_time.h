#pragma once
// Instants from outside input: a count of seconds since the Unix epoch as a clock time point.
#include <cstdint>
#include <optional>

#include "toolkit/runtime/clock.h"

namespace tk {

// The instant `seconds` (and `micros`) after the Unix epoch; none when a TimePoint cannot hold it.
// A TimePoint counts nanoseconds in 64 bits, from about 1678 to 2262: dates outside that range
// (year 1012, 4050) in outside input are refused instead of overflowing.
std::optional<TimePoint> timeFromUnix(std::int64_t seconds, std::int64_t micros = 0);

}  // namespace tk
