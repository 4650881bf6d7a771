// The radar console end to end against the devserver, on a manual clock: what it asks and when,
// what it remembers, and what it derives from the real alerts the devserver replays.
#include "app/state/radar/radar_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "app/data/places/saved_locations.h"
#include "app/models/radar/replay.h"
#include "tests/support/loopback_server.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tools/devserver/devserver.h"
#include "toolkit/platform/file_preference_store.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::run;
using tk::map::Camera;

// A memory store that counts the writes of each key.
struct CountingStore : tk::PreferenceStore {
  tk::MemoryPreferenceStore inner;
  std::map<std::string, int> writes;
  std::optional<tk::PrefValue> get(const std::string& key) const override { return inner.get(key); }
  bool set(const std::string& key, tk::PrefValue value) override {
    ++writes[key];
    return inner.set(key, std::move(value));
  }
  bool remove(const std::string& key) override { return inner.remove(key); }
  std::vector<std::string> keys() const override { return inner.keys(); }
};

Camera cameraAt(double lat, double lon, double zoom) { return Camera{{lat, lon}, zoom, 1280, 720}; }

struct RadarConsoleTest : ::testing::Test {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  CountingStore prefs;
  std::unique_ptr<RadarConsole> console = make(&prefs);
  int notices = 0;
  tk::Subscription sub = console->listen([this] { ++notices; });

