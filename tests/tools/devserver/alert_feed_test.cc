/*
 * Runs a dev server inside the test process and checks the alerts it serves over HTTP. Fixture
 * ties a manual clock, the server and the application's client together, so answers pass through
 * the same HvAlert parsing the application uses, while a few tests look straight into the server's
 * alert store. A test moves time by advancing the clock and then asks again, so each check belongs
 * to the moment reached by the advances before it. Recorded products drive the replay, and the
 * control rows and hand-edited products add events on top of it.
 */
#include "tools/devserver/alert_feed.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/data/api/api.h"
#include "app/models/alerts/alert.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"

namespace hv::devserver {
namespace {

using namespace std::chrono_literals;
using testing::run;

// The key names the event (office, phenomenon, significance, number) and stays the same when the
// event is replayed, while the numeric id changes. Tests therefore find the warning by key and
// tell one replay from the next by id.
constexpr const char* kOmaha = "KOAX.TO.W.0038";
// Inside the first Omaha polygon only, and inside every one of its polygons.
const HvLatLng kFirstPolygonOnly{41.08, -95.78};
const HvLatLng kEveryPolygon{41.45, -95.55};

// A file that can't be opened gives an empty string, so a caller should check that the text it
// wants to edit was found.
std::string dataFile(const std::string& name) {
  std::ifstream in(std::string(HV_SOURCE_DIR) + "/tools/devserver/data/alerts/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Member order matters: the server and the client both hold a pointer to the clock, so it is
// declared first and destroyed last, and the client goes before the server it talks to.
struct Fixture {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  // Taken before the server exists, and it may carry a fraction of a second. Issue times are whole
  // seconds, which is why the tests floor this value before comparing.
  tk::TimePoint start = clock.now();
  std::unique_ptr<Devserver> ds;
  std::unique_ptr<HvApi> api;

  explicit Fixture(bool scenario = false) {
    ds = std::make_unique<Devserver>(Options{.clock = &clock, .alertScenario = scenario});
    // The server has to be up first, because its address is known only from the running instance.
    api = std::make_unique<HvApi>(ds->addresses().api, &clock);
  }

  // What the application reads from /alerts/at.
  std::vector<HvAlert> at(HvLatLng p) {
    auto answer = run(api->plainGet("/alerts/at", {{"lat", queryReal(p.latitude)}, {"lon", queryReal(p.longitude)}}));
    EXPECT_TRUE(answer && answer->is_array());
    std::vector<HvAlert> out;
    // EXPECT_TRUE records the failure but does not stop, so this return keeps the loop from
    // reading a missing answer.
    if (!answer || !answer->is_array()) return out;
    // This endpoint answers a bare array of property objects with the geometry nested inside each,
    // unlike the feature lists that features() reads, so the shape is passed separately.
    for (const auto& props : *answer) out.push_back(HvAlert::fromProperties(props, &props["geometry"]));
    return out;
  }
  // Empty both when the warning is over and when the point lies outside its present polygon.
  // Asking at kEveryPolygon as well tells the two apart.
  std::optional<HvAlert> omahaAt(HvLatLng p) {
    for (auto& a : at(p)) {
      if (a.vtecKey == kOmaha) return a;
    }
    return std::nullopt;
  }
  std::vector<HvAlert> features(const char* path, Query box) {
    auto answer = run(api->get(path, std::move(box)));
    EXPECT_TRUE(answer);
    return answer ? HvAlert::listFromFeatures((*answer)["features"]) : std::vector<HvAlert>{};
  }
  int activeCount() {
    auto answer = run(api->get("/stats/summary"));
    return answer ? (*answer)["alerts"]["active"].get<int>() : -1;
  }
  // Uses a plain HTTP client instead of HvApi, so that a malformed path goes out as written and
  // the status itself can be checked; -1 means no response came.
  int status(const std::string& path) {
    tk::HttpClient client;
    auto r = run(client.send(tk::HttpRequest::get(ds->addresses().api + path)));
    return r ? r->status : -1;
  }
};

// The box holds both Omaha points. Without minutes the parameter is left out altogether, and the
// server's own default applies.
Query omahaBox(std::optional<int> minutes = std::nullopt) {
  Query q{{"west", "-96.5"}, {"south", "40.5"}, {"east", "-95.0"}, {"north", "42.0"}};
  if (minutes) q.emplace_back("minutes", std::to_string(*minutes));
  return q;
}

bool listed(const std::vector<HvAlert>& alerts, std::int64_t id) {
  return std::any_of(alerts.begin(), alerts.end(), [id](const HvAlert& a) { return a.id == id; });
}

// The warning is already 5 minutes old when the clock starts, so its age is always 5 minutes plus
// the advances so far. The steps below stop just before and just after each change, at ages 18,
// 20, 54, 55, 64, 114 and 115 minutes.
TEST(AlertFeed, TheOmahaWarningIsReplayedFromItsRecordedProducts) {
  Fixture f;
  auto first = f.omahaAt(kFirstPolygonOnly);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->event, "Tornado Warning");
  EXPECT_EQ(first->office, "KOAX");
  EXPECT_EQ(first->certainty, "Observed");
  EXPECT_EQ(first->significance, "W");
  EXPECT_TRUE(first->description && first->description->find("Glenwood") != std::string::npos);
  // Issued five minutes before the start, in force for the recorded 61 minutes.
  EXPECT_EQ(first->issued, std::chrono::floor<std::chrono::seconds>(f.start) - 5min);
  EXPECT_EQ(first->expires, *first->issued + 61min);
  ASSERT_EQ(first->rings.size(), 1u);
  EXPECT_EQ(first->rings[0].front(), (GeoPoint{41.00, -95.78}));
  EXPECT_EQ(first->rings[0].size(), 5u);
  EXPECT_TRUE(listed(f.features("/alerts/in-bounds", omahaBox()), first->id));

  // The statement 19 minutes later cancels part of the area and shrinks the polygon.
  f.clock.advance(13min);
  // Age 5 + 13 = 18 minutes, one short of the statement; the next advance brings it to 20.
  EXPECT_TRUE(f.omahaAt(kFirstPolygonOnly));
  f.clock.advance(2min);
  EXPECT_FALSE(f.omahaAt(kFirstPolygonOnly));
  auto shrunk = f.omahaAt(kEveryPolygon);
  ASSERT_TRUE(shrunk);
  // A statement changes the alert in place: the polygon is new, but the id and the issue time
  // stay.
  EXPECT_EQ(shrunk->id, first->id);
  EXPECT_EQ(shrunk->rings[0].front(), (GeoPoint{41.17, -95.69}));
  EXPECT_EQ(shrunk->issued, first->issued);

  // The expiry statement, 55 minutes after the warning, ends it.
  f.clock.advance(34min);
  // Age 54 minutes. One minute more reaches the expiry statement exactly, and the alert must be
  // gone at that very moment, though its stated expiry is at 61.
  EXPECT_TRUE(f.omahaAt(kEveryPolygon));
  f.clock.advance(1min);
  EXPECT_FALSE(f.omahaAt(kEveryPolygon));
  EXPECT_FALSE(listed(f.features("/alerts/in-bounds", omahaBox()), first->id));
  auto ended = f.features("/alerts/ended-in-bounds", omahaBox(70));
  ASSERT_TRUE(listed(ended, first->id));
  for (const auto& a : ended) {
    if (a.id == first->id) {
      // The end is the time of the statement, not the 61-minute expiry the warning was issued
      // with.
      EXPECT_EQ(a.endedAt, *first->issued + 55min);
    }
  }
  // Only what ended within the minutes asked for.
  f.clock.advance(9min);
  // Age 64 minutes, so the end lies 9 minutes back: outside a window of 5, inside one of 70.
  EXPECT_FALSE(listed(f.features("/alerts/ended-in-bounds", omahaBox(5)), first->id));
  EXPECT_TRUE(listed(f.features("/alerts/ended-in-bounds", omahaBox(70)), first->id));

  // An hour after its end the event plays again, as a new alert.
  f.clock.advance(50min);
  // Age 114 minutes, 59 after the end; the next minute completes the hour.
  EXPECT_FALSE(f.omahaAt(kFirstPolygonOnly));
  f.clock.advance(1min);
  auto again = f.omahaAt(kFirstPolygonOnly);
  ASSERT_TRUE(again);
  EXPECT_NE(again->id, first->id);
  // The replay is issued at the moment it begins, 55 + 60 = 115 minutes after the first issue, and
  // not 5 minutes earlier as at the start.
  EXPECT_EQ(again->issued, *first->issued + 55min + 1h);
}

TEST(AlertFeed, AnExtensionMovesTheExpiryAndEndingsComeFromEverySegment) {
  Fixture f;
  // Reads the server's store directly and passes over ended alerts, since an ended one and its
  // replay can share a key.
  auto byKey = [&f](const std::string& key) -> std::optional<nlohmann::ordered_json> {
    for (const auto& [id, a] : f.ds->alerts().alerts()) {
      if (a.properties["vtec_key"] == key && !a.endedAt) return a.properties;
    }
    return std::nullopt;
  };
  // The flash flood warning of 0858Z until 1500Z is extended to 1700Z at 1406Z.
  auto flood = byKey("KFFC.FF.W.0032");
  ASSERT_TRUE(flood);
  const auto issued = *parseIso((*flood)["issued_at"].get<std::string>());
  // 0858Z to 1500Z is 6 h 2 min; the extension to 1700Z makes it 8 h 2 min from the same issue
  // time.
  EXPECT_EQ(parseIso((*flood)["expires"].get<std::string>()), issued + 6h + 2min);
  // The extension comes 5 h 8 min after the warning (0858Z to 1406Z), so this advance passes it by
  // at least a minute.
  f.clock.advance(5h + 9min);
  flood = byKey("KFFC.FF.W.0032");
  ASSERT_TRUE(flood);
  EXPECT_EQ(parseIso((*flood)["expires"].get<std::string>()), issued + 8h + 2min);

  // The Des Moines statement cancels one county and continues the other: still in force.
  Fixture g;
  g.clock.advance(12min);  // 2054Z warning, 2105Z statement
  bool found = false;
  for (const auto& [id, a] : g.ds->alerts().alerts()) {
    if (a.properties["vtec_key"] == "KDMX.TO.W.0043") {
      found = true;
      EXPECT_FALSE(a.endedAt);
      // A changed update time proves that the statement was applied; without this check, an alert
      // the statement never reached would pass as still in force.
      EXPECT_NE(a.properties["updated_at"], a.properties["issued_at"]);
    }
  }
  // Without this, a store lacking the event would skip the checks in the loop and pass.
  EXPECT_TRUE(found);
}

TEST(AlertFeed, ATestProductMakesNoAlertWhereTheSameOperationalOneDoes) {
  Fixture f;
  std::string product = dataFile("text/TOROAX_0.txt");
  const auto at = product.find("/O.NEW.KOAX.TO.W.0038");
  ASSERT_NE(at, std::string::npos);
  // Swaps the 21 characters from the slash to the event number. The T marks a test product, and
  // number 0099 keeps the event apart from 0038, which is already in force.
  product.replace(at, 21, "/T.NEW.KOAX.TO.W.0099");
  const int before = f.activeCount();
  EXPECT_TRUE(f.ds->alerts().apply(product).empty());
  EXPECT_EQ(f.activeCount(), before);

  // The position points at the slash, so the next character is the product class. Turning T into O
  // is the one difference between the two products applied.
  product[at + 1] = 'O';
  const auto ids = f.ds->alerts().apply(product);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(f.activeCount(), before + 1);
  bool seen = false;
  for (const auto& a : f.at(kFirstPolygonOnly)) seen = seen || (a.id == ids[0] && a.vtecKey == "KOAX.TO.W.0099");
  EXPECT_TRUE(seen);
}

TEST(AlertFeed, IdsAreDecimalAndUnknownOnesAnswerNotFound) {
  Fixture f;
  auto omaha = f.omahaAt(kEveryPolygon);
  ASSERT_TRUE(omaha);
  const std::string known = std::to_string(omaha->id);
  EXPECT_EQ(f.status("/alerts/" + known), 200);
  // Zero, signs, trailing letters, fractions, file names and an empty id must all miss. The last
  // has 20 digits, beyond the signed 64-bit maximum of 9223372036854775807, and must not wrap
  // round to some other id.
  for (const char* path : {"/alerts/999999", "/alerts/0", "/alerts/abc", "/alerts/-1", "/alerts/1x",
                           "/alerts/README.md", "/alerts/1.0", "/alerts/",
                           "/alerts/12345678901234567890"}) {
    EXPECT_EQ(f.status(path), 404) << path;
  }
  // The application's reading of one alert by id.
  auto one = run(f.api->get("/alerts/" + known));
  ASSERT_TRUE(one);
  EXPECT_EQ(HvAlert::fromFeature(*one).vtecKey, kOmaha);
}

TEST(AlertFeed, CapAndGeoJsonAlertsAreFoundByIdAndPoint) {
  Fixture f;
  struct Case {
    const char* capId;
    const char* event;
    std::optional<std::string> vtecKey;
  };
  const Case cases[] = {
      {"urn:oid:2.49.0.1.840.0.505a7220d91b00eb1d75a3fb4f339f825496a522.004.1", "Excessive Heat Warning",
       "KPSR.EH.W.0006"},
      {"https://alerts.weather.gov/cap/wwacapget.php?x=AK125AB652A170.HighWindWarning.125AB660BDF0AK.AFGNPWNSB."
       "e9d4afdcacb3b7015f58bccc1db60d46",
       "High Wind Warning", "PAFG.HW.W.0011"},
  };
  for (const auto& c : cases) {
    std::optional<std::int64_t> id;
    // Numeric ids are given out by the server, so the test looks up the one that belongs to the
    // known CAP id.
    for (const auto& [i, a] : f.ds->alerts().alerts()) {
      if (a.properties["cap_id"] == c.capId) id = i;
    }
    ASSERT_TRUE(id) << c.capId;
    auto answer = run(f.api->get("/alerts/" + std::to_string(*id)));
    ASSERT_TRUE(answer) << c.capId;
    const auto alert = HvAlert::fromFeature(*answer);
    EXPECT_EQ(alert.capId, c.capId);
    EXPECT_EQ(alert.event, c.event);
    EXPECT_EQ(alert.vtecKey, c.vtecKey);
    EXPECT_EQ(alert.issued, std::chrono::floor<std::chrono::seconds>(f.start) - 5min);
  }
  // The heat warning has no shape: it is found near the point the recorded answer was asked for.
  auto near = f.at({33.3, -112.2});
  EXPECT_TRUE(std::any_of(near.begin(), near.end(), [](const HvAlert& a) { return a.event == "Excessive Heat Warning"; }));
  // 2.2 degrees of latitude further north, roughly 245 km, which must be too far to count as near.
  auto far = f.at({35.5, -112.2});
  EXPECT_FALSE(std::any_of(far.begin(), far.end(), [](const HvAlert& a) { return a.event == "Excessive Heat Warning"; }));
  // A CAP entry with a polygon is in the box of its polygon (Alabama here).
  auto alabama = f.features("/alerts/in-bounds", {{"west", "-87.0"}, {"south", "31.5"}, {"east", "-86.0"}, {"north", "32.1"}});
  // Both conditions must hold for the same alert: it came with a CAP id and it has a shape.
  EXPECT_TRUE(std::any_of(alabama.begin(), alabama.end(), [](const HvAlert& a) { return a.capId && a.hasGeometry(); }));
}

TEST(AlertFeed, TheScenarioBringsTheOmahaWarningSixtySecondsAfterTheStart) {
  Fixture f(true);
  EXPECT_FALSE(f.omahaAt(kEveryPolygon));
  f.clock.advance(59s);
  EXPECT_FALSE(f.omahaAt(kEveryPolygon));
  f.clock.advance(1s);
  auto warning = f.omahaAt(kEveryPolygon);
  ASSERT_TRUE(warning);
  // In the scenario the issue time is the moment of arrival, so the warning is new when it appears
  // instead of 5 minutes old.
  EXPECT_EQ(warning->issued, std::chrono::floor<std::chrono::seconds>(f.start) + 60s);
  // Other events are in force from the start as usual.
  EXPECT_GT(f.activeCount(), 1);
}

TEST(AlertFeed, ControlRowsIssueEndAndChooseTheFocus) {
  Fixture f;
  tk::HttpClient client;
  auto post = [&](const std::string& path, const std::string& body = "") {
    tk::HttpRequest r;
    r.method = tk::HttpMethod::Post;
    r.url = f.ds->addresses().control + path;
    r.body = body;
    r.contentType = "text/plain";
    auto answer = run(client.send(std::move(r)));
    return answer ? *answer : tk::HttpResponse{};
  };
  // Returns the JSON by value, so it outlives the temporary answer it is taken from.
  auto focus = [&f]() { return (*run(f.api->get("/alerts/focus", {{"limit", "25"}, {"strategy", "auto"}})))["focus"]; };
  EXPECT_EQ(focus()["reason"], "radar");
  EXPECT_EQ(focus()["bbox"].size(), 4u);

  const int before = f.activeCount();
  EXPECT_EQ(post("/alerts/cancel?value=KOAX.TO.W.0038").status, 204);
  EXPECT_EQ(f.activeCount(), before - 1);
  EXPECT_FALSE(f.omahaAt(kEveryPolygon));
  EXPECT_EQ(post("/alerts/cancel?value=KOAX.TO.W.0038").status, 400);  // no longer in force
  EXPECT_EQ(post("/alerts/issue?value=nothing").status, 400);

  // Moves the clock off the time of the cancelled warning, so the check on the issue time below
  // shows that the event was issued anew.
  f.clock.advance(1min);
  auto issued = post("/alerts/issue?value=KOAX.TO.W.0038");
  ASSERT_EQ(issued.status, 200);
  const auto id = nlohmann::json::parse(issued.body)["id"].get<std::int64_t>();
  // This point lies in the first polygon alone, so finding the alert here shows that issuing
  // starts the event over from its first product.
  auto now = f.omahaAt(kFirstPolygonOnly);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->id, id);
  EXPECT_EQ(now->issued, std::chrono::floor<std::chrono::seconds>(f.clock.now()));
  // The latest warning leads the warning focus.
  EXPECT_EQ(post("/alerts/focus?value=warning").status, 204);
  EXPECT_EQ(focus()["anchor_event"], "Tornado Warning");
  EXPECT_EQ(focus()["anchor_office"], "KOAX");
  // Applies the next recorded statement without any advance of the clock; cancel, update and
  // expire answer 204, while issue and product answer 200 with ids in the body.
  EXPECT_EQ(post("/alerts/update?value=KOAX.TO.W.0038").status, 204);
  EXPECT_FALSE(f.omahaAt(kFirstPolygonOnly));  // the next statement's smaller polygon, now
  EXPECT_EQ(post("/alerts/expire?value=KOAX.TO.W.0038").status, 204);
  auto ended = f.features("/alerts/ended-in-bounds", omahaBox());
  ASSERT_TRUE(listed(ended, id));
  EXPECT_EQ(post("/alerts/focus?value=none").status, 204);
  // Compares the whole object, so a leftover box or anchor would fail too.
  EXPECT_EQ(focus(), (nlohmann::json{{"reason", "none"}}));
  EXPECT_EQ(post("/alerts/focus?value=elsewhere").status, 400);

  // A product handed over the control origin.
  std::string product = dataFile("text/TOROAX_0.txt");
  // A new event number makes this a separate event from the 0038 that was just expired.
  product.replace(product.find("TO.W.0038"), 9, "TO.W.0077");
  auto applied = post("/alerts/product", product);
  ASSERT_EQ(applied.status, 200);
  EXPECT_EQ(nlohmann::json::parse(applied.body)["ids"].size(), 1u);
}

TEST(AlertFeed, QueriesAreReadAsTheClientWritesThemAndBadOnesRefused) {
  Fixture f;
  // Clamped boxes come as whole-number limits.
  EXPECT_EQ(f.status("/alerts/ended-in-bounds?west=-180&south=-90&east=180&north=90&minutes=70"), 200);
  EXPECT_EQ(f.status("/alerts/in-bounds?west=-96.5&south=40.5&east=-95.0&north=42.0"), 200);
  // In order: no longitude, a latitude above 90, a latitude that is no number, a box without its
  // north side, and minutes that are not whole. Each must be refused as a bad request rather than
  // filled in with a default.
  for (const char* path : {"/alerts/at?lat=41.0", "/alerts/at?lat=91.0&lon=0.0", "/alerts/at?lat=x&lon=1.0",
                           "/alerts/in-bounds?west=-96.0&south=40.0&east=-95.0",
                           "/alerts/ended-in-bounds?west=-96.0&south=40.0&east=-95.0&north=42.0&minutes=1.5"}) {
    EXPECT_EQ(f.status(path), 400) << path;
  }
}

}  // namespace
}  // namespace hv::devserver
