// The storm center's data hub end to end against the devserver, signed out and signed in.
#include "app/state/storms/storm_center_data.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_server.h"
#include "tests/app/state/storms/devserver_fixture.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::run;

// Sets just the name and the point; the id keeps its default, so these places are told apart by
// name.
SavedLocation place(std::string name, double lat, double lon) {
  SavedLocation p;
  p.name = std::move(name);
  p.point = {lat, lon};
  return p;
}

const SavedLocation kAmes = place("Ames", 42.0308, -93.6319);
const SavedLocation kJackson = place("Jackson", 32.2988, -90.1848);
const SavedLocation kChicago = place("Chicago", 41.8781, -87.6298);
const SavedLocation kMiami = place("Miami", 25.7617, -80.1918);

struct Hub : testing::DevserverFixture {
  HvApi api{ds.addresses().api, &clock};

  // The token source is global and outlives the fixture. Without this reset a test that signed in
  // would leave the next one signed in as well.
  ~Hub() override { setHvCurrentToken(nullptr); }
  // The token is minted for an hour on the devserver and copied into the source, so every request
  // carries the same one. Call it before loading, since signed-out loads skip the /v1 paths.
  void signIn() {
    const std::string token = ds.accounts().mintAccess(4242, 3600s);
    setHvCurrentToken([token] { return std::optional(token); });
  }
  // Counts paths that start with "/v1/", the ones that need a sign-in.
  std::size_t versionedRequests() {
    std::size_t n = 0;
    for (const auto& r : ds.requests()) n += r.path.rfind("/v1/", 0) == 0;
    return n;
  }
};

TEST_F(Hub, SignedOutAmesWithJacksonAsPrimary) {
  // The primary is deliberately not among the places: reports follow Ames, while the outlook
  // status below speaks of Jackson.
  StormCenterData hub(api, {kAmes}, kJackson, HvUnitSystem::us, clock);
  int notices = 0;
  auto sub = hub.changes().listen([&] { ++notices; });
  run(hub.load());

  ASSERT_TRUE(hub.lsrLoaded);
  EXPECT_FALSE(hub.lsrFailed);
  ASSERT_EQ(hub.lsr.size(), 42u);
  EXPECT_EQ(stormLsrWhere(hub.lsr.front()), "2 mi W of Ames");
  EXPECT_TRUE(hub.cellsLoaded);
  EXPECT_FALSE(hub.cellsFailed);
  EXPECT_EQ(hub.spcStatus(), "Day 1: High (5 of 5) at Jackson");
  EXPECT_EQ(hub.outlookDays().front(), 1);

  // Signed out: nothing under /v1 is asked for, and the rows it feeds stay hidden.
  EXPECT_EQ(versionedRequests(), 0u);
  EXPECT_FALSE(hub.tropicalStorms);
  EXPECT_FALSE(hub.tropicalStatus());
  // Winter counts as loaded although nothing was asked for, so a page need not wait for it; the
  // empty winterAt is what hides the row.
  EXPECT_TRUE(hub.winterLoaded);
  EXPECT_FALSE(hub.winterAt);
  EXPECT_FALSE(hub.winterStatus());
  // A lower bound, since the parts of the load report separately and their exact number of notices
  // is not fixed here.
  EXPECT_GE(notices, 5);

  // The reports query is the last day's, around the place.
  bool lsrDay = false;
  for (const auto& r : ds.requests()) lsrDay |= r.path == "/lsr/reports" && r.query.find("hours=24") != std::string::npos;
  EXPECT_TRUE(lsrDay);
}

TEST_F(Hub, PlacesPrimaryAndStatusesWithoutAPrimary) {
  // Four places go in and three are kept. With no primary given, the first place takes that role.
  StormCenterData four(api, {kAmes, kJackson, kChicago, kMiami}, std::nullopt, HvUnitSystem::us, clock);
  EXPECT_EQ(four.places.size(), 3u);
  EXPECT_EQ(four.primary->name, "Ames");

  StormCenterData none(api, {}, std::nullopt, HvUnitSystem::us, clock);
  // With no places there is nothing to ask around, but the loads must still end as loaded.
  run(none.load());
  EXPECT_TRUE(none.cellsLoaded && none.lsrLoaded && none.winterLoaded);
  // A sum of 0 means that neither path was requested.
  EXPECT_EQ(requestsFor("/storms/active/geojson") + requestsFor("/lsr/reports"), 0u);
  ASSERT_TRUE(none.spcStatus());
  // Without a place to judge the risk for, the status falls back to when the outlook was issued.
  EXPECT_EQ(*none.spcStatus(), "Day 1 outlook, " + none.productFor(1, "categorical")->issuedLabel(false));

  StormCenterData chicago(api, {kChicago}, std::nullopt, HvUnitSystem::us, clock);
  // The catalog load fetches the day 1 categorical outlook as well, which is why a status for
  // Chicago is ready without a full load.
  run(chicago.loadCatalog());
  EXPECT_EQ(chicago.spcStatus(), "Day 1: no risk area at Chicago");
}

