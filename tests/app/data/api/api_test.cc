/*
 * Checks what HvApi sends and how it reads the answers, over real HTTP to a loopback server. A
 * test sets the next answer, runs one call to its end, then looks at both the result and the
 * request the server recorded. The answer stays in force until it is changed, and the record holds
 * only the latest request, so it must be read before the next call. The token source and the
 * display units are shared by the whole process, so tests that change them put them back or clear
 * them.
 */
#include "app/data/api/api.h"
#include "app/data/settings/settings.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_server.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using testing::LoopbackServer;
using testing::reply;
using testing::requestBody;
using testing::requestHeader;
using testing::requestMethod;
using testing::requestTarget;
using testing::run;

// What one request carried.
struct Seen {
  std::string method, target, body, authorization, secret, requestedWith, accept;
};

// Answers every path with the given status and body, remembering the last request. These tests
// stay on this stand-in rather than the devserver: they pin each request's exact bytes (body,
// x-device-secret, x-requested-with, accept), which the devserver's request log does not keep,
// and feed each reader wrongly shaped answers path by path. The same calls against the
// devserver's real answers are tested end to end in tests/tools/devserver and
// tests/app/data/api/public_reads_test.cc.
struct Backend {
  // The handler registered in the constructor keeps a pointer to this object, so a Backend must
  // stay where it was built and not be copied or moved.
  LoopbackServer server;
  Seen seen;
  int status = 200;
  std::string body = "{}";
  Backend() {
    server.on("/", [this](SoupServerMessage* msg) {
      seen = {requestMethod(msg),
              requestTarget(msg),
              requestBody(msg),
              requestHeader(msg, "authorization"),
              requestHeader(msg, "x-device-secret"),
              requestHeader(msg, "x-requested-with"),
              requestHeader(msg, "accept")};
      // Status and body are read when the request arrives, so answer() also affects handlers that
      // are already registered.
      reply(msg, status, body);
    });
  }
  void answer(int s, std::string b) {
    status = s;
    body = std::move(b);
  }
};

// The coordinates are exact in binary, which keeps the bodies compared below free of rounding
// digits. The id 12 is the one expected in the request paths.
HvRemotePlace place() {
  HvRemotePlace p;
  p.id = 12;
  p.label = "Home";
  p.point = {41.5, -88.25};
  p.displayName = "Home, IL";
  return p;
}

TEST(HvApiFrame, BaseAddressAndPublicReads) {
  Backend b;
  EXPECT_EQ(HvApi(b.server.base() + "/").baseAddress(), b.server.base());
  // Only one trailing slash is taken off, so an address ending in two keeps one.
  EXPECT_EQ(HvApi(b.server.base() + "//").baseAddress(), b.server.base() + "/");

  HvApi api(b.server.base() + "/");
  // Clears any token source left in the process, so that the empty authorization below is this
  // test's own doing.
  setHvCurrentToken(nullptr);
  b.answer(200, R"({"a":1})");
  auto object = run(api.get("/alerts/at", {{"lat", queryReal(38)}}));
  ASSERT_TRUE(object);
  EXPECT_EQ(b.seen.target, "/alerts/at?lat=38.0");
  EXPECT_EQ(b.seen.authorization, "");
  EXPECT_EQ(b.seen.accept, "application/json");

  setHvCurrentToken([] { return std::optional<std::string>("tok"); });
  run(api.get("/x"));
  EXPECT_EQ(b.seen.authorization, "Bearer tok");
  // A source that has no token must send no header at all, not "Bearer " with nothing after it.
  setHvCurrentToken([] { return std::optional<std::string>(); });
  run(api.get("/x"));
  EXPECT_EQ(b.seen.authorization, "");

  // Valid JSON, but get() wants an object at the top, so a list gives nothing.
  b.answer(200, "[1,2]");
  EXPECT_FALSE(run(api.get("/x")));
  tk::log::Capture log;
  // Not found is an ordinary answer here: the caller gets nothing and the log stays free of a
  // failure message.
  b.answer(404, "{}");
  EXPECT_FALSE(run(api.get("/x")));
  EXPECT_FALSE(log.contains("failed")) << log.text();
  // The source is global and would otherwise add its header to requests in later tests.
  setHvCurrentToken(nullptr);
}

