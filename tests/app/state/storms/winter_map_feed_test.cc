// The winter overlay feed against the devserver's signed-in winter maps.
#include "app/state/storms/winter_map_feed.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_server.h"
#include "tests/app/state/storms/devserver_fixture.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::run;

struct WinterFeed : testing::DevserverFixture {
  WinterFeed() {
    ds.tropicalWinter().setWinterCase(true);
    const std::string token = ds.accounts().mintAccess(4242, 3600s);
    setHvCurrentToken([token] { return std::optional(token); });
  }
  ~WinterFeed() override { setHvCurrentToken(nullptr); }
};

TEST_F(WinterFeed, ShowsAQueryAndKeepsItsAreasAcrossFailures) {
  WinterMapFeed feed(ds.addresses().api, clock);
  int notices = 0;
  auto sub = feed.changes().listen([&] { ++notices; });
  feed.setEnabled(true);  // no query yet: stays off
  EXPECT_FALSE(feed.enabled());
  run(feed.load());
  EXPECT_EQ(requestsFor("/v1/winter/wssi"), 0u);

  run(feed.show(WinterMapQuery::wssi(2)));
  EXPECT_TRUE(feed.enabled());
  ASSERT_EQ(feed.areas().size(), 1u);
  EXPECT_EQ(feed.areas()[0].category, "moderate");
  EXPECT_FALSE(feed.loading());
  EXPECT_EQ(ds.requests().back().query, "day=2&component=overall");

  // A refused request or a bad status keeps the areas and marks the failure.
  ds.faults().set("/v1/winter/wssi", {.status = 500});
  run(feed.load());
  EXPECT_TRUE(feed.failed());
  EXPECT_EQ(feed.areas().size(), 1u);
  // A body that is no map is an empty map, not a failure.
  ds.faults().set("/v1/winter/wssi", {.body = "[1,2]"});
  run(feed.load());
  EXPECT_FALSE(feed.failed());
  EXPECT_TRUE(feed.areas().empty());
  run(feed.load());
  ASSERT_EQ(feed.areas().size(), 1u);

  // A mistyped percentage cannot be read: the load ends, nothing else changes.
  ds.faults().set("/v1/winter/wssi",
                  {.body = R"({"features":[{"geometry":{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]},"properties":{"pct":"9"}}]})"});
  notices = 0;
  run(feed.load());
  EXPECT_EQ(feed.areas().size(), 1u);
  EXPECT_FALSE(feed.failed());
  EXPECT_FALSE(feed.loading());
  EXPECT_EQ(notices, 2);  // loading, then done

  // Off keeps query and areas; on again asks for nothing while there are areas.
  const auto asked = requestsFor("/v1/winter/wssi");
  feed.setEnabled(false);
  feed.setEnabled(true);
  EXPECT_EQ(requestsFor("/v1/winter/wssi"), asked);
  EXPECT_EQ(feed.areas().size(), 1u);

  // The same query keeps its areas while it reloads; another empties them at once.
  ds.faults().set("/v1/winter/wssi", {.delayMs = 500});
  auto same = feed.show(WinterMapQuery::wssi(2));
  same.start();
  EXPECT_EQ(feed.areas().size(), 1u);
  EXPECT_TRUE(feed.loading());
  pumpUntil([&] { return requestsFor("/v1/winter/wssi") == asked + 1; });
  clock.advance(1s);
  run(std::move(same));
  run(feed.show(WinterMapQuery::odds(1, kWinterOddsProducts[0])));
  ASSERT_EQ(feed.areas().size(), 1u);
  EXPECT_EQ(feed.areas()[0].pct, 60);

  // A stalled answer ends at the client's receive limit: failed, and no loading mark left.
  ds.faults().set("/v1/winter/odds", {.hang = true});
  auto stalled = feed.load();
  stalled.start();
  pumpUntil([&] { return requestsFor("/v1/winter/odds") == 2; });
  EXPECT_TRUE(feed.loading());
  clock.advance(21s);
  pumpUntil([&] { return stalled.done(); });
  EXPECT_FALSE(feed.loading());
  EXPECT_TRUE(feed.failed());
  EXPECT_EQ(feed.areas().size(), 1u);

  // Signed out: no request, and the load fails.
  setHvCurrentToken(nullptr);
  const auto before = ds.requests().size();
  run(feed.load());
  EXPECT_TRUE(feed.failed());
  EXPECT_FALSE(feed.loading());
  EXPECT_EQ(ds.requests().size(), before);
}

TEST_F(WinterFeed, ALateReplyForAnotherQueryIsDroppedAndOnlyTheNewestClearsLoading) {
  WinterMapFeed feed(ds.addresses().api, clock);
  ds.faults().set("/v1/winter/wssi", {.hang = true});
  auto old = feed.show(WinterMapQuery::wssi(1));
  old.start();
  pumpUntil([&] { return requestsFor("/v1/winter/wssi") == 1; });
  ds.faults().set("/v1/winter/odds", {.delayMs = 500});
  auto fresh = feed.show(WinterMapQuery::odds(1, kWinterOddsProducts[3]));
  fresh.start();
  pumpUntil([&] { return old.done(); });  // cancelled by the newer load
  EXPECT_TRUE(feed.loading());
  EXPECT_FALSE(feed.failed());
  pumpUntil([&] { return requestsFor("/v1/winter/odds") == 1; });
  clock.advance(1s);
  run(std::move(fresh));
  EXPECT_FALSE(feed.loading());
  EXPECT_EQ(feed.areas().size(), 1u);
}

TEST_F(WinterFeed, RepliesAfterDisposeOrDestructionTouchNothing) {
  ds.faults().set("/v1/winter/wssi", {.delayMs = 500, .count = 2});
  {
    WinterMapFeed feed(ds.addresses().api, clock);
    int notices = 0;
    auto sub = feed.changes().listen([&] { ++notices; });
    auto loading = feed.show(WinterMapQuery::wssi(1));
    loading.start();
    pumpUntil([&] { return requestsFor("/v1/winter/wssi") == 1; });
    feed.dispose();
    notices = 0;
    clock.advance(1s);
    pumpUntil([&] { return loading.done(); });
    EXPECT_EQ(notices, 0);
    EXPECT_TRUE(feed.areas().empty());
    EXPECT_FALSE(feed.failed());
  }
  tk::Task<void> orphan;
  {
    WinterMapFeed feed(ds.addresses().api, clock);
    orphan = feed.show(WinterMapQuery::wssi(1));
    orphan.start();
    pumpUntil([&] { return requestsFor("/v1/winter/wssi") == 2; });
  }
  clock.advance(1s);
  pumpUntil([&] { return orphan.done(); });
}

}  // namespace
}  // namespace hv
