/*
 * Sends error reports to a loopback server and checks what arrives there, rather than what the
 * reporter was handed. Started registers the secrets and starts the process-wide reporter, Ingest
 * keeps each envelope it receives, and a test turns the main loop until the expected number has
 * come in. The cases cover a start that is refused, the removal of private data, the user attached
 * to an event, and a crash that is reported at the next start.
 */
#include "app/data/diagnostics/error_reporting.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "app/data/diagnostics/scrub.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/runtime/log.h"

namespace {

using hv::testing::LoopbackServer;
using hv::testing::reply;
using hv::testing::requestBody;

const char* kKey = "fedcba9876543210fedcba9876543210";
const char* kAccess = "acc-7f3a9c0e1d2b";
const char* kRefresh = "ref-1c2d3e4f5a6b";
const char* kDevice = "dev-9a8b7c6d5e4f";

// Blocks in each turn and has no limit, so the condition must be one that the loop's own work can
// make true.
void iterateUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

struct Ingest {
  LoopbackServer server;
  std::vector<std::string> raw;
  Ingest() {
    // The 5 at the end of the DSN is the project, and it comes back here in the path the reporter
    // posts to.
    server.on("/api/5/envelope/", [this](SoupServerMessage* msg) {
      raw.push_back(requestBody(msg));
      reply(msg, 200, R"({"id":"1"})");
    });
  }
  std::string dsn() const { return "http://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(server.port()) + "/5"; }
  // An envelope is a header line, an item header line and then the payload, so parsing starts
  // after the second newline. In {}, {"type":"event"} and a payload on three lines, the newlines
  // are at 2 and 19 and the payload begins at 20. It is parsed to the end of the body, so this
  // reads envelopes with a single item.
  nlohmann::json payload(std::size_t i) const {
    const auto& body = raw.at(i);
    const auto a = body.find('\n');
    const auto b = body.find('\n', a + 1);
    return nlohmann::json::parse(body.substr(b + 1));
  }
};

// The crash marker lies in a folder of the case's own, which a death test's child shares.
struct Started {
  hv::testing::ScratchDir dir{hv::testing::ScratchDir::SharedWithDeathTestChild{}, "hv-crash-marker"};
  Ingest ingest;
  std::filesystem::path marker = dir / "crash-marker";
  Started() {
    // Registered before start(), so the secrets are known to the scrubbing from the first event
    // on.
    hv::hvSetSentrySecretSource([] {
      return std::vector<tk::Secret>{tk::Secret(kAccess), tk::Secret(kRefresh), tk::Secret(kDevice)};
    });
  }
  bool start() { return tk::runUntilDone(hv::hvStartSentry({.dsn = ingest.dsn(), .crashMarker = marker.string()})); }
  // The reporter and the secret source are global, so both are undone for the next test. The body
  // runs before the members are destroyed, so the server is still there while the reporter stops.
  ~Started() {
    hv::hvStopSentry();
    hv::hvSetSentrySecretSource(nullptr);
  }
};

TEST(ErrorReporting, DoesNotStartWithoutAUsableDsn) {
  for (const char* dsn : {"", "https://short@host/1", "not a dsn"}) {
    EXPECT_FALSE(tk::runUntilDone(hv::hvStartSentry({.dsn = std::string(dsn)}))) << dsn;
    EXPECT_EQ(hv::hvSentry(), nullptr);
  }
  hv::HvDiagnostics diagnostics({.prefs = []() -> tk::PreferenceStore& {
    // Static because the callback returns a reference, which must stay valid after the call.
    static tk::MemoryPreferenceStore s;
    return s;
  }});
  // The binding is held in a variable so that it still exists when the choice changes on the next
  // line.
  auto bound = hv::hvBindSentryUser(diagnostics);  // nothing to bind, nothing breaks
  diagnostics.setChoice(true);
  EXPECT_FALSE(hv::hvSendFeedback("hello", ""));
}

TEST(ErrorReporting, WhatLeavesCarriesNothingPrivate) {
  Started s;
  ASSERT_TRUE(s.start());
  auto* r = hv::hvSentry();
  ASSERT_NE(r, nullptr);
  // Log lines become breadcrumbs of later events, so the query in this one has to be cut as well.
  tk::log::info("GET https://api.example.org/alerts/at?lat=41.88&lon=-87.63 answered");
  {  // a real request, recorded by the HTTP client with its query and an Authorization header
    tk::HttpClient client;
    auto request = tk::HttpRequest::get(s.ingest.server.url("/places?access_token=") + kAccess);
    request.header("Authorization", std::string("Bearer ") + kAccess);
    auto answered = tk::runUntilDone(client.send(request));
    ASSERT_TRUE(answered.ok());
  }
  r->addBreadcrumb({{"category", "http"},
                    {"data", {{"url", "https://api.example.org/me?code=xyz"}, {"authorization", std::string("Bearer ") + kAccess},
                              {"x-device-secret", kDevice}, {"status_code", 401}}}});
  r->capture({{"exception", {{"values", {{{"type", "HttpError"}, {"value", std::string("refresh with ") + kRefresh + " at https://auth.example.org/token?grant=1 failed"}}}}}},
              {"request", {{"url", "https://User:Pw@api.example.org/p?token=q"}, {"query_string", "token=q"},
                           {"headers", {{"Authorization", std::string("Bearer ") + kAccess}}}, {"cookies", "sid=1"},
                           {"data", {{"password", "pw"}}}}},
              {"extra", {{"device_secret", kDevice}, {"note", std::string("token ") + kAccess + " was in a message"}}}});
  // The last field tells whether the tile will be retried. 503 and 408 carry true and send
  // nothing; 404 carries false and is reported.
  r->capture(hv::hvTileFailureEvent({"busy", 503, true}));
  r->capture(hv::hvTileFailureEvent({"slow", 408, true}));
  r->capture(hv::hvTileFailureEvent({"gone", 404, false}));
  hv::hvSendFeedback(std::string("My token is ") + kAccess + ", see https://x.example/a?b=c", "me@example.org");
  // Three envelopes are due: the exception, the 404 tile and the feedback. The empty queue shows
  // that no further one is waiting to be sent.
  iterateUntil([&] { return s.ingest.raw.size() == 3 && r->queued() == 0; });

  for (const auto& raw : s.ingest.raw) {
    // The bare question mark catches a query string left in any URL, whatever its parameters are
    // called. It also means that no text sent by this test may contain one.
    for (const char* needle : {kAccess, kRefresh, kDevice, "?", "Authorization", "authorization", "sid=1", "Pw@"}) {
      EXPECT_EQ(raw.find(needle), std::string::npos) << needle << " in " << raw;
    }
  }
  const auto event = s.ingest.payload(0);
  EXPECT_EQ(event["tags"]["surface"], "app");
  // Compared as a whole object, so headers, cookies, query_string and data must be gone, and the
  // URL must have lost its user part and its query.
  EXPECT_EQ(event["request"], nlohmann::json({{"url", "https://api.example.org/p"}}));
  EXPECT_EQ(event["exception"]["values"][0]["value"], "refresh with [redacted] at https://auth.example.org/token failed");
  // The two entries show two rules: device_secret is dropped with its key, while the note stays
  // and has the token inside it replaced.
  EXPECT_EQ(event["extra"], nlohmann::json({{"note", "token [redacted] was in a message"}}));
  bool sawLog = false;
  for (const auto& c : event["breadcrumbs"]["values"]) {
    if (c.value("message", "") == "GET https://api.example.org/alerts/at answered") sawLog = true;
    if (c.value("category", "") == "http" && c.contains("data") && c["data"].value("status_code", 0) == 401) {
      // The status code survives, while the authorization and x-device-secret entries are removed
      // rather than blanked.
      EXPECT_EQ(c["data"], nlohmann::json({{"url", "https://api.example.org/me"}, {"status_code", 401}}));
    }
  }
  EXPECT_TRUE(sawLog);
  bool sawRequest = false;
  for (const auto& c : event["breadcrumbs"]["values"]) {
    // The HTTP client adds its own breadcrumb for the real request; its query held the access
    // token, so the bare /places address must be what remains.
    if (c.value("type", "") == "http") sawRequest |= c["data"]["url"] == s.ingest.server.url("/places");
  }
  EXPECT_TRUE(sawRequest);
  // Of the tile failures only the one that will not be retried is reported.
  EXPECT_EQ(s.ingest.payload(1)["contexts"]["tile"]["status"], 404);
  // Both rules meet in one sentence: the token becomes [redacted] and ?b=c is cut from the link,
  // with the words around them kept.
  EXPECT_EQ(s.ingest.payload(2)["contexts"]["feedback"]["message"], "My token is [redacted], see https://x.example/a");
}

TEST(ErrorReporting, TheReportedUserFollowsTheDiagnosticId) {
  Started s;
  ASSERT_TRUE(s.start());
  tk::MemoryPreferenceStore store;
  hv::HvDiagnostics diagnostics({.prefs = [&store]() -> tk::PreferenceStore& { return store; }});
  auto bound = hv::hvBindSentryUser(diagnostics);
  auto* r = hv::hvSentry();
  EXPECT_FALSE(r->user());
  diagnostics.setChoice(true);
  const auto first = diagnostics.id();
  EXPECT_EQ(r->user(), first);
  // The user is fixed at capture, not at sending. The loop is first turned after the id has been
  // removed and replaced, yet this event must still carry the first one.
  r->captureException("E", "with user");
  diagnostics.setChoice(false);
  EXPECT_FALSE(r->user());
  r->captureException("E", "without user");
  diagnostics.setChoice(true);
  EXPECT_EQ(r->user(), diagnostics.id());
  EXPECT_NE(r->user(), first);
  iterateUntil([&] { return s.ingest.raw.size() == 2 && r->queued() == 0; });
  EXPECT_EQ(s.ingest.payload(0)["user"], nlohmann::json({{"id", *first}}));
  // The key itself must be absent; an empty user object would fail here.
  EXPECT_FALSE(s.ingest.payload(1).contains("user"));
}

TEST(ErrorReporting, AChildKilledBySegfaultIsReportedAtItsNextStart) {
  Started s;
  // In this style the child runs the test binary again from the start instead of continuing after
  // a fork, so it builds its own Started. The shared folder gives parent and child the same marker
  // path.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!tk::runUntilDone(hv::hvStartSentry({.dsn = s.ingest.dsn(), .crashMarker = s.marker.string()}))) std::exit(3);
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // An assertion, because without the marker no report would arrive and the unlimited wait below
  // would never end.
  ASSERT_TRUE(std::filesystem::exists(s.marker));
  ASSERT_TRUE(s.start());
  iterateUntil([&] { return s.ingest.raw.size() == 1; });
  const auto event = s.ingest.payload(0);
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["exception"]["values"][0]["type"], "SIGSEGV");
  EXPECT_EQ(event["tags"]["surface"], "app");
  // The marker is removed once the crash has been reported, so a further start does not report the
  // same crash again.
  EXPECT_FALSE(std::filesystem::exists(s.marker));
}

}  // namespace
