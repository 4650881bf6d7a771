/*
 * Exercises the devserver's read endpoints: forecast, sky outlook, place search, spotters with
 * their photos and web pages, and the tropical and winter rows under /v1. Each test starts its own
 * Devserver on a manual clock. It reads through HvApi where the application's parsing counts, and
 * elsewhere through fetch, which reduces an answer to status, body and content type. State changes
 * in two ways: advancing the clock lengthens the storms' tracks, and POSTs to the control address
 * switch on the tropical and winter cases, so the quiet answers are checked before those.
 */
#include "tools/devserver/public_reads.h"

#include <gtest/gtest.h>

#include "app/data/api/api.h"
#include "tests/support/loopback_server.h"
#include "tests/support/patient_http.h"
#include "tools/devserver/devserver.h"
#include "toolkit/platform/http_client.h"

namespace hv::devserver {
namespace {

using testing::run;

// Status stays -1 when no answer came, which matches none of the statuses the tests expect.
struct Got {
  int status = -1;
  std::string body, type;
  // Parsing does not throw: a body that is not JSON gives a discarded value.
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// Without a bearer no Authorization header is sent at all, which is a different case from sending
// a wrong token; the /v1 test needs both.
Got fetch(const std::string& url, std::optional<std::string> bearer = std::nullopt, tk::HttpMethod method = tk::HttpMethod::Get) {
  tk::HttpClient client(testing::patientHttp());
  tk::HttpRequest r = tk::HttpRequest::get(url);
  r.method = method;
  if (bearer) r.headers.emplace_back("Authorization", "Bearer " + *bearer);
  auto answer = run(client.send(std::move(r)));
  if (!answer) return {};
  // Header names are case-insensitive in HTTP, so the comparison ignores case. An answer without
  // the header gives an empty type.
  auto type = std::find_if(answer->headers.begin(), answer->headers.end(),
                           [](const auto& h) { return g_ascii_strcasecmp(h.first.c_str(), "content-type") == 0; });
  return {answer->status, answer->body, type == answer->headers.end() ? "" : type->second};
}

TEST(PublicReads, TheApplicationReadsTheForecastAndSkyOutlookForAPoint) {
  tk::ManualClock clock(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  Devserver ds({.clock = &clock});
  HvApi api(ds.addresses().api, &clock);
  auto forecast = run(api.placeForecast({41.88, -87.63}));
  ASSERT_TRUE(forecast);
  EXPECT_EQ(forecast->placeName, "Chicago, IL");
  EXPECT_EQ(forecast->hourly.size(), 48u);
  EXPECT_EQ(forecast->daily.size(), 7u);
  EXPECT_TRUE(forecast->hourly[0].temperature);
  auto sky = run(api.skyOutlook({41.88, -87.63}));
  ASSERT_TRUE(sky);
  // This must be an ASSERT, since the lines below index the list.
  ASSERT_EQ(sky->size(), 6u);
  EXPECT_EQ((*sky)[0].kind, "sunrise");
  EXPECT_TRUE((*sky)[0].eventTime);

  // Units are honoured: the same hour in Fahrenheit and Celsius.
  auto us = fetch(ds.addresses().api + "/forecast?lat=41.88&lon=-87.63&units=us").json();
  auto metric = fetch(ds.addresses().api + "/forecast?lat=41.88&lon=-87.63&units=metric").json();
  // The clock stands still between the two requests, so entry 5 is the same hour in both. If each
  // value is rounded to a tenth, the two sides can differ by 0.05 * 9 / 5 + 0.05 = 0.14, which 0.2
  // allows.
  EXPECT_NEAR(us["hourly"][5]["temperature"].get<double>(), metric["hourly"][5]["temperature"].get<double>() * 9 / 5 + 32, 0.2);
  EXPECT_EQ(fetch(ds.addresses().api + "/forecast?lat=x&lon=1").status, 422);

  // Place search: prefix, case-insensitive, at most `limit`.
  // (The gazetteer is real now: many towns begin with "ch"; Chicago is the largest of them.)
  auto found = fetch(ds.addresses().api + "/locations/search?q=ch&limit=8").json();
  ASSERT_EQ(found["results"].size(), 8u);
  EXPECT_EQ(found["results"][0]["display_name"], "Chicago, IL");
  EXPECT_EQ(fetch(ds.addresses().api + "/locations/search?q=o&limit=1").json()["results"].size(), 1u);
  EXPECT_TRUE(fetch(ds.addresses().api + "/locations/search?q=").json()["results"].empty());
}

TEST(PublicReads, SpottersSitNearTheStormsWithPhotosOnThePhotoOrigin) {
  tk::ManualClock clock(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  Devserver ds({.clock = &clock});
  auto positions = fetch(ds.addresses().api + "/spotter/positions?bbox=-89.0000,41.0000,-87.0000,42.5000").json();
  // The box is given as west, south, east, north.
  ASSERT_EQ(positions.size(), 1u);  // the one behind the Chicago cell
  const std::string photo = positions[0]["photo_url"];
  // The photo URL is absolute and points at the photo origin, not the API, so it can be fetched
  // below as it stands.
  ASSERT_TRUE(photo.starts_with(ds.addresses().photo + "/")) << photo;
  auto image = fetch(photo);
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.type, "image/png");
  // A PNG file starts with a byte that is not text, followed by the letters PNG, so the comparison
  // skips one byte.
  EXPECT_EQ(image.body.substr(1, 3), "PNG");
  EXPECT_EQ(fetch(ds.addresses().photo + "/../etc/passwd").status, 404);
  EXPECT_EQ(fetch(ds.addresses().photo + "/avatars/x.jpg").status, 404);

  // An hour on, the cells have two hours of track under them.
  clock.advance(std::chrono::hours(1));
  auto reports = fetch(ds.addresses().api + "/spotter/reports?hours=2").json();
  ASSERT_FALSE(reports.empty());
  for (const auto& r : reports) EXPECT_TRUE(r.contains("ref") && r.contains("event_lat")) << r;
  // The shorter window must drop some reports. This depends on the clock having been advanced, so
  // that there are reports older than an hour.
  EXPECT_LT(fetch(ds.addresses().api + "/spotter/reports?hours=1").json().size(), reports.size());

  // Pages opened in the browser name what was asked; others are not served.
  auto page = fetch(ds.addresses().web + "/spotters/hail_hunter");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("/spotters/hail_hunter"), std::string::npos);
  // The page repeats the path it was asked for, so a name with angle brackets gets 404 instead of
  // being written into HTML.
  EXPECT_EQ(fetch(ds.addresses().web + "/spotters/<script>").status, 404);
  EXPECT_EQ(fetch(ds.addresses().web + "/elsewhere").status, 404);
}

TEST(TropicalWinter, RowsUnderV1WantABearerAndAreQuietUntilSwitched) {
  tk::ManualClock clock(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  Devserver ds({.clock = &clock});
  const std::string api = ds.addresses().api;
  // The token is minted directly in the running server, so the test needs no sign-in exchange.
  const std::string token = ds.signIn().mint(4242)["access_token"];
  for (const char* path : {"/v1/tropical/storms", "/v1/tropical/outlook", "/v1/tropical/for-place?lat=25.000&lon=-75.000",
                           "/v1/winter/at?lat=41.880&lon=-87.630", "/v1/winter/wssi?day=1", "/v1/winter/hazards"}) {
    // Each path is tried with no token, a wrong one and a minted one, so the 401s come from the
    // bearer and not from the path or its parameters.
    EXPECT_EQ(fetch(api + path).status, 401) << path;
    EXPECT_EQ(fetch(api + path, std::string("not-a-token")).status, 401) << path;
    EXPECT_EQ(fetch(api + path, token).status, 200) << path;
  }
  EXPECT_TRUE(fetch(api + "/v1/tropical/storms", token).json().empty());
  // The token is valid here, so the 404 is about the storm: none is active yet.
  EXPECT_EQ(fetch(api + "/v1/tropical/storms/AL052025", token).status, 404);
  auto quiet = fetch(api + "/v1/winter/at?lat=41.880&lon=-87.630", token).json();
  // A quiet winter still gives the place its outlook entries, with "none" as the value, where the
  // quiet storm list is simply empty.
  EXPECT_EQ(quiet["wssi"][0]["overall"], "none");

  tk::HttpClient client;
  // Returns the status, or -1 without an answer, so that a refused switch can be told from an
  // accepted one.
  auto control = [&](const std::string& path) {
    tk::HttpRequest r;
    r.method = tk::HttpMethod::Post;
    r.url = ds.addresses().control + path;
    auto answer = run(client.send(std::move(r)));
    return answer ? answer->status : -1;
  };
  EXPECT_EQ(control("/tropical/active?value=1"), 204);
  EXPECT_EQ(control("/winter/case?value=storm"), 204);
  // An unknown case is refused and leaves the storm case in force: the winter reads below still
  // find it.
  EXPECT_EQ(control("/winter/case?value=blizzard"), 400);
  auto storms = fetch(api + "/v1/tropical/storms", token).json();
  ASSERT_EQ(storms.size(), 1u);
  // The id comes from the list, so the detail and models requests follow whichever storm the
  // server made up.
  const std::string id = storms[0]["id"];
  auto detail = fetch(api + "/v1/tropical/storms/" + id, token).json();
  EXPECT_FALSE(detail["forecast_track"].empty());
  EXPECT_EQ(fetch(api + "/v1/tropical/storms/" + id + "/models", token).json()["models"].size(), 3u);
  EXPECT_EQ(fetch(api + "/v1/tropical/for-place?lat=25.000&lon=-75.000", token).json().size(), 1u);
  // The same point as in the quiet check, but the second entry of the outlook: the first was read
  // there.
  EXPECT_EQ(fetch(api + "/v1/winter/at?lat=41.880&lon=-87.630", token).json()["wssi"][1]["overall"], "major");
  EXPECT_EQ(fetch(api + "/v1/winter/wssi?day=1", token).json()["features"].size(), 1u);
}

}  // namespace
}  // namespace hv::devserver
