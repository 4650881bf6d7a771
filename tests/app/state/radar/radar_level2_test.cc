// The radar console's Level II side: the view rules, the cut choice on real cut tables, and the
// watches end to end against the devserver's replayed radars and its mosquitto broker.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/data/level2/chunk.h"
#include "app/data/level2/level2_watch.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/sweep_store.h"
#include "app/state/radar/level2_view.h"
#include "app/state/radar/radar_console.h"
#include "tests/app/data/level2/chunk_sets.h"
#include "tests/app/state/radar/level2_world.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tools/devserver/devserver.h"
#include "tools/devserver/level2_replay.h"

namespace hv {

struct Level2ConsoleProbe {
  static void sync(RadarConsole& c) { c.level2Sync(); }
  static void settled(RadarConsole& c) { c.level2CameraSettled(); }
  static void choose(RadarConsole& c, std::vector<std::string> ids) { c.chosenSites_ = std::move(ids); }
  // The hold of the move now in force runs out.
  static void holdRunsOut(RadarConsole& c) { c.dropStaleCuts(c.cutGeneration_); }
};

namespace {

using namespace std::chrono_literals;

// ---- The view rules ----

TEST(Level2View, TheWindowPadsAQuarterInMercator) {
  const auto w = level2Window({-90, 40, -88, 42});
  ASSERT_TRUE(w);
  EXPECT_DOUBLE_EQ(w->west, -90.5);
  EXPECT_DOUBLE_EQ(w->east, -87.5);
  // A quarter of the projected height either side: fewer degrees north than south.
  auto y = [](double lat) { return std::log(std::tan(M_PI / 4 + lat * M_PI / 360)); };
  const double quarter = (y(42) - y(40)) / 4;
  EXPECT_NEAR(y(w->north) - y(42), quarter, 1e-12);
  EXPECT_NEAR(y(40) - y(w->south), quarter, 1e-12);
  EXPECT_LT(w->north - 42, 0.5);
  EXPECT_GT(40 - w->south, 0.5);

  const auto polar = level2Window({-10, 80, 10, 89.9});
  ASSERT_TRUE(polar) << "latitudes beyond 85 are clamped";
  EXPECT_TRUE(std::isfinite(polar->north));
  EXPECT_LE(polar->north, 90);
  EXPECT_FALSE(level2Window({-88, 40, -90, 42})) << "west beyond east";
  EXPECT_FALSE(level2Window({-90, 42, -88, 42})) << "no height";
}

TEST(Level2View, AQuarterBeyondOrLessThanHalfTheWidthAsksForANewImage) {
  const SweepBox drawn{-80, 44, 40, -88};  // east, north, south, west: 8 wide, 4 high
  struct Case {
    GeoBounds view;
    bool needs;
    const char* what;
  };
  const Case cases[] = {
      {{-88, 40, -80, 44}, false, "the same box"},
      {{-90, 39, -78, 45}, false, "zoomed out to exactly a quarter beyond"},
      {{-87, 41, -83, 43}, false, "zoomed in to exactly half the width"},
      {{-86.5, 41, -82.6, 43}, true, "narrower than half"},
      {{-90.1, 40, -82.1, 44}, true, "panned west a little more than a quarter"},
      {{-84, 40, -78, 44}, false, "panned east a quarter"},
      {{-88, 41.01, -80, 45.01}, true, "north edge beyond a quarter"},
      {{-88, 38.99, -80, 42.99}, true, "south edge beyond a quarter"},
  };
  for (const auto& c : cases) EXPECT_EQ(level2ViewNeedsImage(drawn, c.view), c.needs) << c.what;
  EXPECT_TRUE(level2ViewNeedsImage(std::nullopt, GeoBounds{-88, 40, -80, 44})) << "nothing drawn yet";
  EXPECT_TRUE(level2ViewNeedsImage(drawn, std::nullopt)) << "no view yet";
}

// ---- The cut choice on the cut tables of real volumes ----

// The cut table a decoder holds after every chunk of a real chunk set.
std::vector<RadarCut> cutTableOf(const std::string& set) {
  RadarStores stores;
  const std::string site = set.substr(0, 4);
  SweepStore& store = stores.forSite(site);
  std::set<SweepKey> wanted;
  for (int cut = 1; cut <= 20; ++cut) {
    for (const char* m : {"REF", "VEL", "SW", "RHO", "ZDR", "PHI"}) wanted.insert({cut, m});
  }
  store.want(wanted);
  const auto moments = store.moments();
  const std::vector<std::string> names(moments.begin(), moments.end());
  int sequence = 1;
  for (const auto& bytes : test::chunkSet(set, 200)) {
    auto inflated = inflateChunk(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    stores.ingest(site, decodeBody(std::move(inflated), names), false, std::nullopt, sequence++);
  }
  return store.availableCuts();
}

std::vector<int> indices(const std::vector<RadarCut>& cuts) {
  std::vector<int> out;
  for (const auto& c : cuts) out.push_back(c.cut);
  return out;
}

const RadarCut& cutOf(const std::vector<RadarCut>& table, int index) {
  auto it = std::find_if(table.begin(), table.end(), [&](const RadarCut& c) { return c.cut == index; });
  EXPECT_NE(it, table.end()) << index;
  return *it;
}

Level2Product product(const char* moment, int cut) {
  for (auto p : Level2Product::all()) {
    if (p.moment == moment) return p.withCut(cut);
  }
  ADD_FAILURE() << moment;
  return {};
}

TEST(Level2Cuts, VelocityKeepsTheLowestDopplerCutThroughItsSiblingMasks) {
  const auto table = cutTableOf("KLOT-20190617-181704");
  ASSERT_GE(table.size(), 8u);
  // The lowest elevation is split: dual-pol on the surveillance half (1), velocity on the
  // Doppler half (2), both near 0.5°.
  EXPECT_EQ(RadarConsole::siblingTilt(table, 2, "RHO"), 1);
  EXPECT_EQ(RadarConsole::siblingTilt(table, 2, "ZDR"), 1);
  EXPECT_EQ(RadarConsole::siblingTilt(table, 1, "VEL"), 2);
  EXPECT_FALSE(RadarConsole::siblingTilt(table, 99, "RHO"));
  EXPECT_FALSE(RadarConsole::siblingTilt(table, 1, "RHO")) << "a cut is not its own sibling";

  const auto vel = RadarConsole::usableLevel2Cuts(table, product("VEL", 2));
  ASSERT_FALSE(vel.empty());
  EXPECT_EQ(vel.front().cut, 2) << "the 0.5 degree Doppler cut stays usable";
  EXPECT_NEAR(vel.front().shownAngle(), 0.5, 0.1);
  for (const auto& c : vel) EXPECT_TRUE(c.moments().count("VEL")) << c.toString();

  EXPECT_EQ(indices(vel), (std::vector<int>{2, 4, 6, 7, 8})) << "each elevation once";
  const auto ref = RadarConsole::usableLevel2Cuts(table, product("REF", 1));
  EXPECT_EQ(indices(ref), (std::vector<int>{1, 3, 5, 7, 8}));
  EXPECT_EQ(indices(RadarConsole::usableLevel2Cuts(table, std::nullopt)), indices(baseCuts(table)));
}

TEST(Level2Cuts, AHeldTiltFollowsTheNextPatternsNumbering) {
  const auto vcp31 = cutTableOf("KLOT-20190617-181704");
  const auto vcp35 = cutTableOf("KLOT-20260328-201457");
  const auto ref31 = RadarConsole::usableLevel2Cuts(vcp31, product("REF", 3));
  const auto ref35 = RadarConsole::usableLevel2Cuts(vcp35, product("REF", 3));
  const double held31 = cutOf(ref31, 3).shownAngle();
  EXPECT_NEAR(held31, 1.45, 0.03);

  // Held at cut 3 of the first pattern; in the second the nearest cut within 0.1° is cut 5.
  std::optional<double> held;
  EXPECT_EQ(RadarConsole::level2HoldTarget(ref31, 3, held, std::nullopt), std::nullopt);
  ASSERT_TRUE(held);
  EXPECT_DOUBLE_EQ(*held, held31);
  EXPECT_EQ(RadarConsole::level2HoldTarget(ref35, 3, held, std::nullopt), 5);
  EXPECT_NEAR(cutOf(ref35, 5).shownAngle(), 1.36, 0.03);
  EXPECT_DOUBLE_EQ(*held, held31) << "the held elevation is not moved by the pattern";

  // Nothing within 0.1°: the current cut stays while it exists, else the nearest usable cut.
  std::optional<double> far = 7.0;
  EXPECT_EQ(RadarConsole::level2HoldTarget(ref35, 3, far, std::nullopt), std::nullopt);
  EXPECT_EQ(RadarConsole::level2HoldTarget(ref35, 42, far, std::nullopt), ref35.back().cut);
  std::optional<double> none;
  EXPECT_EQ(RadarConsole::level2HoldTarget(ref35, 42, none, 0.5), 1) << "reference from the feed's table";
  EXPECT_EQ(RadarConsole::level2HoldTarget(ref35, 42, none, std::nullopt), ref35.front().cut);
  EXPECT_FALSE(none);
}

TEST(Level2Cuts, ATableStillFillingNeverMovesAwayFromTheProductsCut) {
  // Chunks met before their volume's first one: no pattern, only the cuts seen so far.
  auto seen = [](int cut, double mean) {
    RadarCut c;
    c.cut = cut;
    c.meanElevation = mean;
    c.seenMoments = {"REF", "RHO", "ZDR"};
    c.state = CutState::confirmed;
    return c;
  };
  const std::vector<RadarCut> partial{seen(2, 0.44)}, higher{seen(3, 1.45)};
  std::optional<double> none;
  EXPECT_EQ(RadarConsole::level2HoldTarget(partial, 1, none, std::nullopt, true), std::nullopt);
  EXPECT_FALSE(none);
  std::optional<double> held = 0.44;
  EXPECT_EQ(RadarConsole::level2HoldTarget(higher, 2, held, std::nullopt, true), std::nullopt);
  // A match within 0.1° still moves: the pattern only renumbered the held elevation.
  EXPECT_EQ(RadarConsole::level2HoldTarget(partial, 1, held, std::nullopt, true), 2);
  // Once the table is complete, a cut it lacks is gone and the nearest usable one takes over.
  EXPECT_EQ(RadarConsole::level2HoldTarget(higher, 2, held, std::nullopt, false), 3);
}

// ---- End to end ----

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60000ms) {
  return testing::pumpUntil(done, limit);
}

struct Level2Live : ::testing::Test {
  Level2Live() = default;
  explicit Level2Live(const std::vector<std::filesystem::path>& sets) : world(sets) {}
  testing::Level2World world;
  tk::ManualClock& clock = world.clock;
  devserver::Devserver& ds = world.ds;
  std::unique_ptr<RadarConsole> console;

