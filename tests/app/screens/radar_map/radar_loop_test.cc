// The radar loop on the devserver's tiles and a manual clock: the layers of every frame are drawn
// as the map draws them (hidden ones too), readiness gates each step, the dwell times, catch-up,
// seeking, replay reaching the satellite feed, and no tile asked for again while stepping.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include "app/screens/radar_map/application_map.h"
#include "app/models/radar/replay.h"
#include "app/data/level2/map_couplets.h"
#include "app/screens/radar_map/live_radar_tiles.h"
#include "app/state/radar/radar_console.h"
#include "tests/app/screens/radar_map/square_alert.h"
#include "tests/support/loopback_server.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tools/devserver/devserver.h"
#include "tools/devserver/radar_tiles.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/cairo_handles.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::run;

// 2026-12-14 12:00:00 UTC.
const tk::TimePoint kLoopNoon = tk::TimePoint{} + std::chrono::seconds(1797249600);
const tk::map::Camera kChicago{{41.7, -88.0}, 7.5, 256, 256};

struct RadarLoopTest : ::testing::Test {
  RadarLoopTest() : recorded(std::string(HV_SOURCE_DIR) + "/tools/devserver/data") {
    ds.radarTiles().setVolumes(
        [this](const std::string& site) {
          if (site == "KLOT") return recorded.volumes(site, {kLoopNoon - 24min, kLoopNoon - 18min, kLoopNoon - 12min, kLoopNoon - 6min});
          return std::vector<devserver::KeptVolume>{};
        },
        {"KLOT"});
    console.setRadarServices(ds.addresses().radarTiles, ds.addresses().level2);
  }

