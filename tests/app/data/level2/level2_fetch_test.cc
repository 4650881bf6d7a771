// Notices, listings, chunk fetches and the bearer header, against a loopback server.
#include "app/data/level2/level2_fetch.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/data/level2/broker_link.h"
#include "app/data/level2/level2_listing.h"
#include "app/data/level2/level2_notice.h"
#include "app/data/level2/level2_sites.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tests/support/scratch_dir.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::LoopbackServer;
using testing::reply;

// An https data host makes the scheme check strict: chunk addresses tested against it must be
// https as well. The parsing tests only build and compare strings with it.
constexpr const char* kBase = "https://data.example";

// A missing header reads as an empty string, so a test can compare against "" to show that no
// token was sent.
std::string authOf(SoupServerMessage* msg) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Authorization");
  return v ? v : "";
}

// Signed in as "tok" for the test's length.
struct SignedIn {
  // The token source is process-wide. The lambda holds its own copy of the token, so it does not
  // depend on the constructor's argument staying alive.
  explicit SignedIn(std::string token = "tok") {
    setLevel2TokenSource([token]() -> tk::Task<std::optional<std::string>> { co_return token; });
  }
  // Without this reset the next test would still be signed in; the credentials test, for one,
  // expects no auth headers at its start.
  ~SignedIn() { setLevel2TokenSource(nullptr); }
};

TEST(Level2Notice, ReadsBrokerMessagesAndRefusesBrokenOnes) {
  // The name ends in "-I" while the type says "e", so the expected kind below shows that the type
  // field decides and that its case does not matter. The volume comes as a string and the site in
  // lower case.
  const json good = {{"site", "klot"}, {"url", "https://data.example/nexrad/KLOT/12-20260328-201457-3-I"},
                     {"chunk", "20260328-201457-3-I"}, {"type", "e"}, {"volume", "12"},
                     {"cached_at", "2026-03-28T20:15:10Z"}, {"l2_version", "V06"}};
  auto n = Level2Notice::tryParse(good, kBase);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->site, "KLOT");
  EXPECT_EQ(n->kind, ChunkKind::end);
  EXPECT_EQ(n->sequence, 3);
  EXPECT_EQ(n->volume, 12);
  EXPECT_EQ(n->bytes, 0);  // not announced: no size check later
  EXPECT_EQ(n->toString(), "KLOT v12 #3E");
  // Cached at 20:15:10 with a stamp of 20:14:57 in the chunk name gives 13 s.
  EXPECT_EQ(*n->cachedAt - n->stamp, 13s);

  struct Case {
    const char* what;
    const char* key;
    json value;
  };
  // Each case replaces one field of the good message, so a refusal can only come from that field.
  // The nullptr entry leaves the key present with a JSON null, which must count as missing.
  const std::vector<Case> refused = {
      {"three-letter site", "site", "KLO"},
      {"site with a topic wildcard", "site", "KL+T"},
      {"url not http", "url", "ftp://data.example/x"},
      {"plain http to a remote host", "url", "http://data.example/x"},
      {"plain http to loopback while the data host is https", "url", "http://127.0.0.1/x"},
      {"unknown kind", "type", "X"},
      {"time of five characters", "chunk", "20260328-20145-3-I"},
      {"no sequence", "chunk", "20260328-201457"},
      {"missing chunk", "chunk", nullptr},
  };
  for (const auto& c : refused) {
    json m = good;
    m[c.key] = c.value;
    EXPECT_FALSE(Level2Notice::tryParse(m, kBase)) << c.what;
  }
  EXPECT_FALSE(Level2Notice::tryParse(json::array(), kBase));
  // Plain http is fine when both the chunk and the data host are this machine.
  json local = good;
  // The same loopback address form is refused above when the data host is https; here the base is
  // loopback http too, and that is what lets it pass.
  local["url"] = "http://127.0.0.1:8783/nexrad/KLOT/x";
  EXPECT_TRUE(Level2Notice::tryParse(local, "http://127.0.0.1:8783"));
}