TEST(HvApiFrame, QueryRealsKeepTheirShortestForm) {
  // A whole number keeps one decimal, so 38 is sent as 38.0 and not 38.
  EXPECT_EQ(queryReal(38), "38.0");
  EXPECT_EQ(queryReal(-97.5), "-97.5");
  EXPECT_EQ(queryReal(0.1), "0.1");
  EXPECT_EQ(queryReal(41.87811), "41.87811");
}

TEST(HvApiPlaces, FetchCreateDelete) {
  Backend b;
  HvApi api(b.server.base());
  b.answer(200, R"({"places":[{"id":3,"label":"Home","lat":41.5,"lon":-88.25}]})");
  auto page = run(api.fetchPlaces("T"));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->places.size(), 1u);
  EXPECT_EQ(page->places[0].id, 3);
  EXPECT_EQ(b.seen.method, "GET");
  EXPECT_EQ(b.seen.target, "/notifications/places");
  EXPECT_EQ(b.seen.authorization, "Bearer T");
  // A bare list is refused even when empty; the places must sit under their key in an object.
  b.answer(200, "[]");
  EXPECT_FALSE(run(api.fetchPlaces("T")));
  b.answer(200, R"({"places":[{"id":"three","label":5}]})");  // wrongly typed: unreadable, no crash
  EXPECT_FALSE(run(api.fetchPlaces("T")));

  b.answer(201, R"({"id":9,"label":"Cabin","lat":45.0,"lon":-90.0})");
  // The display name comes before the label in the arguments, but after it in the body. Both are
  // strings, so swapping them would compile; the body check below is what catches it.
  auto saved = run(api.createPlace("T", "Cabin, WI", "Cabin", 45, -90));
  EXPECT_EQ(saved.kind, HvPlaceWriteKind::saved);
  EXPECT_EQ(saved.place->id, 9);
  EXPECT_EQ(b.seen.method, "POST");
  EXPECT_EQ(b.seen.body, R"({"label":"Cabin","lat":45.0,"lon":-90.0,"display_name":"Cabin, WI"})");
  // A refusal is about the place itself and carries the backend's sentence, or a stock one when
  // there is none, as for 422. The offline rows say nothing about the place and leave the detail
  // empty.
  struct Case {
    int status;
    std::string body;
    HvPlaceWriteKind kind;
    std::string detail;
  } cases[] = {
      {409, R"({"detail":"You already saved that place."})", HvPlaceWriteKind::refused, "You already saved that place."},
      {422, "{}", HvPlaceWriteKind::refused, "Could not save that place."},
      {503, "{}", HvPlaceWriteKind::offline, ""},
      {401, "{}", HvPlaceWriteKind::offline, ""},  // an expired token says nothing about the place
      {429, "{}", HvPlaceWriteKind::offline, ""},
  };
  for (const auto& k : cases) {
    b.answer(k.status, k.body);
    // Captured anew for each row, so a message found for 503 cannot come from an earlier status.
    tk::log::Capture log;
    auto w = run(api.createPlace("T", "A", "A", 1, 2));
    EXPECT_EQ(w.kind, k.kind) << k.status;
    EXPECT_EQ(w.detail, k.detail) << k.status;
    if (k.status == 503) {
      EXPECT_TRUE(log.contains("Saving a place failed: ")) << log.text();
    }
  }

  // Success is judged without a body: 204 has none to parse.
  b.answer(204, "");
  EXPECT_TRUE(run(api.deletePlace("T", 12)));
  EXPECT_EQ(b.seen.method, "DELETE");
  EXPECT_EQ(b.seen.target, "/notifications/places/12");
  tk::log::Capture log;
  // Deleting a place that is already gone returns false, but is not logged as a failure.
  b.answer(404, "{}");
  EXPECT_FALSE(run(api.deletePlace("T", 12)));
  EXPECT_FALSE(log.contains("failed")) << log.text();
}