  std::unique_ptr<RadarConsole> make(tk::PreferenceStore* store) {
    return std::make_unique<RadarConsole>(ds.addresses().api, clock, store);
  }
  std::size_t requestsFor(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : ds.requests()) n += r.path == path;
    return n;
  }
  void pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(done());
  }
  // Lets what is in flight move on; a count that must grow is awaited with awaitRequests.
  void settle() {
    for (int i = 0; i < 400; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  void awaitRequests(const std::string& path, std::size_t n) {
    pumpUntil([&] { return requestsFor(path) >= n; });
    settle();
    EXPECT_EQ(requestsFor(path), n) << path;
  }
  void advance(tk::Duration d) {
    clock.advance(d);
    settle();
  }
  // A pan, then the quiet that sends it on.
  void viewAt(double lat, double lon, double zoom) {
    console->onCameraChanged(cameraAt(lat, lon, zoom));
    advance(RadarConsole::kCameraQuiet);
  }
};

TEST_F(RadarConsoleTest, AnEmptyStoreOpensOnDefaultsAndAsksForTheFocusOnce) {
  run(console->open());
  EXPECT_TRUE(console->radarOn());
  EXPECT_TRUE(console->polygonsOn());
  EXPECT_TRUE(console->satelliteOn());
  EXPECT_EQ(console->layersOn(), (std::vector<std::string>{"radar", "borders", "satellite"}));
  EXPECT_EQ(console->listSource(), ListSource::hazards);
  EXPECT_EQ(console->windStyle(), WindStyle::flow);
  EXPECT_EQ(console->barbSource(), BarbSource::stations);
  EXPECT_EQ(console->zoom(), 4.0);
  EXPECT_EQ(console->destination(), HvDestination::radarMap);
  EXPECT_EQ(console->productSlug(), "n0q");
  EXPECT_FALSE(console->pendingMove());
  EXPECT_EQ(requestsFor("/alerts/focus"), 1u);
  ASSERT_TRUE(console->openingFocus());
  EXPECT_FALSE(console->openingFocus()->isEmpty());
  EXPECT_TRUE(console->started());
  EXPECT_EQ(console->catalogFetchedAt(), clock.now());
  EXPECT_TRUE(prefs.writes.empty()) << "opening writes nothing";

  // The top warning's box, or "none", is kept as it came.
  ds.alerts().setFocus(devserver::FocusMode::warning);
  auto warned = make(&prefs);
  run(warned->open());
  ASSERT_TRUE(warned->openingFocus());
  EXPECT_FALSE(warned->openingFocus()->isEmpty());
  EXPECT_NE(warned->openingFocus()->bbox, console->openingFocus()->bbox);
  ds.alerts().setFocus(devserver::FocusMode::none);
  auto second = make(&prefs);
  run(second->open());
  ASSERT_TRUE(second->openingFocus());
  EXPECT_TRUE(second->openingFocus()->isEmpty());
}

TEST_F(RadarConsoleTest, ARememberedViewIsAPendingMoveAndNoFocusIsAsked) {
  MapMemory(&prefs).saveView({41.5, -93.6}, 7.25);
  run(console->open());
  ASSERT_TRUE(console->pendingMove());
  EXPECT_EQ(console->pendingMove()->center, (HvLatLng{41.5, -93.6}));
  EXPECT_EQ(console->pendingMove()->zoom, 7.25);
  EXPECT_EQ(requestsFor("/alerts/focus"), 0u);
  EXPECT_FALSE(console->openingFocus());
  console->consumePendingMove();
  EXPECT_FALSE(console->pendingMove());
}

TEST_F(RadarConsoleTest, EveryRememberedKeyRoundTripsAFileStoreIntoASecondConsole) {
  gchar* tmp = g_dir_make_tmp("radar-XXXXXX", nullptr);
  const std::filesystem::path dir(tmp);
  g_free(tmp);
  {
    auto store = tk::FilePreferenceStore::inFile(dir / "preferences.json");
    auto first = make(store.get());
    run(first->open());
    first->toggleRadar();
    first->toggleLightning();
    first->toggleStations();
    first->toggleBuoys();
    first->toggleStorms();
    first->toggleSpotterReports();
    first->toggleLsr();
    first->toggleSpotterPositions();
    first->toggleRadarSites();
    first->togglePlaces();
    first->toggleSatellite();
    first->toggleTemperature();
    first->toggleGust();
    first->togglePressure();
    first->setOutlook("day2-categorical");
    first->setRainWindow("rain_24h");
    first->setWindStyle(WindStyle::barbs);
    first->setBarbSource(BarbSource::grid);
    first->typeFilter().setKinds({AlertKind::warning, AlertKind::watch});
    first->typeFilter().setHazards({"flood"}, false);
    first->onCameraChanged(cameraAt(38.25, -97.5, 6.5));
    advance(RadarConsole::kCameraQuiet);
    first->go(HvDestination::alerts);  // not remembered
    first->dispose();
    ASSERT_TRUE(store->flush());
  }
  auto store = tk::FilePreferenceStore::inFile(dir / "preferences.json");
  auto second = make(store.get());
  run(second->open());
  EXPECT_EQ(second->layersOn(),
            (std::vector<std::string>{"borders", "lightning", "stations", "buoys", "storms", "outlook", "spotters",
                                      "lsr", "spotterPositions", "radarSites", "places", "temperature", "rainfall",
                                      "gust", "pressure", "wind"}));
  EXPECT_FALSE(second->radarOn());
  EXPECT_FALSE(second->satelliteOn());
  EXPECT_EQ(second->outlooks().product(), "day2-categorical");
  EXPECT_EQ(second->obsFields().rainWindow(), "rain_24h");
  EXPECT_EQ(second->windStyle(), WindStyle::barbs);
  EXPECT_EQ(second->barbSource(), BarbSource::grid);
  EXPECT_EQ(second->typeFilter().shownKinds(), (std::vector<AlertKind>{AlertKind::warning, AlertKind::watch}));
  EXPECT_EQ(second->typeFilter().hiddenHazards(), (std::vector<std::string>{"flood"}));
  ASSERT_TRUE(second->pendingMove());
  EXPECT_EQ(second->pendingMove()->center, (HvLatLng{38.25, -97.5}));
  EXPECT_EQ(second->pendingMove()->zoom, 6.5);
  EXPECT_EQ(second->destination(), HvDestination::radarMap);
  EXPECT_TRUE(second->backHistory().empty());
  EXPECT_EQ(second->listSource(), ListSource::hazards);
  second->dispose();
  std::filesystem::remove_all(dir);
}

TEST_F(RadarConsoleTest, AnEmptyRememberedLayerListTurnsEveryLayerOff) {
  MapMemory(&prefs).saveLayers({});
  run(console->open());
  EXPECT_FALSE(console->radarOn());
  EXPECT_FALSE(console->polygonsOn());
  EXPECT_FALSE(console->satelliteOn());
  EXPECT_TRUE(console->layersOn().empty());
}

TEST_F(RadarConsoleTest, RefreshesEveryThirtySecondsAndNotBefore) {
  MapMemory(&prefs).saveView({39, -95}, 5);
  run(console->open());
  viewAt(39, -95, 5);  // the camera pause: one request at 0.4 s
  awaitRequests("/alerts/in-bounds", 1);
  awaitRequests("/stats/summary", 1);
  advance(29s + 100ms);  // 29.5 s after the start
  advance(400ms);        // 29.9 s
  EXPECT_EQ(requestsFor("/alerts/in-bounds"), 1u);
  advance(100ms);  // 30 s
  awaitRequests("/alerts/in-bounds", 2);
  awaitRequests("/stats/summary", 2);
  pumpUntil([&] { return console->alertsLoaded() && console->nationalCount(); });
  EXPECT_TRUE(console->alertsLoaded());
  EXPECT_TRUE(console->nationalCount());
}

TEST_F(RadarConsoleTest, TwentyCameraChangesMakeOneRequestAndOneViewSaveAfterTheLast) {
  MapMemory(&prefs).saveView({39, -95}, 5);
  prefs.writes.clear();
  run(console->open());
  for (int i = 0; i < 20; ++i) {
    console->onCameraChanged(cameraAt(39 + i * 0.01, -95, 5));
    advance(100ms);
  }
  advance(299ms);  // 399 ms after the last change
  EXPECT_EQ(requestsFor("/alerts/in-bounds"), 0u);
  EXPECT_EQ(prefs.writes[MapMemory::kZoom], 0);
  advance(1ms);
  awaitRequests("/alerts/in-bounds", 1);
  EXPECT_EQ(prefs.writes[MapMemory::kLat], 1);
  EXPECT_EQ(prefs.writes[MapMemory::kZoom], 1);
  EXPECT_DOUBLE_EQ(*prefs.getDouble(MapMemory::kLat), 39.19);
  // The camera's own centre and zoom are remembered; the box centre is what ranks.
  ASSERT_TRUE(console->viewBounds());
  EXPECT_NEAR(console->viewCenter()->latitude, (console->viewBounds()->north + console->viewBounds()->south) / 2, 1e-9);
}

TEST_F(RadarConsoleTest, OfTwoCameraPausesOnlyTheSecondAnswerLands) {
  MapMemory(&prefs).saveView({39, -95}, 5);
  // No overlay feed beside the alerts: a late satellite or station answer would be a notice too.
  MapMemory(&prefs).saveLayers({"radar", "borders"});
  run(console->open());
  // The first view covers the country and its answer is late; the second lies over the empty
  // South Pacific. Had the first landed, the list would not be empty.
  ds.faults().set("/alerts/in-bounds", {.delayMs = 5000});
  viewAt(39, -96, 3);
  awaitRequests("/alerts/in-bounds", 1);
  viewAt(-40, -130, 5);
  pumpUntil([&] { return console->alertsLoaded(); });
  settle();  // the second answer's own notices
  EXPECT_TRUE(console->alerts().empty());
  // What the start asked beside the alerts notifies as it lands, on a loaded machine after this.
  pumpUntil([&] {
    return console->nationalCount() && (console->obsFields().loaded() || console->obsFields().failed());
  });
  notices = 0;
  advance(6s);  // the first answer's time comes and goes
  EXPECT_TRUE(console->alerts().empty());
  EXPECT_EQ(notices, 0);
}

TEST_F(RadarConsoleTest, PauseTwiceResumeOnceArmsEachTimerOnceThenReanchorsAndRefreshes) {
  MapMemory(&prefs).saveView({39, -95}, 5);
  run(console->open());
  viewAt(39, -95, 5);
  awaitRequests("/alerts/in-bounds", 1);
  const auto catalogAt = console->catalogFetchedAt();
  console->lightningFeed().setEnabled(true);
  console->pause();
  console->pause();
  EXPECT_FALSE(console->lightningOn());

  // Paused: no refresh asks anything, and no timer fires one; a camera change still moves the
  // bounds and saves the view after the quiet.
  const auto asked = ds.requests().size();
  run(console->refresh());
  advance(60s);
  console->onCameraChanged(cameraAt(40, -95, 5));
  advance(RadarConsole::kCameraQuiet);
  EXPECT_EQ(ds.requests().size(), asked);
  EXPECT_DOUBLE_EQ(*prefs.getDouble(MapMemory::kLat), 40);
  EXPECT_EQ(console->viewBounds()->north, cameraAt(40, -95, 5).visibleBox().north);

  // Resumed: one refresh at once, then one every 30 s (a timer armed twice would ask twice).
  console->resume();
  EXPECT_EQ(console->catalogFetchedAt(), catalogAt) << "within one scan period: no reload";
  awaitRequests("/alerts/in-bounds", 2);
  advance(30s);
  awaitRequests("/alerts/in-bounds", 3);
  EXPECT_FALSE(console->lightningOn()) << "the user never asked for lightning";

  // Paused past a scan period: resuming reloads the catalog.
  console->pause();
  clock.advance(301s);
  console->resume();
  EXPECT_EQ(console->catalogFetchedAt(), clock.now());
}

TEST_F(RadarConsoleTest, ReanchorReloadsTheCatalogOnlyWhenItIsAScanPeriodOldOrFromTheFuture) {
  run(console->open());
  const auto first = *console->catalogFetchedAt();
  clock.advance(299s);
  console->reanchor();
  EXPECT_EQ(console->catalogFetchedAt(), first);
  clock.advance(1s);
  console->reanchor();
  EXPECT_EQ(console->catalogFetchedAt(), clock.now());
  const auto second = clock.now();
  clock.set(second - 10s);  // the wall clock stepped back
  console->reanchor();
  EXPECT_EQ(console->catalogFetchedAt(), clock.now());
}

TEST_F(RadarConsoleTest, DisposeDuringOpenLeavesNoTimerAndNoNotice) {
  const auto before = clock.pending();
  auto opening = console->open();
  opening.start();  // waits for the focus now
  ASSERT_FALSE(opening.done());
  console->dispose();
  notices = 0;
  pumpUntil([&] { return opening.done(); });
  advance(60s);
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(console->started());
  EXPECT_EQ(clock.pending(), before);
  EXPECT_FALSE(console->openingFocus());
}

TEST_F(RadarConsoleTest, DestinationsAndBackHistory) {
  console->go(HvDestination::alerts);
  console->go(HvDestination::lightning);
  console->go(HvDestination::alerts);
  EXPECT_EQ(console->backHistory(), (std::deque{HvDestination::radarMap, HvDestination::lightning}));
  notices = 0;
  console->go(HvDestination::alerts);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(console->backHistory().size(), 2u);

  // Every destination in turn: the five others, in the order left, none twice.
  for (auto d : kHvDestinations) console->go(d);
  EXPECT_EQ(console->backHistory(),
            (std::deque{HvDestination::conditions, HvDestination::radarMap, HvDestination::alerts,
                        HvDestination::lightning, HvDestination::locations}));
  // Back twice from ... locations, settings: locations, then lightning; the left one is not pushed.
  EXPECT_TRUE(console->goBack());
  EXPECT_EQ(console->destination(), HvDestination::locations);
  EXPECT_TRUE(console->goBack());
  EXPECT_EQ(console->destination(), HvDestination::lightning);

  console->go(HvDestination::alerts);
  console->showOnMap({35.2, -97.4});
  EXPECT_EQ(console->destination(), HvDestination::radarMap);
  EXPECT_EQ(console->pendingMove()->zoom, 9);
  EXPECT_EQ(console->backHistory().back(), HvDestination::alerts);

  console->go(HvDestination::locations);
  const auto history = console->backHistory();
  notices = 0;
  console->openForecast();
  EXPECT_TRUE(console->forecastPending);
  EXPECT_EQ(console->backHistory(), history);
  EXPECT_EQ(notices, 1);
}

TEST_F(RadarConsoleTest, GoingBackRunsOutOnTheMapWithoutANotice) {
  console->go(HvDestination::settings);
  EXPECT_TRUE(console->goBack());
  ASSERT_EQ(console->destination(), HvDestination::radarMap);
  ASSERT_FALSE(console->canGoBack());
  notices = 0;
  EXPECT_FALSE(console->goBack());
  EXPECT_EQ(notices, 0);
}

// The real alerts the devserver replays, over the country at zoom 4.
struct RealAlerts : RadarConsoleTest {
  void SetUp() override {
    MapMemory(&prefs).saveView({38, -96}, 4);
    run(console->open());
    viewAt(38, -96, 4);
    pumpUntil([&] { return console->alertsLoaded(); });
  }
};

TEST_F(RealAlerts, PaintsEachPolygonOnceLargestFirstAndRanksThoseThatPass) {
  const auto& all = console->alerts();
  ASSERT_GT(all.size(), 20u);
  const auto painted = console->painted();
  std::multiset<std::int64_t> paintedIds;
  for (const auto& a : painted) paintedIds.insert(a.id);
  for (const auto& a : all) {
    if (a.hasGeometry()) {
      EXPECT_EQ(paintedIds.count(a.id), 1u) << a.event;
    }
  }
  for (std::size_t i = 1; i < painted.size(); ++i) EXPECT_GE(painted[i - 1].bboxArea(), painted[i].bboxArea());

  console->typeFilter().setKinds({AlertKind::warning});
  std::multiset<std::int64_t> passing, ranked;
  for (const auto& a : all) {
    if (console->typeFilter().matches(a)) passing.insert(a.id);
  }
  for (const auto& a : console->ranked()) ranked.insert(a.id);
  EXPECT_EQ(ranked, passing);
  EXPECT_EQ(console->hiddenInView(), static_cast<int>(all.size() - passing.size()));
  const auto badges = console->badgeCounts();
  EXPECT_EQ(badges[0] + badges[1] + badges[2] + badges[3], static_cast<int>(all.size()));
  EXPECT_TRUE(console->badgeActive(AlertKind::warning));
  // The badge toggles: the same kind again widens the filter.
  console->applyBadge(AlertKind::warning);
  EXPECT_TRUE(console->typeFilter().wide());
  console->applyBadge(AlertKind::watch);
  EXPECT_TRUE(console->badgeActive(AlertKind::watch));

  // Reversed: the same list back to front.
  console->typeFilter().reset();
  const auto forward = console->ranked();
  console->toggleSort();
  const auto backward = console->ranked();
  ASSERT_EQ(forward.size(), backward.size());
  EXPECT_EQ(forward.front().id, backward.back().id);
}

TEST_F(RealAlerts, ATapAtIndependenceKansasPicksItsFloodWarningFirst) {
  const Camera camera = cameraAt(37.2242, -95.7083, 8);
  const auto tap = camera.project({37.2242, -95.7083});
  const auto picks = console->picksAt(camera, tap);
  ASSERT_FALSE(picks.empty());
  const auto* first = std::get_if<AlertPick>(&picks.front());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->alert.event, "Flood Warning");

  // Choosing it opens its detail and asks the map to fit it.
  console->choosePick(picks.front());
  EXPECT_TRUE(console->detailOpen());
  ASSERT_TRUE(console->pendingFit());
  EXPECT_EQ(console->pendingFit()->id, first->alert.id);
  // Off, the layer is not hit; the detail closes, the selection stays.
  console->hoverAlert(first->alert.id);
  console->toggleBorders();
  EXPECT_TRUE(console->picksAt(camera, tap).empty());
  EXPECT_FALSE(console->detailOpen());
  EXPECT_TRUE(console->selectedAlert());
  EXPECT_FALSE(console->hoveredAlertId());
}

