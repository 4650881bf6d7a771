// The alert feed against the devserver's replayed products, on a manual clock.
#include "app/state/alerts/alerts_console.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/state/alerts/feed_fixture.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/task.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::FeedWorld;
using testing::run;

constexpr const char* kOmaha = "KOAX.TO.W.0038";

const ScopedAlert* byVtec(const std::vector<ScopedAlert>& list, const char* key = kOmaha) {
  for (const auto& s : list) {
    if (s.alert.vtecKey == key) return &s;
  }
  return nullptr;
}

std::vector<std::int64_t> ids(const std::vector<ScopedAlert>& list) {
  std::vector<std::int64_t> out;
  for (const auto& s : list) out.push_back(s.alert.id);
  return out;
}

struct Feed : ::testing::Test {
  FeedWorld w;
  std::unique_ptr<AlertsConsole> c;
  int notices = 0;
  tk::Subscription sub;

  void open(std::vector<SavedLocation> places = {testing::underwood(), testing::neola(), testing::omaha()}) {
    w.save(places);
    c = w.console();
    sub = c->listen([this] { ++notices; });
    run(c->start());
  }
};

TEST_F(Feed, OneAlertForSeveralPlacesIsListedOnceWithTheFirstPlaceAndEveryCoveringId) {
  open();
  EXPECT_TRUE(c->loaded());
  EXPECT_FALSE(byVtec(c->current()));  // the scenario's warning comes a minute later
  w.clock.advance(60s);
  run(c->refresh());
  const auto* warning = byVtec(c->current());
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->place->name, "Underwood");
  EXPECT_EQ(*warning->covering, (std::set<std::int64_t>{1, 2}));
  EXPECT_TRUE(byVtec(c->alertsFor(1)));
  EXPECT_TRUE(byVtec(c->alertsFor(2)));
  EXPECT_FALSE(byVtec(c->alertsFor(3)));
  // Its warned area comes with it: the full alert draws it.
  EXPECT_TRUE(warning->alert.hasGeometry());
  EXPECT_EQ(w.atRequests(), 6);
}

TEST_F(Feed, TheTimersPollEveryThirtySecondsAndTickEveryTwenty) {
  open();
  const int sweeps = w.atRequests();
  notices = 0;
  w.clock.advance(20s);  // tick only
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(w.atRequests(), sweeps);
  w.clock.advance(10s);  // the poll
  ASSERT_TRUE(w.until([&] { return w.atRequests() == sweeps + 3 && notices == 2; }));
  EXPECT_FALSE(byVtec(c->current()));
  w.clock.advance(30s);  // the warning is in force from the minute
  EXPECT_TRUE(w.until([&] { return byVtec(c->current()) != nullptr; }));
}

TEST_F(Feed, AFailedPlaceMarksTheSweepStaleAndKeepsTheLastGoodList) {
  open();
  w.clock.advance(60s);
  run(c->refresh());
  const auto before = ids(c->current());
  const auto updated = c->updatedAt();
  ASSERT_FALSE(before.empty());
  w.ds.faults().set("/alerts/at", {.status = 503});
  w.clock.advance(5s);
  run(c->refresh());
  EXPECT_TRUE(c->stale());
  EXPECT_TRUE(c->loaded());
  EXPECT_EQ(ids(c->current()), before);
  EXPECT_EQ(c->updatedAt(), updated);
  run(c->refresh());
  EXPECT_FALSE(c->stale());
  EXPECT_EQ(c->updatedAt(), w.clock.now());
}

// What error reporting is handed while a case runs.
std::vector<std::string> reported;
void keepReported(const std::string& what, const std::string&) { reported.push_back(what); }

