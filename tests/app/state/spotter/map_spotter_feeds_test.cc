// The spotter map feeds against the devserver, on a manual clock.
#include "app/state/spotter/map_spotter_feeds.h"

#include <gtest/gtest.h>

#include "app/data/endpoints/endpoints.h"
#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using testing::run;

// Edges run west, south, east, north, in degrees.
constexpr GeoBounds kIowaBox{-96.7, 40.3, -90.1, 43.6};
// A box of 0.2 by 0.2 degrees that holds the 520 positions the cap test needs.
constexpr GeoBounds kGathering{-97.6, 35.05, -97.4, 35.25};

// The base is built first, so ds and clock are ready when the api takes its address and clock from
// them.
struct SpotterFeeds : testing::DevserverFixture {
  HvApi api{ds.addresses().api, &clock};
};

TEST_F(SpotterFeeds, ReportsLoadForTheViewAndSurviveAFailure) {
  SpotterReportFeed feed(api);
  run(feed.load(kIowaBox));
  EXPECT_EQ(lastQuery("/spotter/reports"), "<none>");
  feed.setEnabled(true);
  // West and north lie outside the globe on purpose: -200 is sent as -180 and 95 as 90, while the
  // edges in range go out unchanged with four decimals.
  run(feed.load({-200, 40.3, -90.1, 95}));
  EXPECT_EQ(lastQuery("/spotter/reports"), "hours=2&bbox=-180.0000%2C40.3000%2C-90.1000%2C90.0000");
  ASSERT_FALSE(feed.reports().empty());
  const auto& r = feed.reports().front();
  EXPECT_TRUE(r.reporterTrust);
  EXPECT_NE(r.confidence().find("(radar agrees)"), std::string::npos) << r.confidence();
  // Compares addresses, not contents: byRef points into the feed's own list, so the pointer must
  // not be kept across a load or a switch to off.
  EXPECT_EQ(feed.byRef(r.ref), &feed.reports().front());
  EXPECT_EQ(feed.byRef(std::nullopt), nullptr);
  EXPECT_EQ(feed.byRef("SR-none"), nullptr);
  const auto count = feed.reports().size();

  ds.faults().set("/spotter/reports", {.status = 502});
  run(feed.load(kIowaBox));
  EXPECT_EQ(feed.reports().size(), count) << "a failed load keeps the list";

  // Turning off empties the list, where a failed load does not.
  feed.setEnabled(false);
  EXPECT_TRUE(feed.reports().empty());
}

TEST_F(SpotterFeeds, PositionsCapTheDrawnAndSayHowMany) {
  SpotterPositionFeed feed(api);
  feed.setEnabled(true);
  run(feed.load(kGathering));
  ASSERT_EQ(feed.positions().size(), 520u);
  // The feed holds all 520 but hands out 500 for drawing. The note counts the full list, so the 20
  // left out are still reported.
  EXPECT_EQ(feed.drawn().size(), 500u);
  EXPECT_EQ(feed.note(), "520 spotters sharing a position in view, updated in the last 30 min.");
  // Index 499 is the 500th entry, so the cut falls at the end of the list.
  EXPECT_EQ(feed.drawn().back().handle, feed.positions()[499].handle);
  // Every tenth lives on another host and is never trusted; the rest are on the devserver's photo
  // host (plain http on this machine), trusted when it is the one the application is given.
  const bool ours = endpoints::address(endpoints::Service::photo) == ds.addresses().photo;
  for (const auto& p : feed.positions()) {
    // The number after the last dash starts at 1, so k starts at 0. A handle ending in "-11" gives
    // k = 10, one of the tenths without a photo.
    const int k = std::stoi(p.handle.substr(p.handle.rfind('-') + 1)) - 1;
    EXPECT_EQ(p.photoUrl.has_value(), ours && k % 10 != 0) << p.handle;
  }

  // A load that succeeds with nothing in view has its own note, distinct from the one for a
  // failure below.
  run(feed.load({-80, 10, -79, 11}));
  EXPECT_EQ(feed.note(), "No spotters sharing a position in view. Sharing is opt-in.");

  ds.faults().set("/spotter/positions", {.status = 500});
  // Unlike the reports, positions are dropped when a load fails, so old ones do not pass for
  // current.
  run(feed.load(kGathering));
  EXPECT_TRUE(feed.unreachable());
  EXPECT_TRUE(feed.positions().empty());
  EXPECT_EQ(feed.note(), "Spotter positions unreachable. Retrying on the next refresh.");
  // Turning off also clears the failure, so it is not carried into the next time the feed is on.
  feed.setEnabled(false);
  EXPECT_FALSE(feed.unreachable());
}

TEST_F(SpotterFeeds, ALoadOverTakenByTurningOffChangesNothing) {
  SpotterPositionFeed feed(api);
  feed.setEnabled(true);
  int notices = 0;
  auto sub = feed.changes().listen([&] { ++notices; });
  // Left running on its own, so the feed can be turned off while the request is under way.
  feed.load(kGathering).detach("positions");
  feed.setEnabled(false);
  // Turning off may notify by itself; the count starts from here so that just the late reply is
  // measured.
  notices = 0;
  // FALSE keeps an iteration from blocking when nothing is ready, so the loop ends even if no
  // reply comes.
  for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(feed.positions().empty());
  EXPECT_EQ(notices, 0);
}

// A report with a mistyped optional text makes the whole reply fail: the list stays, no notice.
TEST(SpotterReportReplies, ARejectedReplyKeepsTheListQuietly) {
  testing::LoopbackServer server;
  // One of three entries is usable: 5 is not an object and "no time" has no occurred_at. Such
  // entries are skipped without failing the reply.
  std::string body = R"([{"ref": "a", "event_type": "hail", "occurred_at": "2024-07-14T12:00:00Z",
                          "event_lat": 41, "event_lon": -93}, 5, {"ref": "no time", "event_type": "hail"}])";
  // The handler holds body by reference, so assigning to it changes what the next request gets.
  server.on("/spotter/reports", [&](SoupServerMessage* msg) { testing::reply(msg, 200, body); });
  HvApi api(server.base());
  SpotterReportFeed feed(api);
  feed.setEnabled(true);
  int notices = 0;
  auto sub = feed.changes().listen([&] { ++notices; });
  run(feed.load({-94, 41, -93, 42}));
  ASSERT_EQ(feed.reports().size(), 1u);
  EXPECT_EQ(notices, 1);

  // Apart from the number in remarks this report is valid, so keeping "a" shows that the reply was
  // refused as a whole.
  body = R"([{"ref": "b", "event_type": "hail", "occurred_at": "2024-07-14T12:00:00Z", "event_lat": 41,
              "event_lon": -93, "remarks": 12}])";
  run(feed.load({-94, 41, -93, 42}));
  EXPECT_EQ(notices, 1);
  ASSERT_EQ(feed.reports().size(), 1u);
  EXPECT_EQ(feed.reports()[0].ref, "a");

  body = R"({"not": "an array"})";
  run(feed.load({-94, 41, -93, 42}));
  EXPECT_EQ(notices, 2) << "no reply notifies and keeps the list";
  EXPECT_EQ(feed.reports().size(), 1u);
}

}  // namespace
}  // namespace hv
