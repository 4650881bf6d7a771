// The feed's own rules with its outside parts replaced: a listing and fetches answered from
// memory, a decoder that reports what it was handed. No network, no broker (none is set up).
#include "app/data/level2/level2_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "toolkit/runtime/time_limit.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

Level2Notice notice(int volume, int seq, ChunkKind kind, std::string site = "KLOT", int stampMinute = 0) {
  Level2Notice n;
  n.site = site;
  n.volume = volume;
  n.sequence = seq;
  n.kind = kind;
  n.stamp = Level2Time(std::chrono::minutes(volume * 10 + stampMinute));
  n.url = "https://d.example/nexrad/" + site + "/" + std::to_string(volume) + "-" + std::to_string(seq);
  return n;
}

std::vector<Level2Notice> volume(int number, int chunks, bool withEnd = true) {
  std::vector<Level2Notice> out;
  for (int i = 1; i <= chunks; ++i)
    out.push_back(notice(number, i, i == 1 ? ChunkKind::start : (i == chunks && withEnd ? ChunkKind::end : ChunkKind::intermediate)));
  return out;
}

std::string names(const std::vector<Level2Notice>& ns, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < std::min(count, ns.size()); ++i) out += ns[i].toString().substr(5) + " ";
  return out;
}

TEST(Level2FeedRules, BackfillPlansStartWithTheLastStartAndTheLastEnd) {
  auto plan = &Level2Feed::backfillPlan;
  auto cat = [](std::vector<Level2Notice> a, const std::vector<Level2Notice>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Newest volume of 20: the last 70 of the listing, its start first; an end is among them.
  auto twenty = plan(cat(volume(1, 60), volume(2, 20, false)));
  EXPECT_EQ(twenty.size(), 70u);
  EXPECT_EQ(names(twenty, 2), "v2 #1S v1 #11I ");
  // No end among the 70: the listing's last end goes second.
  auto noEnd = plan(cat(volume(1, 5), volume(2, 80, false)));
  EXPECT_EQ(names(noEnd, 2), "v2 #11I v2 #12I ");  // the start is not among the last 70
  // The only end lies before the last 70: it is fetched second.
  auto endBefore = plan(cat(cat(volume(1, 3), volume(2, 40, false)), volume(3, 34, false)));
  EXPECT_EQ(endBefore.size(), 71u);
  EXPECT_EQ(names(endBefore, 3), "v3 #1S v1 #3E v2 #5I ");
  // With an end among them, the rest keeps listing order.
  auto withEnd = plan(cat(cat(volume(1, 3), volume(2, 3, false)), volume(3, 3, false)));
  EXPECT_EQ(names(withEnd, 3), "v3 #1S v1 #1S v1 #2I ");
  // Newest volume of 40: those 40, and the previous volume's end with them.
  auto forty = plan(cat(volume(1, 50), volume(2, 40, false)));
  EXPECT_EQ(forty.size(), 41u);
  EXPECT_EQ(names(forty, 3), "v2 #1S v1 #50E v2 #2I ");
  // 35 is enough already (34, above, is not).
  EXPECT_EQ(plan(cat(volume(1, 50), volume(2, 35, false))).size(), 36u);
  auto ninety = plan(volume(1, 90, false));
  EXPECT_EQ(ninety.size(), 70u);
  EXPECT_EQ(names(ninety, 1), "v1 #21I ");  // listing order: no start among them
  EXPECT_TRUE(plan({}).empty());
}

// A decoder that says it stored every chunk under `site`, with an error for chunks named so.
struct FakeDecoder : Level2FeedDecoder {
  std::string site;
  std::vector<std::string> ingested;
  std::vector<std::set<SweepKey>> wants;
  int revision = 1;
  bool disposed = false;
  bool refuseWants = false;
  tk::Task<tk::Result<IngestResult>> ingest(std::string bytes, std::optional<int>, bool, bool) override {
    ingested.push_back(bytes);
    IngestResult r;
    r.site = site;
    r.touched = {{1, "REF"}};
    r.available = {RadarCut{}};
    r.coupletRevision = revision;
    r.couplets.resize(1);
    r.shearSearched = 1;
    if (bytes.starts_with("bad")) r.error = "chunk carried no LDM records";
    co_return r;
  }
  tk::Task<tk::Result<void>> want(std::set<SweepKey> keys) override {
    wants.push_back(keys);
    if (refuseWants) co_return tk::makeError(tk::ErrorKind::Unavailable, "worker gone");
    co_return tk::Result<void>();
  }
  tk::Task<tk::Result<void>> expire() override { co_return tk::Result<void>(); }
  void dispose() override { disposed = true; }
};

struct Rig {
  tk::ManualClock clock;
  std::map<std::string, std::vector<Level2Notice>> listings;
  std::map<std::string, std::string> bodies;  // by url; missing: 404
  std::vector<std::string> fetched;
  int listed = 0;
  std::vector<std::shared_ptr<FakeDecoder>> decoders;
  std::unique_ptr<Level2Feed> feed;

  Rig() {
    auto fetch = [this](Level2Notice n) -> tk::Task<tk::Result<std::string>> {
      fetched.push_back(n.url);
      auto later = tk::sleep(clock, 0ms);  // answer on a later turn, as the network does
      co_await later;
      auto it = bodies.find(n.url);
      if (it == bodies.end()) {
        tk::Error e;
        e.kind = tk::ErrorKind::Status;
        e.status = 404;
        co_return e;
      }
      co_return it->second;
    };
    auto listing = [this](std::string site) -> tk::Task<tk::Result<std::vector<Level2Notice>>> {
      ++listed;
      co_return listings[site];
    };
    auto attach = [this](std::string site, std::set<SweepKey>) -> tk::Task<tk::Result<std::shared_ptr<Level2FeedDecoder>>> {
      auto d = std::make_shared<FakeDecoder>();
      d->site = site;
      decoders.push_back(d);
      co_return std::shared_ptr<Level2FeedDecoder>(d);
    };
    feed = std::make_unique<Level2Feed>(fetch, listing, attach, BrokerLinkOptions{"", "", &clock, 1, ""});
  }
  void settle() {
    for (int i = 0; i < 50; ++i) {
      clock.advance(0ms);
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    }
  }
  // KLOT watched, its backfill of a 12-chunk volume under way, with live notices queued behind
  // the three in flight.
  bool busyOnKlot() {
    auto listing = volume(1, 12);
    for (auto& n : listing) bodies[n.url] = "x";
    listings["KLOT"] = listing;
    auto t = feed->watch("KLOT", {{1, "REF"}});
    if (!tk::runUntilDone(std::move(t)).ok()) return false;
    for (int i = 0; i < 8; ++i) feed->offerForTest(notice(2, i + 1, ChunkKind::intermediate));
    return feed->queued() > 0;
  }
  void watch(const std::string& site, std::set<SweepKey> keys = {{1, "REF"}}) {
    auto t = feed->watch(site, keys);
    ASSERT_TRUE(tk::runUntilDone(std::move(t)).ok());
    settle();
  }
};

TEST(Level2FeedRules, SwitchingBackfillsAndNewKeysBackfillAgainWithoutADial) {
  Rig r;
  auto listing = volume(1, 3);
  for (auto& n : listing) r.bodies[n.url] = "x" + n.url;
  r.listings["KLOT"] = listing;
  r.watch("klot");
  EXPECT_EQ(r.feed->site(), "KLOT");
  EXPECT_EQ(r.feed->backfilled(), 3);
  EXPECT_EQ(r.feed->ingested(), 3);
  EXPECT_EQ(r.feed->state(), FeedState::streaming);
  EXPECT_EQ(r.feed->takeDirty(), (std::set<SweepKey>{{1, "REF"}}));
  EXPECT_TRUE(r.feed->takeDirty().empty());
  EXPECT_EQ(r.fetched.size(), 3u);

  r.watch("KLOT");  // same site, same keys: nothing
  EXPECT_EQ(r.listed, 1);
  r.watch("KLOT", {{2, "VEL"}});
  EXPECT_EQ(r.listed, 2);
  EXPECT_EQ(r.decoders.size(), 1u);
  EXPECT_EQ(r.decoders[0]->wants.size(), 1u);
  EXPECT_EQ(r.fetched.size(), 3u);  // all from the cache
  EXPECT_EQ(r.decoders[0]->ingested.size(), 6u);
  EXPECT_EQ(r.feed->link().attemptsOpened(), 0);
}

TEST(Level2FeedRules, NewKeysTheDecoderRefusesFailTheWatchWhileTheBackfillGoesAhead) {
  Rig r;
  auto listing = volume(1, 3);
  for (auto& n : listing) r.bodies[n.url] = "x" + n.url;
  r.listings["KLOT"] = listing;
  r.watch("KLOT");
  r.decoders[0]->refuseWants = true;
  auto t = r.feed->watch("KLOT", {{2, "VEL"}});
  const auto watched = tk::runUntilDone(std::move(t));
  ASSERT_FALSE(watched.ok());
  EXPECT_EQ(watched.error().message, "worker gone");
  r.settle();
  EXPECT_EQ(r.listed, 2);
}

TEST(Level2FeedRules, FailuresAreCountedAndDescribed) {
  Rig r;
  auto listing = volume(1, 3);
  r.bodies[listing[0].url] = "ok";
  r.bodies[listing[1].url] = "bad";
  r.listings["KLOT"] = listing;  // the third is missing: 404
  r.watch("KLOT");
  EXPECT_EQ(r.feed->ingested(), 1);
  EXPECT_EQ(r.feed->failures(), 2);
  EXPECT_EQ(r.feed->backfilled(), 3);
  EXPECT_EQ(r.feed->failure(), "those chunks have aged off the edge");
  // A result with an error still brings its couplets.
  EXPECT_EQ(r.feed->couplets().size(), 1u);
}

TEST(Level2FeedRules, TheQueueDropsOlderVolumesFirstThenNonStartChunks) {
  Rig r;
  r.listings["KLOT"] = {};
  r.watch("KLOT");
  // Nothing answers these fetches within the test: three stay in flight, the rest queue.
  for (int i = 0; i < 3; ++i) {
    auto n = notice(1, i + 1, ChunkKind::intermediate);
    r.feed->offerForTest(n);
  }
  for (int i = 0; i < 40; ++i) r.feed->offerForTest(notice(1, 10 + i, ChunkKind::intermediate));
  for (int i = 0; i < 89; ++i) r.feed->offerForTest(notice(2, i + 1, i == 0 ? ChunkKind::start : ChunkKind::intermediate));
  EXPECT_EQ(r.feed->queued(), 89u);  // the 129th dropped every older stamp
  EXPECT_EQ(r.feed->dropped(), 40);
  for (int i = 0; i < 40; ++i) r.feed->offerForTest(notice(2, 100 + i, ChunkKind::intermediate));
  EXPECT_EQ(r.feed->queued(), 128u);
  EXPECT_EQ(r.feed->dropped(), 41);  // the first non-start chunk went
  r.feed->offerForTest(notice(1, 99, ChunkKind::intermediate, "TORD"));
  EXPECT_EQ(r.feed->queued(), 128u);  // another site's notice is ignored
  r.settle();  // let the fetches held back here end (unanswered: 404)
  EXPECT_EQ(r.feed->queued(), 0u);
  EXPECT_EQ(r.feed->failures(), 128 + 3);
}

TEST(Level2FeedRules, TheCacheKeepsWithinItsBudget) {
  Rig r;
  auto listing = volume(1, 4);
  const std::size_t mb = 1 << 20;
  r.bodies[listing[0].url] = std::string(10 * mb, 'a');
  r.bodies[listing[1].url] = std::string(10 * mb, 'b');
  r.bodies[listing[2].url] = std::string(10 * mb, 'c');
  r.bodies[listing[3].url] = std::string(25 * mb, 'd');
  r.listings["KLOT"] = listing;
  r.feed->setCacheBudget(24 * mb);
  r.watch("KLOT");
  EXPECT_EQ(r.feed->ingested(), 4);  // the 25 MiB body is used, not cached
  EXPECT_EQ(r.feed->cacheBytes(), static_cast<long long>(20 * mb));
  r.feed->setCacheBudget(15 * mb);
  EXPECT_EQ(r.feed->cacheBytes(), static_cast<long long>(10 * mb));
}

TEST(Level2FeedRules, CoupletSearchOffEmptiesTheCouplets) {
  Rig r;
  auto listing = volume(1, 2);
  for (auto& n : listing) r.bodies[n.url] = "x";
  r.listings["KLOT"] = listing;
  r.watch("KLOT");
  EXPECT_EQ(r.feed->couplets().size(), 1u);
  r.feed->setCoupletSearch(false);
  EXPECT_TRUE(r.feed->couplets().empty());
  r.decoders[0]->revision = 2;
  r.watch("KLOT", {{2, "VEL"}});
  EXPECT_TRUE(r.feed->couplets().empty());
  EXPECT_EQ(r.feed->shearSearched(), 4);  // totals still count
}

TEST(Level2FeedRules, AChunkOfTheOldSiteIsNotDecodedAfterASwitch) {
  Rig r;
  r.listings["KLOT"] = {};
  r.listings["TORD"] = {};
  r.watch("KLOT");
  auto n = notice(1, 1, ChunkKind::start);
  r.bodies[n.url] = "x";
  r.feed->offerForTest(n);  // its fetch answers on a later turn
  r.watch("TORD");
  EXPECT_TRUE(r.decoders[0]->disposed);
  EXPECT_TRUE(r.decoders[0]->ingested.empty());
  EXPECT_TRUE(r.decoders[1]->ingested.empty());
  EXPECT_EQ(r.feed->ingested(), 0);
  EXPECT_EQ(r.feed->failures(), 0);
}

TEST(Level2FeedRules, AFeedNobodyWatchesAnyMoreFetchesNothing) {
  Rig r;
  ASSERT_TRUE(r.busyOnKlot());
  const auto fetchedBefore = r.fetched.size();
  const int listedBefore = r.listed;
  r.feed->dispose();
  EXPECT_EQ(r.feed->queued(), 0u);
  EXPECT_EQ(r.feed->cacheBytes(), 0);
  EXPECT_TRUE(r.decoders[0]->disposed);
  // Later notices, listing polls and the answers still on their way start nothing new.
  r.feed->offerForTest(notice(3, 1, ChunkKind::start));
  for (int i = 0; i < 4; ++i) {
    r.clock.advance(20s);
    r.settle();
  }
  EXPECT_EQ(r.fetched.size(), fetchedBefore);
  EXPECT_EQ(r.listed, listedBefore);
  EXPECT_EQ(r.feed->queued(), 0u);
}

TEST(Level2FeedRules, ThePollOffersRecentChunksOnceWhileTheBrokerIsDown) {
  Rig r;
  r.listings["KLOT"] = {};
  r.watch("KLOT");
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(r.clock.now());
  auto recent = notice(1, 1, ChunkKind::start);
  auto old = notice(1, 2, ChunkKind::intermediate);
  recent.cachedAt = now + 20s - 299s;
  old.cachedAt = now + 20s - 301s;
  r.listings["KLOT"] = {old, recent};
  r.clock.advance(20s);
  r.settle();
  EXPECT_EQ(r.listed, 2);
  EXPECT_EQ(r.fetched, std::vector<std::string>{recent.url});
  r.clock.advance(20s);
  r.settle();
  EXPECT_EQ(r.listed, 3);
  EXPECT_EQ(r.fetched.size(), 1u);  // not offered again
}


TEST(Level2FeedRules, APausedFeedAsksNothingAndResumingListsAndFetchesWhatItMissed) {
  Rig r;
  ASSERT_TRUE(r.busyOnKlot());
  const auto fetchedBefore = r.fetched.size();
  const int listedBefore = r.listed;

  r.feed->pause();
  EXPECT_TRUE(r.feed->paused());
  EXPECT_EQ(r.feed->queued(), 0u);
  r.feed->offerForTest(notice(2, 9, ChunkKind::intermediate));
  EXPECT_EQ(r.feed->queued(), 0u) << "a notice while paused is dropped";
  for (int i = 0; i < 4; ++i) {
    r.clock.advance(20s);
    r.settle();
  }
  EXPECT_EQ(r.fetched.size(), fetchedBefore) << "what was in flight lands; nothing more is asked";
  EXPECT_EQ(r.listed, listedBefore) << "no listing poll while paused";
  EXPECT_FALSE(r.feed->backfilling());
  EXPECT_FALSE(r.decoders[0]->disposed) << "the sweeps are kept for when it is shown again";

  // Shown again: a backfill lists and fetches the volume that went out meanwhile, and the poll
  // runs again.
  auto second = volume(3, 6);
  for (auto& n : second) r.bodies[n.url] = "x";
  r.listings["KLOT"].insert(r.listings["KLOT"].end(), second.begin(), second.end());
  r.feed->resume();
  r.settle();
  EXPECT_EQ(r.listed, listedBefore + 1);
  for (const auto& n : second) {
    EXPECT_NE(std::find(r.fetched.begin() + long(fetchedBefore), r.fetched.end(), n.url), r.fetched.end()) << n.url;
  }
  EXPECT_FALSE(r.feed->backfilling());
  r.clock.advance(20s);
  r.settle();
  EXPECT_EQ(r.listed, listedBefore + 2);
}

}  // namespace
}  // namespace hv
