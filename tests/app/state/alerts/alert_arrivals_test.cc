// Arrivals over the feed: alert lists given as the devserver's answer, a stand-in player on PATH.
#include "app/state/alerts/alert_arrivals.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/data/alert_sound/alert_sound.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/state/alerts/stand_in_players.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::run;

// Only the issue time moves with issuedMin: 5 gives 21:05. The expiry stays at 23:00, well after
// the fixture's clock start of 21:30, so an alert leaves the feed because a sweep omits it, not
// because it ran out.
nlohmann::json alert(std::int64_t id, const char* phen, const char* sig, const char* event, int issuedMin = 0) {
  return {{"id", id},
          {"event", event},
          {"phenomena", phen},
          {"significance", sig},
          {"issued_at", formatIso8601Utc(testing::utc("2024-04-26T21:00:00Z") + std::chrono::minutes(issuedMin))},
          {"expires", "2024-04-26T23:00:00Z"}};
}
nlohmann::json tornadoWarning(std::int64_t id, int issuedMin = 0) { return alert(id, "TO", "W", "Tornado Warning", issuedMin); }
nlohmann::json tornadoWatch(std::int64_t id) { return alert(id, "TO", "A", "Tornado Watch"); }

// Members are destroyed in reverse order: the subscription first, then the arrivals, then the feed
// they were built on. Keep that order when adding members.
struct Arrivals : ::testing::Test {
  testing::FeedWorld w{testing::utc("2024-04-26T21:30:00Z"), false};
  testing::StandInPlayers players;
  std::unique_ptr<AlertsConsole> feed;
  std::unique_ptr<AlertArrivals> arrivals;
  int notices = 0;
  tk::Subscription sub;

  // The settings are saved and loaded before the console and the arrivals are built on them. The
  // feed's own start is not called here; each test drives it with sweep(). The first sweep is the
  // baseline whose alerts are not announced, which is why most tests begin with an empty one.
  void SetUp() override {
    HvAlertSound::resetForTests();
    HvAlertSound::setAssets(tk::Assets(std::filesystem::path(HV_SOURCE_DIR) / "assets"));
    players.add("paplay");
    w.save({testing::underwood()});
    w.settings.load();
    feed = w.console();
    arrivals = std::make_unique<AlertArrivals>(*feed, w.settings, w.clock);
    sub = arrivals->listen([this] { ++notices; });
    arrivals->start();
  }
  void TearDown() override {
    w.settle(100);  // a tone started by the last sweep finishes
    HvAlertSound::resetForTests();
  }
  // One sweep whose answer for every place is this list.
  void sweep(std::vector<nlohmann::json> list) {
    // The answer is set again for each sweep. One saved place means one request per sweep, so one
    // answer is enough.
    w.ds.faults().set("/alerts/at", {.body = nlohmann::json(list).dump()});
    w.clock.advance(1s);
    run(feed->refresh());
  }
  std::vector<std::int64_t> queue() const {
    std::vector<std::int64_t> out;
    for (const auto& a : arrivals->queue()) out.push_back(a.alert.id);
    return out;
  }
  // The player calls once `expected` have come (or a while has passed), and nothing more came.
  std::size_t tones(std::size_t expected) {
    // The wait ends as soon as enough calls are there, and the settling time after it lets a
    // surplus call show up in the count. With 0 expected the first wait ends at once, so silence
    // is proved by the settling alone. The count covers the whole test, not just the last sweep.
    w.until([&] { return players.calls().size() >= expected; });
    w.settle(200);
    return players.calls().size();
  }
  // Without these two settings a tornado watch is not queued, so tests that need watches call this
  // before the watch first appears.
  void announceWatches() {
    w.settings.setMode(1, HvLocationMode::advance);
    w.settings.setType("tornado", std::nullopt, HvAlertLevel::both);
  }
};