TEST(Level2Notice, StampsCarryOverAndNamesStayOneSegment) {
  using namespace std::chrono;
  // Month 13 of 2025 carries over into January 2026 instead of being refused. The next line shows
  // that the digit count stays strict: a date of seven digits fails.
  EXPECT_EQ(parseChunkStamp("20251301-000000"), Level2Time(sys_days(2026y / January / 1)));
  EXPECT_FALSE(parseChunkStamp("2025131-000000"));
  EXPECT_FALSE(parseChunkStamp("40500101-000000"));  // beyond the clock's range
  // The year 1012 falls below what the clock can hold, as 4050 above exceeds it; both must come
  // back empty, not wrapped round to a wrong time.
  EXPECT_FALSE(parseChunkStamp("10120101-000000"));
  EXPECT_TRUE(isLevel2ChunkName("12-20260328-201457-001-S"));
  // The whole name has to match. A valid beginning followed by a slash would otherwise add path
  // segments to the chunk address, and "%2F" on the next line is the same slash in escaped form.
  EXPECT_FALSE(isLevel2ChunkName("12-20260328-201457-1-S-/../x"));
  EXPECT_FALSE(isLevel2ChunkName("12-20260328-201457-1-S%2F"));
  EXPECT_EQ(level2TopicFor("klot"), "V2/NEXRAD/CHUNK/KLOT/+");
  // '#' is an MQTT wildcard; a site containing it would subscribe to more than one radar, so no
  // topic is built.
  EXPECT_FALSE(level2TopicFor("KL#T"));
  EXPECT_FALSE(level2ChunkUrl(kBase, "KLOT", "../secret"));
  // A trailing slash on the base is not doubled, and the site is put in upper case.
  EXPECT_EQ(level2ListingUrl("https://d.example/", "tord"), "https://d.example/nexrad/TORD/");
}

TEST(Level2Listing, KeepsWellFormedFilesSortedByStampThenSequence) {
  // Four of the eight entries survive. Dropped are the one with no volume before its first dash,
  // the one without a sequence, the one with a path after its kind, and the directory. An
  // unreadable mtime drops only the time, not the entry.
  const json listing = json::parse(R"([
    {"type":"file","name":"7-20260328-201457-002-I","size":1000,"mtime":"Sat, 28 Mar 2026 20:15:10 GMT"},
    {"type":"file","name":"7-20260328-201457-001-S","size":900,"mtime":"Saturday, 28-Mar-26 20:15:00 GMT"},
    {"type":"file","name":"6-20260328-200000-009-E","mtime":"Sat Mar 28 20:05:00 2026"},
    {"type":"file","name":"-20260328-201457-003-I"},
    {"type":"file","name":"7-20260328-201457"},
    {"type":"file","name":"7-20260328-201457-1-S-/../x"},
    {"type":"directory","name":"KLOT"},
    {"type":"file","name":"7-20260328-201457-003-I","mtime":"yesterday"}
  ])");
  auto n = readChunkListing(listing, kBase, "klot");
  ASSERT_EQ(n.size(), 4u);
  // Volume 6 comes last among the dated entries of the input but has the earliest stamp, 20:00:00,
  // so it sorts first. The other three share 20:14:57 and fall back on sequence order.
  EXPECT_EQ(n[0].toString(), "KLOT v6 #9E");
  EXPECT_EQ(n[1].toString(), "KLOT v7 #1S");
  EXPECT_EQ(n[2].toString(), "KLOT v7 #2I");
  EXPECT_EQ(n[3].toString(), "KLOT v7 #3I");
  EXPECT_EQ(n[1].url, "https://data.example/nexrad/KLOT/7-20260328-201457-001-S");
  EXPECT_EQ(n[1].bytes, 900);
  EXPECT_TRUE(n[0].cachedAt && n[1].cachedAt && n[2].cachedAt);  // the three HTTP date forms
  EXPECT_EQ(*n[2].cachedAt - *n[1].cachedAt, 10s);
  EXPECT_FALSE(n[3].cachedAt);
}

