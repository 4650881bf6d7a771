// The feed end to end against the in-process devserver: its replayed sites, its mosquitto broker
// and its clock, which the tests move by hand.
#include "app/data/level2/level2_feed.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "app/data/level2/level2_feed_decoder.h"
#include "app/data/level2/level2_fetch.h"
#include "app/data/level2/level2_listing.h"
#include "tests/support/pump_until.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// The broker and Paho live in real time; a step may take a while on a loaded machine.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60000ms) {
  return testing::pumpUntil(done, limit);
}

// One account signed in; the account can be changed under the feed.
struct Account {
  std::string token;
  int id = 0;
  Account() {
    setLevel2TokenSource([this]() -> tk::Task<std::optional<std::string>> { co_return token; });
    setLevel2LoginSource(std::make_shared<Level2Credentials>(
        [this]() -> tk::Task<std::optional<std::string>> { co_return token; },
        [this](std::string) -> tk::Task<std::optional<int>> { co_return id; }));
  }
  ~Account() {
    setLevel2TokenSource(nullptr);
    setLevel2LoginSource(nullptr);
  }
};

struct Bench {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock, .broker = true}};
  Account account;
  tk::ThreadPool pool{2};
  Level2DecodeHostPool decodePool{2};
  std::shared_ptr<Level2Fetcher> fetcher = std::make_shared<Level2Fetcher>(ds.addresses().level2);
  tk::HttpClient listingClient{level2ListingClientOptions(tk::Clock::system())};

  Bench() {
    auto& replay = ds.level2Replay();
    replay.start();
    // The chunks out at the start are still being retimed: a listing waits for them, and they
    // are never told on the broker, so a feed may start at once.
    EXPECT_TRUE(pumpUntil([&] { return replay.ready(); }, 60000ms));
    EXPECT_TRUE(pumpUntil([&] { return ds.broker().state() == devserver::Broker::State::running; }));
    signIn(4242);
  }
  void signIn(int id) {
    account.id = id;
    account.token = ds.signIn().mint(id)["access_token"];
    EXPECT_TRUE(pumpUntil([&] { return ds.broker().passwordsCurrent(); }));
  }
  // A feed whose fetches are recorded, in the order asked.
  std::unique_ptr<Level2Feed> feed(std::vector<std::string>* fetched = nullptr) {
    auto fetcher = this->fetcher;
    auto fetch = [fetcher, fetched](Level2Notice n) -> tk::Task<tk::Result<std::string>> {
      if (fetched) fetched->push_back(n.url);
      auto t = fetcher->call(n);
      co_return co_await t;
    };
    auto listing = [this](std::string site) -> tk::Task<tk::Result<std::vector<Level2Notice>>> {
      auto t = listChunks(listingClient, clock, ds.addresses().level2, site);
      co_return co_await t;
    };
    BrokerLinkOptions broker{ds.addresses().broker, ds.addresses().level2, &clock, 7, ""};
    // The decode workers, as the application runs them.
    return std::make_unique<Level2Feed>(fetch, listing, decodePoolAttach(decodePool), broker);
  }
  bool watch(Level2Feed& f, const std::string& site) {
    auto t = f.watch(site, {{1, "REF"}, {2, "VEL"}});
    return tk::runUntilDone(std::move(t)).ok();
  }
};

