// The storm center hub's rows over real data from the in-process devserver, and over data set
// by hand for the statuses the devserver does not produce.
#include "app/screens/storm_center/storm_hub.h"

#include <gtest/gtest.h>

#include <map>

#include "app/models/storms/storm_near.h"
#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/support/loopback_server.h"
#include "toolkit/platform/http_client.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::run;

SavedLocation place(std::string name, double lat, double lon, int id = 1) {
  SavedLocation p;
  p.id = id;
  p.name = p.displayName = std::move(name);
  p.point = {lat, lon};
  return p;
}

const SavedLocation kAmes = place("Ames", 42.0308, -93.6319);
const SavedLocation kJackson = place("Jackson", 32.2988, -90.1848, 2);

StormNearCell nearCell(std::int64_t id, bool inside, std::optional<int> reach = std::nullopt) {
  StormNearCell c;
  c.cell.stormId = id;
  c.place = kAmes;
  c.inside = inside;
  if (reach) c.reach = std::chrono::minutes(*reach);
  return c;
}

struct HubRows : testing::DevserverFixture {
  HvApi api{ds.addresses().api, &clock};
  ~HubRows() override { setHvCurrentToken(nullptr); }
  std::vector<std::string> titles(const StormCenterData& d) {
    std::vector<std::string> out;
    for (const auto& e : stormHubEntries(d)) out.push_back(e.title);
    return out;
  }
};

TEST_F(HubRows, SignedOutAmesWithJacksonAsPrimaryFromTheDevserver) {
  StormCenterData data(api, {kAmes}, kJackson, HvUnitSystem::us, clock);
  // Before anything arrives every loaded row reads "Checking now".
  EXPECT_EQ(stormCellsStatus(data), "Checking now");
  EXPECT_EQ(stormLsrStatus(data), "Checking now");
  EXPECT_EQ(stormSpcStatus(data), "Checking now");
  run(data.load());

  const auto rows = stormHubEntries(data);
  // Signed out: no hurricanes, no winter row. The outlook's high risk is active; the devserver's
  // cells near Ames include one that reaches it, so the cells row is active too and keeps its
  // place above the outlook; the reports row is never active and goes last.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "Storm cells near you");
  EXPECT_TRUE(rows[0].active);
  EXPECT_EQ(rows[1].title, "Severe weather outlook");
  EXPECT_EQ(rows[1].status, "Day 1: High (5 of 5) at Jackson");
  EXPECT_TRUE(rows[1].active);
  EXPECT_EQ(rows[2].title, "Storm reports near you");
  EXPECT_EQ(rows[2].status, "42 reports within 50 mi");
  EXPECT_FALSE(rows[2].active);
}

TEST_F(HubRows, NoPlaceSignedIn) {
  const std::string token = ds.accounts().mintAccess(4242, 3600s);
  setHvCurrentToken([token] { return std::optional(token); });
  StormCenterData data(api, {}, std::nullopt, HvUnitSystem::us, clock);
  run(data.load());
  EXPECT_EQ(stormCellsStatus(data), "Save a place to see cells near it");
  EXPECT_EQ(stormLsrStatus(data), "Save a place to see reports near it");
  const auto t = titles(data);
  // The storm list does not depend on places; the winter outlook is asked for the primary only.
  EXPECT_NE(std::find(t.begin(), t.end(), "Hurricanes"), t.end());
  EXPECT_EQ(std::find(t.begin(), t.end(), "Winter weather"), t.end());
  for (const auto& e : stormHubEntries(data)) EXPECT_FALSE(e.active) << e.title;
}

TEST_F(HubRows, CellStatusesAndOrder) {
  StormCenterData d(api, {kAmes}, kAmes, HvUnitSystem::us, clock);
  d.cellsLoaded = true;
  d.catalogLoaded = true;
  d.lsrLoaded = true;
  EXPECT_EQ(stormCellsStatus(d), "No cells within 50 mi");
  d.cellsAgeSeconds = 900;
  EXPECT_EQ(stormCellsStatus(d), "No cells within 50 mi");
  d.cellsAgeSeconds = 901;
  EXPECT_EQ(stormCellsStatus(d), "The storm cell feed is behind");
  d.cellsAgeSeconds.reset();

  d.cells = {nearCell(1, false)};
  EXPECT_EQ(stormCellsStatus(d), "1 cell within 50 mi");
  EXPECT_FALSE(stormCellsActive(d));
  EXPECT_EQ(titles(d).front(), "Storm cells near you");

  d.cells = {nearCell(1, false), nearCell(2, true)};
  EXPECT_EQ(stormCellsStatus(d), "1 will affect you · 2 within 50 mi");
  EXPECT_TRUE(stormCellsActive(d));
  d.cells = {nearCell(1, false, 45), nearCell(2, false)};
  EXPECT_EQ(stormCellsStatus(d), "1 will affect you · 2 within 50 mi");

  d.cellsFailed = true;
  EXPECT_EQ(stormCellsStatus(d), "Storm cell service unreachable");
  EXPECT_FALSE(stormCellsActive(d));

  d.lsrFailed = true;
  EXPECT_EQ(stormLsrStatus(d), "Storm report service unreachable");
  d.catalogFailed = true;
  EXPECT_EQ(stormSpcStatus(d), "Outlook service unreachable");
  d.catalogFailed = false;
  EXPECT_EQ(stormSpcStatus(d), "No outlooks published right now");
}

