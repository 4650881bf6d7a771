// The lightning console on a manual clock against the devserver: which place it watches, when
// its tick and its feed run, and the snapshot it computes from the flashes the devserver places.
#include "app/state/lightning/lightning_console.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/data/places/saved_locations.h"
#include "app/data/settings/settings.h"
#include "app/state/places/my_location.h"
#include "tests/app/state/lightning/lightning_places.h"
#include "tests/support/pump_until.h"
#include "tools/devserver/devserver.h"
#include "toolkit/platform/preference_store.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

using testing::kEly;
using testing::kTonopah;
// Short alias for tests that build places of their own; the Fiji ones get the ", NV" display name
// too, which no check reads.
constexpr auto place = testing::lightningPlace;
// Roughly 80 miles from Ely and 150 from Tonopah, so the anchor tells which of the three is
// watched.
const HvLatLng kDevice{40.0, -116.0};

struct LightningConsoleTest : ::testing::Test {
  // Starts on a whole second, so times stepped from it by whole seconds carry no fraction into
  // ages and countdowns. Declared first because the devserver and the console both hold on to it,
  // and members are destroyed in reverse order.
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemoryPreferenceStore prefs;
  std::unique_ptr<HvSettings> settings;
  std::unique_ptr<SavedLocations> places;
  // Changing this alone tells nobody: a test must also call moved.notify() before the console
  // follows.
  std::optional<HvLatLng> devicePoint;
  tk::Notifier moved;
  std::unique_ptr<MyLocation> mine;
  std::unique_ptr<LightningConsole> console;
  int notices = 0;
  tk::Subscription sub;
  std::size_t baseTimers = 0;  // the devserver's own

