/*
 * Runs the HTTP client against real loopback servers and checks what reaches the server and which
 * result or typed error comes back. Client and server share one thread and the default GLib main
 * context, so a handler runs only while a test iterates that context, directly or through
 * runUntilDone. Tests that interrupt a request start its task, iterate until the server has seen
 * it, act, and then collect the result with finish(). Time limits are driven by a manual clock, so
 * they expire without real waiting. Handlers capture test locals by reference to record requests
 * and steer later answers.
 */
#include "toolkit/platform/http_client.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "tests/support/loopback_server.h"
#include "toolkit/runtime/log.h"

namespace {

using namespace std::chrono_literals;

// A SoupServer on 127.0.0.1 with handlers by path. Paused messages stay unanswered.
using TestServer = hv::testing::LoopbackServer;
using hv::testing::reply;
using hv::testing::requestBody;
using hv::testing::requestHeader;

// Pausing the message keeps libsoup from sending a response when the handler returns, so the
// request stays in flight. The flag tells the test that the request has really reached the server.
void neverAnswer(TestServer& server, const char* path, bool& arrived) {
  server.on(path, [&arrived](SoupServerMessage* msg) {
    arrived = true;
    soup_server_message_pause(msg);
  });
}

// Each turn blocks until the context has an event, which avoids a busy loop. The condition must
// therefore become true through work on this context, otherwise the call does not return.
void iterateUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Finishes a task that was started earlier.
template <typename T>
T finish(tk::Task<T>& task) {
  // A second coroutine awaits the task by reference, so the caller keeps its Task object. The
  // lambda captures nothing and takes the task as a parameter: a capture would live in the
  // temporary closure and could be gone when the coroutine resumes.
  return tk::runUntilDone([](tk::Task<T>& t) -> tk::Task<T> { co_return co_await t; }(task));
}

TEST(HttpClient, JsonGetAndPost) {
  TestServer server;
  server.on("/alerts", [](SoupServerMessage* msg) { reply(msg, 200, R"({"alerts": [1, 2, 3]})"); });
  server.on("/echo", [](SoupServerMessage* msg) {
    // The answer repeats the request as the server saw it, so the checks below cover the method,
    // headers and body that were actually sent.
    nlohmann::json echo{{"method", soup_server_message_get_method(msg)},
                        {"type", requestHeader(msg, "Content-Type")},
                        {"accept", requestHeader(msg, "Accept")},
                        {"body", nlohmann::json::parse(requestBody(msg))}};
    // Status 201 shows that postJson accepts a success code other than 200.
    reply(msg, 201, echo.dump());
  });
  tk::HttpClient client;
  auto got = tk::runUntilDone(client.getJson(server.url("/alerts")));
  ASSERT_TRUE(got.ok()) << got.error().describe();
  EXPECT_EQ((*got)["alerts"].size(), 3u);

  auto posted = tk::runUntilDone(client.postJson(server.url("/echo"), {{"name", "Zoë"}, {"n", 2}}));
  ASSERT_TRUE(posted.ok()) << posted.error().describe();
  EXPECT_EQ((*posted)["method"], "POST");
  EXPECT_EQ((*posted)["type"], "application/json");
  EXPECT_EQ((*posted)["accept"], "application/json");
  EXPECT_EQ((*posted)["body"]["name"], "Zoë");
  EXPECT_EQ((*posted)["body"]["n"], 2);
}

TEST(HttpClient, FailuresAreTypedAndCarryTheStatus) {
  TestServer server;
  server.on("/missing", [](SoupServerMessage* msg) { reply(msg, 404, R"({"error": "nope"})"); });
  server.on("/html", [](SoupServerMessage* msg) { reply(msg, 200, "<html>", "text/html"); });
  tk::HttpClient client;

  auto any = tk::runUntilDone(client.send(tk::HttpRequest::get(server.url("/missing"))));
  ASSERT_TRUE(any.ok());  // send() gives every answer
  EXPECT_EQ(any->status, 404);

  // The same 404 that send() returned as a response becomes an error here. It keeps the status and
  // the body, so a caller can still read the server's explanation.
  auto missing = tk::runUntilDone(client.getJson(server.url("/missing")));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, tk::ErrorKind::Status);
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().body, R"({"error": "nope"})");

  // The status is 200, so this failure is about the content, which is not JSON.
  auto html = tk::runUntilDone(client.getJson(server.url("/html")));
  ASSERT_FALSE(html.ok());
  EXPECT_EQ(html.error().kind, tk::ErrorKind::Invalid);

  // Nothing listens on this port any more: connection refused.
  std::string closedUrl;
  {
    // The server picks a free port and gives it up at the end of the block, which leaves a URL
    // that was valid a moment ago.
    TestServer gone;
    closedUrl = gone.url("/x");
  }
  auto refused = tk::runUntilDone(client.send(tk::HttpRequest::get(closedUrl)));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, tk::ErrorKind::Unavailable);

  auto bad = tk::runUntilDone(client.send(tk::HttpRequest::get("file:///etc/passwd")));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, tk::ErrorKind::Invalid);
}