TEST_F(Feed, AnUnreadableAlertFailsTheSweepAndKeepsTheLastGoodList) {
  w.save({testing::underwood()});
  const std::string tornado = R"({"id":8,"event":"Tornado Warning","phenomena":"TO","significance":"W"})";
  // What is not an object at all is passed over.
  w.ds.faults().set("/alerts/at", {.body = R"(["junk",{"id":7,"event":"Severe Thunderstorm Warning"},)" + tornado + "]"});
  c = w.console();
  run(c->start());
  ASSERT_EQ(ids(c->current()), (std::vector<std::int64_t>{7, 8}));
  const auto updated = c->updatedAt();
  reported.clear();
  tk::setDetachedFailureObserver(keepReported);
  // Alert 7 comes back with a value of the wrong type: listed as before, not ended, and the list
  // says that it is the last one that could be read.
  w.ds.faults().set("/alerts/at", {.body = R"([{"id":7,"event":["not text"]},)" + tornado + "]"});
  tk::log::Capture log;
  run(c->refresh());
  EXPECT_TRUE(c->stale());
  EXPECT_TRUE(c->loaded());
  EXPECT_EQ(ids(c->current()), (std::vector<std::int64_t>{7, 8}));
  EXPECT_TRUE(c->expired().empty());
  EXPECT_EQ(c->updatedAt(), updated);
  EXPECT_EQ(reported, (std::vector<std::string>{"Alerts at a place"}));
  EXPECT_TRUE(log.contains("an alert could not be read"));
  // A body that is no list at all is a failed place, not an error.
  w.ds.faults().set("/alerts/at", {.body = R"({"alerts":[]})"});
  run(c->refresh());
  EXPECT_TRUE(c->stale());
  EXPECT_EQ(ids(c->current()), (std::vector<std::int64_t>{7, 8}));
  EXPECT_EQ(reported.size(), 1u);
  tk::setDetachedFailureObserver(nullptr);
  // Readable again: only then has alert 7 ended.
  w.ds.faults().set("/alerts/at", {.body = "[" + tornado + "]"});
  run(c->refresh());
  EXPECT_FALSE(c->stale());
  EXPECT_EQ(ids(c->current()), (std::vector<std::int64_t>{8}));
  EXPECT_EQ(c->expired().size(), 1u);
}

TEST_F(Feed, ANewerSweepMakesTheOlderOneCountForNothing) {
  open({testing::underwood()});
  w.clock.advance(60s);
  // The first sweep's answer (an empty list) arrives only after the second sweep has finished.
  w.ds.faults().set("/alerts/at", {.body = "[]", .delayMs = 5000});
  auto older = c->refresh();
  older.start();
  ASSERT_TRUE(w.until([&] { return w.atRequests() == 2; }));
  run(c->refresh());
  ASSERT_TRUE(byVtec(c->current()));
  notices = 0;
  w.clock.advance(5s);
  ASSERT_TRUE(w.until([&] { return older.done(); }));
  EXPECT_TRUE(byVtec(c->current()));
  EXPECT_EQ(notices, 0);
}

TEST_F(Feed, AfterDisposeASweepInFlightChangesNothing) {
  open({testing::underwood()});
  w.clock.advance(60s);
  w.ds.faults().set("/alerts/at", {.delayMs = 1000});
  auto sweep = c->refresh();
  sweep.start();
  ASSERT_TRUE(w.until([&] { return w.atRequests() == 2; }));
  c->dispose();
  notices = 0;
  w.clock.advance(1s);
  ASSERT_TRUE(w.until([&] { return sweep.done(); }));
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(byVtec(c->current()));
  EXPECT_EQ(w.clock.pending(), 0u);  // both timers stopped
}

TEST_F(Feed, AnAlertThatLeavesIsListedAsEndedForAnHourUnlessItComesBack) {
  open({testing::underwood()});
  w.clock.advance(60s);
  run(c->refresh());
  const auto id = byVtec(c->current())->alert.id;
  // Gone for one sweep while the backend still has it in force: not expired; then back.
  w.ds.faults().set("/alerts/at", {.body = "[]"});
  run(c->refresh());
  EXPECT_TRUE(c->expired().empty());
  w.clock.advance(30s);
  run(c->refresh());
  ASSERT_TRUE(byVtec(c->current()));
  EXPECT_TRUE(c->expired().empty());
  // Its end statement: listed as ended from that sweep for one hour, the first time of going kept.
  w.clock.advance(60min);
  run(c->refresh());
  ASSERT_FALSE(byVtec(c->current()));
  EXPECT_EQ(ids(c->expired()), (std::vector<std::int64_t>{id}));
  w.clock.advance(60min);
  run(c->refresh());
  EXPECT_EQ(ids(c->expired()), (std::vector<std::int64_t>{id}));
  w.clock.advance(1s);
  run(c->refresh());
  EXPECT_TRUE(c->expired().empty());
}

