// The lightning feed on a manual clock: against the devserver's flash stream end to end, and with
// fetch functions the test answers where the order of replies is the point.
#include "app/data/feeds/lightning/lightning_feed.h"

#include <gtest/gtest.h>

#include <set>

#include "app/data/api/api.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tools/devserver/devserver.h"
#include "toolkit/runtime/completion.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

constexpr GeoBounds kIowa{-96.7, 40.3, -90.1, 43.6};
constexpr GeoBounds kDesMoines{-94.5, 41.0, -93.0, 42.0};
constexpr GeoBounds kMidwest{-100, 38, -87, 46};

// A fetch the test answers: each call waits until the test finishes it.
struct Gate {
  struct Call {
    GeoBounds box;
    int minutes;
    std::shared_ptr<tk::Completion> done = std::make_shared<tk::Completion>();
    std::shared_ptr<std::optional<FlashHistory>> reply = std::make_shared<std::optional<FlashHistory>>();
  };
  std::vector<Call> calls;
  bool immediate = false;
  std::optional<FlashHistory> immediateReply;

  static tk::Task<std::optional<FlashHistory>> wait(Call call) {
    auto w = call.done->wait();
    co_await w;
    co_return *call.reply;
  }
  LightningFeed::Fetch fetch() {
    return [this](GeoBounds box, int minutes) {
      Call call{box, minutes};
      if (immediate) {
        *call.reply = immediateReply;
        call.done->finish();
      }
      calls.push_back(call);
      return wait(call);
    };
  }
  void answer(std::size_t i, std::optional<FlashHistory> reply) {
    *calls.at(i).reply = std::move(reply);
    calls.at(i).done->finish();
  }
};

HvFlash flash(tk::TimePoint t, double lat = 41.5, double lon = -93.6) {
  return HvFlash::at(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(), {lat, lon});
}

FlashHistory reply(std::vector<HvFlash> flashes) { return {tk::TimePoint{}, std::move(flashes)}; }

struct LightningFeedTest : ::testing::Test {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};

  void pump() {
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  // Moves the clock in steps, letting replies land between them.
  void advance(std::chrono::milliseconds d) {
    clock.advance(d);
    pump();
  }
};

struct LightningEndToEnd : LightningFeedTest {
  devserver::Devserver ds{{.clock = &clock}};
  HvApi api{ds.addresses().api, &clock};

  std::vector<std::string> flashQueries() {
    std::vector<std::string> out;
    for (const auto& r : ds.requests()) {
      if (r.path == "/lightning/flashes") out.push_back(r.query);
    }
    return out;
  }
  void pumpUntil(const std::function<bool()>& done) { ASSERT_TRUE(testing::pumpUntil(done)); }
};

TEST_F(LightningEndToEnd, PollsOnScheduleAndWidensOnlyWhenTheViewLeavesTheWideBox) {
  LightningFeed feed(clock);
  feed.fetchFlashes = [this](GeoBounds b, int m) { return api.recentFlashes(b, m); };
  int replies = 0;
  auto sub = feed.listen([&] { ++replies; });
  // Each poll's reply notifies once; the clock stands still while it is awaited, so no sweep does.
  auto awaitReply = [&] {
    const int seen = replies;
    pumpUntil([&] { return replies > seen; });
  };
  feed.setBounds(kIowa);
  EXPECT_EQ(clock.pending(), 0u) << "nothing runs while off";
  feed.setEnabled(true);
  advance(999ms);
  EXPECT_TRUE(flashQueries().empty());
  clock.advance(1ms);
  awaitReply();
  ASSERT_TRUE(feed.answering());
  ASSERT_EQ(flashQueries().size(), 1u);
  EXPECT_EQ(flashQueries()[0], "bbox=-96.700%2C40.300%2C-90.100%2C43.600&minutes=11&limit=30000");
  ASSERT_GT(feed.flashCount(), 0u);
  for (const auto& f : feed.flashes()) {
    EXPECT_EQ(f.heardTime, f.time) << "a wide poll keeps the flash's own time";
    EXPECT_LE(clock.now() - f.time, 600s);
  }
  // Iowa's storms light up more than the radar console's cap in 11 minutes: the newest 600 are
  // live, every one is remembered.
  EXPECT_EQ(feed.flashCount(), std::min<std::size_t>(feed.historySize(), 600));

  // The next routine poll 15 s after the reply asks for 5 minutes; new flashes are stamped now.
  std::set<std::string> before;
  for (const auto& f : feed.flashes()) before.insert(f.id);
  advance(14999ms);
  EXPECT_EQ(flashQueries().size(), 1u);
  clock.advance(1ms);
  awaitReply();
  ASSERT_EQ(flashQueries().size(), 2u);
  EXPECT_NE(flashQueries()[1].find("&minutes=5&"), std::string::npos);
  std::size_t fresh = 0;
  for (const auto& f : feed.flashes()) {
    if (before.count(f.id)) {
      EXPECT_EQ(f.heardTime, f.time);
    } else {
      ++fresh;
      EXPECT_EQ(f.heardTime, clock.now());
      EXPECT_LT(f.time, clock.now());
    }
  }
  EXPECT_GT(fresh, 0u) << "the stream brings flashes every minute";
  for (const auto& f : feed.history()) EXPECT_EQ(f.heardTime, f.time);

  // Growing past the wide box widens; coming back inside does not.
  feed.setBounds(kMidwest);
  clock.advance(1s);
  awaitReply();
  ASSERT_EQ(flashQueries().size(), 3u);
  EXPECT_NE(flashQueries()[2].find("&minutes=11&"), std::string::npos);
  feed.setBounds(kDesMoines);
  clock.advance(1s);
  awaitReply();
  ASSERT_EQ(flashQueries().size(), 4u);
  EXPECT_NE(flashQueries()[3].find("&minutes=5&"), std::string::npos);
}

