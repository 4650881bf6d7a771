/*
 * Starts a devserver on a manual clock in each feed test and reads its storm, lightning, station
 * and weather routes over HTTP as raw JSON. A small client sends reads to the API address and
 * settings to the control address, and two helpers turn reply times and storm cells into values
 * that can be compared. Since the feed's times follow the manual clock, the tests can state exact
 * times and move storms by advancing it. The last test needs no server: it writes station tables
 * to a temporary folder and reads them directly.
 */
#include "tools/devserver/storm_feed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"
#include "tools/devserver/product_common.h"
#include "toolkit/platform/http_client.h"

namespace hv::devserver {
namespace {

using testing::run;

// Holds the devserver by reference, so it must be declared after the devserver and not outlive it.
struct Client {
  explicit Client(Devserver& ds) : ds(ds) {}
  // The expected status is checked here, so a refusal can be tested by the call alone, as in
  // c.get(path, 422). No reply gives a null value, and a body that is not JSON a discarded one,
  // without an exception.
  nlohmann::json get(const std::string& path, int expect = 200) {
    auto r = run(http.send(tk::HttpRequest::get(ds.addresses().api + path)));
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, expect) << path << " " << r->body;
    return nlohmann::json::parse(r->body, nullptr, false);
  }
  int post(const std::string& path) {
    tk::HttpRequest p;
    p.method = tk::HttpMethod::Post;
    p.url = ds.addresses().control + path;
    auto r = run(http.send(std::move(p)));
    return r ? r->status : -1;
  }
  Devserver& ds;
  tk::HttpClient http;
};

// timegm reads the fields as UTC, as the trailing Z says; mktime would shift them by the machine's
// time zone. The result has whole seconds, which is why the tests floor their clocks before
// comparing for equality.
tk::TimePoint parseIsoTime(const std::string& s) {
  std::tm tm{};
  strptime(s.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Keeps the cell features by storm id and drops cones, tracks and couplets. The properties are
// copied, so the map stays valid after a temporary scan is gone.
std::map<int, nlohmann::json> cellsOf(const nlohmann::json& scan) {
  std::map<int, nlohmann::json> out;
  for (const auto& f : scan["features"]) {
    if (f["properties"]["kind"] == "cell") out[f["properties"]["storm_id"]] = f["properties"];
  }
  return out;
}

TEST(StormFeed, CellsStartAtHailReportsMoveWithTheClockAndCarryEveryKind) {
  const auto start = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  tk::ManualClock clock(start);
  Devserver ds({.clock = &clock});
  Client c(ds);

  auto scan = c.get("/storms/active/geojson");
  std::set<std::string> kinds;
  for (const auto& f : scan["features"]) kinds.insert(f["properties"]["kind"]);
  // Compared as a whole set, so a new kind in the feed fails here as much as a missing one.
  EXPECT_EQ(kinds, (std::set<std::string>{"cell", "cone", "turn-cone", "track", "forecast-track", "couplet",
                                          "couplet-track", "couplet-forecast"}));
  EXPECT_EQ(scan["feed_age_seconds"], 45);
  // The feed's valid time lies its age behind the clock: 45 seconds until the age is changed
  // further down.
  EXPECT_EQ(parseIsoTime(scan["feed_valid_time"]), start - std::chrono::seconds(45));

  // Each Iowa cell sits within a few km of a recorded hail report of 1.75 inch or more.
  auto cells = cellsOf(scan);
  ASSERT_GE(cells.size(), 4u);
  const auto& reports = ds.weatherProducts().recordedReports();
  for (const auto& entry : cells) {
    // Not a structured binding: clang 14 cannot capture one in the lambda below.
    const auto& cell = entry.second;
    // 2001 is the Chicago cell, which is checked on its own below and is not held to the rule
    // about hail reports.
    if (entry.first == 2001) continue;
    const bool nearHail = std::any_of(reports.begin(), reports.end(), [&](const LsrReport& r) {
      return r.category == "hail" && distanceKm(r.lat, r.lon, cell["lat"], cell["lon"]) < 2;
    });
    EXPECT_TRUE(nearHail) << cell;
  }
  // The Chicago cell with the couplet, found by its box alone.
  auto chicago = c.get("/storms/active/geojson?west=-89.0000&south=41.0000&east=-87.0000&north=42.5000");
  auto near = cellsOf(chicago);
  // The box must hold exactly one cell before begin() is dereferenced. The reference taken next
  // points into this map, which therefore has to stay alive for the comparison after the clock
  // moves.
  ASSERT_EQ(near.size(), 1u);
  const auto& cell = near.begin()->second;
  EXPECT_EQ(near.begin()->first, 2001);
  EXPECT_GE(cell["prob_tor"].get<double>(), 40);
  EXPECT_EQ(cell["tier"]["name"], "tornado");

  // Half an hour on, it has moved its speed's worth along its bearing.
  clock.advance(std::chrono::minutes(30));
  auto moved = cellsOf(c.get("/storms/active/geojson"))[2001];
  const double km = distanceKm(cell["lat"], cell["lon"], moved["lat"], moved["lon"]);
  // Half an hour covers half the hourly speed: a cell at 50 km/h must lie 25 km away, give or take
  // one.
  EXPECT_NEAR(km, cell["speed_kmh"].get<double>() / 2, 1.0);
  EXPECT_EQ(parseIsoTime(moved["valid_time"]), start + std::chrono::minutes(30) - std::chrono::seconds(45));

  // A stale feed, set over the control origin; values are checked.
  EXPECT_EQ(c.post("/storms/feed-age?value=900"), 204);
  EXPECT_EQ(c.post("/storms/feed-age?value=-5"), 400);
  // The refused -5 has left the accepted 900 in place.
  EXPECT_EQ(c.get("/storms/active/geojson")["feed_age_seconds"], 900);
  // A box with only two of its four sides is refused; the status is checked inside get.
  c.get("/storms/active/geojson?west=1&south=2", 422);

  // History of the last hour, oldest first, ending at the feed's valid time.
  auto track = c.get("/storms/2001/track?minutes=60");
  ASSERT_GE(track["points"].size(), 20u);
  EXPECT_LT(parseIsoTime(track["points"][0]["valid_time"]), parseIsoTime(track["points"].back()["valid_time"]));
  // The clock stands at start plus 30 minutes and the feed is now 900 seconds old, so the track
  // ends at start plus 15 minutes.
  EXPECT_EQ(parseIsoTime(track["points"].back()["valid_time"]), start + std::chrono::minutes(30) - std::chrono::seconds(900));
  c.get("/storms/9999/track", 404);
  c.get("/storms/abc/track", 404);
}

TEST(StormFeed, FlashesStayInTheBoxAndWindowAndATruncatedListKeepsTheNewest) {
  tk::ManualClock clock(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  Devserver ds({.clock = &clock});
  Client c(ds);
  const std::string box = "bbox=-95.000,41.000,-92.000,44.000";
  auto all = c.get("/lightning/flashes?" + box + "&minutes=30");
  // More than 100 flashes are needed so that the limit of 50 below really cuts the list and the
  // index size minus 50 is valid.
  ASSERT_GT(all["flashes"].size(), 100u);
  EXPECT_EQ(all["truncated"], false);
  const auto since = parseIsoTime(all["since"]);
  EXPECT_EQ(since, clock.now() - std::chrono::minutes(30));
  // Times are epoch milliseconds and must not go backwards; two flashes in the same millisecond
  // are allowed.
  std::int64_t previous = 0;
  for (const auto& f : all["flashes"]) {
    const std::int64_t t = f[0];
    EXPECT_GE(t, epochMs(since));
    EXPECT_LE(t, epochMs(clock.now()));
    EXPECT_GE(t, previous);
    previous = t;
    EXPECT_TRUE((Box{-95, 41, -92, 44}.contains(f[1], f[2]))) << f;
    EXPECT_GE(f[3].get<double>(), 1e-15);
    EXPECT_LE(f[3].get<double>(), 1e-12);
  }

  auto cut = c.get("/lightning/flashes?" + box + "&minutes=30&limit=50");
  EXPECT_EQ(cut["truncated"], true);
  ASSERT_EQ(cut["flashes"].size(), 50u);
  // The cut drops the oldest: of 120 flashes, the first one kept would be the one at index 70.
  EXPECT_EQ(cut["flashes"][0], all["flashes"][all["flashes"].size() - 50]);
  // For a cut list, since moves up to the first flash kept instead of the start of the window. Its
  // text carries no milliseconds, so both sides are divided down to whole seconds.
  EXPECT_EQ(epochMs(parseIsoTime(cut["since"])) / 1000, cut["flashes"][0][0].get<std::int64_t>() / 1000);

  // Nothing far from the storms; history stops at four hours.
  EXPECT_TRUE(c.get("/lightning/flashes?bbox=10.000,10.000,11.000,11.000")["flashes"].empty());
  // 300 minutes is five hours, past the four the route accepts.
  c.get("/lightning/flashes?minutes=300", 422);
}

TEST(Stations, ReadingsComeInTheAskedUnitsAndTheUnitsObjectForAnyBox) {
  tk::ManualClock clock(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  Devserver ds({.clock = &clock});
  Client c(ds);
  auto us = c.get("/stations?bbox=-98.0000,38.0000,-97.0000,39.0000&units=us&detail=full");
  auto metric = c.get("/stations?bbox=-98.0000,38.0000,-97.0000,39.0000&units=metric&detail=full");
  // The loop below indexes both replies up to 2, so the count is asserted first.
  ASSERT_EQ(us["stations"].size(), 2u);  // Salina and Hutchinson
  EXPECT_EQ(us["units"]["fields"]["temperature"]["unit"], "F");
  EXPECT_EQ(us["units"]["fields"]["temperature"]["label"], "°F");
  EXPECT_EQ(metric["units"]["fields"]["wind_speed"]["unit"], "km/h");
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& f = us["stations"][i];
    const auto& m = metric["stations"][i];
    EXPECT_EQ(f["station_id"], m["station_id"]);
    // A step of 0.1 °C is already 0.18 °F, so the tolerance of 0.2 allows about one such step of
    // rounding. 20 °C, for example, must read 68 °F.
    EXPECT_NEAR(f["temperature"].get<double>(), m["temperature"].get<double>() * 9 / 5 + 32, 0.2);
    EXPECT_NEAR(f["wind_speed"].get<double>(), m["wind_speed"].get<double>() / 1.609344, 0.2);
    EXPECT_TRUE(f["raw"].get<std::string>().starts_with(f["station_id"].get<std::string>()));
  }
  auto empty = c.get("/stations?bbox=-30.0000,0.0000,-29.0000,1.0000");
  EXPECT_TRUE(empty["stations"].empty());
  // The units are present even with no station in the box, and a request that names no units gets
  // inches of mercury.
  EXPECT_EQ(empty["units"]["fields"]["pressure_altimeter"]["unit"], "inHg");
  auto limited = c.get("/stations?limit=3");
  EXPECT_EQ(limited["stations"].size(), 3u);
  EXPECT_EQ(limited["truncated"], true);

  // Current conditions: the nearest airfield to the Loop is Midway.
  auto now = c.get("/weather?lat=41.88&lon=-87.63&units=metric");
  EXPECT_EQ(now["current"]["station"]["station_id"], "KMDW");
  // In metres: anything from 12 to 16 km passes.
  EXPECT_NEAR(now["current"]["station"]["distance_m"].get<double>(), 14000, 2000);
  EXPECT_EQ(now["units"]["fields"]["temperature"]["unit"], "C");
  c.get("/weather?lat=91&lon=0", 422);
  c.get("/weather?lat=41&lon=-87&units=kelvin", 422);
}

TEST(Stations, TheTableHoldsTheLowerFortyEightsAirfieldsAndBuoysAnswerOnlyForSeaReports) {
  tk::ManualClock clock(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  Devserver ds({.clock = &clock});
  Client c(ds);
  // The whole country in one box: more airfields than the default limit of 500.
  auto land = c.get("/stations?bbox=-125.0000,24.0000,-66.0000,50.0000&limit=1000&detail=minimal");
  // The limit of 1000 leaves room for the whole table, so the next line can expect an uncut list.
  EXPECT_GE(land["stations"].size(), 450u);
  EXPECT_EQ(land["truncated"], false);
  for (const auto& s : land["stations"]) {
    EXPECT_EQ(s["source"], "metar");
    EXPECT_FALSE(s.contains("name"));  // minimal detail
  }

  // Southern Lake Michigan: the lake's buoys, never an airfield, with the sea fields.
  const std::string lake = "/stations?bbox=-88.0000,41.5000,-86.5000,43.0000&units=us&detail=full";
  auto sea = c.get(lake + "&reports_sea=true");
  ASSERT_GE(sea["stations"].size(), 5u);
  for (const auto& s : sea["stations"]) {
    EXPECT_TRUE(s["station_id"].get<std::string>().starts_with("ndbc:")) << s["station_id"];
    EXPECT_EQ(s["source"], "buoy");
    EXPECT_TRUE(s["water_temperature"].is_number());
    // 0.3 m is 0.98 ft, so the bound of 0.9 leaves a little room for rounding.
    EXPECT_GT(s["wave_height"].get<double>(), 0.9);  // feet: at least 0.3 m
    EXPECT_TRUE(s["raw"].is_null());
    EXPECT_FALSE(s["name"].get<std::string>().empty());
  }
  // Held: a loop over a member of the temporary reply would read it after it is destroyed.
  const auto lakeAll = c.get(lake);
  for (const auto& s : lakeAll["stations"]) EXPECT_EQ(s["source"], "metar");
  // With reports_sea set, sources=metar does not narrow the answer: the same number of buoys comes
  // back.
  EXPECT_TRUE(c.get(lake + "&reports_sea=true&sources=metar")["stations"].size() == sea["stations"].size());
}

TEST(Stations, AMalformedTableRowStopsTheStartAndNoTableServesNone) {
  const std::string dir = ::testing::TempDir() + "/station-table";
  std::filesystem::create_directories(dir);
  // One fault in each row: too few fields, an unknown kind, a latitude beyond 90, and a longitude
  // with a letter after the number.
  for (const char* row : {"metar\tKORD\t41.98\n", "ship\tX\t1\t2\tname\n", "metar\tKORD\t91\t-87.9\tO'Hare\n",
                          "metar\tKORD\t41.98\t-87.9x\tO'Hare\n"}) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is read. Opening it again empties it, and each row is tested alone.
    std::ofstream(dir + "/t.tsv") << "# kind\tid\tlat\tlon\tname\n" << row;
    EXPECT_THROW(StationTable::read(dir + "/t.tsv"), std::runtime_error) << row;
  }
  // Both kinds share one file and are sorted into their own lists; the commented heading line may
  // be left out.
  std::ofstream(dir + "/t.tsv") << "metar\tKORD\t41.98\t-87.9\tO'Hare\nbuoy\tndbc:45007\t42.674\t-87.026\tSouth Michigan\n";
  const auto t = StationTable::read(dir + "/t.tsv");
  ASSERT_EQ(t.airfields.size(), 1u);
  ASSERT_EQ(t.buoys.size(), 1u);
  EXPECT_EQ(t.buoys[0].id, "ndbc:45007");
  EXPECT_DOUBLE_EQ(t.airfields[0].lon, -87.9);
  // A folder without the table serves none (test data folders hold only what they test).
  EXPECT_TRUE(StationTable::read(dir + "/missing.tsv").airfields.empty());
}

}  // namespace
}  // namespace hv::devserver
