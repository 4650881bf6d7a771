// The markup alert of the devserver's alert feed, read by the application's backend client: it
// waits until issued, covers Underwood and not Omaha, carries its texts exactly as written, and
// ends after an hour without playing again.
#include <gtest/gtest.h>

#include "app/data/api/api.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/alert_feed.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using devserver::AlertFeed;
using testing::run;

const HvAlert* hostileIn(const std::optional<std::vector<HvAlert>>& list) {
  if (!list) return nullptr;
  for (const auto& a : *list) {
    if (a.capId == AlertFeed::kHostileKey) return &a;
  }
  return nullptr;
}

TEST(HostileAlert, IssuedOnRequestItsTextsReadBackAsWritten) {
  tk::ManualClock clock(*parseIso8601("2024-04-26T21:58:00Z", HvTimeZone::utc()));
  devserver::Devserver ds({.clock = &clock});
  HvApi api(ds.addresses().api, &clock);
  const HvLatLng underwood{41.3875, -95.6775}, omaha{41.2565, -95.9345};

  EXPECT_FALSE(hostileIn(run(api.alertsAt(underwood))));
  const auto id = ds.alerts().issue(AlertFeed::kHostileKey);
  ASSERT_TRUE(id);
  const auto here = run(api.alertsAt(underwood));
  const HvAlert* a = hostileIn(here);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, *id);
  EXPECT_EQ(a->event, AlertFeed::HostileTexts::event);
  EXPECT_EQ(a->area, AlertFeed::HostileTexts::area);
  EXPECT_EQ(a->headline, std::optional<std::string>(AlertFeed::HostileTexts::headline));
  EXPECT_EQ(a->description, std::optional<std::string>(AlertFeed::HostileTexts::text));
  EXPECT_EQ(a->kind(), AlertKind::warning);
  EXPECT_FALSE(hostileIn(run(api.alertsAt(omaha))));

  clock.advance(61min);
  EXPECT_FALSE(hostileIn(run(api.alertsAt(underwood))));
  clock.advance(2h);
  EXPECT_FALSE(hostileIn(run(api.alertsAt(underwood))));  // it never plays again by itself
}

}  // namespace
}  // namespace hv
