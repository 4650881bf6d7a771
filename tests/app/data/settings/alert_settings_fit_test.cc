// The alert record as the settings' alert types and life-safety set read it.
#include <gtest/gtest.h>

#include "app/models/alerts/alert.h"
#include "app/models/alerts/alert_types.h"
#include "app/data/settings/life_safety.h"

namespace hv {
namespace {

TEST(AlertSettingsFitTest, TypesAndLifeSafetyReadTheRecord) {
  const auto tornado = HvAlert::fromProperties({{"event", "Tornado Warning"}, {"phenomena", "TO"}, {"significance", "W"}});
  ASSERT_NE(hvTypeFor(tornado), nullptr);
  EXPECT_EQ(hvTypeFor(tornado)->key, "tornado");
  EXPECT_TRUE(HvLifeSafety::builtIn().coversAlert(tornado));
  const auto fog = HvAlert::fromProperties({{"event", "Dense Fog Advisory"}, {"phenomena", "FG"}});
  EXPECT_EQ(hvTypeFor(fog), nullptr);
  EXPECT_FALSE(HvLifeSafety::builtIn().coversAlert(fog));
}

}  // namespace
}  // namespace hv