  void SetUp() override {
    ASSERT_TRUE(world.start());
    console = std::make_unique<RadarConsole>(ds.addresses().api, clock);
    console->useLevel2Service(ds.addresses().level2, ds.addresses().broker);
    console->level2SignedIn = true;
    // Between Chicago and Des Moines, wide enough for both radars.
    console->onCameraChanged(tk::map::Camera{{41.6, -90.7}, 6.3, 1280, 720});
  }
  void TearDown() override {
    if (console) console->dispose();
    console.reset();
  }
  void choose(const Level2Product& p) {
    auto t = console->setLevel2Product(p);
    tk::runUntilDone(std::move(t));
  }
  std::vector<std::string> imageKeys() {
    std::vector<std::string> keys;
    for (const auto& [key, holder] : console->level2Images()) keys.push_back(key);
    return keys;
  }
  std::string state() {
    std::string out;
    for (const auto& w : console->level2Watches()) {
      out += w->site + " raster=" + std::to_string(bool(w->raster)) + " rendering=" + std::to_string(w->rendering) +
             " ingested=" + std::to_string(w->feed->ingested()) + " failures=" + std::to_string(w->feed->failures()) +
             " decoder=" + std::to_string(bool(w->feed->decoder())) + " cut=" + std::to_string(w->cut) +
             " failure=" + w->feed->failure().value_or("") +
             (w->raster ? " box " + std::to_string(w->raster->north) + "," + std::to_string(w->raster->south) + "," +
                              std::to_string(w->raster->west) + "," + std::to_string(w->raster->east) + " codes " +
                              std::to_string(w->raster->isCodes) + " " + w->raster->moment
                        : std::string()) +
             "; ";
    }
    if (auto b = console->mosaicBox()) {
      out += " mosaicBox " + std::to_string(b->north) + "," + std::to_string(b->south) + "," + std::to_string(b->west) +
             "," + std::to_string(b->east);
    }
    return out;
  }
  bool pictured(const std::string& key) {
    for (const auto& [k, holder] : console->level2Images()) {
      if (k == key) return holder->texture() != nullptr;
    }
    return false;
  }
};

TEST_F(Level2Live, OneRadarDrawsAsItsSiteAndTwoAsOneMosaicOfEqualWindows) {
  Level2ConsoleProbe::choose(*console, {"KLOT"});
  choose(product("REF", 1));
  ASSERT_EQ(console->level2Watches().size(), 1u);
  EXPECT_EQ(console->level2()->cacheBudget(), 50331648);
  ASSERT_TRUE(pumpUntil([&] { return pictured("level2/KLOT"); }));
  EXPECT_EQ(imageKeys(), std::vector<std::string>{"level2/KLOT"});
  EXPECT_FALSE(console->mosaicTextures().texture());
  const auto klot = console->level2Watches().front();
  ASSERT_TRUE(klot->bounds);
  EXPECT_FALSE(klot->raster) << "one radar draws colours, keeps no codes";

  // The feeds look for couplets while the storm layer is on, and only then.
  const bool stormsOn = console->storms().enabled();
  EXPECT_EQ(klot->feed->coupletSearch(), stormsOn);
  console->toggleStorms();
  EXPECT_EQ(klot->feed->coupletSearch(), !stormsOn);
  if (stormsOn) { EXPECT_TRUE(console->couplets().empty()) << "with the storm layer off no couplet is drawn"; }
  console->toggleStorms();
  EXPECT_EQ(klot->feed->coupletSearch(), stormsOn);

  // Adding Des Moines: the same watch stays first, a second joins, the budget is shared.
  auto* first = klot.get();
  Level2ConsoleProbe::choose(*console, {"KLOT", "KDMX"});
  Level2ConsoleProbe::sync(*console);
  ASSERT_TRUE(pumpUntil([&] { return console->level2Watches().size() == 2; }));
  EXPECT_EQ(console->level2Watches().front().get(), first);
  for (const auto& w : console->level2Watches()) EXPECT_EQ(w->feed->cacheBudget(), 25165824) << w->site;
  EXPECT_EQ(imageKeys(), std::vector<std::string>{"level2/mosaic"});
  EXPECT_FALSE(first->texture.texture()) << "two radars show only the mosaic";
  ASSERT_TRUE(pumpUntil([&] {
    const auto& ws = console->level2Watches();
    return ws.size() == 2 && ws[0]->raster && ws[1]->raster && console->mosaicTextures().texture();
  })) << state();
  const auto box = console->mosaicBox();
  ASSERT_TRUE(box);
  for (const auto& w : console->level2Watches()) {
    EXPECT_TRUE(w->raster->isCodes);
    EXPECT_EQ(w->raster->site, w->site);
    EXPECT_EQ(std::tie(w->raster->north, w->raster->south, w->raster->west, w->raster->east),
              std::tie(box->north, box->south, box->west, box->east))
        << w->site;
    EXPECT_EQ(std::tie(w->raster->width, w->raster->height),
              std::tie(console->level2Watches()[0]->raster->width, console->level2Watches()[0]->raster->height));
  }
  EXPECT_EQ(*box, *level2Window(*console->viewBounds()));
  EXPECT_EQ(console->level2Product()->cut, 1) << "the lowest tilt is held";

  // Velocity merges too (by nearest beam); then back to one radar: the mosaic is emptied.
  choose(product("VEL", 2));
  ASSERT_TRUE(pumpUntil([&] {
    const auto& ws = console->level2Watches();
    return ws[0]->raster && ws[1]->raster && ws[0]->raster->moment == "VEL" && ws[1]->raster->moment == "VEL" &&
           console->mosaicTextures().texture();
  }));
  // Back to one radar: Des Moines keeps its own watch, Chicago's is let go.
  auto* second = console->level2Watches()[1].get();
  Level2ConsoleProbe::choose(*console, {"KDMX"});
  Level2ConsoleProbe::sync(*console);
  ASSERT_TRUE(pumpUntil([&] { return console->level2Watches().size() == 1; }));
  EXPECT_EQ(console->level2Watches().front().get(), second);
  EXPECT_TRUE(klot->disposed());
  EXPECT_TRUE(klot->feed->disposed());
  EXPECT_EQ(second->feed->cacheBudget(), 50331648);
  EXPECT_FALSE(console->mosaicTextures().texture());
  EXPECT_FALSE(console->mosaicBox());
  EXPECT_EQ(imageKeys(), std::vector<std::string>{"level2/KDMX"});

  // A new radar for the only one left: the watch is reused, with its feed, for the new site.
  Level2ConsoleProbe::choose(*console, {"KLOT"});
  Level2ConsoleProbe::sync(*console);
  ASSERT_TRUE(pumpUntil([&] { return console->level2Watches().front()->site == "KLOT"; }));
  EXPECT_EQ(console->level2Watches().front().get(), second);
  EXPECT_FALSE(second->feed->disposed());
  ASSERT_TRUE(pumpUntil([&] { return second->feed->site() == std::optional<std::string>("KLOT"); }));
  ASSERT_TRUE(pumpUntil([&] { return pictured("level2/KLOT"); }));
}

// Radars whose next volume keeps the pattern, so that no tilt is moved under the test's feet.
struct Level2LiveOnePattern : Level2Live {
  Level2LiveOnePattern()
      : Level2Live({std::string(HV_DEVSERVER_DATA) + "/level2/KLOT-20260328-201457",
                    std::string(HV_DEVSERVER_DATA) + "/level2/KDMX20250101_225441_V06"}) {}
};

TEST_F(Level2LiveOnePattern, AReplyAfterAProductChangeIsDroppedAndSmallMovesReuseTheImage) {
  Level2ConsoleProbe::choose(*console, {"KLOT"});
  choose(product("REF", 1));
  ASSERT_TRUE(pumpUntil([&] { return pictured("level2/KLOT"); }));
  auto watch = console->level2Watches().front();
  ASSERT_TRUE(pumpUntil([&] { return !watch->rendering; }));
  const auto drawn = *watch->bounds;

  // A small pan keeps the picture: no render starts.
  console->onCameraChanged(tk::map::Camera{{41.7, -90.5}, 6.3, 1280, 720});
  Level2ConsoleProbe::settled(*console);
  EXPECT_FALSE(watch->rendering);

  // Zooming in past half the width asks for a new picture; the product changes before it comes.
  int replaced = 0;
  auto sub = watch->texture.listen([&] { ++replaced; });
  console->onCameraChanged(tk::map::Camera{{41.7, -88.2}, 8.5, 1280, 720});
  Level2ConsoleProbe::settled(*console);
  ASSERT_TRUE(watch->rendering);
  choose(product("VEL", 2));
  ASSERT_TRUE(pumpUntil([&] { return !watch->rendering; }));
  EXPECT_EQ(replaced, 0) << "the reflectivity picture that came late was dropped";
  EXPECT_EQ(*watch->bounds, drawn);
}

TEST_F(Level2LiveOnePattern, After15SecondsOnlyTheWatchesWithTheNewTiltKeepTheirImages) {
  Level2ConsoleProbe::choose(*console, {"KLOT", "KDMX"});
  choose(product("REF", 1));
  const auto& ws = console->level2Watches();
  ASSERT_EQ(ws.size(), 2u);
  ASSERT_TRUE(pumpUntil([&] {
    return ws[0]->raster && ws[1]->raster && console->level2Tilts().size() >= 3 && !ws[0]->rendering &&
           !ws[1]->rendering;
  })) << state();
  const auto tilts = console->level2Tilts();
  auto current = [&](int i) { return ws[i]->epoch == console->cutGeneration(); };
  auto move = [&](int cut) {
    const int generation = console->cutGeneration();
    auto moving = console->setLevel2Tilt(cut);
    tk::runUntilDone(std::move(moving));
    EXPECT_EQ(console->cutGeneration(), generation + 1);
    EXPECT_EQ(console->level2Product()->cut, cut);
  };

  // The first radar always brings the new tilt within the hold and keeps its image after it;
  // the second follows when its own pattern has a cut within 0.1 degree.
  auto invariant = [&] { return bool(ws[0]->raster) == current(0) && bool(ws[1]->raster) == current(1); };
  move(tilts[2]);
  EXPECT_TRUE(ws[0]->raster && ws[1]->raster) << "the old images stay meanwhile";
  ASSERT_TRUE(pumpUntil([&] { return current(0) && !ws[1]->rendering; })) << state();
  testing::pumpUntil([&] { return current(1); }, 3000ms);
  clock.advance(RadarConsole::kCutHold);
  ASSERT_TRUE(pumpUntil(invariant, 60000ms)) << state();
  EXPECT_TRUE(ws[0]->raster);
  EXPECT_TRUE(console->mosaicTextures().texture());

  // The next move is held for 15 s of the clock at once, before any new image can come: the
  // watches still on the old tilt are blanked, a second earlier nothing is.
  const bool had[] = {bool(ws[0]->raster), bool(ws[1]->raster)};
  move(tilts[1]);
  clock.advance(RadarConsole::kCutHold - 1s);
  testing::pumpUntil([] { return false; }, 50ms);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(!had[i] || ws[i]->raster) << "nothing is blanked before 15 s";
  const int blankedBefore = int(!current(0)) + int(!current(1));
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil(invariant, 60000ms)) << state();
  EXPECT_GT(blankedBefore, 0) << "both radars answered within a few milliseconds; nothing was left to blank";
  for (int i = 0; i < 2; ++i) {
    if (!current(i)) { EXPECT_FALSE(ws[i]->texture.texture()) << ws[i]->site; }
  }
}

// A hold that runs out with some radars still on the old tilt combines only the others; with
// none on the new one the old mosaic goes too, rather than standing for the wrong tilt.
TEST_F(Level2LiveOnePattern, AHoldRunOutWithNoRadarOnTheNewTiltLeavesNoMosaic) {
  Level2ConsoleProbe::choose(*console, {"KLOT", "KDMX"});
  choose(product("REF", 1));
  const auto& ws = console->level2Watches();
  ASSERT_EQ(ws.size(), 2u);
  auto settled = [&] {
    return std::all_of(ws.begin(), ws.end(), [](const auto& w) {
      return w->raster && !w->rendering && w->feed->inFlight() == 0 && w->feed->queued() == 0;
    }) && console->mosaicTextures().texture();
  };
  ASSERT_TRUE(pumpUntil(settled)) << state();
  struct {
    std::vector<bool> stale;
    bool mosaicKept;
  } cases[] = {{{false, true}, true}, {{true, true}, false}};
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < ws.size(); ++i) {
      if (c.stale[i]) ws[i]->epoch = console->cutGeneration() - 1;
    }
    Level2ConsoleProbe::holdRunsOut(*console);
    for (std::size_t i = 0; i < ws.size(); ++i) EXPECT_EQ(bool(ws[i]->raster), !c.stale[i]) << ws[i]->site;
    EXPECT_EQ(bool(console->mosaicTextures().texture()), c.mosaicKept) << c.stale[0];
  }
}

