// The station set of /stations as the application's backend client reads it: real airfields and
// buoys where the table puts them, pages cut at the limit, and a fuller airfield table taking the
// subset's place, with the observation fields counting from the same set.
#include "tools/devserver/stations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/data/api/api.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"
#include "tools/devserver/obs_fields.h"

namespace hv::devserver {
namespace {

using testing::run;

// The lower 48 states and their waters down to the Bay of Campeche.
constexpr GeoBounds kNation{-125, 18, -66, 50};

struct StationRows : ::testing::Test {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};

  static HvStationsPage page(HvApi& api, GeoBounds box, int limit, bool sea, std::string detail = "full") {
    auto r = run(api.stations(box, {}, std::move(detail), limit, std::nullopt, sea));
    EXPECT_TRUE(r.ok() && r.value());
    return r.ok() && r.value() ? **r : HvStationsPage{};
  }
  static const HvStation* find(const HvStationsPage& p, const std::string& id) {
    for (const auto& s : p.stations) {
      if (s.stationId == id) return &s;
    }
    return nullptr;
  }
};

TEST_F(StationRows, ANationalBoxHoldsEveryAirfieldAndBuoyOfTheTableAtItsRealPosition) {
  Devserver ds{{.clock = &clock}};
  HvApi api{ds.addresses().api, &clock};
  const struct {
    bool sea;
    std::size_t atLeast;
    const char *source, *network, *id;
    double lat, lon;
  } cases[] = {
      // Des Moines International and the South Michigan buoy, as the weather service and the
      // buoy centre place them.
      {false, 450, "metar", "ASOS", "KDSM", 41.5333, -93.6667},
      {true, 200, "buoy", "NDBC", "ndbc:45007", 42.674, -87.026},
  };
  for (const auto& c : cases) {
    const auto p = page(api, kNation, 2000, c.sea);
    const auto& table = c.sea ? ds.stations().buoys() : ds.stations().airfields();
    const auto inBox = std::count_if(table.begin(), table.end(), [](const Airfield& a) {
      return a.lon >= kNation.west && a.lon <= kNation.east && a.lat >= kNation.south && a.lat <= kNation.north;
    });
    EXPECT_GE(p.stations.size(), c.atLeast) << c.source;
    EXPECT_EQ(p.stations.size(), std::size_t(inBox)) << "every row of the table in the box is listed";
    EXPECT_FALSE(p.truncated);
    std::set<std::string> ids;
    for (const auto& s : p.stations) {
      EXPECT_EQ(s.source, c.source) << s.stationId;
      EXPECT_EQ(s.network, c.network) << s.stationId;
      ids.insert(s.stationId);
    }
    EXPECT_EQ(ids.size(), p.stations.size()) << "station ids are unique";
    const HvStation* s = find(p, c.id);
    ASSERT_TRUE(s) << c.id;
    EXPECT_DOUBLE_EQ(s->position.latitude, c.lat);
    EXPECT_DOUBLE_EQ(s->position.longitude, c.lon);
    EXPECT_FALSE(s->label().empty());
  }
}

TEST_F(StationRows, TheBuoysAreTheMooredBuoysOfTheBuoyCentresTable) {
  Devserver ds{{.clock = &clock}};
  const auto& buoys = ds.stations().buoys();
  // The table's moored weather buoys, from the Pacific to the Indian Ocean.
  EXPECT_EQ(buoys.size(), 730u);
  std::map<std::string, const Airfield*> byId;
  for (const auto& b : buoys) byId[b.id] = &b;
  EXPECT_EQ(byId.size(), buoys.size()) << "ids are unique";
  const struct {
    const char* id;
    double lat, lon;
    const char* name;  // empty: only present
  } kept[] = {
      {"ndbc:45007", 42.674, -87.026, "SOUTH MICHIGAN - 43NM East Southeast of Milwaukee, WI"},
      {"ndbc:45198", 41.892, -87.563, "Chicago Buoy"},
      {"ndbc:41001", 34.703, -72.242, ""},
      {"ndbc:14040", 0, 0, "Atlas Buoy 14040"},  // no name in the table: its type and id
  };
  for (const auto& k : kept) {
    SCOPED_TRACE(k.id);
    ASSERT_TRUE(byId.count(k.id));
    const Airfield& b = *byId[k.id];
    if (k.lat != 0) {
      EXPECT_DOUBLE_EQ(b.lat, k.lat);
      EXPECT_DOUBLE_EQ(b.lon, k.lon);
    }
    if (*k.name) { EXPECT_EQ(b.name, k.name); }
    EXPECT_FALSE(b.name.empty());
  }
  // Southern hemisphere and east longitudes keep their signs.
  EXPECT_TRUE(std::any_of(buoys.begin(), buoys.end(), [](const Airfield& b) { return b.lat < -10 && b.lon > 60; }));
  // Drifting and tsunami buoys report no weather; C-MAN stations and tide gauges are no buoys.
  for (const char* gone : {"ndbc:21595", "ndbc:21413", "ndbc:46406", "ndbc:BURL1", "ndbc:burl1"}) EXPECT_FALSE(byId.count(gone)) << gone;
}

TEST(StationTables, ABuoyTableRowThatIsNoStationStopsTheStart) {
  const std::string dir = ::testing::TempDir() + "/buoy-table";
  std::filesystem::create_directories(dir);
  const std::string head = "# STATION_ID | OWNER | TTYPE | HULL | NAME | PAYLOAD | LOCATION | TIMEZONE | FORECAST | NOTE\n#\n";
  const std::string good = "45007|N|2.3-meter foam discus buoy|2.6D57| SOUTH MICHIGAN |SCOOP payload|42.674 N 87.026 W (42&#176;40'25\" N 87&#176;1'34\" W)|E|FZUS63.KMKX |\n";
  for (const std::string& row : {std::string("45007|N|Buoy||x||42.674 N 87.026 W|E|\n"),            // nine fields
                                 std::string("45007|N|Buoy||x||42.674 Q 87.026 W|E||\n"),
                                 std::string("45007|N|Buoy||x||somewhere|E||\n"),
                                 std::string("45007|N|Buoy||x||95.000 N 87.026 W|E||\n")}) {
    std::ofstream(dir + "/t.txt") << head << good << row;
    EXPECT_THROW(StationTable::readBuoys(dir + "/t.txt"), std::runtime_error) << row;
  }
  std::ofstream(dir + "/t.txt") << head << good << "41bay|N|Drifting Buoy||Drifter||12.500 S 40.250 E|||\n"
                                << "5401000|N|2.6 meter DART buoy||Deep||12.500 S 40.250 E|||\n"
                                << "21413|N|2.6-meter discus buoy||Tokyo|DART II payload|12.500 S 40.250 E|||\n"
                                << "abcd1|R|C-MAN Station||Point||12.500 S 40.250 E|||\n"
                                << "56x01|R|Waverider Buoy||||12.500 S 40.250 E|||\n";
  const auto buoys = StationTable::readBuoys(dir + "/t.txt");
  ASSERT_EQ(buoys.size(), 2u);
  EXPECT_EQ(buoys[0].id, "ndbc:45007");
  EXPECT_EQ(buoys[0].name, "SOUTH MICHIGAN");
  EXPECT_DOUBLE_EQ(buoys[0].lon, -87.026);
  EXPECT_EQ(buoys[1].id, "ndbc:56X01");
  EXPECT_EQ(buoys[1].name, "Waverider Buoy 56X01");
  EXPECT_DOUBLE_EQ(buoys[1].lat, -12.5);
  EXPECT_DOUBLE_EQ(buoys[1].lon, 40.25);
  EXPECT_TRUE(StationTable::readBuoys(dir + "/missing.txt").empty());
}

TEST_F(StationRows, ALimitCutsThePageInTableOrderAndSaysSo) {
  Devserver ds{{.clock = &clock}};
  HvApi api{ds.addresses().api, &clock};
  const GeoBounds midwest{-98, 36, -86, 45};
  const auto all = page(api, midwest, 2000, false, "minimal");
  ASSERT_GT(all.stations.size(), 40u);
  const int n = static_cast<int>(all.stations.size());
  for (int limit : {1, 17, n - 1, n, n + 1}) {
    const auto p = page(api, midwest, limit, false, "minimal");
    ASSERT_EQ(static_cast<int>(p.stations.size()), std::min(limit, n)) << limit;
    EXPECT_EQ(p.truncated, limit < n) << limit;
    for (std::size_t i = 0; i < p.stations.size(); ++i) EXPECT_EQ(p.stations[i].stationId, all.stations[i].stationId);
  }
  // The units come with any page, also an empty one far at sea.
  const auto none = page(api, {-40, 10, -39, 11}, 10, false);
  EXPECT_TRUE(none.stations.empty());
  EXPECT_FALSE(none.truncated);
  EXPECT_EQ(none.windSpeedUnit, "mph");
}

TEST_F(StationRows, AFullerAirfieldTableReplacesTheSubsetKeepsTheBuoysAndTheFieldsCountIt) {
  const std::string dir = ::testing::TempDir() + "/fuller-stations";
  std::filesystem::create_directories(dir);
  const std::string table = dir + "/stations.tsv";
  std::ofstream(table) << "# kind\tstation_id\tlat\tlon\tname\n"
                          "metar\tKMPR\t38.3524\t-97.6913\tMc Pherson Airport, KS\n"
                          "metar\tKEWK\t38.0500\t-97.2833\tNewton City/County Airport, KS\n"
                          "metar\tTJSJ\t18.4333\t-66.0000\tSan Juan International, PR\n";
  Devserver subset{{.clock = &clock}};
  Devserver fuller{{.clock = &clock, .stationTable = table}};
  ASSERT_EQ(fuller.stations().airfields().size(), 3u);
  EXPECT_EQ(fuller.stations().buoys().size(), subset.stations().buoys().size());

  HvApi api{fuller.addresses().api, &clock};
  const auto kansas = page(api, {-98, 38, -97, 39}, 10, false);
  ASSERT_EQ(kansas.stations.size(), 2u);
  EXPECT_EQ(kansas.stations[0].stationId, "KMPR");
  EXPECT_EQ(kansas.stations[1].stationId, "KEWK");
  EXPECT_FALSE(page(api, {-88.6, 41.2, -86.6, 43.0}, 10, true).stations.empty());

  // Current conditions come from the nearest airfield of the same set.
  auto now = run(api.conditionsAt({38.3, -97.6}));
  ASSERT_TRUE(now.ok() && now.value());
  ASSERT_TRUE((*now)->station);
  EXPECT_EQ((*now)->station->stationId, "KMPR");

  // The observation fields count the airfields inside their bounds: San Juan lies south of them.
  const auto manifest = fuller.obsFields().manifest();
  EXPECT_EQ(manifest["fields"]["temperature"]["stations"], 2);
  EXPECT_EQ(manifest["wind"]["stations"], 2);

  // A table named but not fetched leaves the subset in place.
  Devserver missing{{.clock = &clock, .stationTable = dir + "/absent.tsv"}};
  EXPECT_EQ(missing.stations().airfields().size(), subset.stations().airfields().size());
}

}  // namespace
}  // namespace hv::devserver
