/*
 * Drives the devserver's place search over loopback HTTP in two ways. The application's client
 * shows what the app makes of an answer, and a bare HTTP client shows the status and raw JSON,
 * which the limit cases need. The fixture starts a Devserver for each test that uses it and points
 * both clients at its API address. The last test needs no server: it builds PlaceSearch directly
 * on file paths, so that it can choose which gazetteers exist.
 */
#include "tools/devserver/location_search.h"

#include <gtest/gtest.h>

#include "app/data/api/api.h"
#include "tests/support/loopback_server.h"
#include "tests/support/patient_http.h"
#include "tests/support/pump_until.h"
#include "tools/devserver/devserver.h"
#include "toolkit/platform/http_client.h"

namespace hv::devserver {
namespace {

using testing::run;

// Member order matters: ds and api are given the clock's address, and api also needs the address
// ds has once it is up. Destruction runs the other way, so the clock goes last.
struct PlaceSearchTest : ::testing::Test {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  Devserver ds{{.clock = &clock}};
  HvApi api{ds.addresses().api, &clock};

  // The query goes into the URL as it stands, so callers percent-encode it themselves. No answer
  // gives status -1, and a body that is not JSON gives a discarded value instead of an exception.
  std::pair<int, nlohmann::json> fetch(const std::string& query) {
    tk::HttpClient client(testing::patientHttp());
    auto answer = run(client.send(tk::HttpRequest::get(ds.addresses().api + "/locations/search?" + query)));
    if (!answer) return {-1, {}};
    return {answer->status, nlohmann::json::parse(answer->body, nullptr, false)};
  }
};

TEST_F(PlaceSearchTest, TheApplicationFindsRealTownsAndZipCodes) {
  // The application's own client reads the answer: the town named exactly first, its position the
  // mean of its ZIP codes' (Ames, Iowa: 42.03 N 93.62 W).
  auto ames = run(api.searchLocations(" ames"));
  ASSERT_TRUE(ames);
  ASSERT_FALSE(ames->empty());
  EXPECT_EQ(ames->front().displayName, "Ames, IA");
  EXPECT_EQ(ames->front().kind, "city");
  EXPECT_NEAR(ames->front().point.latitude, 42.03, 0.05);
  EXPECT_NEAR(ames->front().point.longitude, -93.62, 0.1);
  EXPECT_EQ(ames->front().state, "IA");

  // "omaha, n" narrows to the state; a ZIP prefix gives ZIP codes in order with their town.
  auto omaha = run(api.searchLocations("Omaha, n"));
  ASSERT_TRUE(omaha);
  ASSERT_EQ(omaha->size(), 1u);
  EXPECT_EQ(omaha->front().displayName, "Omaha, NE");
  auto zips = run(api.searchLocations("6810"));
  ASSERT_TRUE(zips);
  // The prefix leaves room for ten codes, 68100 to 68109; eight is also the default limit that
  // LimitsAndOddQueries checks.
  ASSERT_EQ(zips->size(), 8u);
  EXPECT_EQ(zips->front().displayName, "68101, Omaha, NE");
  EXPECT_EQ(zips->front().kind, "postcode");
  EXPECT_GT(zips->front().zoom, ames->front().zoom);
  // ZIP codes all have five digits, so comparing them as text orders them as numbers. The strict
  // comparison also rules out duplicates.
  for (std::size_t i = 1; i < zips->size(); ++i) EXPECT_LT((*zips)[i - 1].name, (*zips)[i].name);

  // Larger towns before smaller ones among the prefix matches.
  auto des = run(api.searchLocations("des"));
  ASSERT_TRUE(des);
  ASSERT_FALSE(des->empty());
  EXPECT_EQ(des->front().displayName, "Des Moines, IA");
}

TEST_F(PlaceSearchTest, SearchesThatComeWhileTheGazetteerIsReadAreAllAnswered) {
  using Answer = std::optional<std::optional<std::vector<HvLocation>>>;
  // The outer optional says that the search has ended, the inner one whether it gave a list.
  Answer first, second;
  // The coroutine captures nothing and takes q by value: parameters are kept in its frame across
  // the co_await, while captures would live in the lambda object.
  const auto ask = [](HvApi* api, Answer* out, std::string q) -> tk::Task<void> {
    auto t = api->searchLocations(q);
    *out = co_await t;
  };
  ask(&api, &first, "norman").detach("first search");
  ask(&api, &second, "74")  // Oklahoma's ZIP codes
      .detach("second search");
  // The gazetteer's first read took over 5 s on a loaded machine under the sanitizers.
  ASSERT_TRUE(testing::pumpUntil([&] { return first && second; }, std::chrono::seconds(60)));
  // A failed search also ends the wait above, so the inner optionals are checked before use.
  ASSERT_TRUE(*first && *second);
  ASSERT_FALSE((*first)->empty());
  EXPECT_EQ((*first)->front().displayName, "Norman, OK");
  EXPECT_EQ((*second)->size(), 8u);
}

TEST_F(PlaceSearchTest, LimitsAndOddQueries) {
  struct Case {
    std::string query;
    int status;
    int results;  // -1: not checked
  };
  // The limit's upper edge lies between 50, answered in full, and 51, refused with 422. A missing,
  // blank or overlong q is no error: it gets 200 and an empty list.
  const Case cases[] = {
      {"q=a&limit=3", 200, 3},      {"q=a", 200, 8},  // the default limit
      {"q=a&limit=50", 200, 50},    {"q=a&limit=0", 422, -1},
      {"q=a&limit=51", 422, -1},    {"q=a&limit=2.5", 422, -1},
      {"q=a&limit=x", 422, -1},     {"q=%20%20", 200, 0},
      {"q=", 200, 0},               {"limit=3", 200, 0},
      {"q=zzzzqq", 200, 0},         {"q=..%2F..%2Fetc", 200, 0},
      {"q=" + std::string(101, 'a'), 200, 0},
  };
  for (const auto& c : cases) {
    auto [status, body] = fetch(c.query);
    EXPECT_EQ(status, c.status) << c.query;
    if (c.results >= 0) {
      EXPECT_EQ(body["results"].size(), static_cast<std::size_t>(c.results)) << c.query;
    }
  }
  // Every result carries the members the surface names.
  auto [status, body] = fetch("q=ames&limit=2");
  for (const auto& r : body["results"]) {
    for (const char* key : {"id", "kind", "name", "display_name", "lat", "lon", "zoom", "state"}) {
      EXPECT_TRUE(r.contains(key)) << key;
    }
  }
}

TEST(PlaceSearch, TheSubsetInTheDataFolderServesWhenTheFullGazetteerIsMissing) {
  Origin origin;
  PlaceSearch search(origin, "/nonexistent/us_places.tsv", std::string(HV_SOURCE_DIR) + "/tools/devserver/data/places/us_places.tsv");
  EXPECT_EQ(search.source(), std::string(HV_SOURCE_DIR) + "/tools/devserver/data/places/us_places.tsv");
  EXPECT_GT(search.places().size(), 2000u);
  // With neither file present the search can still be built and asked; it just finds nothing.
  PlaceSearch none(origin, "/nonexistent/a.tsv", "/nonexistent/b.tsv");
  EXPECT_TRUE(none.find("ames", 8).empty());
}

}  // namespace
}  // namespace hv::devserver
