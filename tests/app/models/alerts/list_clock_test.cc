/*
 * Checks the short age and UTC time texts used in alert lists, and the replaceable clock that
 * supplies "now" when a caller passes none.
 */
#include "app/models/alerts/list_clock.h"

#include <gtest/gtest.h>

#include "tests/app/models/alerts/alert_fixtures.h"

namespace hv {
namespace {

using namespace std::chrono;
using testing::at;

TEST(ListClock, TimeAgoSteps) {
  const auto now = at("2025-05-07T12:00:00Z");
  // Each unit is rounded down, so 3599 seconds is still 59m. A time in the future reads as "now".
  const struct {
    seconds age;
    const char* want;
  } cases[] = {{seconds(59), "now"},   {seconds(60), "1m"},  {seconds(3599), "59m"}, {seconds(3600), "1h"},
               {seconds(86399), "23h"}, {seconds(86400), "1d"}, {seconds(-600), "now"}};
  for (const auto& c : cases) EXPECT_EQ(timeAgo(now - c.age, now), c.want) << c.age.count();
  EXPECT_EQ(timeAgo(std::nullopt, now), "");
}

TEST(ListClock, ZTextsReadUtcAndTheDateOfTheClock) {
  const auto t = at("2025-05-07T09:05:00Z");
  EXPECT_EQ(clockZ(t), "09:05Z");
  EXPECT_EQ(stampZ(t), "2025-05-07 09:05Z");
  // The date is added only when the UTC day differs from that of the second argument.
  EXPECT_EQ(untilZ(t, at("2025-05-07T01:00:00Z")), "09:05Z");
  EXPECT_EQ(untilZ(t, at("2025-05-06T23:59:00Z")), "5/7 09:05Z");
  for (auto f : {clockZ, stampZ}) EXPECT_EQ(f(std::nullopt), "\u2013");
  EXPECT_EQ(untilZ(std::nullopt, t), "\u2013");
}

TEST(ListClock, ReplaceableAndRestored) {
  setListClock([] { return at("2025-05-07T09:00:00Z"); });
  EXPECT_EQ(mapAlertNow(), at("2025-05-07T09:00:00Z"));
  EXPECT_EQ(untilZ(at("2025-05-08T10:00:00Z")), "5/8 10:00Z");
  // The clock is shared by the whole process; without this reset later tests would keep reading
  // the fixed time.
  setListClock(nullptr);
  EXPECT_GT(listClock(), at("2025-05-07T09:00:00Z"));
}

}  // namespace
}  // namespace hv
