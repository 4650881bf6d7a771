// The overlay feeds end to end against the devserver, on a manual clock.
#include "app/state/storms/storm_feed.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_server.h"
#include "tests/app/state/storms/devserver_fixture.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::run;

// Runs the storm, report and outlook feeds through loads, failures, rejected replies, cancellation
// and destruction, and checks their state, their change notices and the requests the server
// recorded. A fault set on a path shapes the next answer there and is then used up unless it
// carries a count, so it must be set before the load it is meant for. Delayed answers wait on the
// manual clock: a test starts the load, pumps until the request is recorded, then advances the
// clock. Tasks are either run to their end or started and left pending while the test changes
// something else.
constexpr GeoBounds kIowa{-96.7, 40.3, -90.1, 43.6};

struct Feeds : testing::DevserverFixture {
  // Client and server share the fixture's manual clock, so advancing it moves both sides together.
  HvApi api{ds.addresses().api, &clock};
};

TEST_F(Feeds, StormFeedKeepsItsScanAcrossFailures) {
  StormFeed feed(api);
  int notices = 0;
  auto sub = feed.changes().listen([&] { ++notices; });
  run(feed.load(kIowa));
  EXPECT_EQ(requestsFor("/storms/active/geojson"), 0u);  // disabled: nothing

  feed.setEnabled(true);
  // 25 is not kept and reads back as 30, while the 45 set below is kept and reaches the query.
  feed.setLead(25);
  EXPECT_EQ(feed.lead(), 30);
  feed.setLead(45);
  // Zeroed after the setters so that only the notices of the load are counted.
  notices = 0;
  run(feed.load(kIowa));
  EXPECT_EQ(notices, 1);
  ASSERT_GT(feed.count(), 0u);
  EXPECT_FALSE(feed.failed());
  // The trailing ampersand ends the match at the value, so a lead of 450 would not pass.
  EXPECT_NE(ds.requests().back().query.find("lead=45&"), std::string::npos);
  EXPECT_NE(feed.note().find(" Cones are 45-minute uncertainty."), std::string::npos) << feed.note();
  const auto cells = feed.count();

  // This fault answers one request; the load after the failed one gets the normal reply without
  // any reset.
  ds.faults().set("/storms/active/geojson", {.status = 500});
  run(feed.load(kIowa));
  EXPECT_TRUE(feed.failed());
  EXPECT_EQ(feed.count(), cells);
  // The failure text replaces the cell summary even though the cells themselves are kept.
  EXPECT_EQ(feed.note(), "Storm-cell service unreachable. Retrying on the next refresh.");
  run(feed.load(kIowa));
  EXPECT_FALSE(feed.failed());
}

// A reply with a mistyped member is not a failure of the service: the feeds keep what they had,
// marked as they were, and tell nobody.
TEST_F(Feeds, ARejectedReplyLeavesTheStormAndOutlookFeedsAsTheyWere) {
  StormFeed storms(api);
  storms.setEnabled(true);
  run(storms.load(kIowa));
  ASSERT_GT(storms.count(), 0u);
  const auto cells = storms.count();
  int stormNotices = 0;
  auto stormSub = storms.changes().listen([&] { ++stormNotices; });
  // The age is a string where a number is expected, which makes the reader reject the whole reply.
  ds.faults().set("/storms/active/geojson", {.body = R"({"feed_age_seconds":"old"})"});
  run(storms.load(kIowa));
  EXPECT_EQ(stormNotices, 0);
  EXPECT_EQ(storms.count(), cells);
  EXPECT_FALSE(storms.failed());

  LsrFeed reports(api);
  reports.setEnabled(true);
  run(reports.load(kIowa));
  ASSERT_EQ(reports.reports().size(), 51u);
  int reportNotices = 0;
  auto reportSub = reports.changes().listen([&] { ++reportNotices; });
  ds.faults().set("/lsr/reports", {.body = R"([{"id":1,"lat":41,"lon":-93,"event":"HAIL","category":7}])"});
  run(reports.load(kIowa));
  EXPECT_EQ(reportNotices, 0);
  EXPECT_EQ(reports.reports().size(), 51u);

  OutlookFeed outlooks(api, clock);
  // Set before the feed is enabled, so the very first catalog request gets the mistyped day.
  ds.faults().set("/outlooks", {.body = R"({"outlooks":[{"product":"day1-categorical","day":"one"}]})"});
  outlooks.setEnabled(true);
  run(outlooks.load());
  // The areas come from a request of their own, so a rejected catalog does not keep them from
  // loading.
  ASSERT_EQ(outlooks.areas().size(), 6u);
  // Once the rejected catalog is read, the next load asks again; that one is held unanswered.
  pumpUntil([&] { return ds.stages().count("/outlooks", devserver::Stage::answered) == 1; });
  // Set only once the first catalog answer is out; earlier, it would have replaced the mistyped
  // body.
  ds.faults().set("/outlooks", {.hang = true});
  // The server marks an answer before the client has read it, so the load is repeated with short
  // pumps until a second catalog request shows up. The limit of 1000 rounds turns a missing retry
  // into a failed assertion instead of an endless loop.
  for (int i = 0; i < 1000 && requestsFor("/outlooks") < 2; ++i) {
    run(outlooks.load());
    pumpFor(10);
  }
  ASSERT_EQ(requestsFor("/outlooks"), 2u);
  EXPECT_FALSE(outlooks.catalogLoaded());
  EXPECT_TRUE(outlooks.catalog().empty());
  EXPECT_EQ(*outlooks.status(), "Checking which outlooks are published…");

  int outlookNotices = 0;
  auto outlookSub = outlooks.changes().listen([&] { ++outlookNotices; });
  ASSERT_TRUE(outlooks.summary());
  const std::string label = outlooks.summary()->label;
  // Now the outlook itself is mistyped; the areas, summary and label from the load above must
  // survive it.
  ds.faults().set("/outlooks/day1-categorical/geojson", {.body = R"({"outlook":{"day":"one"},"features":[]})"});
  // The rejection reaches the caller (the console's detached load logs it).
  EXPECT_THROW(run(outlooks.load()), std::exception);
  EXPECT_EQ(outlookNotices, 0);
  EXPECT_FALSE(outlooks.failed());
  EXPECT_EQ(outlooks.areas().size(), 6u);
  ASSERT_TRUE(outlooks.summary());
  EXPECT_EQ(outlooks.summary()->label, label);
  // The second catalog request is still held unanswered here, so the feed is disposed before the
  // test ends.
  outlooks.dispose();
}