// A listing answered with a sequence of statuses; counts the requests.
struct StagedListing {
  LoopbackServer server;
  std::vector<int> statuses;
  std::vector<std::string> auths;
  tk::ManualClock clock;  // the pause between tries only; the client's limits run in real time
  // Requests to the loopback server take real time, so the client's limits cannot run on the
  // manual clock, which moves only when list() moves it.
  tk::HttpClient client{level2ListingClientOptions(tk::Clock::system())};

  explicit StagedListing(std::vector<int> s) : statuses(std::move(s)) {
    // The handler keeps a pointer to this object, so a StagedListing must stay where it was
    // constructed.
    server.on("/nexrad/KLOT/", [this](SoupServerMessage* msg) {
      // Recorded before the status is chosen, so the size is this request's number: request 1
      // takes statuses[0], and once the list is used up the answer is 200. With {503} the first
      // try fails and the second succeeds.
      auths.push_back(authOf(msg));
      const int status = auths.size() <= statuses.size() ? statuses[auths.size() - 1] : 200;
      reply(msg, status, status == 200 ? R"([{"type":"file","name":"1-20260328-201457-001-S"}])" : "no");
    });
  }
  // Runs one listing to its end, turning the main loop and the manual clock by hand, since the
  // pause between tries would never pass by itself.
  tk::Result<std::vector<Level2Notice>> list() {
    auto task = listChunks(client, clock, server.base(), "KLOT");
    bool done = false;
    std::optional<tk::Result<std::vector<Level2Notice>>> out;
    // The coroutine's state is passed as parameters and not captured: the lambda object is gone
    // after this statement while the coroutine goes on. The two references hold because list()
    // does not return before done is set.
    [](tk::Task<tk::Result<std::vector<Level2Notice>>> t, auto& out, bool& done) -> tk::Task<void> {
      out.emplace(co_await t);
      done = true;
    }(std::move(task), out, done).detach();
    // The pause between tries runs on the manual clock: move it only while a timer waits.
    while (!done) {
      // Advancing fires the waiting timer. The loop below may block only when no timer is pending;
      // blocking with one pending could hang, because nothing else moves this clock.
      if (clock.pending() > 0) clock.advance(400ms);
      g_main_context_iteration(nullptr, clock.pending() == 0);
    }
    // done is set after the result is stored, so out holds a value here.
    return std::move(*out);
  }
};

TEST(Level2Listing, RetriesTransientFailuresOnceAfter400ms) {
  SignedIn in;
  struct Case {
    std::vector<int> statuses;
    bool ok;
    std::size_t requests;
    int status;  // of the failure
  };
  // 503 and 429 are worth one more try; 404 and 401 are final at once. The status of 0 in the
  // successful cases is not looked at.
  const std::vector<Case> cases = {
      {{503}, true, 2, 0},
      {{503, 503}, false, 2, 503},
      {{429}, true, 2, 0},
      {{404}, false, 1, 404},
      {{401}, false, 1, 401},
  };
  for (const auto& c : cases) {
    StagedListing s(c.statuses);
    auto r = s.list();
    EXPECT_EQ(r.ok(), c.ok) << c.statuses[0];
    EXPECT_EQ(s.auths.size(), c.requests) << c.statuses[0];
    EXPECT_EQ(s.auths.front(), "Bearer tok");
    if (!c.ok) {
      EXPECT_EQ(r.error().status, c.status);
    }
    // A new ManualClock starts at the same time as the listing's did, so the difference is all the
    // time list() added. A longer pause would have needed a second step and read 800 ms.
    if (c.requests == 2) {
      // Tried again only once 400 ms had passed, with the same header.
      EXPECT_EQ(s.clock.now() - tk::ManualClock().now(), 400ms);
      EXPECT_EQ(s.auths[1], "Bearer tok");
    }
    // Only a 401 is worded as a refused credential, and the message names the address that refused
    // it.
    if (c.statuses[0] == 401) {
      EXPECT_EQ(r.error().message, "Level2UnauthorisedException: " + s.server.url("/nexrad/KLOT/") +
                                       " refused the credential. Level II needs a signed-in account.");
    }
  }
}

template <typename T>
T run(tk::Task<T> task) {
  return tk::runUntilDone(std::move(task));
}