TEST(HvApiPlaces, UpdatesSendThePlaceThenTheirSection) {
  Backend b;
  HvApi api(b.server.base());
  b.answer(200, "{}");
  // With both storm settings empty their keys are left out, so the body is the place alone.
  EXPECT_TRUE(run(api.updatePlaceStormCenter("T", place(), std::nullopt, std::nullopt)));
  EXPECT_EQ(b.seen.method, "PATCH");
  EXPECT_EQ(b.seen.target, "/notifications/places/12");
  EXPECT_EQ(b.seen.body, R"({"label":"Home","lat":41.5,"lon":-88.25,"display_name":"Home, IL"})");
  EXPECT_TRUE(run(api.updatePlaceStormCenter("T", place(), "alert", "silent")));
  EXPECT_EQ(b.seen.body,
            R"({"label":"Home","lat":41.5,"lon":-88.25,"display_name":"Home, IL","tropical":"alert","winter_impacts":"silent"})");
  // Here an empty value is sent as an explicit null, unlike the storm settings above, whose keys
  // are dropped. The place also moves to the last argument.
  EXPECT_TRUE(run(api.updatePlaceLightningRange("T", std::nullopt, place())));
  EXPECT_NE(b.seen.body.find(R"("lightning_radius_km":null)"), std::string::npos);
  // Life-safety codes stay on; the rest go upper case, in the given order.
  EXPECT_TRUE(run(api.updatePlaceMutes("T", {"wi", "TO", "fg"}, place())));
  EXPECT_NE(b.seen.body.find(R"("muted_phenomena":["WI","FG"])"), std::string::npos) << b.seen.body;

  tk::log::Capture log;
  b.answer(404, "{}");
  EXPECT_FALSE(run(api.updatePlaceSky("T", place(), HvSkyPrefs{})));
  EXPECT_FALSE(log.contains("failed")) << log.text();
  // The same kind of update fails here with a server error, which is logged, while the 404 above
  // was not.
  b.answer(503, "{}");
  EXPECT_FALSE(run(api.updatePlaceOutlook("T", HvOutlookPrefs{}, place())));
  EXPECT_TRUE(log.contains("Saving outlook settings failed: ")) << log.text();
}

TEST(HvApiPlaces, SkyPreviewAndOutlookAtAPlace) {
  Backend b;
  HvApi api(b.server.base());
  b.answer(200, R"({"available":true,"events":{"kind":"sunset"}})");
  auto preview = run(api.skyPreview("T", 12));
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->available);
  // The wrong shape costs only the events; the preview itself is still returned with its available
  // flag.
  EXPECT_TRUE(preview->events.empty());  // events that are not a list
  EXPECT_EQ(b.seen.target, "/notifications/sky/places/12/preview");
  EXPECT_EQ(b.seen.authorization, "Bearer T");
  // A flag that is not a boolean makes the whole answer unreadable, stricter than the events
  // above.
  b.answer(200, R"({"available":"yes"})");
  EXPECT_FALSE(run(api.skyPreview("T", 12)));
  b.answer(404, "{}");
  EXPECT_FALSE(run(api.skyPreview("T", 12)));

  b.answer(200, R"({"available":true,"products":[]})");
  EXPECT_TRUE(run(api.outlookAtPlace("T", 12)));
  EXPECT_EQ(b.seen.target, "/notifications/outlook/places/12");
  tk::log::Capture log;
  b.answer(502, "{}");
  EXPECT_FALSE(run(api.outlookAtPlace("T", 12)));
  EXPECT_TRUE(log.contains("Fetching the outlook at a place failed: ")) << log.text();
}