TEST_F(LightningEndToEnd, TheReplyReadsTheSameFromItsTextAsFromADocument) {
  auto raw = testing::run(api.rawGet("/lightning/flashes", {{"bbox", "-100,38,-87,46"}, {"minutes", "62"}}, {},
                                     1u << 26, true));
  ASSERT_TRUE(raw);
  const std::string& body = raw->body;
  const auto doc = nlohmann::json::parse(body);
  const auto text = FlashHistory::fromText(body, clock.now());
  ASSERT_TRUE(text);
  const FlashHistory fromDoc = FlashHistory::fromJson(doc, clock.now());
  ASSERT_GT(fromDoc.flashes.size(), 1000u);
  ASSERT_EQ(text->flashes.size(), fromDoc.flashes.size());
  EXPECT_EQ(text->since, fromDoc.since);
  for (std::size_t i = 0; i < fromDoc.flashes.size(); ++i) {
    const HvFlash &a = text->flashes[i], &b = fromDoc.flashes[i];
    ASSERT_TRUE(a.id == b.id && a.key == b.key && a.time == b.time && a.energy == b.energy &&
                a.position.latitude == b.position.latitude && a.position.longitude == b.position.longitude)
        << i << ": " << a.id << " / " << b.id;
  }
  // Cut anywhere, the reply is no answer at all.
  for (std::size_t cut : {body.size() - 1, body.size() / 2, std::size_t{1}}) {
    EXPECT_FALSE(FlashHistory::fromText(std::string_view(body).substr(0, cut), clock.now())) << cut;
  }

  // Through the client: a cut reply or one that is no object gives none, as a failure does.
  for (const std::string& bad : {body.substr(0, body.size() / 2), std::string(R"([[1721000000000, 1, 2]])")}) {
    ds.faults().set("/lightning/flashes", {.body = bad});
    EXPECT_FALSE(testing::run(api.recentFlashes(kIowa, 62))) << bad.substr(0, 40);
  }
  auto reply = testing::run(api.recentFlashes(kIowa, 62));
  ASSERT_TRUE(reply);
  EXPECT_GT(reply->flashes.size(), 0u);
}

TEST_F(LightningEndToEnd, TheConsolesFeedAsksForItsLifetimePlusAMinute) {
  LightningFeed feed(clock, 3660s, 4000);
  feed.fetchFlashes = [this](GeoBounds b, int m) { return api.recentFlashes(b, m); };
  feed.setEnabled(true);
  feed.setBounds(kIowa);
  clock.advance(1s);
  pumpUntil([&] { return feed.answering(); });
  ASSERT_EQ(flashQueries().size(), 1u);
  EXPECT_NE(flashQueries()[0].find("&minutes=62&"), std::string::npos);
  EXPECT_GT(feed.flashCount(), 600u);
  EXPECT_LE(feed.flashCount(), 4000u);

  // A server failure counts, keeps what is live, and tries again in 15 s.
  const auto live = feed.flashCount();
  ds.faults().set("/lightning/flashes", {.status = 503});
  clock.advance(15s);
  pumpUntil([&] { return !feed.answering(); });
  EXPECT_EQ(feed.error(), "the lightning service did not answer");
  EXPECT_EQ(feed.failures(), 1);
  EXPECT_EQ(feed.flashCount(), live);
}