  void SetUp() override {
    // Exact totals such as 5 or 8 hold only if no flashes but the placed ones reach the box.
    ds.stormFeed().setCellLightning(false);
    // Has to be stored before load() reads it; without sharing there would be no device place to
    // test.
    prefs.setString("hv.settings.v1", R"({"location_sharing":true})");
    settings = std::make_unique<HvSettings>(&prefs);
    settings->load();
    places = std::make_unique<SavedLocations>(nullptr, &prefs);
    // The point is read afresh at each call, so a test can move or drop the device after
    // construction.
    HvDevicePosition device{[this] { return devicePoint; },
                            [this](std::function<void()> fn) { return moved.listen(std::move(fn)); }, nullptr};
    mine = std::make_unique<MyLocation>(device, *places, *settings);
    console = std::make_unique<LightningConsole>(*places, *mine, clock, ds.addresses().api);
    sub = console->listen([this] { ++notices; });
    // Taken with the console built but not started: the level a fully stopped console must come
    // back to.
    baseTimers = clock.pending();
  }
  void TearDown() override {
    // Unsubscribed first, so nothing that dispose() sets off can reach the notices counter.
    sub.reset();
    console->dispose();
  }
  // Replaces the whole list rather than adding to it, so leaving a place out is how a test removes
  // it. A running console hears of the change through the load.
  void save(std::vector<SavedLocation> list) {
    prefs.setString(SavedLocations::kListKey, writePlaceList(list));
    places->load();
  }
  // Runs what is ready without blocking or moving the manual clock. Fifty turns are no promise
  // that a server reply has come; waits for one use pumpUntil.
  void pump() {
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  // Each call counts as one more user of the console and needs a stop() of its own.
  void startOnce() {
    console->start().detach("test start");
    pump();
  }
  // Covers the whole test so far in order of arrival, so later polls are found by noting the size
  // beforehand and indexing from there.
  std::vector<std::string> flashQueries() {
    std::vector<std::string> out;
    for (const auto& r : ds.requests()) {
      if (r.path == "/lightning/flashes") out.push_back(r.query);
    }
    return out;
  }
  // The next poll's reply, 1 s after a new box.
  void awaitPoll() {
    // Counted before the clock moves, since the poll may go out during the advance itself.
    const std::size_t asked = flashQueries().size();
    clock.advance(1s);
    // The query reaching the server is not enough, as the reply may still be on its way;
    // answering() covers that half. A failed ASSERT leaves only this helper, and the calling test
    // runs on.
    ASSERT_TRUE(testing::pumpUntil([&] { return flashQueries().size() > asked && console->feed().answering(); }));
    pump();
  }
};

TEST_F(LightningConsoleTest, CountedStartsAndStopsKeepOneTickAndThePolls) {
  save({kEly});
  startOnce();
  ASSERT_TRUE(console->ticking());
  ASSERT_TRUE(console->feed().enabled());
  const std::size_t timers = clock.pending();
  startOnce();
  EXPECT_EQ(clock.pending(), timers) << "one tick for two starts";
  awaitPoll();
  // Two starts still make one poll, not one for each user.
  ASSERT_EQ(flashQueries().size(), 1u);
  EXPECT_NE(flashQueries()[0].find("minutes=62"), std::string::npos) << flashQueries()[0];

  // Two starts less one stop leaves one user, so everything must go on running.
  console->stop();
  EXPECT_TRUE(console->ticking());
  EXPECT_TRUE(console->feed().enabled());
  console->stop();
  EXPECT_FALSE(console->ticking());
  EXPECT_FALSE(console->feed().enabled());
  EXPECT_EQ(clock.pending(), baseTimers) << "no tick, no poll, no sweep";
  // A minute is far more than the 15 s that brings on a short poll, so a poll left armed would
  // show up as a second query.
  clock.advance(60s);
  pump();
  EXPECT_EQ(flashQueries().size(), 1u);
  // One stop too many must leave the count at 0. At -1, the next start would only bring it back to
  // 0 and the console would stay idle.
  console->stop();
  EXPECT_EQ(console->users(), 0);

  // Started again, it finds no anchor: the cell memory starts afresh, the ids keep counting.
  startOnce();
  EXPECT_TRUE(console->ticking());
  EXPECT_EQ(console->anchor(), kEly.point);
}

TEST_F(LightningConsoleTest, AStopWhileAStartAwaitsThePlacesArmsNothing) {
  // Written straight to the preferences, because save() would also load the places and leave the
  // start nothing to wait for.
  prefs.setString(SavedLocations::kListKey, writePlaceList({kEly}));
  ASSERT_FALSE(places->loaded());
  console->start().detach("test start");
  // No pump in between, so the stop comes before the main loop can carry the waiting start on.
  console->stop();
  ASSERT_TRUE(testing::pumpUntil([&] { return places->loaded(); }));
  // The places are read even though the start was called off; these turns give that start its
  // chance to resume and wrongly arm something.
  pump();
  EXPECT_FALSE(console->ticking());
  EXPECT_FALSE(console->running());
  EXPECT_FALSE(console->feed().enabled());
  EXPECT_EQ(clock.pending(), baseTimers);

  // Without the stop, the start arms once the places are read.
  console->start().detach("test start");
  pump();
  EXPECT_TRUE(console->ticking());
  EXPECT_EQ(console->home()->id, kEly.id);
}

TEST_F(LightningConsoleTest, PauseTwiceResumeOnceAndTheTickFollowsLive) {
  startOnce();  // nothing saved, no device: no home, no feed, but the tick runs
  EXPECT_FALSE(console->home());
  EXPECT_FALSE(console->feed().enabled());
  EXPECT_EQ(console->radiusMi(), 8);
  notices = 0;
  // One tick a second, and with no home and no feed the ticks are the only source of notices.
  clock.advance(3s);
  EXPECT_EQ(notices, 3);

  console->toggleLive();
  // Leaving live holds the console's time at this instant while the real clock goes on; going live
  // again jumps the 3 s to the present.
  const tk::TimePoint frozen = clock.now();
  notices = 0;
  clock.advance(3s);
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(console->now(), frozen);
  EXPECT_EQ(console->view().now, frozen);
  console->toggleLive();
  EXPECT_EQ(console->view().now, clock.now());

  save({kEly});
  EXPECT_TRUE(console->feed().enabled());
  console->resume();
  EXPECT_TRUE(console->feed().enabled()) << "resume without pause does nothing";
  console->pause();
  // Unlike starts and stops, pauses are not counted: the single resume below undoes both.
  console->pause();
  EXPECT_FALSE(console->feed().enabled());
  EXPECT_FALSE(console->anchor());
  EXPECT_TRUE(console->ticking()) << "the tick keeps running while started";
  console->resume();
  EXPECT_TRUE(console->feed().enabled());
  EXPECT_EQ(console->anchor(), kEly.point);
}

TEST_F(LightningConsoleTest, TheDevicePlaceComesFirstAndAGoneSiteFallsBack) {
  // The primary place is saved second, so falling back to Ely later shows that the primary flag
  // decides and not the list order.
  save({kTonopah, kEly});
  devicePoint = kDevice;
  moved.notify();
  startOnce();
  ASSERT_TRUE(console->home());
  EXPECT_EQ(console->home()->id, SavedLocation::deviceId);
  const auto sites = console->sites();
  ASSERT_EQ(sites.size(), 3u);
  EXPECT_EQ(sites[0].name, "My location");
  EXPECT_EQ(sites[1].id, kTonopah.id);
  EXPECT_EQ(console->anchor(), mine->place()->point);
  // Offsets are measured from the primary place even while the device place is the one watched, so
  // Ely has none.
  EXPECT_FALSE(console->offsetFromHome(kEly)) << "Ely is the primary place";
  ASSERT_TRUE(console->offsetFromHome(kTonopah));
  const std::string offset = siteBarOffset(console->offsetFromHome(kTonopah));
  // The two towns are 1.18° of latitude, about 81 miles, and 2.34° of longitude, about 126 miles,
  // apart: some 150 miles in all.
  EXPECT_TRUE(offset.starts_with("1") && offset.ends_with(" of home")) << offset;

  // The device position goes: the primary place is watched and the box moves there.
  devicePoint.reset();
  moved.notify();
  EXPECT_EQ(console->home()->id, kEly.id);
  EXPECT_EQ(console->anchor(), kEly.point);
  awaitPoll();
  // For Ely the west edge is -114.89 - 0.747 = -115.637 and the south edge 39.25 - 0.578 = 38.672,
  // sent with three decimals and the comma encoded as %2C.
  const GeoBounds box = LightningConsole::boxAround(kEly.point);
  EXPECT_NE(flashQueries().back().find(fmt::format("bbox={:.3f}%2C{:.3f}", box.west, box.south)), std::string::npos)
      << flashQueries().back();

  // A chosen place that is removed falls back by the default order; the same id again is no change.
  console->setSite(kTonopah.id);
  EXPECT_EQ(console->home()->id, kTonopah.id);
  EXPECT_TRUE(console->isWatching(kTonopah));
  notices = 0;
  console->setSite(kTonopah.id);
  EXPECT_EQ(notices, 0);
  save({kEly});
  EXPECT_FALSE(console->siteId());
  EXPECT_EQ(console->home()->id, kEly.id);

  // The chosen device place, once lost, is forgotten too.
  devicePoint = kDevice;
  moved.notify();
  console->setSite(SavedLocation::deviceId);
  // With the device place watched, the radius is stored with the saved places under the device's
  // own entry.
  console->setRadius(15);
  EXPECT_EQ(places->deviceRadiusMi(), 15);
  EXPECT_EQ(console->radiusMi(), 15) << "the radius comes back through my-location";
  devicePoint.reset();
  moved.notify();
  EXPECT_FALSE(console->siteId());
  EXPECT_EQ(console->home()->id, kEly.id);
}

TEST_F(LightningConsoleTest, TheBoxReachesFortyMilesWithTheCosineFloored) {
  // The cosine of 85° is 0.087, which would give a half width of 6.63°. Floored at 0.1 it gives
  // 0.57828 / 0.1 = 5.7828°, and the floor takes over beyond about 84.3°.
  const GeoBounds polar = LightningConsole::boxAround({85, 10});
  EXPECT_NEAR(polar.east - 10, 5.782766798418973, 1e-9);
  EXPECT_NEAR(10 - polar.west, 5.782766798418973, 1e-9);
  EXPECT_NEAR(polar.north - 85, 0.5782766798418973, 1e-12);
  const GeoBounds equator = LightningConsole::boxAround({0, 10});
  // At the equator the cosine is 1, so the half width equals the half height: 40 miles at about
  // 69.17 miles a degree.
  EXPECT_NEAR(equator.east - 10, 0.5782766798418973, 1e-12);
}

TEST_F(LightningConsoleTest, TheSnapshotReadsTheFlashesTheFeedBrings) {
  save({kEly});
  const tk::TimePoint t = clock.now();
  // Only the latitude changes, so the distance from Ely is simply the degrees times 69.05: 5 miles
  // is 0.072°.
  auto near = [](double miles) { return HvLatLng{kEly.point.latitude + miles / 69.05, kEly.point.longitude}; };
  // Five strong flashes 5 miles north make a cell; one 20 minutes old keeps the alarm only.
  for (int i = 0; i < 5; ++i) ds.stormFeed().placeFlash(near(5).latitude, near(5).longitude, t - 2min - i * 1s, 1e-13);
  ds.stormFeed().placeFlash(near(3).latitude, near(3).longitude, t - 20min);
  ds.stormFeed().placeFlash(near(60).latitude, near(60).longitude, t - 1min, 1e-14);  // beyond 40 miles
  startOnce();
  awaitPoll();
  const LightningView v = console->view();
  // Five of the seven placed: one is older than the 10-minute window, one lies outside the box.
  EXPECT_EQ(v.total(), 5);
  EXPECT_EQ(console->feed().historySize(), 0u) << "nobody replays the console's flashes";
  ASSERT_TRUE(v.alarm.raised());
  // awaitPoll moved the clock by one second, hence 2:01. The figure fits a 30-minute wait: 27:59
  // left, given as 28.
  EXPECT_EQ(v.alarm.minutesToClear(), 28) << "the newest flash inside is 2 minutes 1 second old";
  ASSERT_EQ(v.cells.size(), 1u);
  EXPECT_EQ(v.cells[0].label, "Cell A");
  EXPECT_EQ(v.energyBins[4], 5) << "100 fJ";

  // Selecting the cell and changing the window clears it; the same window changes nothing.
  console->toggleCell(v.cells[0].id);
  EXPECT_EQ(console->selectedCell(), v.cells[0].id);
  notices = 0;
  // Ten minutes is already the window, so nothing is announced and the selection survives.
  console->setWindow(10);
  EXPECT_EQ(notices, 0);
  EXPECT_TRUE(console->selectedCell());
  console->setWindow(30);
  EXPECT_FALSE(console->selectedCell());
  // The 30-minute window now takes in the 20-minute-old flash as well, 5 + 1.
  EXPECT_EQ(console->view().total(), 6);
  // One id has been given out over both views; a storm taken for a new one after the window change
  // would make this 2.
  EXPECT_EQ(console->cellMemory().nextId(), 1) << "the same storm keeps its id";
}

TEST_F(LightningConsoleTest, APlaceNearTheDateLineAsksAndCountsBothSides) {
  // A storm over the line in Fiji, about 33 miles from either place: its flashes east and west of
  // 180° are both asked for, both counted, and make one cell.
  struct Case {
    // At 16.5° south the box is 0.603° wide each way. From 179.5° it would end at 180.103°, so it
    // is cut into 178.897° to 180° and -180° to -179.897°.
    SavedLocation where;
    std::string sideOfHome, otherSide;
  } cases[] = {
      {place(21, "Labasa", {-16.5, 179.5}, true), "bbox=178.897%2C-17.078%2C180.000%2C-15.922",
       "bbox=-180.000%2C-17.078%2C-179.897%2C-15.922"},
      {place(22, "Vanua Balavu", {-16.5, -179.5}, true), "bbox=-180.000%2C-17.078%2C-178.897%2C-15.922",
       "bbox=179.897%2C-17.078%2C180.000%2C-15.922"},
  };
  const tk::TimePoint t = clock.now();
  // Odd flashes fall west of the line and even ones east, four on each side and only 0.04° apart.
  for (int i = 0; i < 8; ++i) ds.stormFeed().placeFlash(-16.5 + 0.01 * (i % 3), i % 2 ? 179.98 : -179.98, t - 1min - i * 1s, 1e-14);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where.name);
    save({c.where});
    // Both cases share one server log, so the second has to look past the first one's queries.
    const std::size_t before = flashQueries().size();
    startOnce();
    clock.advance(1s);
    ASSERT_TRUE(testing::pumpUntil([&] { return flashQueries().size() >= before + 2 && console->feed().answering(); }));
    pump();
    const auto asked = flashQueries();
    ASSERT_EQ(asked.size(), before + 2) << "one poll, two sides";
    // The two sides may arrive in either order, so either pairing passes.
    const bool bothSides = (asked[before].find(c.sideOfHome) != std::string::npos &&
                            asked[before + 1].find(c.otherSide) != std::string::npos) ||
                           (asked[before].find(c.otherSide) != std::string::npos &&
                            asked[before + 1].find(c.sideOfHome) != std::string::npos);
    EXPECT_TRUE(bothSides) << asked[before] << "\n" << asked[before + 1];
    const LightningView v = console->view();
    EXPECT_EQ(v.total(), 8);
    ASSERT_EQ(v.cells.size(), 1u);
    EXPECT_EQ(v.cells[0].count, 8);
    // Half a degree of longitude here is about 33 miles. A centre averaged from the raw longitudes
    // 179.98 and -179.98 would land near 0°, half the world away.
    EXPECT_NEAR(v.cells[0].miles, 33.1, 0.5);
    // Balances startOnce(), so the next place begins with a real start and not a second user.
    console->stop();
  }
}

