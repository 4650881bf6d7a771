// The rules take the alert record as the backend delivers it.
#include <gtest/gtest.h>

#include "app/data/settings/settings.h"
#include "app/models/alerts/alert.h"
#include "app/data/settings/life_safety.h"

namespace hv {
namespace {

// Text that is not valid JSON throws here, so a mistyped record fails the test instead of giving
// an empty alert.
HvAlert alertFrom(const char* properties) { return HvAlert::fromProperties(nlohmann::json::parse(properties)); }

TEST(SettingsWithAlertRecords, TypesLifeSafetyAndRules) {
  // The set in force is shared across tests, so the checks below start from the built-in one.
  HvLifeSafety::resetToBuiltIn();
  tk::MemoryPreferenceStore store;
  tk::ManualClock clock;
  HvSettings settings(&store, clock);
  settings.setTimeZone(HvTimeZone::utc());

  const HvAlert tornado = alertFrom(R"({"event": "Tornado Warning", "phenomena": "TO", "significance": "W"})");
  const HvAlert fog = alertFrom(R"({"event": "Dense Fog Advisory", "phenomena": "FG", "significance": "Y"})");
  const HvAlert winterWatch = alertFrom(R"({"event": "Winter Storm Watch", "phenomena": "WS", "significance": "A"})");

  EXPECT_EQ(hvTypeFor(tornado)->key, "tornado");
  EXPECT_EQ(hvTypeFor(fog), nullptr);
  EXPECT_TRUE(HvLifeSafety::current()->coversAlert(tornado));
  EXPECT_FALSE(HvLifeSafety::current()->coversAlert(winterWatch));

  // With the place off, only a life-safety alert gets through; the fog advisory shows that the
  // mode does hold back others.
  ASSERT_TRUE(settings.setMode(1, HvLocationMode::off));
  EXPECT_TRUE(settings.shouldAnnounce(tornado, 1));
  EXPECT_FALSE(settings.shouldAnnounce(fog, 1));
  // Silent mode splits the two the same way: the tornado warning keeps its tone, and the winter
  // watch is hushed.
  ASSERT_TRUE(settings.setSilentMode(true));
  EXPECT_FALSE(settings.hushes(tornado));
  EXPECT_TRUE(settings.hushes(winterWatch));
  EXPECT_TRUE(settings.shouldSound(tornado));
  EXPECT_FALSE(settings.shouldSound(winterWatch));
}

}  // namespace
}  // namespace hv