TEST(Level2FeedLive, WatchingKlotBackfillsStartFirstAndFollowsNoticesToTheEndChunk) {
  Bench b;
  std::vector<std::string> fetched;
  auto feed = b.feed(&fetched);
  ASSERT_TRUE(b.watch(*feed, "klot"));
  EXPECT_EQ(feed->state(), FeedState::connecting);
  ASSERT_TRUE(pumpUntil([&] { return feed->backfilled() > 0 && feed->brokerUp() && feed->link().topic(); }));
  // The newest start chunk is asked for first.
  ASSERT_FALSE(fetched.empty());
  EXPECT_TRUE(fetched.front().ends_with("-S")) << fetched.front();
  for (const auto& url : fetched) EXPECT_TRUE(url.starts_with(b.ds.addresses().level2 + "/nexrad/KLOT/")) << url;
  ASSERT_TRUE(pumpUntil([&] { return feed->ingested() > 0 && !feed->backfilling() && feed->queued() == 0; }));
  EXPECT_FALSE(feed->takeDirty().empty());
  EXPECT_EQ(feed->failures(), 0) << feed->failure().value_or("");
  // What was out before the replay began came by the backfill alone, never as a live notice.
  EXPECT_FALSE(feed->latest()) << feed->latest()->url;

  // Release the live volume to its end: every chunk arrives through the broker, once.
  std::optional<devserver::ReleasedChunk> last;
  auto releasedKinds = b.ds.level2Replay().released().listen([&](const devserver::ReleasedChunk& c) {
    if (c.site == "KLOT") last = c;
  });
  const int before = feed->ingested();
  const std::size_t fetchedBefore = fetched.size();
  int released = 0;
  while (!last || last->type != 'E') {
    ASSERT_LT(released, 80);
    ASSERT_TRUE(b.ds.level2Replay().releaseNext("KLOT"));
    ++released;
    ASSERT_TRUE(pumpUntil([&] { return last && !fetched.empty() && fetched.back() == last->url; })) << "chunk " << released;
    ASSERT_TRUE(pumpUntil([&] { return feed->inFlight() == 0 && feed->queued() == 0; }));
    ASSERT_EQ(fetched.size(), fetchedBefore + released) << "chunk " << released;
    ASSERT_EQ(feed->ingested(), before + released) << "chunk " << released;
  }
  ASSERT_TRUE(pumpUntil([&] { return feed->status() && feed->status()->ended && feed->queued() == 0; }));
  EXPECT_GT(feed->ingested(), before);
  EXPECT_EQ(feed->failures(), 0);
  EXPECT_EQ(feed->status()->describe(), "whole volume, all 12 cuts flown");
  EXPECT_FALSE(feed->availableCuts().empty());
  EXPECT_EQ(feed->state(), FeedState::streaming);
  EXPECT_FALSE(feed->takeDirty().empty());
}

TEST(Level2FeedLive, WithTheBrokerStoppedTheNextChunksStillArriveByPolling) {
  Bench b;
  auto feed = b.feed();
  ASSERT_TRUE(b.watch(*feed, "KLOT"));
  ASSERT_TRUE(pumpUntil([&] { return feed->brokerUp() && feed->backfilled() > 0 && feed->queued() == 0; }));
  ASSERT_TRUE(pumpUntil([&] { return feed->ingested() > 0; }));
  // While the broker is up the poll asks for nothing.
  auto listings = [&] {
    return std::count_if(b.ds.requests().begin(), b.ds.requests().end(),
                         [](const devserver::LoggedRequest& r) { return r.path == "/nexrad/KLOT/"; });
  };
  const auto listedBefore = listings();
  b.clock.advance(20s);
  pumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(listings(), listedBefore);
  b.ds.broker().stop();
  ASSERT_TRUE(pumpUntil([&] { return !feed->brokerUp(); }));
  const int before = feed->ingested();
  ASSERT_TRUE(b.ds.level2Replay().releaseNext("KLOT"));
  ASSERT_TRUE(b.ds.level2Replay().releaseNext("KLOT"));
  // The poll fires every 20 s of the feed's clock; redials to the stopped broker fail meanwhile.
  for (int i = 0; i < 3 && feed->ingested() < before + 2; ++i) {
    b.clock.advance(20s);
    pumpUntil([&] { return feed->ingested() >= before + 2; }, 5000ms);
  }
  // A poll still under way on a loaded machine finishes without more clock.
  pumpUntil([&] { return feed->ingested() >= before + 2; });
  EXPECT_GE(feed->ingested(), before + 2);
  EXPECT_FALSE(feed->brokerUp());
}