TEST_F(Feeds, StormFeedNoteAndRanking) {
  StormFeed feed(api);
  feed.setEnabled(true);
  // The first cell has no storm_id and the second no probability; the couplet counts as a tracked
  // rotation and not as a cell, hence "2 cells" from three features.
  ds.faults().set("/storms/active/geojson",
                  {.body = R"({"feed_age_seconds":900,"features":[{"properties":{"kind":"cell","prob_severe":80}},
                  {"properties":{"kind":"cell","storm_id":3,"alerted":true}},
                  {"properties":{"kind":"couplet","lat":1,"lon":2}}]})"});
  run(feed.load(kIowa));
  EXPECT_EQ(feed.note(),
            "2 cells, 1 with a tornado likely. 1 tracked rotation. Cones are 30-minute uncertainty.");
  // The alerted cell is second in the reply and has no prob_severe, yet it ranks ahead of the one
  // with 80.
  EXPECT_EQ(feed.ranked().front().stormId, 3);
  // An age of exactly 900 s still counts as current; the 900.5 s below is the first step past the
  // limit.
  EXPECT_FALSE(feed.stale());
  // A cell without a storm_id is found under -1.
  EXPECT_EQ(feed.byId(-1)->probSevere, 80);
  EXPECT_EQ(feed.byId(std::nullopt), nullptr);
  ds.faults().set("/storms/active/geojson", {.body = R"({"feed_age_seconds":900.5,"features":[]})"});
  run(feed.load(kIowa));
  EXPECT_TRUE(feed.stale());
  // 900.5 s is just over 15 minutes and is told as whole minutes.
  EXPECT_EQ(feed.note(), "Storm cell feed is stale. Last scan 15 min ago. What is drawn is not current.");
}

// Two ways to abandon a load in flight: starting another one and turning the layer off. Neither
// may let the old reply in or mark a failure.
TEST_F(Feeds, ANewLoadCancelsTheOldAndItsLateReplyIsDropped) {
  StormFeed feed(api);
  feed.setEnabled(true);
  ds.faults().set("/storms/active/geojson",
                  {.body = R"({"features":[{"properties":{"kind":"cell","storm_id":1}}]})", .delayMs = 5000});
  auto first = feed.load(kIowa);
  first.start();
  // The first request must have reached the server before the next load starts, or the second load
  // could take the delayed one-cell answer instead.
  pumpUntil([&] { return requestsFor("/storms/active/geojson") == 1; });
  run(feed.load(kIowa));
  const auto cells = feed.count();
  // The late reply holds a single cell, so more than one here makes an overwrite visible in the
  // count below.
  EXPECT_GT(cells, 1u);
  // 6 s passes the 5 s delay, and the pump then gives the old reply time to arrive if anything
  // still listened for it.
  clock.advance(6s);
  pumpFor(200);
  EXPECT_TRUE(first.done());
  EXPECT_EQ(feed.count(), cells);

  // Turning the layer off drops the reply in flight too, and leaves no failure behind.
  ds.faults().set("/storms/active/geojson", {.hang = true});
  auto hung = feed.load(kIowa);
  hung.start();
  // The third request: the cancelled load, the good one, then this hung one.
  pumpUntil([&] { return requestsFor("/storms/active/geojson") == 3; });
  feed.setEnabled(false);
  pumpUntil([&] { return hung.done(); });
  EXPECT_FALSE(feed.failed());
  EXPECT_EQ(feed.count(), cells);
}

