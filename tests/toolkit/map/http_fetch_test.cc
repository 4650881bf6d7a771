// The map's fetch over the shared HTTP client: answers, size cap and time limit.
#include "toolkit/map/http_fetch.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/loopback_server.h"

namespace {

using namespace std::chrono_literals;

// Makes the callback API blocking by turning the default main context until the callback has
// filled the result; a request that never called back would hang here.
tk::map::FetchResponse fetch(tk::map::HttpFetch& client, const std::string& url, std::chrono::milliseconds timeout = 5s) {
  std::optional<tk::map::FetchResponse> got;
  client.get(url, timeout, [&](tk::map::FetchResponse r) { got = std::move(r); });
  while (!got) g_main_context_iteration(nullptr, TRUE);
  return std::move(*got);
}

TEST(MapFetch, AnswersFailuresAndLimits) {
  hv::testing::LoopbackServer server;
  server.on("/tile", [](SoupServerMessage* msg) { hv::testing::reply(msg, 200, "PNG", "image/png"); });
  server.on("/gone", [](SoupServerMessage* msg) { hv::testing::reply(msg, 404, "no", "text/plain"); });
  // 4 GiB in 64 KiB blocks, far beyond the client's 256 KiB limit, so the body cannot end before
  // the cap is hit.
  hv::testing::Stream endless{.total = std::size_t{4} << 30, .block = 64u << 10};
  server.on("/endless", [&](SoupServerMessage* msg) { hv::testing::stream(msg, endless); });
  // A paused message sends no reply, leaving the client's own time limit to end the request.
  server.on("/silent", [](SoupServerMessage* msg) { soup_server_message_pause(msg); });
  auto client = tk::map::makeSoupFetch("halvane-test", 8, 256u << 10);

  auto tile = fetch(*client, server.url("/tile"));
  EXPECT_EQ(tile.status, 200);
  EXPECT_EQ(tile.body, "PNG");

  auto gone = fetch(*client, server.url("/gone"));
  EXPECT_EQ(gone.status, 404);  // an answer, whatever its status
  EXPECT_EQ(gone.body, "no");

  auto big = fetch(*client, server.url("/endless"));
  // Status 0 means no usable answer; timedOut tells a time limit from other failures.
  EXPECT_EQ(big.status, 0);
  EXPECT_FALSE(big.timedOut);
  EXPECT_FALSE(big.error.empty());
  // The 64 MiB bound leaves room for data the server wrote ahead of the client's stop.
  EXPECT_LT(endless.written, std::size_t{64} << 20);  // stopped at the cap, not at the end

  auto slow = fetch(*client, server.url("/silent"), 200ms);
  EXPECT_EQ(slow.status, 0);
  EXPECT_TRUE(slow.timedOut);

  // Even an unparsable address must report through the callback, or the wait in fetch would never
  // end.
  auto bad = fetch(*client, "not an address");
  EXPECT_EQ(bad.status, 0);
  EXPECT_FALSE(bad.error.empty());
}

}  // namespace