TEST_F(Hub, OnePlaceFailingKeepsTheOthersAnswer) {
  StormCenterData hub(api, {kAmes, kJackson}, std::nullopt, HvUnitSystem::us, clock);
  // A fault set without a count is used up by one request, so one of the two places fails and the
  // other is answered.
  ds.faults().set("/storms/active/geojson", {.status = 500});
  ds.faults().set("/lsr/reports", {.status = 500});
  run(hub.loadCells());
  run(hub.loadLsr());
  EXPECT_FALSE(hub.cellsFailed);
  EXPECT_FALSE(hub.lsrFailed);
  EXPECT_FALSE(hub.lsr.empty());
  const auto cells = hub.cells.size();

  // Every place failing marks the load failed and keeps the last list.
  ds.faults().set("/storms/active/geojson", {.status = 500, .count = 2});
  run(hub.loadCells());
  EXPECT_TRUE(hub.cellsFailed);
  EXPECT_EQ(hub.cells.size(), cells);

  // The limit itself still passes: 900 seconds is not stale, 901 is.
  ds.faults().set("/storms/active/geojson", {.body = R"({"feed_age_seconds":900,"features":[]})", .count = 2});
  run(hub.loadCells());
  EXPECT_FALSE(hub.cellsFailed);
  EXPECT_FALSE(hub.cellsStale());
  ds.faults().set("/storms/active/geojson", {.body = R"({"feed_age_seconds":901,"features":[]})", .count = 2});
  run(hub.loadCells());
  EXPECT_TRUE(hub.cellsStale());
}

TEST_F(Hub, CatalogProductsAndOneRequestPerOutlook) {
  StormCenterData hub(api, {kAmes}, std::nullopt, HvUnitSystem::us, clock);
  // Hail is listed ahead of categorical to show that hazardsFor puts categorical first whatever
  // the reply's order. Fire is left out of the result.
  ds.faults().set("/outlooks", {.body = R"({"outlooks":[
      {"product":"day2-hail","day":2,"hazard":"hail"},{"product":"day2-categorical","day":2,"hazard":"categorical"},
      {"product":"day2-fire","day":2,"hazard":"fire"}]})"});
  run(hub.loadCatalog());
  EXPECT_EQ(hub.hazardsFor(2), (std::vector<std::string>{"categorical", "hail"}));
  EXPECT_EQ(hub.outlookDays(), (std::vector<int>{2}));
  // Without a day 1 categorical product nothing more is loaded.
  EXPECT_TRUE(hub.outlooks.empty());
  EXPECT_FALSE(hub.spcStatus());

  // The delay runs on the manual clock, so the first request stays open until the test moves time
  // and the second call is bound to overlap it.
  ds.faults().set("/outlooks/day1-categorical/geojson", {.delayMs = 500});
  auto first = hub.loadOutlook("day1-categorical");
  auto second = hub.loadOutlook("day1-categorical");
  first.start();
  second.start();
  EXPECT_TRUE(hub.outlookLoading.count("day1-categorical"));
  // Waits until the devserver has seen the request; moving the clock sooner could let the delay
  // begin after the jump.
  pumpUntil([&] { return requestsFor("/outlooks/day1-categorical/geojson") == 1; });
  clock.advance(1s);
  run(std::move(first));
  // The second call finishes as well, sharing the first one's answer instead of sending a request
  // of its own.
  run(std::move(second));
  EXPECT_EQ(requestsFor("/outlooks/day1-categorical/geojson"), 1u);
  EXPECT_EQ(hub.outlooks.at("day1-categorical").areas.size(), 6u);
  EXPECT_TRUE(hub.outlookLoading.empty());

  ds.faults().set("/outlooks/day1-hail/geojson", {.status = 500});
  run(hub.loadOutlook("day1-hail"));
  EXPECT_TRUE(hub.outlookFailed.count("day1-hail"));
  // The fault was used up by the first try. A success has to clear the failed mark as well as
  // store the outlook.
  run(hub.loadOutlook("day1-hail"));  // tried again when asked again
  EXPECT_FALSE(hub.outlookFailed.count("day1-hail"));
  EXPECT_TRUE(hub.outlooks.count("day1-hail"));
}