TEST(HttpClient, RetriesOnceAfterA401WithARefreshedToken) {
  TestServer server;
  std::vector<std::string> seen;
  server.on("/me", [&](SoupServerMessage* msg) {
    // Recorded before the answer is chosen, so the list holds the header of each attempt, refused
    // ones included.
    seen.push_back(requestHeader(msg, "Authorization"));
    if (requestHeader(msg, "Authorization") == "Bearer fresh-7Qx") {
      reply(msg, 200, R"({"me": true})");
    } else {
      reply(msg, 401, "{}");
    }
  });
  std::vector<bool> asked;
  bool refreshWorks = true;
  tk::HttpClient client;
  client.addInterceptor(std::make_shared<tk::AuthorizationInterceptor>(
      [&](bool refresh) -> tk::Task<std::optional<tk::Secret>> {
        asked.push_back(refresh);
        // The fresh token is given only when a refresh is asked for and refreshWorks is set.
        // Clearing the flag later makes a refresh return the same stale token.
        co_return tk::Secret(refresh && refreshWorks ? "fresh-7Qx" : "stale-9Zk");
      }));
  tk::log::Capture capture;
  auto me = tk::runUntilDone(client.getJson(server.url("/me")));
  ASSERT_TRUE(me.ok()) << me.error().describe();
  EXPECT_EQ(seen, (std::vector<std::string>{"Bearer stale-9Zk", "Bearer fresh-7Qx"}));
  // The first attempt asks for the token with false and is refused with 401. The second asks with
  // true, and its token is accepted.
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));

  // Still refused after the refresh: no third attempt, the 401 comes back.
  seen.clear();
  refreshWorks = false;
  auto again = tk::runUntilDone(client.getJson(server.url("/me")));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().status, 401);
  // Two requests with the stale token: the first try and the one retry.
  EXPECT_EQ(seen.size(), 2u);
  // The capture has been open since before the first request, so it covers both rounds. Searching
  // for the tail of each token also catches a partly masked one.
  EXPECT_FALSE(capture.contains("9Zk"));
  EXPECT_FALSE(capture.contains("7Qx"));
}

TEST(HttpClient, CancelStopsARequestInFlight) {
  TestServer server;
  bool arrived = false;
  neverAnswer(server, "/slow", arrived);
  tk::HttpClient client;
  tk::CancelToken token;
  auto task = client.send(tk::HttpRequest::get(server.url("/slow")), token);
  task.start();
  // Without this wait the token could be cancelled before anything was sent, and the test would
  // not cover a request in flight.
  iterateUntil([&] { return arrived; });
  token.cancel();
  auto r = finish(task);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, tk::ErrorKind::Cancelled);
}