TEST_F(RealAlerts, ASelectedAlertThatEndsIsDroppedAtTheNextAnswer) {
  const auto& all = console->alerts();
  auto it = std::find_if(all.begin(), all.end(), [](const HvAlert& a) { return a.vtecKey == "KOAX.TO.W.0038"; });
  ASSERT_NE(it, all.end());
  const HvAlert chosen = *it;
  console->openAlert(chosen);
  ASSERT_TRUE(ds.alerts().cancel(*chosen.vtecKey));
  run(console->refresh());
  EXPECT_FALSE(console->selectedAlert());
  EXPECT_FALSE(console->detailOpen());

  // A failing answer keeps the list and marks it stale.
  const auto kept = console->alerts().size();
  ds.faults().set("/alerts/in-bounds", {.status = 500});
  notices = 0;
  run(console->refresh());
  EXPECT_TRUE(console->alertsStale());
  EXPECT_EQ(console->alerts().size(), kept);
  EXPECT_EQ(notices, 1);
}

TEST_F(RadarConsoleTest, PicksStackAlertsTopFirstThenStormCells) {
  MapMemory(&prefs).saveView({42, -94}, 6);
  run(console->open());
  console->toggleStorms();
  viewAt(42, -94, 6);
  pumpUntil([&] { return console->storms().count() > 0; });
  const auto& cells = console->storms().scan().cells;
  auto cell = std::find_if(cells.begin(), cells.end(), [](const HvStormCell& c) { return c.outline.size() >= 3; });
  ASSERT_NE(cell, cells.end());
  // A point inside the cell's outline: the mean of its first three vertices.
  HvLatLng inside{0, 0};
  for (int i = 0; i < 3; ++i) {
    inside.latitude += cell->outline[i].latitude / 3;
    inside.longitude += cell->outline[i].longitude / 3;
  }
  auto box = [&](std::int64_t id, double half) {
    HvAlert a;
    a.id = id;
    a.significance = "W";
    const double la = inside.latitude, lo = inside.longitude;
    a.rings = {{{la - half, lo - half}, {la - half, lo + half}, {la + half, lo + half}, {la + half, lo - half}},
               {{la - half / 2, lo - half / 2}, {la - half / 2, lo + half / 2}, {la + half / 2, lo}}};
    return a;
  };
  console->setAlerts({box(1, 0.2), box(2, 1.0)});
  const Camera camera = cameraAt(inside.latitude, inside.longitude, 8);
  const auto tap = camera.project({inside.latitude, inside.longitude});
  auto kinds = [&] {
    std::vector<std::int64_t> out;
    for (const auto& p : console->picksAt(camera, tap)) {
      out.push_back(std::holds_alternative<AlertPick>(p) ? std::get<AlertPick>(p).alert.id : -100);
    }
    return out;
  };
  bool cellHit = false;
  for (const auto& p : console->picksAt(camera, tap)) cellHit |= std::holds_alternative<CellPick>(p);
  ASSERT_TRUE(cellHit) << "the point lies in the cell";
  const auto stacked = kinds();
  ASSERT_GE(stacked.size(), 3u);
  EXPECT_EQ(stacked[0], 1);  // the smaller one lies on top; two rings holding the point give one pick
  EXPECT_EQ(stacked[1], 2);
  EXPECT_EQ(stacked[2], -100);
  console->toggleBorders();
  EXPECT_EQ(kinds().front(), -100);
  console->toggleBorders();
  console->toggleStorms();
  EXPECT_EQ(kinds(), (std::vector<std::int64_t>{1, 2}));
}