  // Draws every mounted frame as the map does and waits for their tiles.
  void drawFrames() {
    for (const RadarFrameLayer* l : console.loop().mounted()) {
      auto& layer = drawn[l->frame.key];
      if (!layer) layer = radarFrameTiles(*l);
      tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256));
      tk::CairoContext cr(cairo_create(s.get()));
      layer->paint({cr.get(), kChicago, 1});
    }
  }
  void until(const std::function<bool()>& done) {
    for (int i = 0; i < 200000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(done());
  }
  void allReady() {
    until([&] { return console.loop().status().ready == console.loop().status().count; });
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  std::size_t tileRequests() const {
    std::size_t n = 0;
    for (const auto& r : ds.requests()) n += r.path.rfind("/radar/n0q/klot/", 0) == 0;
    return n;
  }
  void step(tk::Duration d) {
    clock.advance(d);
    drawFrames();
  }
  int index() { return console.loop().status().index; }

  // Site product n0q over Chicago with the loop engaged and every frame's tiles in.
  void openOnKlot() {
    run(console.loadCatalogNow());
    console.onCameraChanged(kChicago);
    RadarProduct n0q;
    for (const auto& p : console.catalog().products) {
      if (p.slug == "n0q" && p.isSite()) n0q = p;
    }
    console.setProduct(n0q);
    until([&] { return console.scans().size() >= 2; });
    ASSERT_EQ(console.radarFrames().size(), 4u);
    EXPECT_TRUE(console.transportShown());
    console.engageLoop();
    ASSERT_TRUE(console.loop().isOpen());
    EXPECT_EQ(console.loop().mounted().size(), 1u);  // the newest at once, the rest one per 120 ms
    EXPECT_EQ(console.loop().mounted()[0]->frame.key, console.radarFrames().back().key);
    for (int i = 0; i < 3; ++i) clock.advance(RadarLoop::kMountEvery);
    EXPECT_EQ(console.loop().mounted().size(), 4u);
    drawFrames();
    allReady();
  }

  devserver::RecordedVolumes recorded;
  tk::ManualClock clock{kLoopNoon};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemoryPreferenceStore prefs;
  RadarConsole console{ds.addresses().api, clock, &prefs};
  std::map<std::string, std::unique_ptr<tk::map::RasterTileLayer>> drawn;
};

TEST_F(RadarLoopTest, PlaysOnReadyFramesWithItsDwellTimesAndNeverFetchesAgain) {
  openOnKlot();
  ASSERT_EQ(index(), 3);
  EXPECT_FALSE(console.replayAt());
  const std::size_t requests = tileRequests();
  ASSERT_GT(requests, 0u);
  const int handOvers = console.satellite().replayHandOvers();

  console.loop().play();
  step(499ms);
  EXPECT_EQ(index(), 3);
  step(1ms);  // the first step after 500 ms wraps to the oldest
  EXPECT_EQ(index(), 0);
  ASSERT_TRUE(console.replayAt());
  EXPECT_EQ(*console.replayAt(), console.scans()[0].time);
  EXPECT_EQ(console.satellite().replayHandOvers(), handOvers + 1);
  EXPECT_EQ(console.satellite().replayAt(), console.replayAt());
  step(500ms);
  step(500ms);
  EXPECT_EQ(index(), 2);
  EXPECT_EQ(console.satellite().replayHandOvers(), handOvers + 3);  // each change once
  step(500ms);
  EXPECT_EQ(index(), 3);  // the newest: live again
  EXPECT_FALSE(console.replayAt());
  EXPECT_EQ(console.satellite().replayHandOvers(), handOvers + 4);
  EXPECT_FALSE(console.satellite().replayAt());
  step(1499ms);
  EXPECT_EQ(index(), 3);
  step(1ms);
  EXPECT_EQ(index(), 0);
  EXPECT_EQ(tileRequests(), requests);  // stepping asked for no tile

  // Seeking clamps and pauses.
  console.loop().seek(-5);
  EXPECT_EQ(index(), 0);
  console.loop().seek(2);
  EXPECT_FALSE(console.loop().playing());
  console.loop().seek(99);
  EXPECT_EQ(index(), 3);
  step(5s);
  EXPECT_EQ(index(), 3);
  EXPECT_EQ(console.loop().status().spanMinutes, 18);
  EXPECT_EQ(tileRequests(), requests);
}

TEST_F(RadarLoopTest, ANewestFrameNotReadyHoldsAndIsCaughtUpOnceItsTilesAreIn) {
  openOnKlot();
  RadarLoop& loop = console.loop();
  // A newer scan appears while the newest frame is on show.
  auto frames = console.radarFrames();
  RadarFrame next = frames.back();
  next.key += "+1";
  next.time += 6min;
  frames.push_back(next);
  loop.configure(frames);
  EXPECT_EQ(index(), 3);  // the previous newest stays on show
  EXPECT_TRUE(loop.catchingUp());
  EXPECT_TRUE(loop.status().atNewest);
  EXPECT_FALSE(console.replayAt());
  // Nothing of the new frame drawn yet: playing holds, retrying every 500 ms.
  loop.play();
  clock.advance(500ms);
  clock.advance(500ms);
  EXPECT_EQ(index(), 3);
  // Once drawn and settled, the retry shows it and stays its 1500 ms.
  drawFrames();
  allReady();
  clock.advance(500ms);
  EXPECT_EQ(index(), 4);
  clock.advance(1499ms);
  EXPECT_EQ(index(), 4);

  // Paused on the newest, another newer scan is caught up as soon as its tiles settle.
  loop.pause();
  frames.push_back(next);
  frames.back().key += "+2";
  loop.configure(frames);
  EXPECT_EQ(index(), 4);
  ASSERT_TRUE(loop.catchingUp());
  drawFrames();
  until([&] { return !loop.catchingUp(); });
  EXPECT_EQ(index(), 5);

  // Reconfiguring with the same keys changes nothing.
  int notices = 0;
  auto sub = loop.listen([&] { ++notices; });
  loop.configure(frames);
  EXPECT_EQ(notices, 0);
}

TEST_F(RadarLoopTest, OneFrameCannotOpenAndRadarOffDisengages) {
  RadarLoop loop(ds.addresses().radarTiles, clock);
  loop.configure({{"a", kLoopNoon, "/n0q/{z}/{x}/{y}.png?s={s}", {{"s", "1"}}}});
  loop.setOpen(true);
  EXPECT_FALSE(loop.isOpen());
  loop.play();
  EXPECT_FALSE(loop.playing());
  EXPECT_FALSE(loop.status().playable);

  openOnKlot();
  console.toggleRadar();
  EXPECT_FALSE(console.loop().isOpen());
  EXPECT_FALSE(console.loopEngaged());
  EXPECT_TRUE(console.loop().mounted().empty());
  EXPECT_FALSE(console.transportShown());
}

TEST_F(RadarLoopTest, ReplayLoadsLightningHistoryAndEndedAlertsAndItsEndDropsThem) {
  openOnKlot();
  console.toggleStorms();
  console.toggleLightning();
  auto requestsFor = [&](const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : ds.requests()) n += r.path == path;
    return n;
  };
  auto settle = [] {
    for (int i = 0; i < 300; ++i) g_main_context_iteration(nullptr, FALSE);
  };
  settle();
  const std::size_t flashes = requestsFor("/lightning/flashes");
  EXPECT_FALSE(console.replayNote());

  console.loop().seek(1);
  ASSERT_TRUE(console.replayAt());
  until([&] { return console.endedLoaded() && requestsFor("/lightning/flashes") > flashes; });
  settle();
  EXPECT_EQ(requestsFor("/lightning/flashes"), flashes + 1);  // the history; no poll: the clock stood still
  EXPECT_EQ(requestsFor("/alerts/ended-in-bounds"), 1u);
  auto note = console.replayNote();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->rfind("Cells, lightning, alerts and satellite replay with the radar.", 0), 0u) << *note;
  EXPECT_EQ(note->find("Ended alerts are not shown."), std::string::npos);

  // Moving within replay loads nothing again.
  console.loop().seek(0);
  settle();
  EXPECT_EQ(requestsFor("/alerts/ended-in-bounds"), 1u);
  EXPECT_EQ(requestsFor("/lightning/flashes"), flashes + 1);

  // Back on the newest frame: live, the ended alerts dropped.
  console.loop().seek(3);
  EXPECT_FALSE(console.replayAt());
  EXPECT_FALSE(console.endedLoaded());
  EXPECT_TRUE(console.endedAlerts().empty());
  EXPECT_FALSE(console.replayNote());

  // Only what does not replay: the note starts with it; alerts say they miss their ended ones.
  console.toggleStorms();
  console.toggleLightning();
  console.toggleSatellite();
  console.toggleBorders();
  console.toggleStations();
  console.loop().seek(0);
  EXPECT_EQ(console.replayNote(), "Not replayed: stations.");
}