TEST_F(LightningConsoleTest, FlashesAcrossTheDateLineAreAskedForAndKeptPollAfterPoll) {
  // A place at 179.9° with a storm at −179.9°, 13 miles east over the line: the catch-up and the
  // short polls after it each ask both sides, and what the first found stays beside what came later.
  save({place(23, "Waiyevo", {-16.5, 179.9}, true)});
  const tk::TimePoint t = clock.now();
  for (int i = 0; i < 4; ++i) ds.stormFeed().placeFlash(-16.5 + 0.01 * i, -179.9, t - 2min - i * 1s, 1e-14);
  startOnce();
  clock.advance(1s);
  // Waits for the flashes themselves, since all four lie on the far side and its reply may be the
  // later one.
  ASSERT_TRUE(testing::pumpUntil([&] { return flashQueries().size() >= 2 && console->feed().flashCount() == 4; }));
  // Checks the two queries from index `from` on: there must be no others after them, both must
  // carry the same minutes, and together they must touch the line from both sides.
  auto bothSidesAsked = [&](std::size_t from, const char* minutes) {
    const auto asked = flashQueries();
    if (asked.size() != from + 2) return ::testing::AssertionFailure() << asked.size() << " queries";
    bool west = false, east = false;
    for (std::size_t i = from; i < from + 2; ++i) {
      if (asked[i].find(minutes) == std::string::npos) return ::testing::AssertionFailure() << asked[i];
      west = west || asked[i].find("bbox=-180.000%2C") != std::string::npos;
      // The %2C in front ties the match to an east edge of +180; the -180.000 of the other half
      // has a minus sign there.
      east = east || asked[i].find("%2C180.000%2C") != std::string::npos;
    }
    if (!(west && east)) return ::testing::AssertionFailure() << asked[from] << "\n" << asked[from + 1];
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(bothSidesAsked(0, "minutes=62"));
  LightningView v = console->view();
  EXPECT_EQ(v.total(), 4);
  ASSERT_TRUE(v.nearest);
  EXPECT_NEAR(v.nearest->miles, 13.3, 0.2);
  // Subtracting the raw longitudes gives -359.8°, which would point west; the true step is 0.2°
  // east.
  EXPECT_NEAR(v.nearest->bearing, 90, 2) << "east, the short way round";

  ds.stormFeed().placeFlash(-16.48, -179.9, clock.now() - 1s, 1e-14);
  clock.advance(15s);
  // The first four flashes are little over two minutes old, so a five-minute query may bring them
  // again: 5 and not 9 means repeats are not counted twice.
  ASSERT_TRUE(testing::pumpUntil([&] { return flashQueries().size() >= 4 && console->feed().flashCount() == 5; }));
  pump();
  EXPECT_TRUE(bothSidesAsked(2, "minutes=5"));
  v = console->view();
  EXPECT_EQ(v.total(), 5);
  ASSERT_EQ(v.cells.size(), 1u);
  EXPECT_EQ(v.cells[0].count, 5);
}

}  // namespace
}  // namespace hv