// The map feeds ask the console's own backend for the view: over Iowa's storms each switched-on
// layer fills from the devserver, and lightning polls a second after it has a view.
TEST_F(RadarConsoleTest, SwitchedOnLayersFillFromTheBackendForTheView) {
  MapMemory(&prefs).saveView({42, -93.4}, 7);
  run(console->open());
  console->toggleLightning();
  console->toggleStations();
  console->toggleSpotterReports();
  console->toggleSpotterPositions();
  viewAt(42, -93.4, 7);
  advance(1s);
  pumpUntil([&] {
    return console->lightningFeed().flashCount() > 0 && !console->stations().stations().empty() &&
           !console->spotterPositions().positions().empty() && !console->spotterReports().reports().empty();
  });
  EXPECT_TRUE(console->lightningFeed().answering());
  EXPECT_GE(requestsFor("/lightning/flashes"), 1u);
  EXPECT_TRUE(console->stations().airfieldsOnly()) << "below zoom 8 the land layer shows airfields";
  for (const char* off : {"/stations", "/spotter/reports", "/spotter/positions"}) EXPECT_GE(requestsFor(off), 1u);
  EXPECT_TRUE(console->buoys().stations().empty()) << "buoys stay off and ask nothing";

  // Off, lightning stops polling and drops its flashes; a pan sends no request for it.
  console->toggleLightning();
  EXPECT_FALSE(console->lightningOn());
  EXPECT_EQ(console->lightningFeed().flashCount(), 0u);
  const auto polls = requestsFor("/lightning/flashes");
  viewAt(41, -93.4, 7);
  advance(30s);
  EXPECT_EQ(requestsFor("/lightning/flashes"), polls);
}