TEST_F(RadarLoopTest, LiveTilesStartAfterTheFrameReloadInPlaceAndClearFailures) {
  const std::string url = ds.addresses().radarTiles + "/n0q/klot/{z}/{x}/{y}.png?v={v}";
  LiveRadarTiles live(url, {{"v", ""}});
  EXPECT_DOUBLE_EQ(live.opacity(), kRadarOpacity);
  auto paint = [&] {
    tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256));
    tk::CairoContext cr(cairo_create(s.get()));
    live.paint({cr.get(), kChicago, 1});
  };
  // Until `n` tiles were asked for in all and every one settled.
  auto settled = [&](int n) {
    until([&] { return live.requested() >= n && live.settled() == live.requested(); });
  };
  paint();
  EXPECT_EQ(live.requested(), 0);  // started after the frame
  settled(1);
  const int tiles = live.requested();
  EXPECT_EQ(live.readyTiles(), static_cast<std::size_t>(tiles));
  live.update(url, {{"v", ""}});  // the same parameters: nothing asked again
  paint();
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(live.requested(), tiles);

  live.update(url, {{"v", "202612141136"}});  // a kept scan: loaded again in place
  paint();
  EXPECT_EQ(live.readyTiles(), static_cast<std::size_t>(tiles));  // the old images stay meanwhile
  settled(2 * tiles);
  EXPECT_EQ(live.requested(), 2 * tiles);
  EXPECT_EQ(live.readyTiles(), static_cast<std::size_t>(tiles));
  bool asked = false;
  for (const auto& r : ds.requests()) asked |= r.query == "v=202612141136";
  EXPECT_TRUE(asked);

  live.update(url, {{"v", "202612141200"}});  // no such scan: 404, and nothing stale stays
  paint();
  settled(3 * tiles);
  EXPECT_EQ(live.readyTiles(), 0u);
}