TEST(HttpClient, DestroyingTheClientAbortsItsRequests) {
  TestServer server;
  bool arrived = false;
  neverAnswer(server, "/slow", arrived);
  auto client = std::make_unique<tk::HttpClient>();
  auto task = client->send(tk::HttpRequest::get(server.url("/slow")));
  task.start();
  iterateUntil([&] { return arrived; });
  // The task outlives the client it came from. It must still finish, with Cancelled, instead of
  // waiting for an answer that nobody will deliver.
  client.reset();
  auto r = finish(task);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, tk::ErrorKind::Cancelled);
}

TEST(HttpClient, ReceiveLimitOnTheInjectedClock) {
  TestServer server;
  bool arrived = false;
  neverAnswer(server, "/slow", arrived);
  tk::ManualClock clock;
  // The limits differ so that the clock can stand between them: 4 s is past the 2 s for connecting
  // but short of the 5 s for receiving.
  tk::HttpClient client({.connectLimit = 2s, .receiveLimit = 5s, .clock = &clock});
  auto task = client.send(tk::HttpRequest::get(server.url("/slow")));
  task.start();
  iterateUntil([&] { return arrived; });
  clock.advance(4s);  // past the connect limit: connected already, so nothing happens
  // Turns that do not block give a wrongly fired timeout the chance to reach the task before
  // done() is checked.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(task.done());
  // 4 s and 1 s make exactly 5 s, so reaching the limit is enough to end the request.
  clock.advance(1s);
  auto r = finish(task);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, tk::ErrorKind::TimedOut);
}

TEST(HttpClient, ConnectLimitOnTheInjectedClock) {
  // Accepts TCP connections and never speaks: a TLS handshake against it never completes.
  GSocketService* silent = g_socket_service_new();
  GError* error = nullptr;
  // Port 0 signals failure, and error is set in that case, so the message below can be read.
  guint16 port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(silent), nullptr, &error);
  ASSERT_NE(port, 0) << error->message;
  std::vector<GSocketConnection*> held;
  g_signal_connect(silent, "incoming",
                   G_CALLBACK(+[](GSocketService*, GSocketConnection* c, GObject*, gpointer h) -> gboolean {
                     // The service drops its own reference after the signal, which would close the
                     // connection. The extra reference keeps it open and silent until the cleanup
                     // at the end.
                     static_cast<std::vector<GSocketConnection*>*>(h)->push_back(G_SOCKET_CONNECTION(g_object_ref(c)));
                     return TRUE;
                   }),
                   &held);
  g_socket_service_start(silent);

  tk::ManualClock clock;
  // With 60 s for receiving, the 2 s step below can only trip the connect limit.
  tk::HttpClient client({.connectLimit = 2s, .receiveLimit = 60s, .clock = &clock});
  auto task = client.send(tk::HttpRequest::get("https://127.0.0.1:" + std::to_string(port) + "/"));
  task.start();
  // The TCP connection is accepted at this point, yet the connect limit still applies: it covers
  // the TLS handshake as well.
  iterateUntil([&] { return !held.empty(); });
  clock.advance(2s);
  auto r = finish(task);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, tk::ErrorKind::ConnectTimedOut);

  g_socket_service_stop(silent);
  // Gives back the references taken in the handler.
  for (auto* c : held) g_object_unref(c);
  g_socket_listener_close(G_SOCKET_LISTENER(silent));
  g_object_unref(silent);
}

