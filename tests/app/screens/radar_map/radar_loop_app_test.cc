// The radar loop in the whole application against the in-process devserver, in both looks:
// pressing play on the strip asks the devserver for every earlier scan of the loop, they come, and
// the slider steps through them; under Level II the loop plays the tile scans and ends on the live
// sweep; a devserver short of scans has the loop play those it has and the strip say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/data/level2/level2_feed.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/widgets/map/loop_controls.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tools/devserver/radar_tiles.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::AppWindow;

struct RadarLoopInTheApp : ::testing::TestWithParam<bool> {
  bool classic() const { return GetParam(); }
  std::string strip() const { return classic() ? "radar-transport" : "shell-transport"; }

  // The tile service keeps KLOT volumes begun at these times, and nothing else.
  void keepVolumes(AppWindow& win, std::vector<tk::TimePoint> starts) {
    win.world.ds.radarTiles().setVolumes(
        [this, starts](const std::string& site) {
          return site == "KLOT" ? recorded.volumes(site, starts) : std::vector<devserver::KeptVolume>{};
        },
        {"KLOT"});
  }
  // Radar over Chicago on the devserver's catalog, the strip shown with the given frames.
  void overChicago(AppWindow& win) {
    auto& radar = win.app->state().radar();
    tk::runUntilDone(radar.loadCatalogNow());
    ASSERT_TRUE(win.showAt({41.6, -88.1}, 7, [&] { return radar.zoom() == 7; }));
    ASSERT_TRUE(win.world.until([&] { return radar.transportShown(); }, 30000));
    ASSERT_EQ(radar.radarFrames().size(), 12u);
    ASSERT_TRUE(win.placed((strip() + "/play").c_str()));
  }
  // Tiles of the scan asked of the devserver.
  static std::size_t askedFor(AppWindow& win, const RadarFrame& frame) {
    std::size_t n = 0;
    for (const auto& r : win.world.ds.requests()) {
      n += r.path.rfind("/radar/n0q/", 0) == 0 && r.query == "s=" + frame.options.at("s");
    }
    return n;
  }
  // Presses play with the pointer, then runs the clock until every frame is mounted, asked for
  // and in.
  void play(AppWindow& win) {
    auto& radar = win.app->state().radar();
    ASSERT_TRUE(radar.loop().mounted().empty());
    const auto frames = radar.radarFrames();
    // The live scan is the live layer's; no earlier one is asked for before play.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) ASSERT_EQ(askedFor(win, frames[i]), 0u) << frames[i].key;
    testing::clickCentre(win.window, *tk::findByKey(win.window, strip() + "/play"));
    ASSERT_TRUE(win.world.until([&] { return radar.loop().isOpen() && radar.loop().playing(); }, 10000));
    ASSERT_TRUE(win.world.until(
        [&] {
          const RadarLoopStatus s = radar.loop().status();
          if (s.ready == s.count) return true;
          if (radar.loop().mounted().size() < frames.size()) win.world.clock.advance(RadarLoop::kMountEvery);
          return false;
        },
        60000))
        << radar.loop().status().ready << " of " << radar.loop().status().count << " in";
    EXPECT_EQ(radar.radarFrames().size(), frames.size()) << "the scans moved on meanwhile";
    for (const RadarFrame& f : frames) EXPECT_GT(askedFor(win, f), 0u) << f.key << " never asked for";
  }
  // The tile service keeping `starts`, play pressed over Chicago and every frame in: what the
  // strip then says, never that it is loading.
  std::vector<std::string> playedOver(AppWindow& win, std::vector<tk::TimePoint> starts) {
    keepVolumes(win, std::move(starts));
    EXPECT_TRUE(win.ready());
    overChicago(win);
    play(win);
    const auto texts = testing::textsUnder(win.window, strip());
    for (const auto& t : texts) EXPECT_EQ(t.find("oading"), std::string::npos) << t;
    return texts;
  }
  // Steps the playing loop for two rounds: the frames the slider stood on, each checked against
  // the loop and the strip's time.
  std::set<int> stepTwoRounds(AppWindow& win) {
    auto& radar = win.app->state().radar();
    auto* slider = dynamic_cast<LoopSlider*>(tk::findByKey(win.window, strip() + "/slider"));
    EXPECT_NE(slider, nullptr);
    std::set<int> stood;
    if (!slider) return stood;
    for (int i = 0; i < 2 * 12 + 4; ++i) {
      win.world.advance(RadarLoop::kFrame);
      const int at = radar.loop().index();
      EXPECT_TRUE(win.world.until([&] { return slider->value() == at; }, 5000)) << slider->value() << " for " << at;
      stood.insert(slider->value());
      const auto texts = testing::textsUnder(win.window, strip());
      const bool now = std::find(texts.begin(), texts.end(), "Now") != texts.end();
      EXPECT_EQ(now, at == 11) << "frame " << at << ": " << ::testing::PrintToString(texts);
    }
    return stood;
  }
  // What the map stacks of the radar: key and opacity seen.
  static std::vector<std::pair<std::string, double>> radarStack(AppWindow& win) {
    auto* screen = dynamic_cast<RadarMapScreen*>(tk::findByKey(win.window, "radar-map-screen"));
    std::vector<std::pair<std::string, double>> out;
    if (!screen) return out;
    for (const auto& e : screen->camera().stack()) {
      if (e.key.rfind("radar-loop/", 0) == 0 || e.key.rfind("level2/", 0) == 0) out.emplace_back(e.key, e.opacity);
    }
    return out;
  }

  devserver::RecordedVolumes recorded{std::string(HV_SOURCE_DIR) + "/tools/devserver/data"};
};