TEST_F(RadarLoopTest, InReplayTheMapsCellsStandWhereTheyWereAtTheReplayTime) {
  // A cell moving north-east at 40 km/h through Chicago.
  const int id = ds.stormFeed().addCellOnTrackTo(41.8, -87.7, 0);
  openOnKlot();
  console.toggleStorms();
  until([&] { return console.storms().byId(id) != nullptr; });
  const ConsoleMapRows rows = applicationMapRows(console);
  ASSERT_TRUE(rows.stormOffsetsAt);
  console.loop().seek(1);
  ASSERT_TRUE(console.replayAt());
  const tk::TimePoint at = *console.replayAt();
  const auto offsets = rows.stormOffsetsAt(at);
  ASSERT_TRUE(offsets);
  ASSERT_TRUE(offsets->count(id));
  const HvLatLng by = offsets->at(id);
  // Back along its track, no further than its speed carries it since its scan.
  const HvStormCell& cell = *console.storms().byId(id);
  ASSERT_TRUE(cell.validTime);
  const double hours = std::chrono::duration<double, std::ratio<3600>>(*cell.validTime - at).count();
  ASSERT_GT(hours, 0.05);
  const double km = std::hypot(by.latitude * kKmPerDegree,
                               by.longitude * kKmPerDegree * std::cos(cell.position.latitude * M_PI / 180));
  EXPECT_GT(km, 1.0);
  EXPECT_LE(km, 40 * hours * 1.05);
  EXPECT_LT(by.latitude, 0) << "south-west of where it is now";
  EXPECT_LT(by.longitude, 0);
}

TEST_F(RadarLoopTest, TheMapStacksEveryMountedFrameAndShowsOnlyTheCurrentOne) {
  openOnKlot();
  const ConsoleMapRows rows = applicationMapRows(console);
  auto shown = [&] {
    MapStackState state;
    state.radarOn = true;
    rows.radarState(state);
    std::vector<std::pair<std::string, double>> out;
    for (const MapRow& r : mapRows(state)) {
      if (r.kind == MapRowKind::radarLoop) out.emplace_back(r.detail, r.opacity);
    }
    return out;
  };
  const auto frames = console.radarFrames();
  auto before = shown();
  ASSERT_EQ(before.size(), frames.size());
  const int at = index();
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].first, frames[i].key);
    EXPECT_EQ(before[i].second, static_cast<int>(i) == at ? kRadarOpacity : 0.0) << i;
  }
  // Playing, another frame is the one on show a step later.
  console.loop().play();
  step(RadarLoop::kFrame);
  ASSERT_NE(index(), at);
  const auto after = shown();
  EXPECT_EQ(after[index()].second, kRadarOpacity);
  EXPECT_EQ(after[at].second, 0.0);
}

std::size_t requestsTo(const devserver::Devserver& ds, const std::string& path) {
  std::size_t n = 0;
  for (const auto& r : ds.requests()) n += r.path == path;
  return n;
}