TEST(HttpClient, AuthorizationNeverFollowsARedirectToAnotherOrigin) {
  // Two servers on one host differ in port, which is enough to make them different origins.
  TestServer home, elsewhere;
  auto echoAuth = [](SoupServerMessage* msg) {
    reply(msg, 200, nlohmann::json{{"auth", requestHeader(msg, "Authorization")},
                                   {"method", soup_server_message_get_method(msg)}}
                        .dump());
  };
  home.on("/echo", echoAuth);
  elsewhere.on("/echo", echoAuth);
  home.on("/away", [&](SoupServerMessage* msg) {
    soup_server_message_set_redirect(msg, 302, elsewhere.url("/echo").c_str());
  });
  // A relative target resolves against the current URL and so stays on the same origin.
  home.on("/stay", [&](SoupServerMessage* msg) { soup_server_message_set_redirect(msg, 302, "/echo"); });
  home.on("/away307", [&](SoupServerMessage* msg) {
    soup_server_message_set_redirect(msg, 307, elsewhere.url("/echo").c_str());
  });

  tk::HttpClient client;
  auto withAuth = [](std::string url) { return tk::HttpRequest::get(std::move(url)).header("Authorization", "Bearer T"); };

  auto away = tk::runUntilDone(client.fetch(withAuth(home.url("/away"))));
  ASSERT_TRUE(away.ok()) << away.error().describe();
  EXPECT_EQ(away->json()->at("auth"), "");
  // The response names the address that finally answered, not the one first asked for.
  EXPECT_EQ(away->url, elsewhere.url("/echo"));

  auto stay = tk::runUntilDone(client.fetch(withAuth(home.url("/stay"))));
  ASSERT_TRUE(stay.ok());
  EXPECT_EQ(stay->json()->at("auth"), "Bearer T");  // same origin keeps it

  // A token grant is not re-posted to another origin.
  auto grant = tk::HttpRequest::post(home.url("/away307"), {{"refresh_token", "R"}});
  // A 307 keeps the method and the body, so following it would send the refresh token to the other
  // server. This flag marks the body as secret; the header check alone would not notice it.
  grant.bodyCarriesCredential = true;
  auto refused = tk::runUntilDone(client.fetch(grant));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, tk::ErrorKind::Refused);

  // A plain POST answered by 302 goes on as a GET without its body.
  auto post = tk::runUntilDone(client.fetch(tk::HttpRequest::post(home.url("/away"), {{"a", 1}})));
  ASSERT_TRUE(post.ok());
  EXPECT_EQ(post->json()->at("method"), "GET");
}

