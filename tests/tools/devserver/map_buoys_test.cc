// The buoy feed against the devserver: the real buoys of southern Lake Michigan, read by the app.
#include <gtest/gtest.h>

#include "app/state/weather/station_feed.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

TEST(MapBuoys, TheBuoyFeedReadsSeaReportsInTheView) {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  HvApi api{ds.addresses().api, &clock};
  StationFeed buoys(api, true);
  buoys.setEnabled(true);
  testing::run(buoys.load({-88.6, 41.2, -86.6, 43.0}, 8));
  ASSERT_GE(buoys.stations().size(), 5u);
  for (const auto& s : buoys.stations()) {
    EXPECT_TRUE(s.waterTemperature) << s.stationId;
    EXPECT_TRUE(s.waveHeight) << s.stationId;
    EXPECT_TRUE(s.temperature);
  }
  // Land stations of the same view stay airfields.
  StationFeed land(api, false);
  land.setEnabled(true);
  testing::run(land.load({-88.6, 41.2, -86.6, 43.0}, 8));
  ASSERT_FALSE(land.stations().empty());
  for (const auto& s : land.stations()) EXPECT_FALSE(s.waterTemperature) << s.stationId;
  // A view without buoys answers none.
  testing::run(buoys.load({-97, 35, -96, 36}, 8));
  EXPECT_TRUE(buoys.stations().empty());
}

}  // namespace
}  // namespace hv