TEST_F(LightningFeedTest, TheLiveMapKeepsTheNewestAndTheHistoryKeepsAll) {
  Gate gate;
  gate.immediate = true;
  LightningFeed feed(clock);
  feed.fetchFlashes = gate.fetch();
  std::vector<HvFlash> young;
  // Out of time order on purpose: the history must still come out sorted.
  for (int i = 0; i < 700; ++i) young.push_back(flash(clock.now() - std::chrono::seconds((i * 37) % 700 / 2 + 1), 41 + i * 1e-3));
  gate.immediateReply = reply(young);
  feed.setEnabled(true);
  feed.setBounds(kIowa);
  advance(1s);
  ASSERT_EQ(gate.calls.size(), 1u);
  EXPECT_EQ(feed.flashCount(), 600u);
  EXPECT_TRUE(feed.capped());
  EXPECT_EQ(feed.historySize(), 700u);
  EXPECT_TRUE(std::is_sorted(feed.history().begin(), feed.history().end(),
                             [](const HvFlash& a, const HvFlash& b) { return a.time < b.time; }));
  tk::TimePoint oldestLive = clock.now();
  for (const auto& f : feed.flashes()) oldestLive = std::min(oldestLive, f.time);
  EXPECT_GE(oldestLive, feed.history()[100].time) << "the 100 oldest left the live map";

  // The same reply again adds nothing.
  advance(15s);
  EXPECT_EQ(gate.calls.size(), 2u);
  EXPECT_EQ(feed.historySize(), 700u);

  // heardAt: the window [t - ttl, t], newest maxFlashes, oldest first.
  const auto t = feed.history()[350].time;
  auto heard = feed.heardAt(t);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().time, t);
  for (const auto& f : heard) EXPECT_GE(f.time, t - 600s);
  EXPECT_EQ(feed.heardAt(clock.now()).size(), 600u);
  EXPECT_TRUE(feed.heardAt(clock.now() - 2h).empty());

  // Past their lifetime the sweep takes them off the live map; the history keeps them.
  advance(600s);
  EXPECT_EQ(feed.flashCount(), 0u);
  EXPECT_EQ(feed.historySize(), 700u);
  // Past 70 minutes the history forgets them too.
  advance(3600s);
  EXPECT_EQ(feed.historySize(), 0u);
}

TEST_F(LightningFeedTest, AFullHistoryDropsItsOldestAndRaisesTheFloor) {
  LightningFeed feed(clock);
  feed.setEnabled(true);
  std::vector<HvFlash> many;
  for (std::size_t i = 0; i < LightningFeed::kHistoryCap; ++i) {
    many.push_back(flash(clock.now() - 3600s + std::chrono::milliseconds(i * 50), 40, -90 - i * 1e-4));
  }
  feed.merge(many);
  EXPECT_EQ(feed.historySize(), LightningFeed::kHistoryCap);
  EXPECT_FALSE(feed.floor());
  feed.merge({flash(clock.now(), 42, -91)});
  EXPECT_EQ(feed.historySize(), LightningFeed::kHistoryCap);
  ASSERT_TRUE(feed.floor());
  EXPECT_EQ(*feed.floor(), many.front().time);
  EXPECT_EQ(feed.history().front().time, many[1].time);
  ASSERT_TRUE(feed.heardSince());
  EXPECT_GE(*feed.heardSince(), *feed.floor());

  // Turning off forgets everything, the floor included.
  feed.setEnabled(false);
  EXPECT_FALSE(feed.floor());
  EXPECT_EQ(feed.historySize(), 0u);
  EXPECT_FALSE(feed.heardSince());
}