// Volumes every five minutes over the last hour: all twelve scans of the loop are kept.
std::vector<tk::TimePoint> lastHour(tk::TimePoint now) {
  std::vector<tk::TimePoint> starts;
  for (int k = 13; k >= 1; --k) starts.push_back(now - k * 5min);
  return starts;
}

TEST_P(RadarLoopInTheApp, PlayAsksForEveryEarlierScanAndTheSliderStepsThroughThem) {
  AppWindow win(1280, 720, classic(), {.allServices = true});
  const auto texts = playedOver(win, lastHour(win.world.clock.now()));
  if (HasFatalFailure()) return;
  auto& radar = win.app->state().radar();
  EXPECT_EQ(radar.loop().status().missing, 0);
  if (classic()) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), "LAST 55 MIN"), texts.end()) << ::testing::PrintToString(texts);
  }

  std::set<int> all;
  for (int i = 0; i < 12; ++i) all.insert(i);
  EXPECT_EQ(stepTwoRounds(win), all);
  // Each frame on show is the one drawn; the others stand by, loaded, unseen.
  const auto stack = radarStack(win);
  ASSERT_EQ(stack.size(), 12u);
  for (std::size_t i = 0; i < stack.size(); ++i) {
    EXPECT_EQ(stack[i].second > 0, static_cast<int>(i) == radar.loop().index()) << stack[i].first;
  }
}

// Level II draws one radar's live sweep; the loop's earlier frames are the tile scans, and it
// comes back to the sweep on its newest frame.
TEST_P(RadarLoopInTheApp, UnderLevelTwoTheLoopPlaysTheTileScansAndEndsOnTheLiveSweep) {
  AppWindow win(1280, 720, classic(), {.allServices = true});
  keepVolumes(win, lastHour(win.world.clock.now()));
  ASSERT_TRUE(win.ready());
  overChicago(win);
  auto& ds = win.world.ds;
  ds.level2Replay().start();
  ASSERT_TRUE(win.world.until(
      [&] {
        const auto kept = ds.level2Replay().kept("KLOT");
        if (!kept.empty() && kept.back().chunks.size() >= Level2Feed::kNewestVolumeEnough) return true;
        if (ds.level2Replay().retiming() == 0) win.world.clock.advance(2s);
        return false;
      },
      60000));
  win.signInForLevel2();
  auto& radar = win.app->state().radar();
  const auto klot = std::find_if(radar.catalog().sites.begin(), radar.catalog().sites.end(),
                                 [](const RadarSite& s) { return s.id == "KLOT"; });
  ASSERT_NE(klot, radar.catalog().sites.end());
  radar.chooseRadarSite(*klot, std::nullopt);
  for (const auto& p : Level2Product::all()) {
    if (p.moment == "REF") tk::runUntilDone(radar.setLevel2Product(p));
  }
  ASSERT_TRUE(radar.level2Product().has_value());
  // The replay's start moved the clock on: the tiles keep the hour before it.
  keepVolumes(win, lastHour(win.world.clock.now()));
  tk::runUntilDone(radar.loadCatalogNow());
  ASSERT_TRUE(win.world.until([&] { return radar.transportShown(); }, 30000));
  ASSERT_EQ(radar.radarFrames().size(), 12u);
  ASSERT_TRUE(win.world.until(
      [&] {
        const auto images = radar.level2Images();
        return images.size() == 1 && images.front().second->texture();
      },
      60000));
  ASSERT_TRUE(win.world.until([&] { return !radarStack(win).empty(); }, 30000));

  play(win);
  EXPECT_EQ(radar.loop().status().missing, 0);
  std::set<int> all;
  for (int i = 0; i < 12; ++i) all.insert(i);
  EXPECT_EQ(stepTwoRounds(win), all);

  // On an earlier frame the scan is drawn and the sweep is not; on the newest, the sweep.
  auto seen = [&] {
    std::vector<std::string> keys;
    for (const auto& [key, opacity] : radarStack(win))
      if (opacity > 0) keys.push_back(key);
    return keys;
  };
  for (int i = 0; i < 4 && radar.loop().index() == 11; ++i) win.world.advance(RadarLoop::kFrame);
  ASSERT_NE(radar.loop().index(), 11);
  const std::string earlier = "radar-loop/" + radar.loop().frames()[radar.loop().index()].key;
  EXPECT_TRUE(win.world.until([&] { return seen() == std::vector<std::string>{earlier}; }, 10000))
      << ::testing::PrintToString(radarStack(win));
  for (int i = 0; i < 12 && radar.loop().index() != 11; ++i) win.world.advance(RadarLoop::kFrame);
  ASSERT_EQ(radar.loop().index(), 11);
  EXPECT_TRUE(win.world.until([&] { return seen() == std::vector<std::string>{"level2/KLOT"}; }, 10000))
      << ::testing::PrintToString(radarStack(win));
}

// The devserver keeps two volumes: three of the twelve scans. The loop loads, plays those three
// and the strip says how many there are, instead of loading for ever.
TEST_P(RadarLoopInTheApp, ShortOfScansTheLoopPlaysThoseThereAreAndSaysSo) {
  AppWindow win(1280, 720, classic(), {.allServices = true});
  const tk::TimePoint now = win.world.clock.now();
  const auto texts = playedOver(win, {now - 14min, now - 8min});
  if (HasFatalFailure()) return;
  ASSERT_EQ(win.app->state().radar().loop().status().missing, 9);
  const std::string says = classic() ? "3 OF 12 SCANS" : "Only 3 of 12 scans are available.";
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(says, 0) == 0; }))
      << ::testing::PrintToString(texts);
  EXPECT_EQ(stepTwoRounds(win), (std::set<int>{9, 10, 11}));
}

INSTANTIATE_TEST_SUITE_P(BothLooks, RadarLoopInTheApp, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Classic") : std::string("Refreshed"); });

}  // namespace
}  // namespace hv