// A hidden window runs only its own timers: the loop stops stepping (each pass to an older frame
// would start a replay and ask again), nothing is asked; shown again, the scans load once.
TEST_F(RadarLoopTest, HiddenTheLoopHoldsAndNothingIsAskedShownItPlaysOnAndTheScansLoadOnce) {
  openOnKlot();
  console.start();
  console.toggleLightning();
  console.loop().play();
  step(RadarLoop::kFrame);  // to the oldest frame: a replay
  ASSERT_TRUE(console.replayAt());
  until([&] { return requestsTo(ds, "/alerts/ended-in-bounds") == 1; });
  // What was asked before the pause is let in first: a scans answer landing after it would
  // give the loop new frames, and this test's own drawing of them would ask for their tiles.
  until([&] { return !console.scansLoading(); });
  allReady();

  console.pause();
  const int at = index();
  const std::size_t asked = ds.requests().size(), scans = requestsTo(ds, "/radar/scans.json");
  bool stepped = false;
  for (int i = 0; i < 60; ++i) {
    step(10s);
    for (int j = 0; j < 50; ++j) g_main_context_iteration(nullptr, FALSE);
    stepped = stepped || index() != at;
  }
  for (int i = 0; i < 400; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(stepped) << "the loop stepped while hidden";
  EXPECT_FALSE(console.loop().playing());
  std::vector<std::string> extra;
  for (std::size_t i = asked; i < ds.requests().size(); ++i) extra.push_back(ds.requests()[i].path);
  EXPECT_TRUE(extra.empty()) << "asked while hidden: " << ::testing::PrintToString(extra);

  // Shown again, the loop plays on from where it held.
  console.resume();
  EXPECT_TRUE(console.loop().playing());
  EXPECT_EQ(index(), at);
  until([&] { return requestsTo(ds, "/radar/scans.json") == scans + 1; });
  until([&] { return console.catalogFetchedAt() == clock.now() && !console.scansLoading(); });
  for (int i = 0; i < 400; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(requestsTo(ds, "/radar/scans.json"), scans + 1);
}

// In replay a storm cell is picked where it is drawn, moved back along its track, and the
// backend's couplets stand with their storms.
TEST_F(RadarLoopTest, InReplayCellsArePickedWhereDrawnAndCoupletsMoveWithTheirStorms) {
  openOnKlot();
  console.toggleStorms();
  run(console.refresh());
  until([&] { return !console.storms().scan().cells.empty(); });
  console.loop().seek(0);
  console.notifyListeners();
  const auto at = console.replayAt();
  ASSERT_TRUE(at);
  const HvStormScan& scan = console.storms().scan();
  const auto offsets = stormOffsetsAt(scan, *at, clock.now());
  const auto drawn = cellsAt(scan, *at, clock.now());
  ASSERT_FALSE(drawn.empty());
  auto picked = [&](HvLatLng where, std::int64_t id) {
    const auto p = kChicago.project({where.latitude, where.longitude});
    for (const auto& pick : console.picksAt(kChicago, {p.x, p.y})) {
      if (const auto* c = std::get_if<CellPick>(&pick); c && c->cell.stormId == id) return true;
    }
    return false;
  };
  bool movedOut = false;
  for (const HvStormCell& cell : drawn) {
    if (cell.outline.size() < 3) continue;
    EXPECT_TRUE(picked(cell.position, cell.stormId)) << cell.stormId;
    const auto live = std::find_if(scan.cells.begin(), scan.cells.end(),
                                   [&](const HvStormCell& c) { return c.stormId == cell.stormId; });
    // Where the cell stands now is not where it was drawn then: a tap there misses it.
    if (kmToCell(live->position, cell) > 0) {
      movedOut = true;
      EXPECT_FALSE(picked(live->position, cell.stormId)) << cell.stormId;
    }
  }
  EXPECT_TRUE(movedOut) << "no cell moved out of its own outline; the shift is not shown";
  for (const HvStormCell& cell : scan.cells) {
    auto it = offsets.find(cell.stormId);
    if (it != offsets.end() && !it->second) { EXPECT_FALSE(picked(cell.position, cell.stormId)) << "not seen yet"; }
  }

  ASSERT_FALSE(scan.serverCouplets.empty());
  const auto couplets = console.couplets();
  for (const HvServerCouplet& server : scan.serverCouplets) {
    auto shown = std::find_if(couplets.begin(), couplets.end(),
                              [&](const HvCouplet& c) { return c.server && c.server->coupletId == server.coupletId; });
    const auto offset = server.stormId && offsets.count(*server.stormId) ? offsets.at(*server.stormId) : std::nullopt;
    if (!offset) {
      EXPECT_EQ(shown, couplets.end()) << "a couplet whose storm has no offset is dropped";
      continue;
    }
    ASSERT_NE(shown, couplets.end()) << server.coupletId;
    EXPECT_NEAR(shown->position.latitude, server.position.latitude + offset->dLat, 1e-9);
    EXPECT_NEAR(shown->position.longitude, server.position.longitude + offset->dLon, 1e-9);
  }
}

// A replay follows the view: each alerts answer brings the ended alerts and the lightning
// history of the view it was asked for.
TEST_F(RadarLoopTest, InReplayEachAlertsAnswerLoadsTheViewsEndedAlertsAndLightningHistory) {
  openOnKlot();
  console.toggleLightning();
  console.loop().seek(1);
  console.notifyListeners();
  ASSERT_TRUE(console.replayAt());
  until([&] { return console.endedLoaded() && requestsTo(ds, "/lightning/flashes") > 0; });
  const std::size_t ended = requestsTo(ds, "/alerts/ended-in-bounds");
  const std::size_t flashes = requestsTo(ds, "/lightning/flashes");

  // Over Des Moines, far outside the box the history was loaded for.
  console.onCameraChanged(tk::map::Camera{{41.6, -93.6}, 7.5, 256, 256});
  run(console.refresh());
  until([&] {
    return requestsTo(ds, "/alerts/ended-in-bounds") == ended + 1 && requestsTo(ds, "/lightning/flashes") == flashes + 1;
  });
  std::string query;
  for (const auto& r : ds.requests()) {
    if (r.path == "/alerts/ended-in-bounds") query = r.query;
  }
  EXPECT_NE(query.find("west=-94"), std::string::npos) << query;
  ASSERT_TRUE(console.replayAt());
}

// A paused replay keeps its polygons only while nothing they come from changed: a filter that
// swaps one kind for another of the same count, or an answer that brings as many other alerts,
// is painted and picked at once.
TEST_F(RadarLoopTest, APausedReplayPaintsAndPicksWhatTheFilterAndTheLatestAnswerPass) {
  openOnKlot();
  console.loop().seek(1);
  ASSERT_TRUE(console.replayAt());
  ASSERT_FALSE(console.loop().playing());
  const HvLatLng here{41.7, -88.0};
  const auto at = kChicago.project({here.latitude, here.longitude});
  auto painted = [&] {
    std::vector<std::int64_t> ids;
    for (const auto& a : console.painted()) ids.push_back(a.id);
    return ids;
  };
  auto picked = [&] {
    std::vector<std::int64_t> ids;
    for (const auto& p : console.picksAt(kChicago, {at.x, at.y})) {
      if (const auto* a = std::get_if<AlertPick>(&p)) ids.push_back(a->alert.id);
    }
    return ids;
  };
  using Ids = std::vector<std::int64_t>;
  // Neither issue nor onset known: out at every replay time.
  console.setAlerts({testing::squareAlert(1, "W", here, 0.2), testing::squareAlert(2, "A", here, 0.4, "Tornado Watch")});
  EXPECT_EQ(painted(), (Ids{2, 1}));

  console.applyBadge(AlertKind::warning);
  EXPECT_EQ(painted(), Ids{1});
  EXPECT_EQ(picked(), Ids{1});
  console.applyBadge(AlertKind::watch);
  EXPECT_EQ(painted(), Ids{2});
  EXPECT_EQ(picked(), Ids{2});

  // The next answer brings one other watch: still one passes, and it is the new one.
  console.setAlerts({testing::squareAlert(3, "A", here, 0.3, "Severe Thunderstorm Watch")});
  EXPECT_EQ(painted(), Ids{3});
  EXPECT_EQ(picked(), Ids{3});
}

TEST(RadarColour, TheFilterRaisesSaturationAndBrightness) {
  const auto& m = radarColorFilter();
  EXPECT_DOUBLE_EQ(m[0], 1.3014924);
  EXPECT_DOUBLE_EQ(m[6], 1.198482);
  EXPECT_DOUBLE_EQ(m[12], 1.3304256);
  EXPECT_EQ(m[18], 1);
  // A grey stays grey, brighter by 1.14; a transparent pixel stays transparent.
  for (int row = 0; row < 3; ++row) EXPECT_NEAR(m[row * 5] + m[row * 5 + 1] + m[row * 5 + 2], 1.14, 1e-6);
}

}  // namespace
}  // namespace hv
