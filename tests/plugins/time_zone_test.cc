/*
 * Checks how the plugin finds the local zone name and the UTC offset. The first test feeds a table
 * of strings to ianaNameFrom and needs no plugin. The second registers the plugin without a view
 * and keeps one object while TZ changes under it, so an answer remembered from an earlier TZ would
 * fail the later checks.
 */
#include "plugins/time_zone_plugin.h"
#include "tests/plugins/plugin_fixture.h"
#include "toolkit/platform/desktop/time_zone.h"

namespace {

using tk::desktop::TimeZone;

TEST(TimeZoneNames, IanaNamesAreTakenFromTzValuesAndZoneinfoPaths) {
  struct Case {
    const char* value;
    const char* name;  // null: no IANA name in it
  };
  // A leading colon, the path up to zoneinfo/ and a posix/ after it are dropped, so
  // "/usr/share/zoneinfo/posix/Australia/Sydney" gives "Australia/Sydney". Rule strings, paths
  // without zoneinfo, dot-dot parts and a trailing newline give no name.
  const Case cases[] = {
      {"America/Chicago", "America/Chicago"},
      {":Europe/Paris", "Europe/Paris"},
      {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
      {"../zoneinfo/America/Argentina/Buenos_Aires", "America/Argentina/Buenos_Aires"},
      {"/usr/share/zoneinfo/posix/Australia/Sydney", "Australia/Sydney"},
      {"Etc/GMT+5", "Etc/GMT+5"},
      {"UTC", "UTC"},
      {"CST6CDT,M3.2.0,M11.1.0", nullptr},
      {"EST5EDT", nullptr},
      {"", nullptr},
      {"/etc/localtime", nullptr},
      {"America/../../etc/passwd", nullptr},
      {"America/Chicago\n", nullptr},
  };
  for (const auto& c : cases) {
    auto got = hv::plugins::ianaNameFrom(c.value);
    if (c.name == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.value << " gave " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("<none>"), c.name) << c.value;
    }
  }
}

TEST(TimeZonePlugin, FollowsTzForTheNameAndTheOffsetAtAnInstant) {
  tk::engine::PluginRegistry registry;
  auto tz = hv::plugins::testing::registerPlugin<TimeZone>(registry, TimeZone::kName,
                                                           time_zone_plugin_register_with_registrar);
  ASSERT_NE(tz, nullptr);
  const int64_t january = 1705320000;  // 2024-01-15 12:00 UTC
  const int64_t july = 1721044800;     // 2024-07-15 12:00 UTC

  g_setenv("TZ", "America/Chicago", TRUE);
  EXPECT_EQ(tz->localZoneName(), "America/Chicago");
  // Offsets count seconds east of UTC, so Chicago is negative: -21600 in winter, -18000 in summer.
  EXPECT_EQ(tz->utcOffsetSeconds(january), -6 * 3600);
  EXPECT_EQ(tz->utcOffsetSeconds(july), -5 * 3600);
  // The change to daylight time: 2024-03-10 08:00 UTC, one second either side.
  EXPECT_EQ(tz->utcOffsetSeconds(1710057599), -6 * 3600);
  EXPECT_EQ(tz->utcOffsetSeconds(1710057600), -5 * 3600);

  g_setenv("TZ", ":Asia/Kolkata", TRUE);
  EXPECT_EQ(tz->localZoneName(), "Asia/Kolkata");
  // A zone off the whole hour, 19800 seconds, catches rounding to hours.
  EXPECT_EQ(tz->utcOffsetSeconds(july), 5 * 3600 + 1800);

  g_setenv("TZ", "UTC", TRUE);
  EXPECT_EQ(tz->localZoneName(), "UTC");
  EXPECT_EQ(tz->utcOffsetSeconds(july), 0);
  // TZ belongs to the whole process, so it must not stay set for tests that run later.
  g_unsetenv("TZ");
}

}  // namespace