TEST_F(LightningFeedTest, RepliesOfAnEarlierConnectionAreDroppedAndFailuresReset) {
  Gate gate;
  LightningFeed feed(clock);
  feed.fetchFlashes = gate.fetch();
  int notices = 0;
  auto sub = feed.listen([&] { ++notices; });
  feed.setBounds(kIowa);
  feed.setEnabled(true);
  advance(1s);
  ASSERT_EQ(gate.calls.size(), 1u);
  gate.answer(0, std::nullopt);
  pump();
  EXPECT_EQ(feed.error(), "the lightning service did not answer");
  EXPECT_FALSE(feed.answering());

  // Off and on while the next poll is in flight: its reply is dropped, failures are reset.
  advance(15s);
  ASSERT_EQ(gate.calls.size(), 2u);
  feed.setEnabled(false);
  feed.setEnabled(true);
  EXPECT_FALSE(feed.error());
  EXPECT_EQ(feed.failures(), 0);
  gate.answer(1, reply({flash(clock.now() - 10s)}));
  pump();
  EXPECT_EQ(feed.flashCount(), 0u) << "a reply from before the reconnect";

  // The reconnect's own poll runs (the dropped reply did not hold the single flight), and a
  // setBounds while it is in flight brings the next poll forward to 1 s.
  advance(1s);
  ASSERT_EQ(gate.calls.size(), 3u);
  feed.setBounds(kDesMoines);
  advance(500ms);
  gate.answer(2, reply({flash(clock.now() - 10s)}));
  pump();
  EXPECT_EQ(feed.flashCount(), 1u);
  advance(499ms);
  EXPECT_EQ(gate.calls.size(), 3u);
  advance(1ms);
  EXPECT_EQ(gate.calls.size(), 4u);
  EXPECT_EQ(gate.calls[3].minutes, 5) << "the view lies inside the last wide box";
  // Single flight: a poll due while one is in flight does not start another.
  feed.setBounds(kDesMoines);
  advance(1s);
  EXPECT_EQ(gate.calls.size(), 4u);

  feed.dispose();
  const int before = notices;
  gate.answer(3, reply({flash(clock.now())}));
  pump();
  EXPECT_EQ(notices, before);
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(LightningFeedTest, HistoryLoadsAreThrottledAndWidenTheView) {
  Gate polls, history;
  polls.immediate = true;
  polls.immediateReply = reply({});
  LightningFeed feed(clock);
  feed.fetchFlashes = polls.fetch();
  feed.fetchHistory = history.fetch();
  testing::run(feed.loadHistory());
  feed.setEnabled(true);
  feed.setBounds({-94, 41, -93, 42});
  advance(1s);

  feed.loadHistory().detach("history");
  pump();
  ASSERT_EQ(history.calls.size(), 1u);
  EXPECT_EQ(history.calls[0].box, (GeoBounds{-94.5, 40.5, -92.5, 42.5}));
  EXPECT_EQ(history.calls[0].minutes, 70);
  const auto old = clock.now() - 50min;
  FlashHistory h{old - 5min, {flash(old)}};
  history.answer(0, h);
  pump();
  EXPECT_EQ(feed.historySize(), 1u);
  EXPECT_EQ(feed.flashCount(), 0u) << "history never reaches the live map";
  EXPECT_EQ(feed.heardSince(), old - 5min);

  advance(9min);
  feed.loadHistory().detach("again");
  pump();
  EXPECT_EQ(history.calls.size(), 1u) << "the same view within 10 minutes";

  feed.setBounds({-100, 41, -93, 42});
  feed.loadHistory().detach("wider");
  pump();
  ASSERT_EQ(history.calls.size(), 2u);
  history.answer(1, std::nullopt);
  pump();
  advance(59s);
  feed.loadHistory().detach("soon after a failure");
  pump();
  EXPECT_EQ(history.calls.size(), 2u);
  advance(1s);
  feed.loadHistory().detach("a minute after");
  pump();
  ASSERT_EQ(history.calls.size(), 3u);
  // Turned off meanwhile: the reply is dropped.
  feed.setEnabled(false);
  feed.setEnabled(true);
  history.answer(2, FlashHistory{old, {flash(old)}});
  pump();
  EXPECT_EQ(feed.historySize(), 0u);
}

TEST(LightningBoxes, InsideNeedsEveryEdgeAndANumber) {
  const GeoBounds outer{-100, 30, -90, 40};
  EXPECT_TRUE(boxInside(outer, outer));
  EXPECT_TRUE(boxInside({-99, 31, -91, 39}, outer));
  EXPECT_FALSE(boxInside({-101, 31, -91, 39}, outer));
  EXPECT_FALSE(boxInside({-99, 31, -91, 41}, outer));
  EXPECT_FALSE(boxInside({std::nan(""), 31, -91, 39}, outer));
}

}  // namespace
}  // namespace hv