// Cells placed through the devserver's control origin reach the hub's row as the feed serves
// them: one over the place, one reaching its radius in 20 min and one in 45.
TEST_F(HubRows, CellsOnTrackFromTheDevserverControl) {
  const SavedLocation boise = place("Boise", 43.615, -116.2023);
  {
    StormCenterData before(api, {boise}, boise, HvUnitSystem::us, clock);
    run(before.load());
    ASSERT_EQ(stormCellsStatus(before), "No cells within 50 mi");
  }
  tk::HttpClient http;
  auto post = [&](const std::string& path, const std::string& value) {
    tk::HttpRequest p;
    p.method = tk::HttpMethod::Post;
    p.url = ds.addresses().control + path + "?value=" + value;
    auto r = run(http.send(std::move(p)));
    return r ? r->status : -1;
  };
  // The feed's own time is now, so the minutes the cells were placed at are the minutes read.
  ASSERT_EQ(post("/storms/feed-age", "0"), 204);
  for (const char* bad : {"43.6,-116.2", "43.6,-116.2,20,8,1", "43.6,-116.2,-5", "43.6,-116.2,20.5", "91,0,20",
                          "43.6,-116.2,20,500", "a,b,c", "43.6,,20"}) {
    EXPECT_EQ(post("/storms/on-track", bad), 400) << bad;
  }
  ASSERT_EQ(post("/storms/on-track", "43.615,-116.2023,0"), 204);
  ASSERT_EQ(post("/storms/on-track", "43.615,-116.2023,20,8"), 204);
  ASSERT_EQ(post("/storms/on-track", "43.615,-116.2023,45,8"), 204);

  StormCenterData data(api, {boise}, boise, HvUnitSystem::us, clock);
  run(data.load());
  EXPECT_EQ(stormCellsStatus(data), "3 will affect you · 3 within 50 mi");
  EXPECT_TRUE(stormCellsActive(data));
  std::map<std::int64_t, const StormNearCell*> byId;
  for (const auto& c : data.cells) byId[c.cell.stormId] = &c;
  ASSERT_EQ(byId.size(), 3u);
  EXPECT_TRUE(byId[900]->inside);
  EXPECT_FALSE(byId[901]->inside);
  EXPECT_EQ(byId[901]->reach, std::chrono::minutes(20));
  EXPECT_FALSE(byId[902]->inside);
  EXPECT_EQ(byId[902]->reach, std::chrono::minutes(45));
  EXPECT_EQ(stormCellEta(*byId[900], HvUnitSystem::us), "Over Boise now");
  EXPECT_EQ(stormCellEta(*byId[901], HvUnitSystem::us), "Reaches Boise in about 20 min");

  // Each placed cell answers its own track.
  auto track = run(http.send(tk::HttpRequest::get(ds.addresses().api + "/storms/901/track?minutes=30")));
  ASSERT_TRUE(track);
  EXPECT_EQ(track->status, 200);
  EXPECT_NE(track->body.find("prob_tor"), std::string::npos);
}

TEST(HubSpcLevel, TwoOfFiveAndUpIsActive) {
  struct Case {
    std::optional<std::string> status;
    bool active;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"Day 1: Marginal (1 of 5) at Ames", false},
      {"Day 1: Slight (2 of 5) at Ames", true},
      {"Day 1: High (5 of 5) at Ames", true},
      {"Day 1: no risk area at Ames", false},
      {"Day 1: (6 of 5) at Ames", false},
      {"of 5)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(spcLevelActive(c.status), c.active) << c.status.value_or("<none>");
}

}  // namespace
}  // namespace hv