TEST(HvApiForecasts, PlaceForecastAndSkyOutlook) {
  Backend b;
  HvApi api(b.server.base());
  // The destructor puts the units back even when a failing ASSERT leaves the test early.
  struct RestoreUnits {
    HvUnitSystem was = HvSettings::displayUnits;
    ~RestoreUnits() { HvSettings::displayUnits = was; }
  } restore;
  HvSettings::displayUnits = HvUnitSystem::us;
  b.answer(200, R"({"location":{"name":"Joliet"},"hourly":[{"valid_time":"2026-05-01T14:00:00Z","temperature":20}]})");
  auto f = run(api.placeForecast({41.5, -88}));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->placeLine(), "Joliet");
  EXPECT_EQ(b.seen.target, "/forecast?lat=41.5&lon=-88.0&units=us");
  // The units follow whatever the settings published last, not the caller.
  for (auto [units, query] : {std::pair{HvUnitSystem::metric, "metric"}, {HvUnitSystem::uk, "uk"},
                              {HvUnitSystem::auto_, "auto"}}) {
    HvSettings::displayUnits = units;
    EXPECT_TRUE(run(api.placeForecast({41.5, -88})));
    EXPECT_EQ(b.seen.target, std::string("/forecast?lat=41.5&lon=-88.0&units=") + query);
  }
  // A forecast whose hourly part is not a list is given up entirely.
  b.answer(200, R"({"hourly":"soon"})");
  EXPECT_FALSE(run(api.placeForecast({41.5, -88})));

  // An empty list and no list are different results: available with no events gives an empty list,
  // while an unreadable or failed answer gives nothing.
  b.answer(200, R"({"available":true})");
  auto none = run(api.skyOutlook({1, 2}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The stray 5 is skipped and the sunrise beside it is kept, so one entry that is not an object
  // does not spoil the list.
  b.answer(200, R"({"available":true,"events":[{"kind":"sunrise","score":72.5},5]})");
  auto events = run(api.skyOutlook({1, 2}));
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].label(), "Sunrise");
  b.answer(200, R"({"available":false,"events":[{"kind":"sunrise","score":72.5}]})");
  auto unavailable = run(api.skyOutlook({1, 2}));
  ASSERT_TRUE(unavailable);
  EXPECT_TRUE(unavailable->empty()) << "not available: no events";
  // An entry that is an object but has a score of the wrong type fails the whole answer instead of
  // being skipped.
  b.answer(200, R"({"events":[{"score":"high"}]})");
  EXPECT_FALSE(run(api.skyOutlook({1, 2})));
  b.answer(500, "{}");
  EXPECT_FALSE(run(api.skyOutlook({1, 2})));
}

TEST(HvApiDevices, AnonymousRegistrationAndPositions) {
  Backend b;
  HvApi api(b.server.base());
  b.answer(201, "{}");
  // The result is the HTTP status itself, so 201 comes back as 201; the 503 further down comes
  // back as 0.
  EXPECT_EQ(run(api.registerAnonymousDevice("dev-1", "s3cret", "push", {{"alerts", true}})), 201);
  EXPECT_EQ(b.seen.method, "PUT");
  EXPECT_EQ(b.seen.target, "/notifications/anonymous/devices/dev-1");
  EXPECT_EQ(b.seen.secret, "s3cret");
  EXPECT_EQ(b.seen.requestedWith, "halvane");
  // An anonymous device proves itself with its secret header, so no bearer token goes along.
  EXPECT_EQ(b.seen.authorization, "");
  // The platform and enabled values are not arguments; the client fills them in.
  EXPECT_EQ(b.seen.body, R"({"fcm_token":"push","platform":"android","enabled":true,"prefs":{"alerts":true}})");
  b.answer(503, "{}");
  EXPECT_EQ(run(api.registerAnonymousDevice("dev-1", "s3cret", "push", {})), 0);

  b.answer(200, "{}");
  HvMotion m;
  m.courseDeg = 90;
  m.speedMps = 12.5;
  EXPECT_TRUE(run(api.reportPosition("T", "dev-1", m, 5, 41.5, -88.25)));
  EXPECT_EQ(b.seen.target, "/notifications/devices/dev-1/position");
  // rfind from position 0 tests for a prefix. The comma at its end shows that more fields follow,
  // which this test leaves open.
  EXPECT_EQ(b.seen.body.rfind(R"({"lat":41.5,"lon":-88.25,"accuracy_m":5.0,"course_deg":90.0,"speed_mps":12.5,)", 0), 0u)
      << b.seen.body;
  // For a position only the 200 above counted as success; 201 gives false although it is also a
  // 2xx status.
  b.answer(201, "{}");
  EXPECT_FALSE(run(api.reportAnonymousPosition("dev-1", "s", std::nullopt, 5, 1, 2)));
  // Without a motion the course and speed keys are absent, and here the whole body is compared, so
  // nothing else may follow.
  EXPECT_EQ(b.seen.body, R"({"lat":1.0,"lon":2.0,"accuracy_m":5.0})");
}