// Which feed a selected station belongs to: found by id, so a reloaded copy with fresh values
// still belongs; a station no feed holds falls back by whether it is a sea report.
TEST_F(RadarConsoleTest, TheSelectedStationsFeedIsTheOneHoldingItsId) {
  MapMemory(&prefs).saveView({42, -93.4}, 9);
  run(console->open());
  console->setWindStyle(WindStyle::barbs);  // station barbs with the stations layer off
  ASSERT_TRUE(console->windStations().enabled());
  viewAt(42, -93.4, 9);
  pumpUntil([&] { return !console->windStations().stations().empty(); });
  EXPECT_EQ(&console->stationFeedOfSelection(), &console->stations()) << "nothing selected";

  HvStation held = console->windStations().stations().front();
  held.temperature = held.temperature.value_or(0) + 3;
  HvStation sea{.stationId = "NOS:NOPE", .position = {41, -93}};
  sea.waveHeight = 1.2;
  const struct {
    HvStation station;
    StationFeed* expected;
  } cases[] = {
      {held, &console->windStations()},
      {HvStation{.stationId = "NOPE", .position = {41, -93}}, &console->stations()},
      {sea, &console->buoys()},
  };
  for (const auto& c : cases) {
    console->showStation(c.station);
    EXPECT_EQ(&console->stationFeedOfSelection(), c.expected) << c.station.stationId;
  }

  // A sea report is deselected when buoys go off, a land station is not.
  console->toggleBuoys();
  console->toggleBuoys();
  EXPECT_FALSE(console->selectedStation());
  console->showStation(held);
  console->toggleBuoys();
  console->toggleBuoys();
  EXPECT_TRUE(console->selectedStation());
}

TEST_F(RadarConsoleTest, SelectionsKeepOneMapObjectAndThePickerRules) {
  HvAlert alert;
  alert.id = 7;
  console->showPicker({AlertPick{alert}, CellPick{HvStormCell{}}}, {10, 10});
  notices = 0;
  console->showCell(12);
  EXPECT_EQ(console->picks().size(), 2u) << "showing a cell leaves the picker open";
  HvStormCell cell;
  cell.stormId = 13;
  console->choosePick(CellPick{cell});
  EXPECT_TRUE(console->picks().empty());
  EXPECT_EQ(console->selectedStormId(), 13);

  console->showLsr(5);
  EXPECT_FALSE(console->selectedStormId());
  console->showStation(std::nullopt);  // deselects only stations
  EXPECT_EQ(console->selectedLsrId(), 5);
  console->showSpotterPosition(HvSpotterPosition{.point = {41, -93}, .handle = "kc0abc"});
  EXPECT_FALSE(console->selectedLsrId());
  console->toggleLsr();  // on
  console->toggleLsr();  // off: the spotter position goes too
  EXPECT_FALSE(console->selectedSpotter());

  notices = 0;
  console->hoverAlert(3);
  console->hoverAlert(3);
  console->dismissPicker();
  EXPECT_EQ(notices, 1);

  console->showStation(HvStation{.stationId = "KDSM", .position = {41.5, -93.6}});
  console->toggleBuoys();
  console->toggleBuoys();
  EXPECT_TRUE(console->selectedStation()) << "buoys off keeps a land station";
  console->toggleStations();
  console->toggleStations();
  EXPECT_FALSE(console->selectedStation());

  console->toggleStorms();
  EXPECT_EQ(console->listSource(), ListSource::cells);
  console->showCell(4);
  console->toggleStorms();
  EXPECT_EQ(console->listSource(), ListSource::hazards);
  EXPECT_FALSE(console->selectedStormId());
  console->selectSource(ListSource::both);
  EXPECT_TRUE(console->storms().enabled());
}

TEST_F(RadarConsoleTest, LayerChoicesSaveWhatTheyChangeAndNothingElse) {
  run(console->open());
  prefs.writes.clear();
  notices = 0;
  console->setOutlook("day1-categorical");  // shown product, but the layer is off: it comes on
  EXPECT_TRUE(console->outlooks().enabled());
  EXPECT_EQ(prefs.writes[MapMemory::kOutlook], 1);
  prefs.writes.clear();
  notices = 0;
  console->setOutlook("day1-categorical");
  EXPECT_TRUE(prefs.writes.empty());
  EXPECT_EQ(notices, 0);

  console->setRainWindow("rain_6h");  // not taken: the feed's window is remembered
  EXPECT_EQ(prefs.getString(MapMemory::kRain), "rain_1h");
  EXPECT_TRUE(console->obsFields().isOn("rainfall"));
  const auto layers = prefs.getStringList(MapMemory::kLayers);
  ASSERT_TRUE(layers);
  EXPECT_EQ(*layers, (std::vector<std::string>{"radar", "borders", "outlook", "satellite", "rainfall"}));

  // Station barbs fetch wind stations only while the stations layer is off.
  console->setWindStyle(WindStyle::barbs);
  EXPECT_TRUE(console->barbsFromStations());
  EXPECT_TRUE(console->windStations().enabled());
  console->toggleStations();
  EXPECT_FALSE(console->windStations().enabled());
  console->toggleStations();
  EXPECT_TRUE(console->windStations().enabled());
  console->setBarbSource(BarbSource::grid);
  EXPECT_FALSE(console->windStations().enabled());
  EXPECT_EQ(prefs.getString(MapMemory::kWindStyle), "barbs");
  EXPECT_EQ(prefs.getString(MapMemory::kWindBarbs), "grid");
}

