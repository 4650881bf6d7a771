// Instants read from outside input and calendar midnights, at the edges of what the clock holds.
#include "app/models/local_time.h"

#include <gtest/gtest.h>

#include "toolkit/runtime/unix_time.h"

namespace hv {
namespace {

using namespace std::chrono;

// Cuts towards zero, which loses nothing here because the expected instants are whole seconds.
std::int64_t secondsOf(tk::TimePoint t) { return duration_cast<seconds>(t.time_since_epoch()).count(); }

// A text without an offset is read in the zone passed in: 16:58 in Chicago in April is five hours
// behind UTC, the same instant as 21:58Z. A date alone means midnight.
TEST(LocalTime, InstantsOutsideTheClocksRangeAreRefused) {
  const auto utc = HvTimeZone::utc();
  const auto chicago = HvTimeZone::named("America/Chicago");
  ASSERT_TRUE(chicago);
  const struct {
    const char* text;
    const HvTimeZone& zone;
    std::optional<std::int64_t> seconds;  // since the epoch
  } cases[] = {
      {"2024-04-26T21:58:00Z", utc, 1714168680},
      {"2024-04-26T16:58:00", *chicago, 1714168680},
      {"2024-04-26", utc, 1714089600},
      {"1700-01-01T00:00:00Z", utc, -8520336000},
      {"2262-01-01T00:00:00Z", utc, 9214646400},
      // A TimePoint counts nanoseconds in 64 bits (1678 to 2262); these would overflow it.
      {"1012-03-04T05:06:07Z", utc, std::nullopt},
      {"3217-01-01", utc, std::nullopt},
      {"4050-12-31T23:59:59+14:00", utc, std::nullopt},
      {"1600-01-01T00:00:00", *chicago, std::nullopt},
      {"9999-12-31T23:59:59.999999Z", utc, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = parseIso8601(c.text, c.zone);
    // Stops on a mismatch, so c.seconds is known to hold a value wherever t does.
    ASSERT_EQ(t.has_value(), c.seconds.has_value());
    if (t) { EXPECT_EQ(secondsOf(*t), *c.seconds); }
  }
}

TEST(LocalTime, MidnightOutsideTheClocksRangeIsTheEpoch) {
  const auto utc = HvTimeZone::utc();
  EXPECT_EQ(secondsOf(utc.midnight(2024, 4, 26)), 1714089600);
  EXPECT_EQ(secondsOf(utc.midnight(1700, 1, 1)), -8520336000);
  // 1677 and 2263 are the nearest years whose 1 June lies outside the clock's range.
  for (int year : {1012, 1677, 2263, 3217, 4050, 9999}) {
    EXPECT_EQ(utc.midnight(year, 6, 1), tk::TimePoint{}) << year;
  }
  // A day that does not exist gets the same fallback as one out of range.
  EXPECT_EQ(utc.midnight(2024, 2, 30), tk::TimePoint{});
}

// The second argument is microseconds and is added to the seconds, so -1 with 500000 is half a
// second before the epoch.
TEST(LocalTime, UnixSecondsBeyondTheClockAreNone) {
  const auto max = duration_cast<seconds>(tk::TimePoint::max().time_since_epoch()).count();
  const auto min = duration_cast<seconds>(tk::TimePoint::min().time_since_epoch()).count();
  EXPECT_EQ(tk::timeFromUnix(0, 250000), tk::TimePoint{} + milliseconds(250));
  EXPECT_EQ(tk::timeFromUnix(-1, 500000), tk::TimePoint{} - milliseconds(500));
  EXPECT_TRUE(tk::timeFromUnix(max - 1, 999999));
  EXPECT_TRUE(tk::timeFromUnix(min + 1, -999999));
  EXPECT_FALSE(tk::timeFromUnix(max + 1));
  EXPECT_FALSE(tk::timeFromUnix(min - 1));
  // Multiplying this by a billion would itself overflow, so the range has to be checked on the
  // seconds.
  EXPECT_FALSE(tk::timeFromUnix(std::numeric_limits<std::int64_t>::max()));
  // A full million microseconds is refused, not carried into the seconds.
  EXPECT_FALSE(tk::timeFromUnix(0, 1000000));
}

}  // namespace
}  // namespace hv
