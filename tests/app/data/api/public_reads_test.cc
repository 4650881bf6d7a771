// The public weather reads against the devserver, which answers them from recorded data.
#include <gtest/gtest.h>

#include "app/data/api/api.h"
#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using testing::run;

// The base fixture is built before `api`, so `ds` already has its address when the client's
// initializer asks for it. Each test then runs a client call to its end and checks both the parsed
// answer and what the server logged.
struct PublicReads : testing::DevserverFixture {
  HvApi api{ds.addresses().api, &clock};

  // Counts logged requests by path prefix. `rfind(prefix, 0)` can match at position 0 alone, so it
  // tests the start of the path without searching the rest; the resulting bool adds 0 or 1.
  std::size_t count(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& r : ds.requests()) n += r.path.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(PublicReads, QueriesAreWrittenExactly) {
  // The four numbers are west, south, east and north. Each is written with four decimals, so -93
  // goes out as -93.0000.
  auto answer = run(api.storms({-94.5, 41.25, -93, 42.75}));
  ASSERT_TRUE(answer && *answer);
  const auto& scan = *answer;
  EXPECT_FALSE(scan->cells.empty());
  EXPECT_EQ(lastQuery("/storms/active/geojson"),
            "west=-94.5000&south=41.2500&east=-93.0000&north=42.7500&lead=30&couplet_lead=20&track_minutes=60"
            "&detail_min_prob_tor=10");

  // Bounds outside the globe are clamped before they are written: -200 becomes -180, 200 becomes
  // 180 and 95 becomes 90. The clamped values appear without decimals here, while the untouched 10
  // is written 10.0.
  EXPECT_TRUE(run(api.alertsEndedInBounds({-200, 10, 200, 95})));
  EXPECT_EQ(lastQuery("/alerts/ended-in-bounds"), "west=-180&south=10.0&east=180&north=90&minutes=70");

  // The same clamping, but as one list with four decimals each; its commas are percent-encoded,
  // hence the %2C between the numbers.
  auto reports = run(api.lsrReports({-200, 40, -90.5, 95}, 24));
  ASSERT_TRUE(reports && *reports);
  EXPECT_EQ(lastQuery("/lsr/reports"), "hours=24&bbox=-180.0000%2C40.0000%2C-90.5000%2C90.0000");

  // The id comes from the scan read above, so the path asked for is one the recorded data can
  // answer with a history that is not empty.
  auto history = run(api.stormHistory(scan->cells.front().stormId));
  ASSERT_TRUE(history);
  EXPECT_FALSE(history->empty());
  EXPECT_EQ(lastQuery("/storms/" + std::to_string(scan->cells.front().stormId) + "/track"), "minutes=60");

  EXPECT_TRUE(run(api.focus()));
  EXPECT_EQ(lastQuery("/alerts/focus"), "limit=25&strategy=auto");
}

TEST_F(PublicReads, OutlooksAndStormReportsFromTheRecordedProducts) {
  auto catalog = run(api.outlooks());
  ASSERT_TRUE(catalog && *catalog);
  EXPECT_EQ((*catalog)->size(), 5u);
  auto day1 = run(api.outlook("day1-categorical"));
  ASSERT_TRUE(day1 && *day1);
  EXPECT_EQ((*day1)->areas.size(), 6u);
  auto missing = run(api.outlook("day9-none"));  // 404: no reply, not a rejected one
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  // Iowa: the 22 July 2013 reports.
  auto iowa = run(api.lsrReports({-96.7, 40.3, -90.1, 43.6}, 6));
  ASSERT_TRUE(iowa && *iowa);
  EXPECT_EQ((*iowa)->size(), 51u);
}

TEST_F(PublicReads, PathSegmentsAreEncodedAndDotsSendNothing) {
  // Slashes, "?" and "#" are encoded while the dots stay, so ".." inside a longer segment is plain
  // text. A segment that is empty or made of one or two dots has no usable form and gives none.
  EXPECT_EQ(pathSegment("a/../b?c#d"), "a%2F..%2Fb%3Fc%23d");
  EXPECT_FALSE(pathSegment("."));
  EXPECT_FALSE(pathSegment(".."));
  EXPECT_FALSE(pathSegment(""));

  const auto before = ds.requests().size();
  EXPECT_FALSE(run(api.alert("..")));
  // The arrow goes through the outer result, which must therefore hold a value; the inner one is
  // empty. An unusable id thus looks the same as a 404, not like a rejected reply.
  EXPECT_FALSE(run(api.outlook("."))->has_value());
  // An unchanged log size shows that both calls ended before anything was sent.
  EXPECT_EQ(ds.requests().size(), before);

  EXPECT_FALSE(run(api.alert("1/stats?x#y")));
  // This has to stop the test on failure, because `back()` below needs the new request to be
  // there.
  ASSERT_GT(ds.requests().size(), before);
  // The server decodes the path it logs: "?" and "#" stayed in the path, so they went encoded.
  EXPECT_EQ(ds.requests().back().path, "/alerts/1/stats?x#y");
  // Had "?" been sent as it stands, "x" would have ended up here instead of in the path.
  EXPECT_EQ(ds.requests().back().query, "");
}

TEST_F(PublicReads, SearchSendsTheTextAsTypedAndNothingWhenBlank) {
  // The count is compared with this starting value, so requests the fixture may have made earlier
  // do not matter.
  const auto before = count("/locations/search");
  auto none = run(api.searchLocations("   "));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(count("/locations/search"), before);
  // The blank check does not trim what is sent: the leading space reaches the server as %20.
  auto found = run(api.searchLocations(" Ames"));
  ASSERT_TRUE(found);
  ASSERT_FALSE(found->empty());
  EXPECT_EQ(found->front().name, "Ames");
  EXPECT_EQ(lastQuery("/locations/search"), "q=%20Ames&limit=8");
}

TEST_F(PublicReads, AnUnreadableAnswerIsTheFailureResult) {
  // A mistyped strict member, a 500 and a body that is not an object all give none. The storm
  // scan and the outlooks tell the rejected reply (an error) from no reply (none).
  ds.faults().set("/storms/active/geojson", {.body = R"({"feed_age_seconds":"old"})"});
  EXPECT_FALSE(run(api.storms({-94.5, 41.25, -93, 42.75})));
  ds.faults().set("/storms/active/geojson", {.status = 500});
  // A 500 leaves the outer result set and the inner one empty, unlike the mistyped body above,
  // which fails the outer one.
  auto noScan = run(api.storms({-94.5, 41.25, -93, 42.75}));
  ASSERT_TRUE(noScan);
  EXPECT_FALSE(*noScan);
  ds.faults().set("/outlooks", {.body = R"({"outlooks":[{"day":"one"}]})"});
  EXPECT_FALSE(run(api.outlooks()));
  ds.faults().set("/outlooks/day1-categorical/geojson", {.body = R"({"outlook":{"day":"one"},"features":[]})"});
  EXPECT_FALSE(run(api.outlook("day1-categorical")));
  // An object where the list belongs is read as a list with no entries, while the entry with a
  // mistyped day above fails the whole read.
  ds.faults().set("/outlooks", {.body = R"({"outlooks":{}})"});
  auto empty = run(api.outlooks());
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE((*empty)->empty());
  ds.faults().set("/lsr/reports", {.body = R"([{"id":1,"category":7}])"});
  EXPECT_FALSE(run(api.lsrReports({-96, 40, -90, 44}, 6)));
  ds.faults().set("/lsr/reports", {.body = R"({"reports":[]})"});
  auto notAList = run(api.lsrReports({-96, 40, -90, 44}, 6));  // no reply, not a rejected one
  ASSERT_TRUE(notAList);
  EXPECT_FALSE(*notAList);
  // The count arrives as the floating number 12.0 and must still be read as the integer 12.
  ds.faults().set("/stats/summary", {.body = R"({"alerts":{"active":12.0}})"});
  EXPECT_EQ(run(api.activeAlertCount()), 12);
  // A focus without a box still carries a default one, whose first value is -125, so callers can
  // read `bbox` even when `isEmpty()` is true.
  ds.faults().set("/alerts/focus", {.body = R"({"focus":{"reason":"none"}})"});
  auto focus = run(api.focus());
  ASSERT_TRUE(focus);
  EXPECT_TRUE(focus->isEmpty());
  EXPECT_EQ(focus->bbox[0], -125);
}

}  // namespace
}  // namespace hv