TEST(HttpClient, CredentialsGoOverPlainHttpOnlyToLoopback) {
  // With https any host will do. Plain http needs a loopback host: the whole 127 block, localhost
  // or ::1. A private network address does not count, and neither does another scheme on loopback
  // or text that does not parse.
  const std::pair<const char*, bool> cases[] = {
      {"https://api.example.org/x", true}, {"http://api.example.org/x", false}, {"http://127.0.0.1:8765/cb", true},
      {"http://127.0.0.2/", true},         {"http://localhost:80/", true},      {"http://[::1]:8080/", true},
      {"http://10.0.0.1/", false},         {"ftp://127.0.0.1/", false},          {"not a url", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(tk::HttpClient::mayCarryCredentials(url), ok) << url;

  // Refused before anything is sent.
  tk::HttpClient client;
  // The host lies in a range reserved for documentation, so a real server is not expected there.
  // The error must be Refused, not a failure to connect.
  auto grant = tk::HttpRequest::post("http://192.0.2.1/token", {{"refresh_token", "R"}});
  grant.bodyCarriesCredential = true;
  auto r = tk::runUntilDone(client.send(grant));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, tk::ErrorKind::Refused);
}

TEST(HttpClient, MaxConnectionsPerHostIsHonoured) {
  TestServer server;
  // The paused messages are kept in order of arrival, so the test can count them and answer them
  // later.
  std::vector<SoupServerMessage*> waiting;
  server.on("/tile", [&](SoupServerMessage* msg) {
    waiting.push_back(msg);
    soup_server_message_pause(msg);
  });
  tk::HttpClient client({.maxConnectionsPerHost = 3});
  std::vector<tk::Task<tk::Result<tk::HttpResponse>>> tasks;
  for (int i = 0; i < 5; ++i) {
    tasks.push_back(client.send(tk::HttpRequest::get(server.url("/tile"))));
    tasks.back().start();
  }
  iterateUntil([&] { return waiting.size() == 3; });
  // Gives a fourth request ample turns to arrive if the limit did not hold.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(waiting.size(), 3u);  // the other two wait for a free connection
  std::size_t answered = 0;
  while (answered < 5) {
    // Each answer frees a connection, and a queued request then arrives and lengthens the list.
    // The index goes on from where it stopped: the first three are answered at once, the last two
    // as they come in.
    for (; answered < waiting.size(); ++answered) {
      reply(waiting[answered], 200, "{}");
      soup_server_message_unpause(waiting[answered]);
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  for (auto& t : tasks) {
    auto r = finish(t);
    ASSERT_TRUE(r.ok()) << r.error().describe();
    EXPECT_EQ(r->status, 200);
  }
}

TEST(HttpClient, SizeCapHoldsWithAndWithoutALength) {
  constexpr std::size_t kCap = 40000;
  struct Case {
    const char* name;
    std::size_t size;
    bool announce;
    bool fits;
  };
  // Both sides of the limit, 40000 and 40001 bytes, once with an announced length and once
  // without. In the second form the client learns the size only by counting what it receives.
  const Case cases[] = {
      {"exactly the cap, with a length", kCap, true, true},
      {"one past the cap, with a length", kCap + 1, true, false},
      {"exactly the cap, chunked", kCap, false, true},
      {"one past the cap, chunked", kCap + 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    // 7000 does not divide the cap: five blocks make 35000 bytes, so the limit falls inside the
    // sixth and a check that counts whole blocks would show up.
    hv::testing::Stream s{.total = c.size, .block = 7000, .announce = c.announce};
    server.on("/big", [&](SoupServerMessage* msg) { hv::testing::stream(msg, s); });
    tk::HttpClient client({.maxBodyBytes = kCap});
    auto r = tk::runUntilDone(client.send(tk::HttpRequest::get(server.url("/big"))));
    if (c.fits) {
      ASSERT_TRUE(r.ok()) << r.error().describe();
      // Comparing the whole text also catches bytes lost or repeated where blocks meet.
      EXPECT_EQ(r->body, std::string(c.size, 'x'));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, tk::ErrorKind::TooLarge) << r.error().describe();
      // The headers had arrived before the body was cut off, so the error still carries their
      // status.
      EXPECT_EQ(r.error().status, 200);
    }
  }
}

TEST(HttpClient, AnEndlessAnswerStopsAtTheCap) {
  TestServer server;
  // 4 GiB in blocks of 64 KiB, far more than either cap, so the transfer can end early only if the
  // client stops it.
  hv::testing::Stream s{.total = std::size_t{4} << 30, .block = 64u << 10};
  server.on("/endless", [&](SoupServerMessage* msg) { hv::testing::stream(msg, s); });
  tk::HttpClient client({.maxBodyBytes = 32u << 20});
  auto request = tk::HttpRequest::get(server.url("/endless"));
  request.maxBodyBytes = 256u << 10;  // the request's own cap wins over the client's
  auto r = tk::runUntilDone(client.send(request));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, tk::ErrorKind::TooLarge);
  // What the socket buffers held when the client let go, no more: nowhere near the whole stream.
  EXPECT_LT(s.written, std::size_t{64} << 20);
}

TEST(HttpClient, AnAnnouncedLengthPastTheCapFailsBeforeTheBody) {
  TestServer server;
  // Announces 1 GiB against a cap of 1 MiB and holds the body back.
  hv::testing::Stream s{.total = std::size_t{1} << 30, .announce = true, .hold = true};
  server.on("/huge", [&](SoupServerMessage* msg) { hv::testing::stream(msg, s); });
  tk::ManualClock clock;
  tk::HttpClient client({.maxBodyBytes = 1u << 20, .clock = &clock});
  // The body never comes and the clock never moves: only the announced length can end this.
  auto r = tk::runUntilDone(client.send(tk::HttpRequest::get(server.url("/huge"))));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, tk::ErrorKind::TooLarge);
}

}  // namespace