// The tasks are declared outside the block and so outlive the feeds, while both replies are held
// back by 1 s of manual time.
TEST_F(Feeds, AReplyAfterDestructionTouchesNothing) {
  ds.faults().set("/storms/active/geojson", {.delayMs = 1000});
  ds.faults().set("/lsr/reports", {.delayMs = 1000});
  tk::Task<void> storms, reports;
  // Outlive the feeds (they let go of their notifiers safely): a late reply that still reached a
  // gone feed would notify through them.
  tk::Subscription stormNotices, reportNotices;
  int notices = 0;
  {
    StormFeed feed(api);
    LsrFeed lsr(api);
    stormNotices = feed.changes().listen([&] { ++notices; });
    reportNotices = lsr.changes().listen([&] { ++notices; });
    feed.setEnabled(true);
    lsr.setEnabled(true);
    // Enabling may notify by itself; from here on, a count above zero means that a load or a late
    // reply told somebody.
    notices = 0;
    storms = feed.load(kIowa);
    reports = lsr.load(kIowa);
    storms.start();
    reports.start();
    pumpUntil([&] { return requestsFor("/lsr/reports") == 1 && requestsFor("/storms/active/geojson") == 1; });
    // Both replies are still to come when the feeds go.
    ASSERT_FALSE(storms.done());
    ASSERT_FALSE(reports.done());
  }
  clock.advance(2s);
  pumpUntil([&] { return storms.done() && reports.done(); });
  ASSERT_TRUE(storms.done() && reports.done());
  // The loads ended quietly: nothing thrown, nothing told.
  EXPECT_NO_THROW(run(std::move(storms)));
  EXPECT_NO_THROW(run(std::move(reports)));
  EXPECT_EQ(notices, 0);
}

TEST_F(Feeds, LsrFeedOverIowa) {
  LsrFeed feed(api);
  feed.setEnabled(true);
  run(feed.load(kIowa));
  EXPECT_EQ(feed.reports().size(), 51u);
  EXPECT_NE(ds.requests().back().query.find("hours=6&"), std::string::npos);
  const auto first = feed.reports().front().id;
  // The lookup returns a pointer into the feed's own list, not a copy, so the addresses must
  // match.
  EXPECT_EQ(feed.byId(first), &feed.reports().front());
  EXPECT_EQ(feed.byId(std::nullopt), nullptr);

  ds.faults().set("/lsr/reports", {.status = 503});
  run(feed.load(kIowa));
  EXPECT_EQ(feed.reports().size(), 51u);

  ds.faults().set("/lsr/reports", {.hang = true});
  auto hung = feed.load(kIowa);
  hung.start();
  // The good load and the 503 came first, so the hung request is the third.
  pumpUntil([&] { return requestsFor("/lsr/reports") == 3; });
  feed.setEnabled(false);
  pumpUntil([&] { return hung.done(); });
  // Unlike the storm feed, which keeps its cells when turned off, this one empties its list.
  EXPECT_TRUE(feed.reports().empty());
}

// Only the first 250 reports of a reply are drawn, in reply order.
TEST_F(Feeds, LsrFeedDrawsTheFirst250Reports) {
  nlohmann::json many = nlohmann::json::array();
  // Ids run from 1 to 300 in reply order, so the first and last drawn ids show both the cut and
  // the order.
  for (int i = 1; i <= 300; ++i)
    many.push_back({{"id", i}, {"lat", 41.5}, {"lon", -93.6}, {"event", "HAIL"}, {"valid_at", "2024-04-26T21:00:00Z"}});
  ds.faults().set("/lsr/reports", {.body = many.dump()});
  LsrFeed feed(api);
  feed.setEnabled(true);
  run(feed.load(kIowa));
  // The limit applies to what is drawn; the feed itself holds the full reply.
  ASSERT_EQ(feed.reports().size(), 300u);
  const auto drawn = feed.drawn();
  ASSERT_EQ(drawn.size(), 250u);
  EXPECT_EQ(drawn.front().id, 1);
  EXPECT_EQ(drawn.back().id, 250);
}