// ---- Following the map ----

// No radar chosen, the catalog read from the devserver and the map over Chicago.
struct Level2Following : Level2Live {
  const tk::map::Camera kChicago{{41.88, -87.63}, 7, 1280, 720};
  const tk::map::Camera kDesMoines{{41.6, -93.6}, 7, 1280, 720};

  // Started, so its timers run: the 30 s refresh reads the Level II directory.
  void SetUp() override {
    Level2Live::SetUp();
    console->setRadarServices(ds.addresses().radarTiles, ds.addresses().level2);
    console->start();
    ASSERT_TRUE(pumpUntil([&] { return console->catalog().site("KLOT") && console->catalog().site("KDMX"); }));
    viewAt(kChicago);
  }
  void viewAt(const tk::map::Camera& camera) {
    console->onCameraChanged(camera);
    clock.advance(RadarConsole::kCameraQuiet);
  }
  std::string watched() {
    const auto& ws = console->level2Watches();
    return ws.size() == 1 ? ws.front()->site : std::to_string(ws.size()) + " watches";
  }
  std::size_t asked(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : ds.requests()) n += r.path == path;
    return n;
  }
};

TEST_F(Level2Following, ReflectivityDrawsTheNearestRadarAndTheWatchMovesWithTheMap) {
  ASSERT_TRUE(console->chosenSites().empty());
  choose(product("REF", 1));
  ASSERT_EQ(watched(), "KLOT");
  EXPECT_EQ(console->primarySite()->id, "KLOT");
  const auto watch = console->level2Watches().front();
  EXPECT_TRUE(watch->wanted.count({1, "REF"}));
  ASSERT_TRUE(pumpUntil([&] { return pictured("level2/KLOT"); })) << state();

  // Over Des Moines the same watch moves to KDMX, and draws it.
  viewAt(kDesMoines);
  ASSERT_TRUE(pumpUntil([&] { return watched() == "KDMX"; })) << watched();
  EXPECT_EQ(console->level2Watches().front(), watch);
  EXPECT_EQ(console->primarySite()->id, "KDMX");
  EXPECT_TRUE(console->chosenSites().empty()) << "the map is still followed";
  ASSERT_TRUE(pumpUntil([&] { return watch->feed->site() == std::optional<std::string>("KDMX"); }));
  ASSERT_TRUE(pumpUntil([&] { return pictured("level2/KDMX"); })) << state();
}