TEST(Level2FeedLive, TwoSitesAtOnceGetOnlyTheirOwnChunks) {
  Bench b;
  std::vector<std::string> klotFetched, tordFetched;
  auto klot = b.feed(&klotFetched);
  auto tord = b.feed(&tordFetched);
  ASSERT_TRUE(b.watch(*klot, "KLOT"));
  ASSERT_TRUE(b.watch(*tord, "TORD"));
  // Paho's websocket code connects a second client of the process about 2 s late.
  for (auto* f : {klot.get(), tord.get()}) {
    ASSERT_TRUE(pumpUntil([&] { return f->brokerUp() && f->link().topic(); }, 40000ms)) << *f->site();
    // An acknowledgement after the backfill puts the state back to waiting: count ingests instead.
    ASSERT_TRUE(pumpUntil([&] { return f->ingested() > 0 && f->queued() == 0; }, 40000ms))
        << *f->site() << " failures " << f->failures() << " " << f->failure().value_or("") << " backfilled " << f->backfilled() << " ingested " << f->ingested() << " queued " << f->queued() << " state " << int(f->state());
  }
  ASSERT_TRUE(b.ds.level2Replay().releaseNext("KLOT"));
  ASSERT_TRUE(b.ds.level2Replay().releaseNext("TORD"));
  ASSERT_TRUE(pumpUntil([&] {
    return klot->latest() && tord->latest() && klot->state() == FeedState::streaming &&
           tord->state() == FeedState::streaming;
  }));
  for (const auto& url : klotFetched) EXPECT_NE(url.find("/nexrad/KLOT/"), std::string::npos) << url;
  for (const auto& url : tordFetched) EXPECT_NE(url.find("/nexrad/TORD/"), std::string::npos) << url;
  EXPECT_EQ(klot->latest()->site, "KLOT");
  EXPECT_EQ(tord->latest()->site, "TORD");
}

TEST(Level2FeedLive, ANewAccountDialsAsItsOwnUser) {
  Bench b;
  auto feed = b.feed();
  ASSERT_TRUE(b.watch(*feed, "KLOT"));
  ASSERT_TRUE(pumpUntil([&] { return feed->brokerUp(); }));
  b.signIn(4343);
  feed->loginChanged();
  EXPECT_FALSE(feed->brokerUp());
  // The new dial waits 5 s after the previous one, on the feed's clock.
  b.clock.advance(5s);
  ASSERT_TRUE(pumpUntil([&] { return feed->brokerUp(); }));
  std::vector<std::string> users;
  for (const auto& l : b.ds.broker().logins())
    if (l.user.starts_with("l2-")) users.push_back(l.user);
  ASSERT_GE(users.size(), 2u);
  EXPECT_EQ(users.front(), "l2-4242");
  EXPECT_EQ(users.back(), "l2-4343");
}

TEST(Level2FeedLive, ARefusedLoginWaitsAtLeastAMinute) {
  Bench b;
  b.account.token = "not-a-token";
  auto feed = b.feed();
  ASSERT_TRUE(b.watch(*feed, "KLOT"));
  ASSERT_TRUE(pumpUntil([&] { return feed->link().redialDelay().has_value(); }));
  EXPECT_EQ(feed->link().attemptsOpened(), 1);  // a refusal ends the dial
  const auto d = *feed->link().redialDelay();
  EXPECT_GE(d, 60000ms);
  EXPECT_LE(d, 72000ms);
  EXPECT_EQ(feed->state(), FeedState::waiting);
}