TEST(Level2Fetcher, ChecksTheSizeAndSendsTheTokenOnlyToTheDataHost) {
  SignedIn in;
  // Two servers on different ports of one machine are different origins, which is enough to test
  // where the token may go.
  LoopbackServer data, other;
  std::vector<std::string> dataAuth, otherAuth;
  // The suffix of the path picks the answer: "-I" a body of 999 bytes, "-E" a redirect to the
  // other server, anything else an empty body with status 200.
  data.on("/nexrad/KLOT/", [&](SoupServerMessage* msg) {
    dataAuth.push_back(authOf(msg));
    const std::string path = g_uri_get_path(soup_server_message_get_uri(msg));
    if (path.ends_with("-I")) return reply(msg, 200, std::string(999, 'x'), "application/octet-stream");
    if (path.ends_with("-E")) {  // off to another origin
      soup_server_message_set_redirect(msg, 302, other.url("/moved").c_str());
      return;
    }
    reply(msg, 200, "", "application/octet-stream");
  });
  other.on("/", [&](SoupServerMessage* msg) {
    otherAuth.push_back(authOf(msg));
    reply(msg, 200, "abc", "application/octet-stream");
  });
  Level2Fetcher fetcher(data.base());
  Level2Notice n;
  n.site = "KLOT";
  n.url = data.url("/nexrad/KLOT/1-20260328-201457-002-I");
  n.bytes = 1000;
  auto r = run(fetcher.call(n));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Level2FetchException: " + n.url + " returned 999 bytes, expected 1000");
  // A body of the wrong length has no failing status of its own, so it gets the general sentence.
  EXPECT_EQ(describeLevel2Failure(r.error()), "the edge could not be read");

  n.bytes = 0;  // not announced: any length will do
  EXPECT_TRUE(run(fetcher.call(n)));

  // The announced size is still 0 here, so the refusal comes from the empty body itself and not
  // from the size check.
  n.url = data.url("/nexrad/KLOT/1-20260328-201457-003-S");
  auto empty = run(fetcher.call(n));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "Level2FetchException: " + n.url + " returned no body");

  // The first request goes to the data host with the token; following the redirect must leave the
  // token behind.
  n.url = data.url("/nexrad/KLOT/1-20260328-201457-004-E");
  auto moved = run(fetcher.call(n));
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, "abc");

  // This address starts at the other origin, so the token has to be withheld from the first
  // request, not only after a redirect.
  n.url = other.url("/elsewhere");
  EXPECT_TRUE(run(fetcher.call(n)));

  for (const auto& a : dataAuth) EXPECT_EQ(a, "Bearer tok");
  // One request came by the redirect and one directly. Checking the count first keeps the loop
  // below from passing over an empty list.
  ASSERT_EQ(otherAuth.size(), 2u);
  for (const auto& a : otherAuth) EXPECT_EQ(a, "") << "the token left the data host";
}

TEST(Level2Fetcher, FailuresAreDescribedByTheirTypedStatus) {
  LoopbackServer data;
  int asked = 0;
  data.on("/nexrad/", [&](SoupServerMessage* msg) {
    ++asked;
    const std::string path = g_uri_get_path(soup_server_message_get_uri(msg));
    // The first three characters of the last path segment are the status to answer with:
    // "404-20250403-..." gives 404.
    reply(msg, std::stoi(path.substr(path.rfind('/') + 1, 3)), "no");
  });
  Level2Fetcher fetcher(data.base());
  struct Case {
    int status;
    const char* sentence;
    // Tries the fetcher makes: 403, 429 and 500 are asked twice, 404 and 401 once.
    int requests;
  };
  // The chunk addresses carry 403, 429 and 404 among their digits; only the status counts.
  for (const Case& c : {Case{404, "those chunks have aged off the edge", 1}, Case{403, "the edge has blocked this device", 2},
                        Case{429, "the edge is rate limiting", 2}, Case{401, "the edge could not be read", 1},
                        Case{500, "the edge could not be read", 2}}) {
    Level2Notice n;
    n.url = data.url("/nexrad/" + std::to_string(c.status) + "-20250403-140429-404-I");
    asked = 0;
    auto r = run(fetcher.call(n));
    ASSERT_FALSE(r);
    EXPECT_EQ(describeLevel2Failure(r.error()), c.sentence) << c.status;
    EXPECT_EQ(asked, c.requests) << c.status;
  }
  // A timeout made by hand. Its message contains 403 within the address, so a description that
  // searched the text would say the device was blocked; the error's kind has to decide.
  tk::Error timeout;
  timeout.kind = tk::ErrorKind::TimedOut;
  timeout.message = "https://x/nexrad/KLOT/1-20250403-140429-403-I";
  EXPECT_EQ(describeLevel2Failure(timeout), "the edge is unreachable");
}