TEST_F(Level2Following, ANearestRadarSilentForTenMinutesIsPassedOver) {
  // The directory as it stands, but Chicago's radar last sent eleven minutes before Des Moines'.
  const auto now = clock.now();
  nlohmann::json directory = nlohmann::json::array(
      {{{"type", "directory"}, {"name", "KLOT"}, {"mtime", devserver::httpDate(now - 11min)}},
       {{"type", "directory"}, {"name", "KDMX"}, {"mtime", devserver::httpDate(now)}}});
  ds.faults().set("/nexrad/", {.body = directory.dump(), .count = 1000});
  choose(product("REF", 1));
  ASSERT_TRUE(pumpUntil([&] { return watched() == "KDMX"; })) << watched();
  ASSERT_TRUE(console->skippedNearest());
  EXPECT_EQ(console->skippedNearest()->id, "KLOT");

  // Chicago sends again: the 30 s refresh reads the directory (at most every two minutes) and
  // the watch goes back to the nearest radar.
  ds.faults().clear();
  for (int tick = 0; tick < 6 && watched() != "KLOT"; ++tick) {
    clock.advance(RadarConsole::kRefreshEvery);
    testing::pumpUntil([&] { return watched() == "KLOT"; }, 2000ms);
  }
  ASSERT_TRUE(pumpUntil([&] { return watched() == "KLOT"; })) << watched();
  EXPECT_FALSE(console->skippedNearest());
}

