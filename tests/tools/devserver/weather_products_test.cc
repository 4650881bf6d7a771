/*
 * Requests the outlook and storm report routes of an in-process devserver over HTTP and checks the
 * JSON against values known from the recorded products. Both tests hand the server a ManualClock
 * stopped at the current second, so expected times are exact offsets from start. The clock is
 * declared before the server, which keeps a pointer to it, and so outlives it. Replies go through
 * getJson; levelsAt and inRing reduce their geometry to the levels over a point, and parseIso
 * turns their timestamps back into time points.
 */
#include "tools/devserver/weather_products.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_server.h"
#include "toolkit/platform/http_client.h"
#include "tools/devserver/devserver.h"
#include "tools/devserver/product_common.h"

namespace hv::devserver {
namespace {

using testing::run;

// A failed request gives null and an unparsable body a discarded value, without throwing. Callers
// that expect a refusal pass its status and ignore the result.
nlohmann::json getJson(const std::string& url, int expect = 200) {
  tk::HttpClient client;
  auto r = run(client.send(tk::HttpRequest::get(url)));
  EXPECT_TRUE(r);
  if (!r) return {};
  EXPECT_EQ(r->status, expect) << url << " " << r->body;
  return nlohmann::json::parse(r->body, nullptr, false);
}

// Even-odd rule: counts the edges crossed going east from the point. In a square from 0 to 2, the
// point (1, 1) crosses only the edge at longitude 2, so it is inside. An empty ring gives false,
// since the loop never runs.
bool inRing(const nlohmann::json& ring, double lat, double lon) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const double xi = ring[i][0], yi = ring[i][1], xj = ring[j][0], yj = ring[j][1];
    // Positions are longitude first. The latitude test is false for a level edge, which also keeps
    // the division away from zero.
    if ((yi > lat) != (yj > lat) && lon < (xj - xi) * (lat - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// The levels of the areas of a product reply that hold the point.
std::vector<std::string> levelsAt(const nlohmann::json& product, double lat, double lon) {
  std::vector<std::string> out;
  for (const auto& f : product["features"]) {
    const auto& g = f["geometry"];
    // A Polygon is wrapped in an array so that it iterates like a MultiPolygon. Only the outer
    // ring, poly[0], is tested.
    for (const auto& poly : g["type"] == "Polygon" ? nlohmann::json::array({g["coordinates"]}) : g["coordinates"]) {
      if (inRing(poly[0], lat, lon)) out.push_back(f["properties"]["level"]);
    }
  }
  return out;
}

tk::TimePoint parseIso(const std::string& s) {
  std::tm tm{};
  strptime(s.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  // timegm reads the fields as UTC; mktime would shift them by the local zone.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

TEST(WeatherProducts, OutlooksComeFromTheRecordedProductsWithTodaysDates) {
  const auto start = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  tk::ManualClock clock(start);
  Devserver ds({.clock = &clock});
  const std::string api = ds.addresses().api;

  auto catalog = getJson(api + "/outlooks");
  std::set<std::string> products;
  for (const auto& o : catalog["outlooks"]) {
    products.insert(o["product"]);
    const auto issued = parseIso(o["issued_at"]);
    EXPECT_LE(issued, start) << o;
    EXPECT_GT(issued, start - std::chrono::hours(24)) << o;
  }
  EXPECT_EQ(products, (std::set<std::string>{"day1-categorical", "day1-tornado", "day1-wind", "day1-hail",
                                             "day2-categorical"}));

  // The recorded high risk over Mississippi, from the day 1 GeoJSON.
  auto day1 = getJson(api + "/outlooks/day1-categorical/geojson");
  EXPECT_EQ(day1["outlook"]["hazard"], "categorical");
  EXPECT_EQ(day1["features"].size(), 6u);
  // The areas nest, so a point in the highest one lies in each lower one too, and levelsAt keeps
  // the order of the features.
  EXPECT_EQ(levelsAt(day1, 33.2, -89.5), (std::vector<std::string>{"TSTM", "MRGL", "SLGT", "ENH", "MDT", "HIGH"}));
  EXPECT_TRUE(levelsAt(day1, 41.88, -87.63).empty());
  for (const auto& f : day1["features"]) {
    if (f["properties"]["level"] != "HIGH") continue;
    EXPECT_EQ(f["properties"]["rank"], 8);
    EXPECT_EQ(f["properties"]["label"], "High Risk");
    EXPECT_EQ(f["properties"]["fill"], "#EE99EE");
  }

  // From the points product: closed rings only, west longitudes, 100 added below 50 degrees.
  auto hail = getJson(api + "/outlooks/day1-hail/geojson");
  ASSERT_EQ(hail["features"].size(), 1u);
  // A probability area reads as its percent, ranked by it.
  EXPECT_EQ(hail["features"][0]["properties"]["level"], "5%");
  EXPECT_EQ(hail["features"][0]["properties"]["rank"], 5);
  EXPECT_EQ(hail["features"][0]["geometry"]["coordinates"].size(), 3u);
  EXPECT_EQ(levelsAt(hail, 43.0, -93.5), std::vector<std::string>{"5%"});  // northern Iowa
  auto tornado = getJson(api + "/outlooks/day1-tornado/geojson");
  // A product without areas still answers 200, with an empty list and a count of zero.
  EXPECT_TRUE(tornado["features"].empty());
  EXPECT_EQ(tornado["outlook"]["areas"], 0);
  // Every line of the recorded day 2 runs into the border of the domain: none is an area.
  auto day2 = getJson(api + "/outlooks/day2-categorical/geojson");
  EXPECT_TRUE(day2["features"].empty());
  EXPECT_EQ(day2["outlook"]["day"], 2);

  for (const char* bad : {"/outlooks/day9-categorical/geojson", "/outlooks/day1-categorical"}) {
    getJson(api + bad, 404);
  }
  tk::HttpClient client;
  // The encoded slash puts a parent step into the product name. Any error status will do, so this
  // bypasses getJson, which compares with one exact status.
  auto dots = run(client.send(tk::HttpRequest::get(api + "/outlooks/..%2Fday1-categorical/geojson")));
  ASSERT_TRUE(dots);
  EXPECT_GE(dots->status, 400);
}

TEST(WeatherProducts, StormReportsAreShiftedSoTheNewestIsTenMinutesOldAndFilteredByBox) {
  // The replies carry whole seconds, so a fraction left in start would break the equality checks
  // below.
  const auto start = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  tk::ManualClock clock(start);
  Devserver ds({.clock = &clock});
  const std::string url = ds.addresses().api + "/lsr/reports";

  auto day = getJson(url + "?hours=24&bbox=-180.0000,-90.0000,180.0000,90.0000");
  ASSERT_TRUE(day.is_array());
  std::map<std::string, nlohmann::json> byCity;
  for (const auto& r : day) {
    // A city with several reports keeps the last one in the reply.
    byCity[r["city"]] = r;
    EXPECT_NE(r["state"], "MA") << "a report without a position is dropped";
  }
  // Des Moines' last report, 1055 PM CDT, and its first, 0301 PM CDT, 7 h 54 min earlier.
  const auto& last = byCity.at("KNOXVILLE AIRPORT");
  EXPECT_EQ(parseIso(last["valid_at"]), start - std::chrono::minutes(10));
  EXPECT_EQ(last["event"], "NON-TSTM WND GST");
  EXPECT_EQ(last["category"], "wind");
  EXPECT_EQ(last["magnitude"], 73.0);
  EXPECT_EQ(last["magnitude_unit"], "MPH");
  EXPECT_EQ(last["magnitude_method"], "measured");
  EXPECT_EQ(last["office"], "DMX");
  // One shift applies to both reports, so their gap survives: with start at 20:00 the last reads
  // 19:50 and this one 11:56.
  EXPECT_EQ(parseIso(byCity.at("1 NW FOREST CITY AIRPOR")["valid_at"]),
            start - std::chrono::minutes(10) - std::chrono::minutes(7 * 60 + 54));
  const auto& garner = byCity.at("GARNER");
  EXPECT_EQ(garner["magnitude_method"], "estimated");
  EXPECT_EQ(garner["remarks"], "GARNER FIRE DEPARTMENT REPORTED GOLF BALL SIZED HAIL ON HENSCHEN STREET.");
  EXPECT_EQ(garner["lon"], -93.60);
  EXPECT_EQ(byCity.at("4 E Wapanucka")["office"], "OUN");

  // Six hours leave out the afternoon's first reports; the box keeps Boone county's only.
  auto recent = getJson(url + "?hours=6&bbox=-94.0000,41.9000,-93.7000,42.2000");
  // Without this, an empty reply would pass the loop below unchecked.
  ASSERT_FALSE(recent.empty());
  for (const auto& r : recent) {
    EXPECT_EQ(r["county"], "BOONE") << r;
    EXPECT_GE(parseIso(r["valid_at"]), start - std::chrono::hours(6));
  }
  // Leaving out the box filters by time alone, so the count must match the worldwide reply cut at
  // six hours, limit included.
  EXPECT_EQ(getJson(url + "?hours=6")
                .size(),
            std::count_if(day.begin(), day.end(),
                          [&](const auto& r) { return parseIso(r["valid_at"]) >= start - std::chrono::hours(6); }));

  // The reports follow the clock, so a long session still has recent ones.
  clock.advance(std::chrono::hours(1));
  auto later = getJson(url + "?hours=24");
  // 60 minutes forward less the 10 of age gives 50. Reading index 0 also requires the newest
  // report to come first.
  EXPECT_EQ(parseIso(later[0]["valid_at"]), start + std::chrono::minutes(50));
  // A box needs four numbers; three are refused rather than ignored.
  getJson(url + "?bbox=1,2,3", 422);
}

}  // namespace
}  // namespace hv::devserver