TEST(Level2Credentials, LooksTheAccountUpUntilKnownAndForgetsItOnLoginChange) {
  // The lambdas below read these by reference, so changing them later signs the user in or swaps
  // the account without building new credentials.
  std::optional<std::string> token;
  int lookups = 0, account = 7;
  Level2Credentials c([&]() -> tk::Task<std::optional<std::string>> { co_return token; },
                      [&](std::string) -> tk::Task<std::optional<int>> {
                        ++lookups;
                        co_return account;
                      });
  EXPECT_FALSE(run(c.login()));
  EXPECT_EQ(lookups, 0);  // signed out: no lookup
  // This asks the process-wide token source, not the credentials object above, and relies on
  // earlier tests having cleared it.
  EXPECT_TRUE(run(level2AuthHeaders()).empty());
  token = "t1";
  auto first = run(c.login());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->username(), "l2-7");
  // The printed form carries the user name and not the token.
  EXPECT_EQ(first->toString(), "Level2Login(l2-7)");
  // Answered from the remembered account, so the lookup count stays at 1.
  run(c.login());
  EXPECT_EQ(lookups, 1);
  // Without forget() the remembered account 7 would still be used, although the token and the
  // account have both changed.
  c.forget();
  account = 9;
  token = "t2";
  EXPECT_EQ(run(c.login())->username(), "l2-9");
}

TEST(Level2Sites, ReadsTheDirectoryAndTellsWhoIsSending) {
  Level2Sites sites(kBase);
  // Until a directory has been read, an unknown site counts as carried and sending, so nothing is
  // ruled out for lack of data.
  EXPECT_TRUE(sites.carries("KXYZ"));
  EXPECT_TRUE(sites.sending("KXYZ"));
  EXPECT_EQ(sites.icaoFor("lot"), "KLOT");
  // With no directory yet, three letters usually gain a K, but GUA gets a P. Once TGUA is listed,
  // the listed identifier wins, as checked further down.
  EXPECT_EQ(sites.icaoFor("GUA"), "PGUA");
  EXPECT_FALSE(sites.icaoFor("KLOTX"));
  // The epoch, decades before the directory's times. Sites still count as sending below because
  // their age is taken from the newest time in the listing, not from this clock.
  const tk::TimePoint now{};
  const json dir = json::parse(R"([
    {"type":"directory","name":"klot","mtime":"Sat, 28 Mar 2026 20:20:00 GMT"},
    {"type":"directory","name":"KDMX","mtime":"Sat, 28 Mar 2026 20:10:00 GMT"},
    {"type":"directory","name":"KFTG","mtime":"Sat, 28 Mar 2026 20:10:01 GMT"},
    {"type":"directory","name":"TGUA","mtime":"Saturday, 28-Mar-26 20:10:01 GMT"},
    {"type":"directory","name":"KILXX"},
    {"type":"file","name":"KOAX"}
  ])");
  EXPECT_TRUE(sites.absorb(dir, now));
  EXPECT_TRUE(sites.carries("ZLOT"));  // any identifier ending in LOT
  EXPECT_FALSE(sites.carries("KOAX"));
  // The newest is KLOT at 20:20:00. KDMX at 20:10:00 is exactly 600 s behind and already counts as
  // silent, so the limit itself is excluded.
  EXPECT_FALSE(sites.sending("KDMX"));  // 600 s behind the newest
  EXPECT_TRUE(sites.sending("KFTG"));   // 599 s
  EXPECT_TRUE(sites.sending("TGUA"));   // listed, time unreadable
  EXPECT_FALSE(sites.lastChunk("TGUA"));
  EXPECT_EQ(sites.icaoFor("GUA"), "TGUA");
  // The five-letter name is no site, which leaves this directory with none. It is turned down as a
  // whole, and the sites learnt before stay known.
  EXPECT_FALSE(sites.absorb(json::parse(R"([{"type":"directory","name":"KILXX"}])"), now));
  EXPECT_TRUE(sites.carries("KLOT"));
  // Times moving forward without changing who sends: no redraw.
  json later = dir;
  // KLOT and KFTG both move 30 s: 20:20:30 less 20:10:31 is still 599 s, so KFTG goes on sending
  // and absorb reports no change. KDMX falls to 630 s behind but was silent before.
  later[0]["mtime"] = "Sat, 28 Mar 2026 20:20:30 GMT";
  later[2]["mtime"] = "Sat, 28 Mar 2026 20:10:31 GMT";
  EXPECT_FALSE(sites.absorb(later, now));
  later[0]["mtime"] = "Sat, 28 Mar 2026 20:21:00 GMT";  // KFTG now 629 s behind
  EXPECT_TRUE(sites.absorb(later, now));
}

