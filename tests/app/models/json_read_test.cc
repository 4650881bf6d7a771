#include "app/models/json_read.h"

#include <gtest/gtest.h>

namespace {

using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

TEST(JsonRead, InstantsKeepTheirOffsetAndMilliseconds) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;  // since the epoch
  };
  const Case cases[] = {
      {"2026-05-04T18:30:00Z", 1777919400000},
      {"2026-05-04T13:30:00-05:00", 1777919400000},
      {"2026-05-04T18:30:00.2509Z", 1777919400250},
      {"1969-12-31T23:59:59.5Z", -500},  // before the epoch: floored, not truncated
      {"2026-05-04", std::nullopt},       // a date is no instant
      {"soon", std::nullopt},
      // Beyond the clock's nanoseconds (1678 to 2262): refused, never wrapped around.
      {"1012-03-04T05:06:07Z", std::nullopt},
      {"3217-01-01T00:00:00Z", std::nullopt},
      {"4050-12-31T23:59:59+14:00", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = hv::jsonread::instant(c.text);
    ASSERT_EQ(got.has_value(), c.ms.has_value());
    if (got) { EXPECT_EQ(got->time_since_epoch().count(), *c.ms); }
  }
}

}  // namespace
