/*
 * Sends events and feedback from an ErrorReporter to a loopback server and checks the envelopes
 * that arrive there. Capture plays the ingest endpoint: it parses each request and can refuse it
 * or hold back its answer. Requests move only while a test turns the main context, and pauses are
 * timed by a ManualClock where their length matters, so a test decides when each step happens. The
 * crash marker tests instead let a child process die and read in the parent the file it left.
 */
#include "toolkit/platform/error_reporting.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <vector>

#include "tests/support/loopback_server.h"
#include "tests/support/numeric_locale.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/runtime/log.h"

namespace {

using namespace std::chrono_literals;
using hv::testing::LoopbackServer;
using hv::testing::reply;
using hv::testing::requestBody;
using hv::testing::requestHeader;

// Blocks in the main context between checks and has no time limit, so a condition that never comes
// true hangs the test instead of failing it.
void iterateUntilTrue(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}
// Dispatches what is ready and returns without waiting; used after moving the clock to show that
// no send was started by it.
void drainLoop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

struct Envelope {
  nlohmann::json header, item, payload;
  std::string auth;
};

// An envelope is a header line, an item line and then the payload, whose size in bytes comes from
// the item's "length". Cutting the payload by that number tests it too: a length that is too small
// leaves broken JSON and the parse throws.
Envelope parseEnvelope(const std::string& body, std::string auth) {
  Envelope e;
  const auto a = body.find('\n');
  const auto b = body.find('\n', a + 1);
  e.header = nlohmann::json::parse(body.substr(0, a));
  e.item = nlohmann::json::parse(body.substr(a + 1, b - a - 1));
  e.payload = nlohmann::json::parse(body.substr(b + 1, e.item["length"].get<std::size_t>()));
  e.auth = std::move(auth);
  return e;
}

const char* kKey = "0123456789abcdef0123456789abcdef";

TEST(Dsn, ParsesTheStandardFormAndRefusesTheRest) {
  auto d = tk::Dsn::parse(std::string("https://") + kKey + "@ingest.example.org/42");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->envelopeUrl(), "https://ingest.example.org/api/42/envelope/");
  EXPECT_NE(d->authHeader().find(std::string("sentry_key=") + kKey), std::string::npos);
  // The last path segment is the project and whatever comes before it stays in front of "api", so
  // /sub/path/7 becomes /sub/path/api/7/envelope/.
  auto prefixed = tk::Dsn::parse(std::string("http://") + kKey + "@127.0.0.1:8789/sub/path/7");
  ASSERT_TRUE(prefixed);
  EXPECT_EQ(prefixed->envelopeUrl(), "http://127.0.0.1:8789/sub/path/api/7/envelope/");

  // In order: nothing at all, no key, a scheme other than http(s), a short key, a key with a
  // non-hex "g", no project, a project that is not a number, no host, and a query in front of the
  // project.
  for (const std::string& bad : {std::string(""), std::string("https://ingest.example.org/42"),
                                std::string("ftp://") + kKey + "@h/1", std::string("https://") + "0123@h/1",
                                std::string("https://") + "0123456789abcdef0123456789abcdeg@h/1",
                                std::string("https://") + kKey + "@h/", std::string("https://") + kKey + "@h/abc",
                                std::string("https://") + kKey + "@/1", std::string("https://") + kKey + "@h?x=1/1"}) {
    EXPECT_FALSE(tk::Dsn::parse(bad)) << bad;
  }
}