TEST_F(Arrivals, WhatIsInForceAtStartIsNeverAnnouncedANewWarningIsOnceWithTheTone) {
  sweep({tornadoWarning(1)});
  EXPECT_FALSE(arrivals->current());
  sweep({tornadoWarning(1), tornadoWarning(2)});
  ASSERT_TRUE(arrivals->current());
  EXPECT_EQ(arrivals->current()->alert.id, 2);
  EXPECT_EQ(arrivals->current()->placeLabel, "Underwood, IA");
  // The same list again must neither queue alert 2 twice nor play a second tone.
  sweep({tornadoWarning(1), tornadoWarning(2)});
  EXPECT_EQ(queue(), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(tones(1), 1u);
}

TEST_F(Arrivals, TwoNewWarningsInOneSweepQueueBothAndSoundOnce) {
  sweep({});
  sweep({tornadoWarning(1, 5), tornadoWarning(2, 10), alert(3, "FL", "Y", "Flood Advisory"),
         alert(4, "SP", "S", "Special Weather Statement")});
  EXPECT_EQ(queue(), (std::vector<std::int64_t>{2, 1}));  // newest first; advisories and statements never
  // The head is not counted: two are queued, one waits behind it.
  EXPECT_EQ(arrivals->waiting(), 1);
  EXPECT_EQ(tones(1), 1u);
}

TEST_F(Arrivals, MoreUrgentArrivalsGoBeforeLessUrgentOnesButNeverBeforeTheHead) {
  announceWatches();
  sweep({});
  sweep({tornadoWarning(1)});
  sweep({tornadoWarning(1), tornadoWarning(2)});
  sweep({tornadoWarning(1), tornadoWarning(2), tornadoWatch(3)});
  sweep({tornadoWarning(1), tornadoWarning(2), tornadoWatch(3), tornadoWarning(4)});
  // The queue grows as 1, then 1 2, then 1 2 3. Warning 4 passes watch 3 but stays behind the
  // earlier warnings, giving 1 2 4 3.
  EXPECT_EQ(queue(), (std::vector<std::int64_t>{1, 2, 4, 3}));

  // A watch at the head keeps its place when a warning comes.
  while (arrivals->current()) arrivals->dismiss();
  // Alerts 1 to 4 are still in force but already announced, so only watch 5 enters the emptied
  // queue.
  sweep({tornadoWarning(1), tornadoWarning(2), tornadoWatch(3), tornadoWarning(4), tornadoWatch(5)});
  sweep({tornadoWarning(1), tornadoWarning(2), tornadoWatch(3), tornadoWarning(4), tornadoWatch(5), tornadoWarning(6)});
  EXPECT_EQ(queue(), (std::vector<std::int64_t>{5, 6}));
}

TEST_F(Arrivals, AWatchUpgradedUnderItsIdArrivesAgain) {
  announceWatches();
  sweep({});
  sweep({tornadoWatch(7)});
  arrivals->dismiss();
  // The id was already announced and dismissed; the change from watch to warning alone makes it a
  // new arrival.
  sweep({tornadoWarning(7)});
  ASSERT_TRUE(arrivals->current());
  EXPECT_EQ(arrivals->current()->alert.significance, "W");
}

TEST_F(Arrivals, WatchesWaitForAdvanceModeAndTheWatchLevel) {
  sweep({});
  sweep({tornadoWatch(1)});
  EXPECT_FALSE(arrivals->current());
  announceWatches();
  // Watch 1 was first seen while watches were off, so it is not announced late; only watch 2 is
  // new.
  sweep({tornadoWatch(1), tornadoWatch(2)});
  EXPECT_EQ(queue(), (std::vector<std::int64_t>{2}));
}

TEST_F(Arrivals, OpeningElsewhereDropsTheArrivalAndItIsNotAnnouncedOnReturn) {
  sweep({});
  sweep({tornadoWarning(1), tornadoWarning(2)});
  arrivals->markOpened(2);
  EXPECT_EQ(queue(), (std::vector<std::int64_t>{1}));
  // Alert 2 is missing for one sweep. Its opened mark has to outlive that gap, or the next sweep
  // would queue it again.
  sweep({tornadoWarning(1)});
  sweep({tornadoWarning(1), tornadoWarning(2)});
  EXPECT_EQ(queue(), (std::vector<std::int64_t>{1}));
}

TEST_F(Arrivals, AnOpenedWatchUpgradedToAWarningIsAnnouncedOnce) {
  sweep({});
  sweep({tornadoWatch(1)});
  arrivals->markOpened(1);
  sweep({tornadoWatch(1)});
  EXPECT_TRUE(queue().empty());
  sweep({tornadoWarning(1)});
  ASSERT_EQ(queue(), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(arrivals->current()->alert.significance, "W");
  arrivals->dismiss();
  // The dismissed warning is listed unchanged, so the upgrade is not announced a second time.
  sweep({tornadoWarning(1)});
  EXPECT_TRUE(queue().empty());
}

TEST_F(Arrivals, AnEndedHeadStaysMarkedAndAQueuedOneThatLeavesGoes) {
  sweep({});
  sweep({tornadoWarning(1), tornadoWarning(2)});
  notices = 0;
  // Both alerts leave at once: 2 is removed from behind the head, while 1 stays until it is
  // dismissed. The two changes together give one notice.
  sweep({});
  EXPECT_EQ(queue(), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(arrivals->hasEnded(*arrivals->current()));
  EXPECT_EQ(notices, 1);
  arrivals->dismiss();
  EXPECT_FALSE(arrivals->current());
}

TEST_F(Arrivals, WithoutAPlayerTheArrivalIsStillQueued) {
  testing::StandInPlayers none;  // PATH holds no player at all
  tk::log::Capture log;
  sweep({});
  sweep({tornadoWarning(1)});
  EXPECT_TRUE(arrivals->current());
  // The message may come after the sweep has returned, so it is waited for, while the queue is
  // checked directly.
  EXPECT_TRUE(w.until([&] { return log.contains(HvAlertSound::kNoPlayer); }));
}

TEST_F(Arrivals, QuietTimesSilenceTheToneButNotTheQueueExceptForLifeSafety) {
  w.settings.setSilentMode(true);
  sweep({});
  sweep({alert(1, "FA", "W", "Flood Warning")});
  EXPECT_EQ(queue(), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(tones(0), 0u);
  w.clock.advance(10s);
  // Silent mode still holds here. The flood warning was queued without a sound, but the tornado
  // warning sounds, so the one call counted is its own.
  sweep({alert(1, "FA", "W", "Flood Warning"), tornadoWarning(2)});
  EXPECT_EQ(tones(1), 1u);
}

}  // namespace
}  // namespace hv