// A listener that takes connections and never answers: each attempt costs the whole 15 s.
TEST(Level2FeedLive, ASilentBrokerCostsThreeAttemptsOf15Seconds) {
  Bench b;
  GSocketService* silent = g_socket_service_new();
  const guint16 port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(silent), nullptr, nullptr);
  std::vector<GSocketConnection*> held;
  g_signal_connect(silent, "incoming",
                   G_CALLBACK(+[](GSocketService*, GSocketConnection* c, GObject*, gpointer held) -> gboolean {
                     static_cast<std::vector<GSocketConnection*>*>(held)->push_back(G_SOCKET_CONNECTION(g_object_ref(c)));
                     return TRUE;
                   }),
                   &held);
  auto fetcher = b.fetcher;
  BrokerLinkOptions broker{"ws://127.0.0.1:" + std::to_string(port) + "/mqtt", b.ds.addresses().level2, &b.clock, 7, ""};
  Level2Feed feed([fetcher](Level2Notice n) { return fetcher->call(n); },
                  [&b](std::string site) { return listChunks(b.listingClient, b.clock, b.ds.addresses().level2, site); },
                  threadPoolAttach(b.pool), broker);
  ASSERT_TRUE(b.watch(feed, "KLOT"));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(pumpUntil([&] { return static_cast<int>(held.size()) == attempt; })) << attempt;
    EXPECT_EQ(feed.link().attemptsOpened(), attempt);
    EXPECT_FALSE(feed.link().redialDelay());
    b.clock.advance(15s);
  }
  ASSERT_TRUE(pumpUntil([&] { return feed.link().redialDelay().has_value(); }));
  EXPECT_GE(*feed.link().redialDelay(), 10000ms);
  EXPECT_LE(*feed.link().redialDelay(), 12000ms);
  EXPECT_EQ(feed.state(), FeedState::waiting);
  feed.dispose();
  for (auto* c : held) g_object_unref(c);
  g_socket_service_stop(silent);
  g_object_unref(silent);
}

// The broker stopped under an open link after it had been up a while: a connection of 30 s
// goes on up the ladder of delays, one of 90 s starts it over.
TEST(Level2FeedLive, ADropAfter30sKeepsTheDelaysGrowingAndAfter90sStartsThemOver) {
  Bench b;
  auto feed = b.feed();
  ASSERT_TRUE(b.watch(*feed, "KLOT"));
  ASSERT_TRUE(pumpUntil([&] { return feed->brokerUp(); }));
  struct Step {
    std::chrono::seconds up;
    std::chrono::milliseconds low, high;
  } steps[] = {
      {30s, 10000ms, 12000ms},  // the first failure
      {30s, 20000ms, 24000ms},  // the second: a short connection did not reset the count
      {90s, 10000ms, 12000ms},  // counted afresh
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.up.count());
    b.clock.advance(s.up);
    b.ds.broker().stop();
    ASSERT_TRUE(pumpUntil([&] { return !feed->brokerUp() && feed->link().redialDelay(); }));
    const auto delay = *feed->link().redialDelay();
    EXPECT_GE(delay, s.low);
    EXPECT_LE(delay, s.high);
    b.ds.broker().start();
    ASSERT_TRUE(pumpUntil([&] { return b.ds.broker().passwordsCurrent(); }));
    // Nothing is dialled before the delay has passed on the feed's clock.
    pumpUntil([] { return false; }, 300ms);
    EXPECT_FALSE(feed->brokerUp());
    b.clock.advance(delay);
    ASSERT_TRUE(pumpUntil([&] { return feed->brokerUp(); }));
  }
}

TEST(Level2FeedLive, SwitchingSitesResubscribesWithoutRedialling) {
  Bench b;
  auto feed = b.feed();
  ASSERT_TRUE(b.watch(*feed, "KLOT"));
  ASSERT_TRUE(pumpUntil([&] { return feed->brokerUp() && feed->link().topic() && feed->queued() == 0; }));
  const int dials = feed->link().attemptsOpened();
  for (const char* site : {"TORD", "KLOT"}) {  // and back: the old topic is subscribed again
    ASSERT_TRUE(b.watch(*feed, site));
    EXPECT_EQ(feed->link().topic(), "V2/NEXRAD/CHUNK/" + std::string(site) + "/+");
    ASSERT_TRUE(pumpUntil([&] { return feed->backfilled() > 0 && feed->queued() == 0; }));
    // Once the broker has acknowledged the subscription, a new chunk arrives over it.
    ASSERT_TRUE(pumpUntil([&] { return feed->link().subscribed(); }, 60s)) << site;
    ASSERT_TRUE(b.ds.level2Replay().releaseNext(site));
    ASSERT_TRUE(pumpUntil([&] { return feed->latest() && feed->latest()->site == site; })) << site;
    EXPECT_TRUE(feed->brokerUp());
  }
  EXPECT_EQ(feed->link().attemptsOpened(), dials);
}

}  // namespace
}  // namespace hv