TEST_F(RadarConsoleTest, EmptyListNoteAndPlacesNote) {
  auto alertOf = [](std::int64_t id, const char* sig, const char* event) {
    HvAlert a;
    a.id = id;
    a.significance = sig;
    a.event = event;
    return a;
  };
  console->setAlerts({alertOf(1, "Y", "Wind Advisory"), alertOf(2, "A", "Tornado Watch"),
                      alertOf(3, "A", "Severe Thunderstorm Watch")});
  EXPECT_EQ(console->emptyNote(), "No active alerts in this view. Pan or zoom out to find some.");
  console->typeFilter().setKinds({AlertKind::warning, AlertKind::advisory});
  EXPECT_EQ(console->ranked().size(), 1u);
  EXPECT_EQ(console->emptyNote(),
            "Nothing here matches the alert types you have picked. 2 other alerts are in this view.");
  console->typeFilter().setKinds({AlertKind::warning, AlertKind::watch});
  EXPECT_EQ(console->emptyNote(),
            "Nothing here matches the alert types you have picked. 1 other alert is in this view.");

  EXPECT_EQ(console->placesNote(), "The places you have saved, each drawn as a pin with its name.");
  tk::MemoryPreferenceStore placeStore;
  SavedLocations places(nullptr, &placeStore);
  places.load();
  console->attachPlaces(places);
  console->attachPlaces(places);  // the same instance again: still one listener
  notices = 0;
  run(places.add(SavedLocation::device({41.6, -93.6})));
  EXPECT_EQ(notices, 0) << "only the pins read the places, and they are off";
  console->togglePlaces();
  EXPECT_EQ(console->placesNote(), "No places saved yet. Add one on the Places screen.");
  SavedLocation ames;
  ames.id = 1;
  ames.name = ames.displayName = "Ames";
  ames.point = {42.03, -93.62};
  notices = 0;
  run(places.add(ames));
  EXPECT_GE(notices, 1);
  const int once = notices;
  EXPECT_EQ(console->placesNote(), "1 saved place on the map.");
  ames.id = 2;
  ames.name = "Boone";
  run(places.add(ames));
  EXPECT_EQ(console->placesNote(), "2 saved places on the map.");
  EXPECT_EQ(notices, 2 * once) << "one listener, however often attached";
}

// Station winds to barbs: which stations give one, in metres per second from the page's unit,
// placed airfields first then buoys then the rest, freshest first, and labelled unless calm.
TEST(StationBarbs, ReadEachStationInItsPagesUnit) {
  auto station = [](const char* id, std::optional<double> speed, std::optional<double> from, const char* source,
                    std::optional<std::int64_t> age) {
    HvStation s{.stationId = id, .position = {41, -93}};
    s.windSpeed = speed;
    s.windDirection = from;
    s.source = source;
    s.ageSeconds = age;
    return s;
  };
  const std::vector<HvStation> page{
      station("A", 10, 90, "metar", 60),          // an east wind: blows towards the west
      station("B", std::nullopt, 90, "metar", 1),  // no speed: no barb
      station("C", 4, std::nullopt, "metar", 1),   // a speed without a direction: no barb
      station("D", 0, std::nullopt, "ndbc", std::nullopt),
      station("E", 2, 180, "mesonet", -5),  // a south wind: blows towards the north
  };
  EXPECT_TRUE(stationBarbPoints(page, std::nullopt).empty()) << "without a unit nothing can be read";

  const struct {
    const char* unit;
    double toMetres;
    std::optional<std::string> labelA, labelE;
  } cases[] = {
      {"mph", 1 / 2.236936, "10", std::nullopt},
      {"km/h", 1 / 3.6, "10", std::nullopt},
      {"kt", 1 / 1.943844, "10", std::nullopt},
      {"m/s", 1, "10.0", "2.0"},
  };
  for (const auto& c : cases) {
    const auto points = stationBarbPoints(page, std::string(c.unit));
    ASSERT_EQ(points.size(), 3u) << c.unit;
    EXPECT_EQ(points[0].station->stationId, "A");
    EXPECT_NEAR(points[0].u, -10 * c.toMetres, 1e-9) << c.unit;
    EXPECT_NEAR(points[0].v, 0, 1e-9) << c.unit;
    EXPECT_EQ(points[0].label, c.labelA) << c.unit;
    EXPECT_EQ(points[0].priority, 60);
    EXPECT_EQ(points[1].station->stationId, "D");
    EXPECT_EQ(points[1].priority, 99999 + 100000) << "an unreported age counts as the oldest";
    EXPECT_FALSE(points[1].label) << "calm";
    EXPECT_EQ(points[2].priority, 200000) << "a future age is clamped to nought";
    EXPECT_NEAR(points[2].u, 0, 1e-9) << c.unit;
    EXPECT_NEAR(points[2].v, 2 * c.toMetres, 1e-9) << c.unit;
    EXPECT_EQ(points[2].label, c.labelE) << c.unit;
  }
  // Calm is what rounds to nought knots in fives: just under 2.5 kt, not at it.
  EXPECT_TRUE(calmBarb(2.49 / 1.943844));
  EXPECT_FALSE(calmBarb(2.5 / 1.943844));
}

