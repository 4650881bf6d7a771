// The storm center hub's rows over real data from the in-process devserver, and over data set
// by hand for the statuses the devserver does not produce.
#include "app/screens/storm_center/storm_hub.h"

#include <gtest/gtest.h>

#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/support/loopback_server.h"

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