// The warning's area moves off the only watched place while it stays in force: it is not
// expired, and the backend is asked after it on each sweep until it has ended, cut short here,
// from when on it is listed ending when it was ended.
TEST_F(Feed, AWarningThatMovesAwayIsListedAsExpiredOnlyOnceItHasEnded) {
  open({testing::underwood()});
  w.clock.advance(60s);
  run(c->refresh());
  const auto id = byVtec(c->current())->alert.id;
  const std::string path = "/alerts/" + std::to_string(id);
  const auto asked = [&] {
    int n = 0;
    for (const auto& r : w.ds.requests()) n += r.path == path;
    return n;
  };
  for (int i = 0; i < 3 && byVtec(c->current()); ++i) {
    ASSERT_TRUE(w.ds.alerts().update(kOmaha));
    w.clock.advance(1s);
    run(c->refresh());
  }
  ASSERT_FALSE(byVtec(c->current())) << "the updates never moved the area off Underwood";
  ASSERT_FALSE(w.ds.alerts().find(id)->endedAt);
  EXPECT_TRUE(c->expired().empty());
  EXPECT_EQ(asked(), 1);
  w.clock.advance(5min);
  run(c->refresh());
  EXPECT_TRUE(c->expired().empty());
  EXPECT_EQ(asked(), 2);

  const auto cut = w.clock.now();
  ASSERT_TRUE(w.ds.alerts().cancel(kOmaha));
  w.clock.advance(2min);
  run(c->refresh());
  ASSERT_EQ(ids(c->expired()), (std::vector<std::int64_t>{id}));
  const auto& ended = c->expired().front().alert;
  EXPECT_EQ(ended.end(), cut);
  EXPECT_TRUE(ended.expiredAt(w.clock.now()));
  // Once known to have ended it is asked after no more.
  run(c->refresh());
  EXPECT_EQ(asked(), 3);
}

TEST_F(Feed, WithNoPlacesTheListIsEmptyButLoaded) {
  open({});
  EXPECT_TRUE(c->loaded());
  EXPECT_TRUE(c->current().empty());
  EXPECT_EQ(w.atRequests(), 0);
  EXPECT_TRUE(c->watching().empty());
}

TEST_F(Feed, ScopeSelectionAndOpeningById) {
  open();
  w.clock.advance(60s);
  run(c->refresh());
  const auto warning = *byVtec(c->current());
  c->setScope(1);
  c->open(warning);
  EXPECT_EQ(c->selected()->alert.id, warning.alert.id);
  EXPECT_TRUE(c->readIds().count(warning.alert.id));
  // Omaha is outside the polygon: narrowing to it drops the selection.
  c->setScope(3);
  EXPECT_FALSE(c->selectedId());
  EXPECT_FALSE(byVtec(c->scoped()));

  // An id in the feed opens at once, unscoped, without a fetch.
  const auto fetchesBefore = w.ds.requests().size();
  run(c->openById(warning.alert.id));
  EXPECT_FALSE(c->scope());
  EXPECT_EQ(c->selected()->alert.id, warning.alert.id);
  EXPECT_EQ(w.ds.requests().size(), fetchesBefore);

  // An id the feed does not hold is fetched and shown without a place.
  std::int64_t elsewhere = -1;
  const auto listed = ids(c->current());
  for (const auto& [id, alert] : w.ds.alerts().alerts()) {
    if (!alert.endedAt && std::find(listed.begin(), listed.end(), id) == listed.end()) elsewhere = id;
  }
  ASSERT_GT(elsewhere, 0);
  run(c->openById(elsewhere));
  ASSERT_TRUE(c->selected());
  EXPECT_EQ(c->selected()->alert.id, elsewhere);
  EXPECT_FALSE(c->selected()->place);
  // A failed fetch leaves the id selected with nothing to show.
  run(c->openById(999999999));
  EXPECT_EQ(c->selectedId(), 999999999);
  EXPECT_FALSE(c->selected());
}

TEST_F(Feed, DeletingTheScopedPlaceClearsTheScopeButTheDevicePlaceSurvives) {
  open();
  c->setScope(2);
  run(w.places.remove(2));
  EXPECT_FALSE(c->scope());
  c->setScope(SavedLocation::deviceId);
  run(w.places.remove(3));
  EXPECT_EQ(c->scope(), SavedLocation::deviceId);
}

TEST(AlertOrder, MissingTimesSortLastSoTheOrdersStayStrict) {
  auto make = [](std::int64_t id, const char* sig, std::optional<tk::TimePoint> issued,
                 std::optional<tk::TimePoint> ends) {
    ScopedAlert s;
    s.alert.id = id;
    s.alert.significance = sig;
    s.alert.issued = issued;
    s.alert.ends = ends;
    return s;
  };
  const tk::TimePoint t0 = testing::utc("2024-04-26T21:00:00Z");
  // A later issue first, a missing one after every dated one of its kind, then by id.
  const std::vector<ScopedAlert> list{make(5, "Y", t0, t0), make(4, "W", std::nullopt, std::nullopt),
                                      make(3, "W", t0 + 20min, t0 + 1h), make(2, "W", t0 + 10min, std::nullopt),
                                      make(1, "W", std::nullopt, t0 + 2h)};
  EXPECT_EQ(ids(ranked(list)), (std::vector<std::int64_t>{3, 2, 1, 4, 5}));
  auto ended = list;
  std::sort(ended.begin(), ended.end(), endedBefore);
  EXPECT_EQ(ids(ended), (std::vector<std::int64_t>{1, 3, 5, 2, 4}));
}

}  // namespace
}  // namespace hv