// Station barbs against the real station service: the card's units are those of the page the
// selected station came in, the wind pane counts the barbs made, and they are made once per page.
TEST_F(RadarConsoleTest, StationBarbsAndUnitsFollowTheStationPage) {
  MapMemory(&prefs).saveView({42, -93.4}, 9);
  run(console->open());
  console->setWindStyle(WindStyle::barbs);
  viewAt(42, -93.4, 9);
  auto& feed = console->windStations();
  pumpUntil([&] { return !feed.stations().empty(); });
  ASSERT_TRUE(feed.speedUnit());

  const auto& barbs = console->stationBarbs();
  ASSERT_FALSE(barbs.empty());
  EXPECT_LE(barbs.size(), feed.stations().size());
  for (const auto& b : barbs) {
    ASSERT_TRUE(b.station);
    EXPECT_TRUE(b.station->windSpeed) << b.station->stationId;
  }
  const BarbPoint* first = barbs.data();
  EXPECT_EQ(console->stationBarbs().data(), first) << "the same page is not made again";
  EXPECT_NE(console->windStatus().find("Barbs at " + groupedCount(static_cast<std::int64_t>(barbs.size())) +
                                       " reporting stations"),
            std::string::npos)
      << console->windStatus();

  console->showStation(feed.stations().front());
  EXPECT_EQ(console->stationSpeedUnit(), feed.speedUnit());
  EXPECT_EQ(console->stationUnit(), feed.unit());
  EXPECT_EQ(console->stationUnitLabel(), feed.unitLabel());

  // The stations layer on: barbs come from it, and a page without a speed unit draws none.
  ds.faults().set("/stations",
                  {.body = R"({"stations":[{"station_id":"X:1","lat":42,"lon":-93.4,"wind_speed":12,"wind_direction":40}]})"});
  console->toggleStations();
  pumpUntil([&] { return console->stations().stations().size() == 1; });
  EXPECT_EQ(&console->barbStationFeed(), &console->stations());
  EXPECT_FALSE(console->stations().speedUnit());
  EXPECT_TRUE(console->stationBarbs().empty());
  EXPECT_EQ(console->windStatus(), "The station service did not say what unit its winds are in, so no barbs are drawn.");
  EXPECT_TRUE(console->windStatusDown());
}

// The observation fields follow the console's own 30 s refresh: a new manifest at most every
// 150 s while a field is on, none while every field is off, and at once when one comes back on.
TEST_F(RadarConsoleTest, ObservationFieldsRefreshAtMostEvery150SecondsOnTheConsolesTick) {
  const std::string manifest = "/obsfield/manifest.json";
  run(console->open());
  console->toggleTemperature();
  pumpUntil([&] { return console->obsFields().fetchedAt() == clock.now(); });
  const std::size_t first = requestsFor(manifest);
  // Ten minutes of the console's ticks: a fetch at 150, 300, 450 and 600 s.
  for (int tick = 1; tick <= 20; ++tick) {
    advance(RadarConsole::kRefreshEvery);
    if (tick % 5 == 0) pumpUntil([&] { return console->obsFields().fetchedAt() == clock.now(); });
    EXPECT_EQ(requestsFor(manifest), first + std::size_t(tick / 5)) << tick;
  }
  console->toggleTemperature();
  EXPECT_FALSE(console->obsFields().fetchedAt());
  for (int tick = 0; tick < 20; ++tick) advance(RadarConsole::kRefreshEvery);
  EXPECT_EQ(requestsFor(manifest), first + 4);
  console->toggleGust();
  awaitRequests(manifest, first + 5);
}

// The observation service's boxes: only once its manifest has loaded with a field.
TEST_F(RadarConsoleTest, ObservationBoundsComeFromTheLoadedManifest) {
  EXPECT_FALSE(console->obsFieldBounds()) << "nothing loaded yet";
  auto manifest = ds.obsFields().manifest();
  manifest["bounds"] = {-110, 25, -80, 50};
  ds.faults().set("/obsfield/manifest.json", {.body = manifest.dump()});
  run(console->open());
  console->toggleTemperature();
  pumpUntil([&] { return console->obsFields().loaded(); });
  EXPECT_EQ(console->obsFieldBounds(), (GeoBounds{.west = -110, .south = 25, .east = -80, .north = 50}));
  EXPECT_EQ(console->obsFieldUnderlayBounds(), (GeoBounds{.west = -180, .south = -85.05, .east = 180, .north = 85.05}));

  auto bare = manifest;
  bare["fields"] = nlohmann::ordered_json::object();
  bare.erase("underlay");
  ds.faults().set("/obsfield/manifest.json", {.body = bare.dump()});
  auto second = make(&prefs);
  run(second->open());
  pumpUntil([&] { return second->obsFields().loaded(); });
  EXPECT_FALSE(second->obsFieldBounds()) << "a manifest that lists no field";
  EXPECT_FALSE(second->obsFieldUnderlayBounds());
}

// The couplets on the map are the storm feed's own, kept near a fresh cell; a selected key finds
// its couplet among them, and nothing is drawn or found with the storm layer off.
TEST_F(RadarConsoleTest, TheSelectedCoupletIsFoundAmongThoseOnTheMap) {
  MapMemory(&prefs).saveView({42, -94}, 6);
  run(console->open());
  EXPECT_TRUE(console->couplets().empty());
  console->toggleStorms();
  viewAt(42, -94, 6);
  pumpUntil([&] { return !console->storms().scan().serverCouplets.empty(); });
  const auto shown = console->couplets();
  ASSERT_FALSE(shown.empty());
  EXPECT_LE(shown.size(), console->storms().scan().serverCouplets.size());
  EXPECT_FALSE(console->selectedCouplet()) << "nothing selected";

  const HvCouplet& last = shown.back();
  ASSERT_TRUE(last.server);
  for (const std::string& key : {last.key(), "s:" + std::to_string(last.server->coupletId)}) {
    console->showCouplet(key);
    ASSERT_TRUE(console->selectedCouplet()) << key;
    EXPECT_EQ(console->selectedCouplet()->server->coupletId, last.server->coupletId) << key;
  }
  console->showCouplet("s:-7");
  EXPECT_FALSE(console->selectedCouplet()) << "a key no couplet has";

  console->showCouplet(last.key());
  console->toggleStorms();
  EXPECT_TRUE(console->couplets().empty());
  EXPECT_FALSE(console->selectedCouplet());
}