TEST(Level2Sites, LoadsAtMostEvery120Seconds) {
  LoopbackServer data;
  int asked = 0;
  data.on("/nexrad/", [&](SoupServerMessage* msg) {
    ++asked;
    reply(msg, 200, R"([{"type":"directory","name":"KLOT","mtime":"Sat, 28 Mar 2026 20:20:00 GMT"}])");
  });
  tk::ManualClock clock;
  Level2Sites sites(data.base(), clock);
  EXPECT_TRUE(run(sites.load()));
  // No time has passed on the manual clock, so this returns false without a request.
  EXPECT_FALSE(run(sites.load()));
  EXPECT_EQ(asked, 1);
  // One second past the interval, so the directory is asked for again. The load still returns
  // false, as the same listing came back: false covers both "not asked" and "nothing new".
  clock.advance(121s);
  EXPECT_FALSE(run(sites.load()));  // nothing changed
  EXPECT_EQ(asked, 2);
}

TEST(Level2Sites, ALoadWhileOneIsInFlightReturnsFalse) {
  LoopbackServer data;
  int asked = 0;
  SoupServerMessage* held = nullptr;
  data.on("/nexrad/", [&](SoupServerMessage* msg) {
    ++asked;
    // The message is kept so the test can answer it later. Pausing it holds the response open,
    // which keeps the first load in flight.
    held = msg;
    soup_server_message_pause(msg);
  });
  tk::ManualClock clock;
  Level2Sites sites(data.base(), clock);
  // Started without being awaited, so that a second load can be tried while this one waits for its
  // answer.
  auto first = sites.load();
  first.start();
  while (held == nullptr) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(sites.loading());
  EXPECT_FALSE(run(sites.load()));
  EXPECT_EQ(asked, 1);
  // The answer is filled in before the message is resumed, since resuming lets the server send
  // whatever is there.
  reply(held, 200, R"([{"type":"directory","name":"KLOT","mtime":"Sat, 28 Mar 2026 20:20:00 GMT"}])");
  soup_server_message_unpause(held);
  // The task that was started earlier is now run to its end; it is the one that brings the change.
  EXPECT_TRUE(run(std::move(first)));
  EXPECT_FALSE(sites.loading());
  EXPECT_TRUE(sites.loaded());
}

TEST(Level2Sites, StrictDirectoryTimes) {
  EXPECT_TRUE(parseDirectoryTime("  Sat, 28 Mar 2026 20:20:00 GMT "));
  // Month case, a two-digit day and "GMT" are all required, and the two other HTTP date forms are
  // refused, though chunk listings accept them. Only spaces around the time are forgiven.
  for (const char* bad : {"Sat, 28 mar 2026 20:20:00 GMT", "Saturday, 28-Mar-26 20:20:00 GMT",
                          "Sat Mar 28 20:20:00 2026", "Sat, 28 Mar 2026 20:20:00 UTC", "Sat, 8 Mar 2026 20:20:00 GMT"})
    EXPECT_FALSE(parseDirectoryTime(bad)) << bad;
}