TEST_F(Hub, SignedInTropicalAndWinter) {
  signIn();
  // Both cases are switched on before the load, so that its requests already find them.
  ds.tropicalWinter().setTropicalActive(true);
  ds.tropicalWinter().setWinterCase(true);
  StormCenterData hub(api, {kMiami}, kMiami, HvUnitSystem::us, clock);
  run(hub.load());
  ASSERT_TRUE(hub.tropicalStorms);
  ASSERT_EQ(hub.tropicalStorms->size(), 1u);
  EXPECT_EQ(hub.tropicalStatus(), "1 active");
  const auto& storm = hub.tropicalStorms->front();
  EXPECT_EQ(storm.title(), "Hurricane Ivelle");
  EXPECT_EQ(storm.category(), 2);
  ASSERT_TRUE(hub.forPrimary(storm.id));
  EXPECT_TRUE(tropicalMeaning(*hub.forPrimary(storm.id), "Miami"));
  EXPECT_TRUE(hub.tropicalOutlook);
  bool threeDecimals = false;
  for (const auto& r : ds.requests()) {
    // Coordinates go out rounded to three decimals: 25.7617 becomes 25.762 and -80.1918 becomes
    // -80.192.
    threeDecimals |= r.path == "/v1/tropical/for-place" && r.query == "lat=25.762&lon=-80.192";
  }
  EXPECT_TRUE(threeDecimals);

  ASSERT_TRUE(hub.winterAt);
  EXPECT_EQ(hub.winterAt->wssiDays.size(), 3u);
  EXPECT_EQ(hub.winterAt->odds.size(), 4u);
  EXPECT_TRUE(hub.winterAt->wssiAt && hub.winterAt->pwpfAt && hub.winterAt->hazardsAt);
  // When the reply has a headline, the status is that text.
  EXPECT_EQ(hub.winterStatus(), hub.winterAt->headline);

  run(hub.loadTropicalDetail(storm.id));
  ASSERT_TRUE(hub.tropicalDetails.count(storm.id));
  EXPECT_EQ(hub.tropicalDetails.at(storm.id).forecast.size(), 11u);
  run(hub.loadTropicalModels(storm.id));
  EXPECT_EQ(hub.tropicalModels.at(storm.id).tracks.size(), 3u);
  // Details and models treat an unknown storm differently: a detail goes into the failed set,
  // while models are stored as an empty value.
  run(hub.loadTropicalDetail("AL99"));  // unknown: remembered as failed
  EXPECT_TRUE(hub.tropicalDetailFailed.count("AL99"));
  // As a path segment ".." would climb to the parent path, so the id is refused before a request
  // is made and still marked as failed.
  run(hub.loadTropicalDetail(".."));  // never a path of its own
  EXPECT_TRUE(hub.tropicalDetailFailed.count(".."));
  EXPECT_EQ(requestsFor("/v1/tropical/storms/.."), 0u);
  run(hub.loadTropicalModels("AL99"));  // an empty value, not asked for again
  // The stored empty value answers this call, which is why the request count stays at 1.
  run(hub.loadTropicalModels("AL99"));
  EXPECT_TRUE(hub.tropicalModels.at("AL99").tracks.empty());
  EXPECT_EQ(requestsFor("/v1/tropical/storms/AL99/models"), 1u);

  const auto wssi = WinterMapQuery::wssi(1);
  run(hub.loadWinterMap(wssi));
  ASSERT_EQ(hub.winterMaps.at(wssi).size(), 1u);
  EXPECT_EQ(hub.winterMaps.at(wssi)[0].category, "moderate");
  ds.faults().set("/v1/winter/odds", {.status = 500});
  // The query is itself the key of winterMaps and winterMapFailed, so a result is looked up with
  // the value that was used to load it.
  const auto odds = WinterMapQuery::odds(1, kWinterOddsProducts[0]);
  run(hub.loadWinterMap(odds));
  EXPECT_TRUE(hub.winterMapFailed.count(odds));
  // The fault is spent, so the repeat succeeds, fills the map and removes the failed mark.
  run(hub.loadWinterMap(odds));
  EXPECT_EQ(hub.winterMaps.at(odds)[0].pct, 60);
  EXPECT_FALSE(hub.winterMapFailed.count(odds));
}