// Replay's lightning history comes through the console's backend: seventy minutes of flashes for
// the view widened by half on each side, kept apart from the live flashes.
TEST_F(RadarConsoleTest, LightningHistoryIsAskedOfTheBackendForAWiderBox) {
  MapMemory(&prefs).saveView({42, -93.4}, 7);
  run(console->open());
  console->toggleLightning();
  viewAt(42, -93.4, 7);
  const GeoBounds view = *console->viewBounds();
  settle();
  const auto before = requestsFor("/lightning/flashes");
  const auto heard = console->lightningFeed().historySize();
  notices = 0;
  run(console->lightningFeed().loadHistory());
  ASSERT_EQ(requestsFor("/lightning/flashes"), before + 1);
  std::string asked;
  for (const auto& r : ds.requests()) {
    if (r.path == "/lightning/flashes") asked = r.query;
  }
  for (std::size_t at; (at = asked.find("%2C")) != std::string::npos;) asked.replace(at, 3, ",");
  EXPECT_NE(asked.find("minutes=70"), std::string::npos) << asked;
  double west = 0, south = 0, east = 0, north = 0;
  ASSERT_NE(asked.find("bbox="), std::string::npos) << asked;
  ASSERT_EQ(std::sscanf(asked.c_str() + asked.find("bbox=") + 5, "%lf,%lf,%lf,%lf", &west, &south, &east, &north), 4)
      << asked;
  EXPECT_NEAR(east - west, 2 * (view.east - view.west), 0.01);
  EXPECT_NEAR(north - south, 2 * (view.north - view.south), 0.01);
  EXPECT_GT(console->lightningFeed().historySize(), heard);
  EXPECT_GE(notices, 1);
}

// The winter layer: made on first use on the console's own backend, off until a map is chosen,
// heard through the console's notice, and never part of the remembered layer set.
TEST_F(RadarConsoleTest, TheWinterLayerShowsAChosenMapAndIsNotRemembered) {
  ds.tropicalWinter().setWinterCase(true);
  const std::string token = ds.accounts().mintAccess(4242, 3600s);
  setHvCurrentToken([token] { return std::optional(token); });
  run(console->open());
  const int layerWrites = prefs.writes["hv.map.layers"];
  EXPECT_FALSE(console->winterOn());
  console->toggleWinter();
  EXPECT_FALSE(console->winterOn()) << "no winter map chosen yet";

  notices = 0;
  console->showWinter(WinterMapQuery::wssi(2));
  EXPECT_TRUE(console->winterOn());
  pumpUntil([&] { return !console->winter().areas().empty() && !console->winter().loading(); });
  EXPECT_GE(notices, 2) << "the feed's notices reach the console's listeners";
  EXPECT_EQ(requestsFor("/v1/winter/wssi"), 1u);
  for (const auto& r : ds.requests()) {
    if (r.path == "/v1/winter/wssi") { EXPECT_EQ(r.query, "day=2&component=overall"); }
  }

  console->toggleWinter();
  EXPECT_FALSE(console->winterOn());
  console->toggleWinter();
  EXPECT_TRUE(console->winterOn());
  settle();
  EXPECT_EQ(requestsFor("/v1/winter/wssi"), 1u) << "back on with its areas kept: nothing asked";
  EXPECT_EQ(prefs.writes["hv.map.layers"], layerWrites);
  console->dispose();
  setHvCurrentToken(nullptr);
}


// The replay note's lightning sentence, on a real feed whose history the table hands it: said
// only when the flashes shown at the replay time begin after its window of ten minutes opens, and
// "when the layer came on" unless the history's box holds the view.
TEST(LightningReplaySentence, SaysWhereTheFlashesShownBeginAndWhy) {
  using tk::TimePoint;
  const TimePoint now = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
  const TimePoint at = now - 10min;  // the replay time: its window opens at now - 20 min
  const GeoBounds chicago{-88.5, 41.5, -87.0, 42.3}, denver{-105.5, 39.4, -104.4, 40.1};
  struct History {
    std::chrono::minutes since;
    std::vector<std::chrono::minutes> flashesAgo;
  };
  struct Case {
    const char* what;
    bool on;
    std::chrono::minutes switchedOnAgo;
    std::optional<History> history;
    bool movedAway;  // the view left the history's box after it loaded
    std::optional<TimePoint> startsAt;
    bool fromHistory;
  };
  const Case cases[] = {
      {"the layer off", false, 2min, History{60min, {}}, false, std::nullopt, false},
      {"on two minutes, no history", true, 2min, std::nullopt, false, now - 2min, false},
      {"on longer than the window", true, 25min, std::nullopt, false, std::nullopt, false},
      {"the window opens at the very start", true, 20min, std::nullopt, false, std::nullopt, false},
      {"a history of an hour over the view", true, 2min, History{60min, {}}, false, std::nullopt, false},
      {"a history of fifteen minutes over the view", true, 2min, History{15min, {}}, false, now - 15min, true},
      {"a history of an hour, the view moved off it", true, 2min, History{60min, {}}, true, now - 2min, false},
      {"off its box, its oldest flash still counts", true, 2min, History{60min, {12min, 5min}}, true, now - 12min,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tk::ManualClock clock(now - c.switchedOnAgo);
    LightningFeed feed(clock);
    std::optional<FlashHistory> reply;
    if (c.history) {
      FlashHistory h;
      h.since = now - c.history->since;
      for (auto ago : c.history->flashesAgo) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>((now - ago).time_since_epoch());
        h.flashes.push_back(HvFlash::at(ms.count(), {41.9, -87.7}));
      }
      reply = h;
    }
    feed.fetchHistory = [reply](GeoBounds, int) -> tk::Task<std::optional<FlashHistory>> { co_return reply; };
    feed.setBounds(chicago);
    feed.setEnabled(true);
    clock.set(now);
    if (c.history) tk::runUntilDone(feed.loadHistory());
    if (c.movedAway) feed.setBounds(denver);
    if (!c.on) feed.setEnabled(false);
    ASSERT_EQ(feed.historyCoversView(), c.history && c.on && !c.movedAway);

    const auto sentence = lightningReplaySentence(feed, at);
    if (!c.startsAt) {
      EXPECT_FALSE(sentence) << *sentence;
      continue;
    }
    EXPECT_EQ(sentence, "Lightning starts " + utcClock(*c.startsAt) + (c.fromHistory ? "." : ", when the layer came on."));
    feed.dispose();
  }
}

}  // namespace
}  // namespace hv