TEST_F(Feeds, OutlookFeedIsDueEveryFiveMinutesAndAtOnceAfterAFailure) {
  OutlookFeed feed(api, clock);
  EXPECT_FALSE(feed.due());
  EXPECT_EQ(*feed.status(), "Checking which outlooks are published…");
  feed.setEnabled(true);
  EXPECT_TRUE(feed.due());
  run(feed.refresh());
  // The catalog may still be on its way when the refresh ends, so it is waited for separately.
  pumpUntil([&] { return feed.catalogLoaded(); });
  EXPECT_EQ(feed.areas().size(), 6u);
  EXPECT_EQ(feed.catalog().size(), 5u);
  EXPECT_FALSE(feed.status());
  // 299 s is one short of the interval; the next second makes it exactly 300, which is already
  // due.
  clock.advance(299s);
  EXPECT_FALSE(feed.due());
  clock.advance(1s);
  EXPECT_TRUE(feed.due());

  ds.faults().set("/outlooks/day1-categorical/geojson", {.status = 500});
  run(feed.refresh());
  EXPECT_TRUE(feed.failed());
  EXPECT_EQ(feed.areas().size(), 6u);
  // No time has passed since the failed refresh, so it is the failure that makes the feed due.
  EXPECT_TRUE(feed.due());
  EXPECT_NE(feed.note().find("Could not refresh it"), std::string::npos) << feed.note();

  feed.setEnabled(false);
  EXPECT_FALSE(feed.due());
  EXPECT_TRUE(feed.areas().empty());
  feed.setEnabled(true);
  EXPECT_TRUE(feed.due());
}

TEST_F(Feeds, AFailedCatalogIsAskedForAgainAndAStaleProductFallsBack) {
  OutlookFeed feed(api, clock);
  feed.setProduct("day3-tornado");
  feed.setEnabled(true);
  ds.faults().set("/outlooks", {.status = 500});
  run(feed.load());
  // A failed catalog request also counts as loaded: the status moves from checking to unreachable,
  // with the catalog left empty.
  pumpUntil([&] { return feed.catalogLoaded(); });
  EXPECT_EQ(*feed.status(), "Outlook service unreachable.");
  EXPECT_TRUE(feed.failed());  // day3-tornado is not published

  run(feed.load());
  // Waiting for entries and not for catalogLoaded(), which the failed first attempt had already
  // set.
  pumpUntil([&] { return !feed.catalog().empty(); });
  EXPECT_EQ(requestsFor("/outlooks"), 2u);
  EXPECT_EQ(feed.product(), "day1-categorical");
  // The fallback to day1-categorical starts a load of its own, which may end after the one run
  // above.
  pumpUntil([&] { return !feed.areas().empty(); });
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(feed.note().rfind(feed.summary()->label + ", issued ", 0), 0u) << feed.note();
}

// A catalog with neither the chosen product nor the day-1 categorical one falls back to its first
// entry; the note then tells an ended outlook, and one without areas in its own words or else
// "No areas".
TEST_F(Feeds, OutlookFallsBackToTheFirstEntryAndNotesEndedAndEmptyOutlooks) {
  ds.faults().set("/outlooks", {.body = R"({"outlooks":[{"product":"day2-categorical","day":2,"hazard":"categorical"},)"
                                        R"({"product":"day3-categorical","day":3,"hazard":"categorical"}]})"});
  const std::string path = "/outlooks/day2-categorical/geojson";
  const std::string summary = R"("product":"day2-categorical","day":2,"hazard":"categorical")";
  // Every answer, the load the fallback makes of itself included.
  ds.faults().set(path, {.body = R"({"outlook":{)" + summary + R"(,"expired":true},"features":[]})", .count = 1000});
  OutlookFeed feed(api, clock);
  feed.setProduct("day3-tornado");
  feed.setEnabled(true);
  run(feed.load());
  pumpUntil([&] { return feed.catalogLoaded(); });
  ASSERT_EQ(feed.product(), "day2-categorical");
  // Loads once more under the product chosen by the fallback, so that the note describes
  // day2-categorical.
  run(feed.load());
  const std::string ended = ". Its valid period has ended and no newer one has been published yet.";
  ASSERT_TRUE(feed.summary());
  EXPECT_TRUE(feed.note().ends_with(ended)) << feed.note();
  // The extra text is spliced in after the summary members and so brings its own leading comma; an
  // empty one leaves the outlook without a label.
  struct Case {
    std::string extra, ending;
  } cases[] = {{R"(,"empty_label":"No severe storms expected")", ". No severe storms expected."}, {"", ". No areas."}};
  for (const auto& c : cases) {
    // Replaces the expired answer, which still had most of its count of 1000 left.
    ds.faults().set(path, {.body = R"({"outlook":{)" + summary + c.extra + R"(},"features":[]})", .count = 1000});
    run(feed.load());
    EXPECT_TRUE(feed.note().ends_with(c.ending)) << feed.note();
  }
  feed.dispose();
}

}  // namespace
}  // namespace hv
