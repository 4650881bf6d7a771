/*
 * Checks how diagnostics are switched on or off from the user's choice and, while there is none,
 * from the country a web lookup reports. The free functions for parsing, ids and the lookup are
 * tested first, the lookup against a loopback server. The HvDiagnostics tests then replace the
 * lookup with one that answers on demand, so a test can act while it is pending, and use a manual
 * clock to reach the five-second limit without waiting.
 */
#include "app/data/diagnostics/diagnostics.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <coroutine>
#include <cstdlib>

#include "tests/support/loopback_server.h"
#include "toolkit/runtime/time_limit.h"

namespace {

using namespace std::chrono_literals;
using hv::HvDiagnostics;
using hv::testing::LoopbackServer;
using hv::testing::reply;

// The value is trimmed and upper-cased: "  loc = us \r\n" gives US. It must then be two letters,
// and XX shows that a well-formed pair can still count as no country.
TEST(Diagnostics, TraceCountry) {
  struct Case {
    const char* body;
    std::optional<std::string> country;
  } cases[] = {
      {"fl=1\nh=x\nloc=de\nip=1.2.3.4\n", "DE"},
      {"loc=XX\n", std::nullopt},
      {"loc=T1\n", std::nullopt},
      {"loc=DEU\n", std::nullopt},
      {"  loc = us \r\n", "US"},
      {"noequals\r\nloc=fr", "FR"},
      {"loc=1\nloc=US\n", std::nullopt},  // only the first loc line counts
      {"ip=1.2.3.4\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hv::hvTraceCountry(c.body), c.country) << c.body;
}

TEST(Diagnostics, IdAndConsentCountries) {
  // The bytes 00 to 0f show which bits the id fixes: byte 6 turns from 06 into 46 for the version,
  // and byte 8 from 08 into 88 for the variant.
  auto counting = [](unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i);
  };
  EXPECT_EQ(hv::hvNewDiagnosticId(counting), "00010203-0405-4607-8809-0a0b0c0d0e0f");
  // All ones prove that the fixed bits are also cleared: ff becomes 4f and bf, where merely
  // setting bits would leave ff.
  auto ones = [](unsigned char* out, std::size_t n) { std::fill(out, out + n, 0xff); };
  EXPECT_EQ(hv::hvNewDiagnosticId(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_NE(hv::hvNewDiagnosticId(), hv::hvNewDiagnosticId());
  EXPECT_TRUE(hv::hvCountryNeedsConsent("FR"));
  EXPECT_TRUE(hv::hvCountryNeedsConsent("GI"));
  // An unknown country is treated like one that needs consent, so a failed lookup cannot switch
  // diagnostics on.
  EXPECT_TRUE(hv::hvCountryNeedsConsent(std::nullopt));
  EXPECT_FALSE(hv::hvCountryNeedsConsent("US"));
  EXPECT_FALSE(hv::hvCountryNeedsConsent("fr"));  // exact, upper-case match
}

TEST(Diagnostics, LookupReadsTheTraceEndpointWithinFiveSeconds) {
  LoopbackServer web;
  std::string body = "loc=de\n";
  int status = 200;
  bool hang = false;
  web.on("/cdn-cgi/trace", [&](SoupServerMessage* msg) {
    // A paused message keeps the connection open without an answer, so the time limit has to end
    // the lookup.
    if (hang) return soup_server_message_pause(msg);
    reply(msg, status, body, "text/plain");
  });
  setenv("HV_WEB_BASE", web.base().c_str(), 1);
  EXPECT_EQ(tk::runUntilDone(hv::hvLookupCountry()), "DE");
  // The body still says loc=de, so the empty result shows that the status is checked too.
  status = 404;
  EXPECT_EQ(tk::runUntilDone(hv::hvLookupCountry()), std::nullopt);

  hang = true;
  tk::ManualClock clock;
  tk::HttpClient client(tk::HttpClientOptions{.clock = &clock});
  auto lookup = hv::hvLookupCountry(&client, 5s, &clock);
  lookup.start();
  // Gives the request real loop turns to get under way before the clock moves; the calls do not
  // block, so an idle loop cannot hang the test.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  clock.advance(4999ms);
  EXPECT_FALSE(lookup.done());
  clock.advance(1ms);
  EXPECT_EQ(tk::runUntilDone(std::move(lookup)), std::nullopt);
  // The environment belongs to the whole process, and a later test must not be pointed at a server
  // that is gone.
  unsetenv("HV_WEB_BASE");
}

// A lookup that answers when the test says so.
struct PendingLookup {
  std::optional<std::string> value;
  bool given = false;
  // Set just while a lookup is suspended here; give() and the destructor use it to tell whether
  // there is one to resume.
  std::coroutine_handle<> waiter;
  struct Wait {
    PendingLookup* p;
    // An answer given before the lookup starts is not lost: the wait is then skipped and the value
    // read at once.
    bool await_ready() const { return p->given; }
    void await_suspend(std::coroutine_handle<> h) { p->waiter = h; }
    void await_resume() const {}
  };
  ~PendingLookup() {
    if (waiter) give(std::nullopt);  // lets a lookup the time limit gave up on end
  }
  HvDiagnostics::Lookup fn() {
    return [this](tk::HttpClient*, tk::Duration) -> tk::Task<std::optional<std::string>> {
      co_await Wait{this};
      co_return value;
    };
  }
  void give(std::optional<std::string> a) {
    value = std::move(a);
    given = true;
    // resume() runs the lookup right here, so value and given must be set before it. Clearing
    // waiter first keeps a second give() or the destructor from resuming the same handle again.
    if (auto w = std::exchange(waiter, {})) w.resume();
  }
};

// The store, clock and lookup come before diagnostics, whose options refer to them. The lambda
// captures this, so a Fixture must not be moved.
struct Fixture {
  tk::MemoryPreferenceStore store;
  tk::ManualClock clock;
  PendingLookup lookup;
  HvDiagnostics diagnostics{{.prefs = [this]() -> tk::PreferenceStore& { return store; },
                             .lookup = lookup.fn(),
                             .clock = &clock}};
};

TEST(Diagnostics, RegionDecidesTheDefaultWhileUndecided) {
  struct Case {
    std::optional<std::string> country;
    bool on;
  } cases[] = {{"US", true}, {"FR", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    Fixture f;
    auto check = f.diagnostics.checkRegion();
    check.start();
    // The stored state is loaded before the lookup is awaited, so the object is usable while the
    // answer is pending.
    EXPECT_TRUE(f.diagnostics.loaded());
    EXPECT_FALSE(f.diagnostics.on());  // off until the lookup answers
    f.lookup.give(c.country);
    tk::runUntilDone(std::move(check));
    EXPECT_EQ(f.diagnostics.regionDefault(), c.on);
    EXPECT_EQ(f.diagnostics.on(), c.on);
    // An id exists just when diagnostics are on; with FR or no country neither the object nor the
    // store holds one.
    EXPECT_EQ(f.diagnostics.id().has_value(), c.on);
    EXPECT_EQ(f.store.getString(hv::kDiagnosticsIdKey), f.diagnostics.id());
  }
}

TEST(Diagnostics, AHangingLookupCountsAsNoCountryAfterFiveSeconds) {
  Fixture f;
  auto check = f.diagnostics.checkRegion();
  check.start();
  f.clock.advance(4999ms);
  // This tests that the optional is empty, meaning undecided. After the last millisecond it holds
  // false, which is a decision, so the two checks differ.
  EXPECT_FALSE(f.diagnostics.regionDefault());
  f.clock.advance(1ms);
  tk::runUntilDone(std::move(check));
  EXPECT_EQ(f.diagnostics.regionDefault(), false);
}

TEST(Diagnostics, AChoiceMadeDuringTheLookupWins) {
  Fixture f;
  int notices = 0;
  auto sub = f.diagnostics.changed().listen([&] { ++notices; });
  auto check = f.diagnostics.checkRegion();
  check.start();
  f.diagnostics.setChoice(false);
  f.lookup.give("US");
  tk::runUntilDone(std::move(check));
  // Still empty rather than true: the late US answer is dropped, because the choice has already
  // settled the matter.
  EXPECT_FALSE(f.diagnostics.regionDefault());
  EXPECT_FALSE(f.diagnostics.on());
  EXPECT_EQ(notices, 2);  // the load and the choice, not the late answer
}

TEST(Diagnostics, DenyForgetsTheIdAndAGrantMakesANewOne) {
  Fixture f;
  f.store.setString(hv::kDiagnosticsChoiceKey, "maybe");
  f.diagnostics.load();
  EXPECT_FALSE(f.diagnostics.choice());  // unknown text reads as undecided
  f.diagnostics.setChoice(true);
  // A copy, kept because the denial erases the id and the second grant must produce a different
  // one.
  const auto first = f.diagnostics.id();
  ASSERT_TRUE(first);
  EXPECT_EQ(f.store.getString(hv::kDiagnosticsChoiceKey), "granted");
  f.diagnostics.setChoice(false);
  EXPECT_FALSE(f.diagnostics.id());
  EXPECT_FALSE(f.store.contains(hv::kDiagnosticsIdKey));
  EXPECT_EQ(f.store.getString(hv::kDiagnosticsChoiceKey), "denied");
  f.diagnostics.setChoice(true);
  ASSERT_TRUE(f.diagnostics.id());
  EXPECT_NE(f.diagnostics.id(), first);

  // A later run reads the choice and the id back.
  HvDiagnostics again({.prefs = [&f]() -> tk::PreferenceStore& { return f.store; }});
  again.load();
  EXPECT_EQ(again.choice(), true);
  EXPECT_EQ(again.id(), f.diagnostics.id());
}

}  // namespace