struct Capture {
  LoopbackServer server;
  std::vector<Envelope> got;
  std::vector<SoupServerMessage*> held;
  bool hold = false;           // leave answers paused until release()
  std::vector<int> statuses;   // answered in turn, 200 after the list
  std::string retryAfter = "30";  // sent with each 429
  // The handler keeps this object's address, so a Capture must stay where it was built while its
  // server runs.
  Capture() {
    server.on("/api/3/envelope/", [this](SoupServerMessage* msg) {
      // Recorded before it is answered, so got.size() counts requests that arrived, not ones the
      // reporter has finished with. Tests that need the answer handled also wait on queued() or
      // paused().
      got.push_back(parseEnvelope(requestBody(msg), requestHeader(msg, "X-Sentry-Auth")));
      // The request was just added, hence the minus one: with {200, 429} the first gets 200, the
      // second 429 and the third, past the list, 200.
      const int status = got.size() <= statuses.size() ? statuses[got.size() - 1] : 200;
      if (status == 429) {
        soup_message_headers_append(soup_server_message_get_response_headers(msg), "Retry-After", retryAfter.c_str());
      }
      reply(msg, status, R"({"id":"x"})");
      // The answer is already filled in; pausing only keeps it from going out until release().
      if (hold) {
        soup_server_message_pause(msg);
        held.push_back(msg);
      }
    });
  }
  // Clear hold first, or the requests that follow are held again.
  void release() {
    for (auto* m : held) soup_server_message_unpause(m);
    held.clear();
  }
  // The project, 3, has to match the path the handler is registered on.
  tk::Dsn dsn() const { return *tk::Dsn::parse("http://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(server.port()) + "/3"); }
};

TEST(ErrorReporter, SendsEventsWithScopeHooksAndTheLastHundredBreadcrumbs) {
  Capture capture;
  tk::ErrorReporterOptions o;
  o.dsn = capture.dsn();
  o.release = "1.2.3";
  o.beforeSend = [](nlohmann::json& e) { return e["exception"]["values"][0]["value"] != "drop me"; };
  o.beforeBreadcrumb = [](nlohmann::json& c) {
    c["message"] = "seen " + c.value("message", std::string());
    return true;
  };
  tk::ErrorReporter reporter(o);
  reporter.setTag("surface", "app");
  reporter.setUser("abc");
  // Numbers 0 to 129 go in and the last hundred stay, so the oldest one left is 30. The "seen"
  // prefix shows that the hook's change is what gets stored.
  for (int i = 0; i < 130; ++i) reporter.addBreadcrumb({{"category", "log"}, {"message", std::to_string(i)}});
  // An event refused by beforeSend gives an empty id and never reaches the server, which is why
  // only two arrive.
  EXPECT_TRUE(reporter.captureException("Boom", "drop me").empty());
  const std::string id = reporter.captureException("Boom", "it broke");
  ASSERT_EQ(id.size(), 32u);
  // Cleared after the second capture but before the loop has turned: that event must still carry
  // the user it was captured with, and only the next one goes without.
  reporter.setUser(std::nullopt);
  reporter.captureException("Boom", "no user");
  iterateUntilTrue([&] { return capture.got.size() == 2 && reporter.queued() == 0; });

  const auto& first = capture.got[0];
  EXPECT_NE(first.auth.find(std::string("sentry_key=") + kKey), std::string::npos);
  EXPECT_EQ(first.header["event_id"], id);
  EXPECT_EQ(first.item["type"], "event");
  EXPECT_EQ(first.payload["tags"]["surface"], "app");
  EXPECT_EQ(first.payload["user"], nlohmann::json({{"id", "abc"}}));
  EXPECT_EQ(first.payload["release"], "1.2.3");
  EXPECT_EQ(first.payload["exception"]["values"][0]["type"], "Boom");
  const auto& crumbs = first.payload["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 100u);
  EXPECT_EQ(crumbs.front()["message"], "seen 30");
  EXPECT_EQ(crumbs.back()["message"], "seen 129");
  EXPECT_FALSE(capture.got[1].payload.contains("user"));
}

TEST(ErrorReporter, SendsOneAtATimeAndPausesOnTooManyRequests) {
  Capture capture;
  capture.statuses = {200, 429};
  capture.hold = true;
  tk::ManualClock clock;
  tk::ErrorReporterOptions o;
  o.dsn = capture.dsn();
  o.clock = &clock;
  o.maxQueue = 3;
  tk::ErrorReporter reporter(o);
  // With room for three, events 0, 1 and 2 stay and 3 and 4 are dropped.
  for (int i = 0; i < 5; ++i) reporter.captureException("E", std::to_string(i));
  EXPECT_EQ(reporter.queued(), 3u);  // the cap keeps the oldest
  iterateUntilTrue([&] { return capture.got.size() == 1; });
  // The first answer is still held, so these turns give a wrongly started second send the chance
  // to show up.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(capture.got.size(), 1u) << "a second send started before the first was answered";
  capture.hold = false;
  capture.release();
  iterateUntilTrue([&] { return capture.got.size() == 2 && reporter.paused(); });
  EXPECT_EQ(capture.got[1].payload["exception"]["values"][0]["value"], "1");
  // The 429 asked for 30 seconds: at 29 nothing may be sent, and one more second ends the pause.
  clock.advance(29s);
  drainLoop();
  EXPECT_EQ(capture.got.size(), 2u);
  clock.advance(1s);
  iterateUntilTrue([&] { return reporter.queued() == 0; });
  // Three events took four requests, because event 1 was sent twice: refused, then accepted.
  ASSERT_EQ(capture.got.size(), 4u);
  EXPECT_EQ(capture.got[2].payload["exception"]["values"][0]["value"], "1");  // the refused one again
  EXPECT_EQ(capture.got[3].payload["exception"]["values"][0]["value"], "2");
}

// A fraction of a second in Retry-After is read with its point under any number locale.
class ErrorReporterLocale : public hv::testing::EachNumericLocale {};

TEST_P(ErrorReporterLocale, PausesForAFractionalRetryAfter) {
  Capture capture;
  capture.statuses = {429};
  capture.retryAfter = "2.5";
  tk::ManualClock clock;
  tk::ErrorReporterOptions o;
  o.dsn = capture.dsn();
  o.clock = &clock;
  tk::ErrorReporter reporter(o);
  reporter.captureException("E", "refused once");
  iterateUntilTrue([&] { return capture.got.size() == 1 && reporter.paused(); });
  // A parser that follows a comma locale stops at the point and reads 2, which would end the pause
  // here; the full 2.5 seconds pass only with the next 500 ms.
  clock.advance(2s);
  drainLoop();
  EXPECT_TRUE(reporter.paused()) << "the half second after the point was lost";
  EXPECT_EQ(capture.got.size(), 1u);
  clock.advance(500ms);
  iterateUntilTrue([&] { return reporter.queued() == 0; });
  EXPECT_EQ(capture.got.size(), 2u);
}

HV_EACH_NUMERIC_LOCALE(ErrorReporterLocale);

TEST(ErrorReporter, FeedbackNeedsAMessageOfAtMost4096Characters) {
  Capture capture;
  tk::ErrorReporterOptions o;
  o.dsn = capture.dsn();
  tk::ErrorReporter reporter(o);
  EXPECT_TRUE(reporter.sendFeedback("").empty());
  EXPECT_TRUE(reporter.sendFeedback(std::string(4097, 'a')).empty());
  std::string longest;
  // Each "é" takes two bytes in UTF-8, so this text is 8192 bytes long and still within the limit.
  for (int i = 0; i < 4096; ++i) longest += "é";  // characters, not bytes
  EXPECT_FALSE(reporter.sendFeedback(longest).empty());
  EXPECT_FALSE(reporter.sendFeedback("The map froze", "me@example.org").empty());
  iterateUntilTrue([&] { return capture.got.size() == 2; });
  // Index 1 is the second accepted feedback; the two refused ones sent nothing.
  EXPECT_EQ(capture.got[1].item["type"], "feedback");
  EXPECT_EQ(capture.got[1].payload["contexts"]["feedback"]["message"], "The map froze");
  EXPECT_EQ(capture.got[1].payload["contexts"]["feedback"]["contact_email"], "me@example.org");
}

TEST(ErrorReporter, ProcessSourcesBecomeBreadcrumbsAndEvents) {
  Capture capture;
  LoopbackServer other;
  other.on("/thing", [](SoupServerMessage* msg) { reply(msg, 404, "{}"); });
  tk::ErrorReporterOptions o;
  o.dsn = capture.dsn();
  auto reporter = std::make_unique<tk::ErrorReporter>(o);
  // Has to come before the log line and the request below, which are recorded as breadcrumbs only
  // once the reporter is attached.
  reporter->attachToProcess();
  tk::log::info("a line of the log");
  tk::HttpClient client;
  auto r = tk::runUntilDone(client.send(tk::HttpRequest::get(other.url("/thing"))));
  ASSERT_TRUE(r.ok());
  // The unreachable co_return makes the lambda a coroutine; without it the throw would go straight
  // into the test. Detached, the exception has no awaiting caller and is reported, with the name
  // given to detach() as its "task" tag.
  []() -> tk::Task<void> { throw std::runtime_error("task went wrong"); co_return; }().detach("refresh");
  iterateUntilTrue([&] { return capture.got.size() == 1; });
  const auto& e = capture.got[0].payload;
  EXPECT_EQ(e["exception"]["values"][0]["value"], "task went wrong");
  EXPECT_EQ(e["tags"]["task"], "refresh");
  bool sawLog = false, sawRequest = false;
  for (const auto& c : e["breadcrumbs"]["values"]) {
    sawLog |= c.value("message", "") == "a line of the log";
    if (c.value("type", "") == "http") {
      sawRequest = true;
      EXPECT_EQ(c["data"]["method"], "GET");
      EXPECT_EQ(c["data"]["url"], other.url("/thing"));
      EXPECT_EQ(c["data"]["status_code"], 404);
    }
  }
  EXPECT_TRUE(sawLog);
  EXPECT_TRUE(sawRequest);
  // A failure reported without an exception (an answer that could not be read) is sent the same way.
  tk::reportFailure("Alerts at a place", "an alert could not be read");
  iterateUntilTrue([&] { return capture.got.size() == 2; });
  ASSERT_EQ(capture.got.size(), 2u);
  EXPECT_EQ(capture.got[1].payload["exception"]["values"][0]["value"], "an alert could not be read");
  EXPECT_EQ(capture.got[1].payload["tags"]["task"], "Alerts at a place");
  reporter.reset();
  tk::log::info("after the reporter is gone");  // must not reach a destroyed reporter
}

TEST(CrashMarker, AFatalSignalLeavesAMarkerForTheNextStart) {
  // The "threadsafe" style runs this test again from its start in the child, so both processes
  // must arrive at the same directory for the parent to find the child's marker.
  const hv::testing::ScratchDir dir(hv::testing::ScratchDir::SharedWithDeathTestChild{}, "tk-crash-marker");
  const auto path = dir / "crash-marker";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The marker is installed only in the child. The child must still die of the signal itself, so
  // writing the marker may not swallow it.
  EXPECT_EXIT(
      {
        tk::installCrashMarker(path.string());
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  auto marker = tk::takeCrashMarker(path.string());
  ASSERT_TRUE(marker);
  EXPECT_EQ(*marker, "signal 11");
  EXPECT_FALSE(std::filesystem::exists(path));
  // Taking the marker removes it, so one crash is reported at one start only.
  EXPECT_FALSE(tk::takeCrashMarker(path.string()));
  const auto event = tk::crashEvent(*marker);
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["exception"]["values"][0]["type"], "SIGSEGV");
}

// Death-test children run the test body from its start, so each death test has its own test.
TEST(CrashMarker, TerminateLeavesAMarkerToo) {
  const hv::testing::ScratchDir dir(hv::testing::ScratchDir::SharedWithDeathTestChild{}, "tk-terminate-marker");
  const auto path = dir / "terminate-marker";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::terminate ends in abort(), hence SIGABRT as the cause of death, yet the marker must say
  // "terminate" and not name that signal.
  EXPECT_EXIT(
      {
        tk::installCrashMarker(path.string());
        std::terminate();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(tk::takeCrashMarker(path.string()), "terminate");
}

}  // namespace