TEST(BrokerLink, RedialDelaysGrowAndRefusalsWaitLonger) {
  struct Case {
    int attempts;
    bool refused;
    long long low, high;
  };
  // The delays fit doubling from 10 s up to a ceiling of 300 s: the sixth would be 320 s and is
  // cut. The last argument is the random share and adds up to a fifth: 10000 + 0.999999 × 2000 =
  // 11999.998, rounded to 12000. A refusal starts at 60 s.
  for (const Case& c : {Case{1, false, 10000, 12000}, Case{2, false, 20000, 24000}, Case{6, false, 300000, 360000},
                        Case{40, false, 300000, 360000}, Case{1, true, 60000, 72000}, Case{0, false, 5000, 6000}}) {
    EXPECT_EQ(brokerRedialDelay(c.attempts, c.refused, 0.0).count(), c.low) << c.attempts;
    EXPECT_EQ(brokerRedialDelay(c.attempts, c.refused, 0.999999).count(), c.high) << c.attempts;
  }
}

// A self-signed certificate for 127.0.0.1 made here, as PEM: the certificate, then its key.
std::pair<std::string, std::string> selfSignedLoopbackCertificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The field counts from zero, so 2 means version 3, the version that allows the extensions added
  // below.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago, so a small difference between clocks does not make it "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  // This pointer belongs to the certificate and must not be freed. Using the same name as issuer
  // is half of what makes the certificate self-signed; signing with its own key is the other half.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // The address is given both as an IP and as a DNS name, so a host check matches whichever form
  // it compares. CA:TRUE lets the certificate serve as its own trust anchor in the trusted case.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1, DNS:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical, CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // The certificate takes a copy, so the extension is freed here. The -1 appends it.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers every field set above; a later change would
  // invalidate it.
  X509_sign(cert, key, EVP_sha256());
  auto pem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The data pointer leads into the BIO's own buffer, so the text is copied out before the BIO
    // is freed.
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
  };
  std::string certPem = pem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
  // With no cipher and no passphrase the key is written unencrypted, so the listener can load it
  // without a prompt.
  std::string keyPem = pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(cert);
  EVP_PKEY_free(key);
  return {certPem, keyPem};
}

// A TLS listener on 127.0.0.1 that presents `certificate` and counts how handshakes ended and
// whether the client went on to send anything (the websocket upgrade) after one.
struct TlsListener {
  GSocketService* service = g_socket_service_new();
  GTlsCertificate* certificate = nullptr;
  int port = 0;
  int handshakes = 0, refusals = 0;
  std::string received;
  // Holds one reference to each TLS stream until the destructor, so the connection stays open
  // after accept() returns.
  std::vector<GIOStream*> kept;

  explicit TlsListener(const std::string& pem) {
    GError* error = nullptr;
    // The PEM must hold the private key as well as the certificate, since a TLS server cannot
    // complete a handshake without it.
    certificate = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    EXPECT_NE(certificate, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service), nullptr, nullptr);
    g_signal_connect(service, "incoming", G_CALLBACK(+[](GSocketService*, GSocketConnection* c, GObject*, gpointer self) -> gboolean {
                       static_cast<TlsListener*>(self)->accept(c);
                       return TRUE;
                     }),
                     this);
  }
  ~TlsListener() {
    g_socket_service_stop(service);
    g_socket_listener_close(G_SOCKET_LISTENER(service));
    for (auto* s : kept) g_object_unref(s);
    g_object_unref(service);
    g_object_unref(certificate);
  }
  void accept(GSocketConnection* c) {
    // The TLS connection keeps its own reference to the plain one, so only the TLS stream needs
    // storing.
    GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(c), certificate, nullptr);
    if (!tls) return;
    kept.push_back(tls);
    // Asynchronous because the test's main loop has to keep turning; the outcome is counted there
    // when the handshake ends.
    g_tls_connection_handshake_async(
        G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          auto* me = static_cast<TlsListener*>(self);
          GError* error = nullptr;
          if (!g_tls_connection_handshake_finish(G_TLS_CONNECTION(source), result, &error)) {
            ++me->refusals;
            g_error_free(error);
            return;
          }
          ++me->handshakes;
          // Static because the read finishes after this callback has returned, when a local buffer
          // would be gone.
          static char buffer[256];
          g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(source)), buffer, sizeof buffer,
                                    G_PRIORITY_DEFAULT, nullptr,
                                    [](GObject* in, GAsyncResult* r, gpointer self) {
                                      const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(in), r, nullptr);
                                      // Zero is the end of the stream and a negative value an
                                      // error. Both leave received as it was, so it stays empty
                                      // unless the client really sent something.
                                      if (n > 0) static_cast<TlsListener*>(self)->received.append(buffer, n);
                                    },
                                    me);
        },
        this);
  }
};