TEST_F(Level2Following, ChoosingLevelIIEndsAReplayAndClosesTheLoop) {
  console->engageLoop();
  ASSERT_TRUE(console->loop().isOpen());
  console->loop().seek(0);
  console->notifyListeners();
  ASSERT_TRUE(console->replayAt());
  choose(product("REF", 1));
  EXPECT_FALSE(console->replayAt());
  EXPECT_FALSE(console->loopEngaged());
  EXPECT_FALSE(console->loop().isOpen());
  EXPECT_FALSE(console->endedLoaded());
  EXPECT_EQ(watched(), "KLOT");
}

// A hidden console's watch asks the Level II host for nothing while the radar sends on; shown
// again it dials, lists and fetches what it missed.
TEST_F(Level2Following, HiddenTheWatchAsksNothingAndShownAgainItCatchesUp) {
  choose(product("REF", 1));
  ASSERT_EQ(watched(), "KLOT");
  const auto feed = console->level2Watches().front()->feed;
  ASSERT_TRUE(pumpUntil([&] {
    return pictured("level2/KLOT") && feed->brokerUp() && feed->link().topic() && !feed->backfilling() &&
           feed->inFlight() == 0 && feed->queued() == 0;
  })) << state();
  auto level2Paths = [&](std::size_t from) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < ds.requests().size(); ++i) {
      if (ds.requests()[i].path.starts_with("/nexrad/")) out.push_back(ds.requests()[i].path);
    }
    return out;
  };

  console->pause();
  EXPECT_TRUE(feed->paused());
  const std::size_t hiddenFrom = ds.requests().size();
  const std::size_t listings = asked("/nexrad/KLOT/");
  const int ingested = feed->ingested();
  // Ten minutes of the clock: the replay releases two volumes' worth of chunks meanwhile.
  for (int i = 0; i < 30; ++i) {
    clock.advance(20s);
    testing::pumpUntil([] { return false; }, 20ms);
  }
  testing::pumpUntil([] { return false; }, 300ms);
  EXPECT_TRUE(level2Paths(hiddenFrom).empty()) << ::testing::PrintToString(level2Paths(hiddenFrom));
  EXPECT_FALSE(feed->brokerUp());
  EXPECT_EQ(feed->ingested(), ingested);

  console->resume();
  EXPECT_FALSE(feed->paused());
  ASSERT_TRUE(pumpUntil([&] { return asked("/nexrad/KLOT/") > listings && feed->ingested() > ingested; })) << state();
  ASSERT_TRUE(pumpUntil([&] { return feed->brokerUp() && feed->link().topic(); }));
  // Live again: a chunk released now is told and fetched.
  ASSERT_TRUE(pumpUntil([&] { return !feed->backfilling() && feed->inFlight() == 0 && feed->queued() == 0; }));
  const std::size_t liveFrom = ds.requests().size();
  ASSERT_TRUE(ds.level2Replay().releaseNext("KLOT"));
  const std::string listing = "/nexrad/KLOT/";
  ASSERT_TRUE(pumpUntil([&] {
    const auto paths = level2Paths(liveFrom);
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::string& p) { return p.starts_with(listing) && p.size() > listing.size(); });
  }));
}

