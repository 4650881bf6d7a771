// The station feeds against the devserver's airfields, on a manual clock.
#include "app/state/weather/station_feed.h"

#include <gtest/gtest.h>

#include "app/data/settings/settings.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using testing::run;

// Checks what the station feed asks for and what it keeps, for land stations and for buoys. View
// and zoom go into a load, which either sends one request to "/stations" or refuses a view that is
// too wide; the tests read the recorded query, the feed's flags and its notices. The feed must be
// enabled before a load sends anything. The last test swaps the devserver for a loopback server so
// that it can send a malformed reply.
struct StationFeeds : ::testing::Test {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  HvApi api{ds.addresses().api, &clock};

  std::size_t requests() {
    std::size_t n = 0;
    for (const auto& r : ds.requests()) n += r.path == "/stations";
    return n;
  }
  // Searches from the newest request back, skipping other paths; the placeholder makes a missing
  // request readable in a failed comparison.
  std::string lastQuery() {
    for (auto it = ds.requests().rbegin(); it != ds.requests().rend(); ++it) {
      if (it->path == "/stations") return it->query;
    }
    return "<none>";
  }
};

TEST_F(StationFeeds, LandStationsAskAirfieldsBelowZoomEightAndRefuseWideViews) {
  StationFeed feed(api, false);
  int notices = 0;
  auto sub = feed.changes().listen([&] { ++notices; });
  run(feed.load({-96.7, 40.3, -90.1, 43.6}, 7.9));
  EXPECT_EQ(requests(), 0u) << "off: nothing";

  feed.setEnabled(true);
  // Drops any notice from enabling, so the single one expected below belongs to the load.
  notices = 0;
  run(feed.load({-96.7, 40.3, -90.1, 43.6}, 7.9));
  // Coordinates are sent with four decimals and their commas percent-encoded. Zoom 7.9 is just
  // under the limit of 8, which adds the metar source.
  EXPECT_EQ(lastQuery(), "bbox=-96.7000%2C40.3000%2C-90.1000%2C43.6000&units=" +
                             std::string(queryValue(HvSettings::displayUnits)) + "&limit=400&detail=full&sources=metar");
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(feed.airfieldsOnly());
  ASSERT_FALSE(feed.stations().empty());
  EXPECT_FALSE(feed.failed());
  const auto& s = feed.stations().front();
  EXPECT_TRUE(s.temperature);
  EXPECT_TRUE(s.raw);
  EXPECT_FALSE(feed.unit().empty());
  const auto shown = feed.stations().size();

  // Exactly 8 is no longer below the limit, so the source filter goes and the flag clears.
  run(feed.load({-96.7, 40.3, -90.1, 43.6}, 8));
  EXPECT_EQ(lastQuery().find("sources"), std::string::npos);
  EXPECT_FALSE(feed.airfieldsOnly());

  // Exactly 30 degrees loads; 31 either way sends nothing and empties the list.
  run(feed.load({-110, 25, -80, 50}, 5));
  EXPECT_EQ(requests(), 3u);
  EXPECT_FALSE(feed.tooWide());
  EXPECT_GE(feed.stations().size(), shown);
  // The first view is 31 degrees wide and the second 31 high, from 20 to 51. The second still
  // gives a notice although the feed was already marked too wide.
  for (GeoBounds wide : {GeoBounds{-111, 25, -80, 50}, GeoBounds{-100, 20, -90, 51}}) {
    notices = 0;
    run(feed.load(wide, 5));
    EXPECT_EQ(requests(), 3u);
    EXPECT_TRUE(feed.tooWide());
    EXPECT_TRUE(feed.stations().empty());
    EXPECT_EQ(notices, 1);
  }

  // A failed load keeps the list and units; the next good one clears the flag.
  run(feed.load({-96.7, 40.3, -90.1, 43.6}, 9));
  EXPECT_FALSE(feed.tooWide());
  ds.faults().set("/stations", {.status = 500});
  run(feed.load({-96.7, 40.3, -90.1, 43.6}, 9));
  EXPECT_TRUE(feed.failed());
  EXPECT_FALSE(feed.stations().empty());
}

TEST_F(StationFeeds, BuoysAskMinimalSeaReportsWithoutSources) {
  StationFeed buoys(api, true);
  buoys.setEnabled(true);
  // Zoom 5 would limit land stations to airfields; for buoys it adds no source filter and leaves
  // the flag unset.
  run(buoys.load({-96.7, 40.3, -90.1, 43.6}, 5));
  EXPECT_EQ(lastQuery(), "bbox=-96.7000%2C40.3000%2C-90.1000%2C43.6000&units=" +
                             std::string(queryValue(HvSettings::displayUnits)) +
                             "&limit=400&detail=minimal&reports_sea=true");
  EXPECT_FALSE(buoys.airfieldsOnly());
}

// A reply the strict reader rejects ends the load with no change and no notice.
TEST(StationFeedReplies, ARejectedReplyChangesNothing) {
  testing::LoopbackServer server;
  // Captured by reference in the handler, so the assignment further down changes what the next
  // load receives.
  std::string body = R"({"stations": [{"station_id": "METAR:KDSM", "temperature": 20}],
                         "units": {"fields": {"temperature": {"unit": "F", "label": "°F"}}}})";
  server.on("/stations", [&](SoupServerMessage* msg) { testing::reply(msg, 200, body); });
  HvApi api(server.base());
  StationFeed feed(api, false);
  feed.setEnabled(true);
  int notices = 0;
  // Subscribed after enabling, so only loads are counted.
  auto sub = feed.changes().listen([&] { ++notices; });
  run(feed.load({-94, 41, -93, 42}, 9));
  ASSERT_EQ(feed.stations().size(), 1u);
  EXPECT_EQ(feed.unit(), "F");
  EXPECT_EQ(feed.unitLabel(), "°F");
  EXPECT_EQ(notices, 1);

  // The id is a number where a string is expected. One bad station rejects the whole reply, so the
  // list keeps its earlier entry and no failure is marked.
  body = R"({"stations": [{"station_id": 42}]})";
  run(feed.load({-94, 41, -93, 42}, 9));
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(feed.stations().size(), 1u);
  EXPECT_FALSE(feed.failed());
}

}  // namespace
}  // namespace hv