// wss to a listener whose certificate nobody vouches for: every attempt ends in the handshake,
// nothing is sent over it, and the link waits to redial. Trusting the same certificate lets the
// same link through to its websocket upgrade, so the refusal is the certificate's alone.
TEST(BrokerLink, RefusesABrokerWithAnUntrustedCertificate) {
  const auto [certPem, keyPem] = selfSignedLoopbackCertificate();
  ASSERT_FALSE(certPem.empty());
  const hv::testing::ScratchDir dir("broker-link-ca");
  const auto trust = dir / "ca.pem";
  // The temporary stream closes at the end of the statement, so the file is complete before a link
  // reads it. It holds the certificate without the key.
  std::ofstream(trust) << certPem;
  // A fixed login, so the result cannot depend on signing in; the source is process-wide and is
  // cleared at the end.
  setLevel2LoginSource(std::make_shared<Level2Credentials>(
      []() -> tk::Task<std::optional<std::string>> { co_return std::string("tok"); },
      [](std::string) -> tk::Task<std::optional<int>> { co_return 4242; }));
  struct Case {
    bool trusted;
  } cases[] = {{false}, {true}};
  // Every listener stays open to the end: a port closed after one case could be handed to the
  // next, and a late attempt of the untrusted link would then count as the trusted case's refusal.
  std::vector<std::unique_ptr<TlsListener>> listeners;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trusted ? "trusted" : "untrusted");
    listeners.push_back(std::make_unique<TlsListener>(certPem + keyPem));
    TlsListener& listener = *listeners.back();
    // This clock is never moved, so the attempts cannot end by their time limit: the three counted
    // below must have failed by themselves, and no redial follows.
    tk::ManualClock clock;
    BrokerLinkOptions options{"wss://127.0.0.1:" + std::to_string(listener.port) + "/mqtt", kBase, &clock, 7,
                              c.trusted ? trust.string() : ""};
    BrokerLink link(options, {[](const Level2Notice&) {}, [] {}, [] {}, [] {}});
    link.setSite("KLOT");
    link.connect();
    if (c.trusted) {
      // Reaching the upgrade request proves that the handshake was accepted. The listener never
      // answers it, so the link is not expected to come up.
      EXPECT_TRUE(testing::pumpUntil([&] { return listener.received.starts_with("GET /mqtt"); }, std::chrono::milliseconds(15000)))
          << listener.received;
      EXPECT_EQ(listener.refusals, 0);
    } else {
      // A redial delay appears only once the dial has used up its attempts, which makes it the
      // signal to check the counts.
      ASSERT_TRUE(testing::pumpUntil([&] { return link.redialDelay().has_value(); }, std::chrono::milliseconds(15000)));
      EXPECT_EQ(link.attemptsOpened(), 3);
      // The listener counts on its own callbacks and may lag behind the link, so at least one
      // refusal is asked for and not three.
      EXPECT_GE(listener.refusals, 1);
      EXPECT_EQ(listener.handshakes, 0);
      EXPECT_TRUE(listener.received.empty());
      EXPECT_FALSE(link.up());
    }
    link.disconnect();
  }
  setLevel2LoginSource(nullptr);
}

}  // namespace
}  // namespace hv