// A start cut short, by the console's end or by a tile product, leaves nothing running: no
// watch, no feed polling its site's listing, no decoder.
TEST_F(Level2Following, AStartCutShortLeavesNoWatchBehind) {
  for (const bool disposing : {false, true}) {
    SCOPED_TRACE(disposing ? "disposed" : "tile product chosen");
    bool done = false;
    [](RadarConsole& c, Level2Product p, bool& done) -> tk::Task<void> {
      auto choosing = c.setLevel2Product(std::move(p));
      co_await choosing;
      done = true;
    }(*console, product(disposing ? "VEL" : "REF", 1), done)
                                                           .detach("level2 choice");
    ASSERT_EQ(watched(), "KLOT");
    const auto feed = console->level2Watches().front()->feed;
    if (disposing) {
      console->dispose();
    } else {
      console->setProduct(console->catalog().products.front());
    }
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_TRUE(console->level2Watches().empty());
    if (!disposing) { EXPECT_FALSE(console->level2Product()); }
    EXPECT_TRUE(feed->disposed());
    EXPECT_FALSE(feed->decoder());
    const std::size_t listings = asked("/nexrad/KLOT/");
    for (int i = 0; i < 6; ++i) {
      clock.advance(20s);
      testing::pumpUntil([] { return false; }, 20ms);
    }
    EXPECT_EQ(asked("/nexrad/KLOT/"), listings) << "a listing poll outlived the watch";
  }
}

}  // namespace
}  // namespace hv