TEST(HttpClient, ARequestResentAfterADroppedConnectionCarriesItsWholeBody) {
  // libsoup sends an idempotent request again when a kept-alive connection closes under it;
  // the second try must carry the same body, or a save that never arrived reads as one that did.
  TestServer server;
  // Leaves an open connection in the client's pool. The resend under test happens on a reused
  // connection, so each send to /save is preceded by a request here.
  server.on("/warm", [](SoupServerMessage* msg) { reply(msg, 200, "{}"); });
  int drops = 0;
  std::vector<std::string> bodies;
  server.on("/save", [&](SoupServerMessage* msg) {
    // While the counter is above zero, a request is dropped without an answer and its body is not
    // recorded. The list therefore holds only requests that were answered.
    if (drops > 0) {
      --drops;
      // Stealing hands ownership of the stream to the caller, so it is adopted without another
      // reference. Closing it is what the client sees as a dropped connection.
      tk::GObjectPtr<GIOStream> s = tk::GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(msg));
      if (s) g_io_stream_close(s.get(), nullptr, nullptr);
      return;
    }
    bodies.push_back(requestBody(msg));
    reply(msg, 200, "{}");
  });
  // The process id in the name keeps test runs side by side from sharing the file.
  const auto file = std::filesystem::temp_directory_path() / ("hv-resend-" + std::to_string(getpid()));
  const std::string fileBytes(300000, 'f');
  // The temporary stream is destroyed at the end of this statement, which writes out and closes
  // the file before a request reads it.
  std::ofstream(file, std::ios::binary) << fileBytes;
  struct Case {
    const char* what;
    tk::HttpMethod method;
    bool streamed;
  };
  // PUT and DELETE are idempotent, which is what allows the resend. The streamed case matters
  // most, since its source must be read again from the start.
  for (const auto& c : {Case{"put", tk::HttpMethod::Put, false}, Case{"put streamed", tk::HttpMethod::Put, true},
                        Case{"delete with a body", tk::HttpMethod::Delete, false}}) {
    SCOPED_TRACE(c.what);
    // A new client for each case starts with an empty pool, so no connection from the previous
    // case is reused.
    tk::HttpClient client;
    ASSERT_TRUE(tk::runUntilDone(client.send(tk::HttpRequest::get(server.url("/warm")))));
    tk::HttpRequest put;
    put.method = c.method;
    put.url = server.url("/save");
    std::string expected;
    if (c.streamed) {
      auto body = std::make_shared<tk::HttpStreamBody>();
      // Text, file and text are sent as one body of 5 + 300000 + 5 = 300010 bytes. A resend that
      // went on from the old position would lose the beginning.
      body->text("head:").file(file.string(), fileBytes.size()).text(":tail");
      put.stream = body;
      put.contentType = "application/octet-stream";
      expected = "head:" + fileBytes + ":tail";
    } else {
      put.json({{"full_name", "Saved Whole"}});
      expected = put.body;
    }
    bodies.clear();
    // The first attempt is dropped and brings the counter to 0, so the second is recorded and
    // answered. That gives exactly one entry in the list.
    drops = 1;
    auto once = tk::runUntilDone(client.send(put));
    ASSERT_TRUE(once) << once.error().describe();
    EXPECT_EQ(once->status, 200);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print 300 kB; the size check above
    // gives the useful number.
    EXPECT_TRUE(bodies[0] == expected);

    // Dropped on the second try too: a failure, never an answer.
    bodies.clear();
    drops = 2;
    ASSERT_TRUE(tk::runUntilDone(client.send(tk::HttpRequest::get(server.url("/warm")))));
    // The same request object is sent again, so its stream must also be readable in a later send.
    // Both attempts are dropped this time, and the list stays empty.
    auto twice = tk::runUntilDone(client.send(put));
    EXPECT_FALSE(twice);
    EXPECT_TRUE(bodies.empty());
  }
  std::filesystem::remove(file);
}