TEST_F(Hub, TropicalStatusesAndWinterFallbacks) {
  signIn();
  StormCenterData hub(api, {kAmes}, kAmes, HvUnitSystem::us, clock);
  run(hub.loadTropical());
  EXPECT_EQ(hub.tropicalStatus(), "No active systems");
  EXPECT_EQ(requestsFor("/v1/tropical/for-place"), 0u);  // nothing active: not asked

  ds.faults().set("/v1/tropical/storms", {.body = R"({"storms":[]})"});
  // A watched area is added to the text when no storm is active.
  ds.faults().set("/v1/tropical/outlook", {.body = R"({"areas":[{"id":"al1","basin":"AL"}]})"});
  run(hub.loadTropical());
  EXPECT_EQ(hub.tropicalStatus(), "No active systems, 1 area watched for formation");
  // A bare array is accepted as well as the object with "storms". The third entry has no name and
  // is dropped, which leaves 2.
  ds.faults().set("/v1/tropical/storms", {.body = R"([{"id":1,"name":"A"},{"id":2,"name":"B"},{"id":3}])"});
  run(hub.loadTropical());
  EXPECT_EQ(hub.tropicalStatus(), "2 active");
  // Neither accepted shape: the list becomes unknown rather than empty, so no claim of calm is
  // made.
  ds.faults().set("/v1/tropical/storms", {.body = R"({"list":[]})"});
  run(hub.loadTropical());
  EXPECT_FALSE(hub.tropicalStorms);
  // A stalled answer ends at the receive limit like any other failure.
  ds.faults().set("/v1/tropical/storms", {.hang = true});
  auto stalled = hub.loadTropical();
  stalled.start();
  // The four loads above made one request each, so the fifth is the stalled one. The clock may
  // move once it has arrived.
  pumpUntil([&] { return requestsFor("/v1/tropical/storms") == 5; });
  // 21 seconds is enough to pass the receive limit, which is measured on the manual clock.
  clock.advance(21s);
  pumpUntil([&] { return stalled.done(); });
  EXPECT_FALSE(hub.tropicalStorms);

  struct Row {
    const char* body;
    std::optional<std::string> status;
  };
  // The rows show which part of a reply wins. A headline comes first, with "this place" replaced
  // by the name; days 3 to 7 come before the day rows; an overall of "none" gives the quiet text.
  // An empty reply still has a status, but one holding nothing except odds has none.
  const Row rows[] = {
      {R"({"headline":"Heavy snow at this place"})", "Heavy snow at Ames"},
      {R"({"days3to7":[{"hazard":"snow","category":"Heavy snow"}],"wssi":[{"day":1}]})", "Heavy snow possible, Days 3 to 7"},
      {R"({"wssi":[{"day":1,"overall":"none"}]})", "No notable impacts at Ames, Days 1 to 3"},
      {R"({})", "No winter outlooks in effect"},
      {R"({"odds":[{"label":"x","kind":"snow","threshold_in":4,"day":"1","pct":5}]})", std::nullopt},
  };
  for (const auto& r : rows) {
    // Used up by the one load that follows, so the rows do not affect each other.
    ds.faults().set("/v1/winter/at", {.body = r.body});
    run(hub.loadWinter());
    EXPECT_EQ(hub.winterStatus(), r.status) << r.body;
  }
}

TEST_F(Hub, RepliesAfterDisposeOrDestructionTouchNothing) {
  // These two replies are held back while the cells arrive at once, so dispose falls in the middle
  // of a load that is partly done.
  ds.faults().set("/outlooks", {.delayMs = 1000});
  ds.faults().set("/lsr/reports", {.delayMs = 1000});
  StormCenterData hub(api, {kAmes}, kJackson, HvUnitSystem::us, clock);
  int notices = 0;
  auto sub = hub.changes().listen([&] { ++notices; });
  auto loading = hub.load();
  loading.start();
  pumpUntil([&] { return requestsFor("/outlooks") == 1 && requestsFor("/lsr/reports") == 1; });
  // Cells must be in before the notices are counted, or their own notice could come later and blur
  // the comparison.
  pumpUntil([&] { return hub.cellsLoaded; });
  const int before = notices;
  hub.dispose();
  // Two seconds pass the one-second delays, so both replies are released to a hub that is already
  // disposed.
  clock.advance(2s);
  // Dispose does not abandon the task: it still runs to its end, but without setting the loaded
  // flags or notifying.
  pumpUntil([&] { return loading.done(); });
  EXPECT_EQ(notices, before);
  EXPECT_FALSE(hub.lsrLoaded);
  EXPECT_FALSE(hub.catalogLoaded);

  // Destroyed with requests in flight: their replies find nothing to write to.
  tk::Task<void> orphan;
  {
    // The task is declared outside this block, so it outlives the hub that started it.
    StormCenterData gone(api, {kAmes}, kJackson, HvUnitSystem::us, clock);
    orphan = gone.load();
    orphan.start();
    // The count is 2 because the first hub already asked once. The block ends right after,
    // destroying the hub with its load still unfinished.
    pumpUntil([&] { return requestsFor("/lsr/reports") == 2; });
  }
  clock.advance(2s);
  // Reaching done shows that the task can resume and finish without its hub.
  pumpUntil([&] { return orphan.done(); });
}

}  // namespace
}  // namespace hv