TEST(HvApiAccount, AccountIdAndDeletion) {
  Backend b;
  HvApi api(b.server.base());
  b.answer(200, R"({"id":7,"type":"spotter"})");
  EXPECT_EQ(run(api.accountId("T")), 7);
  // An id must be a positive whole number inside an object: zero, a negative, a fraction, a quoted
  // number and a bare list are each refused.
  for (const char* bad : {R"({"id":0})", R"({"id":-3})", R"({"id":1.5})", R"({"id":"7"})", "[7]"}) {
    b.answer(200, bad);
    EXPECT_FALSE(run(api.accountId("T"))) << bad;
  }
  // An answer of 500 is a failed deletion, kept apart from the unreachable backend at the end of
  // this test, which is offline.
  b.answer(500, R"({"detail":{"message":"boom"}})");
  auto failed = run(api.deleteAccount("T"));
  EXPECT_EQ(failed.kind, HvAccountDeletionKind::failed);
  EXPECT_EQ(b.seen.body, R"({"confirm":"DELETE"})");
  b.answer(202, "{}");
  EXPECT_EQ(run(api.deleteAccount("T")).kind, HvAccountDeletionKind::pending);

  // Nothing is expected to listen on this loopback port, so the connection is refused at once and
  // no answer arrives.
  HvApi unreachable("http://127.0.0.1:9");
  EXPECT_EQ(run(unreachable.deleteAccount("T")).kind, HvAccountDeletionKind::offline);
}

TEST(HvApiFrame, CloseAbortsRequestsInFlight) {
  LoopbackServer server;
  // The request is held unanswered: only closing the client can end it.
  bool reached = false;
  server.on("/account/type", [&reached](SoupServerMessage* msg) {
    reached = true;
    // Pausing holds the reply back, so the client keeps waiting until something else ends the
    // request.
    soup_server_message_pause(msg);
  });
  HvApi api(server.base());
  auto pending = api.accountId("T");
  bool done = false;
  // Starts with a value, so that finding it empty at the end proves the task wrote its result.
  std::optional<std::int64_t> result = 1;
  // The lambda captures nothing and takes what it needs as parameters, because the closure is a
  // temporary that dies before the coroutine ends, while parameters live in the coroutine's frame.
  // The two references must outlive the task.
  auto runner = [](tk::Task<std::optional<std::int64_t>> t, bool& flag,
                   std::optional<std::int64_t>& out) -> tk::Task<void> {
    out = co_await t;
    flag = true;
  }(std::move(pending), done, result);
  std::move(runner).detach("close test");
  // Let the request reach the server, then close the client.
  const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!reached && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  // Without this check a request that never left would make the closing below prove nothing.
  ASSERT_TRUE(reached);
  EXPECT_FALSE(done);
  // The request is still held, so the task can finish only because of this call. Both loops share
  // one deadline of 20 seconds, and they poll without blocking so that it is noticed.
  api.close();
  while (!done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(done) << "closing ended the held request";
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace hv
