// The radar loop in the whole application against the in-process devserver, in both looks:
// pressing play on the strip asks the devserver for every earlier scan of the loop, they come, and
// the slider steps through them; a devserver short of scans has the loop play those it has and the
// strip say so; under Level II the loop plays the tile scans and ends on the live sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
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

// What the tile service keeps, in minutes before the start, and what the loop then plays and the
// strip says once every frame is in.
struct KeptScans {
  const char* name;
  std::vector<int> volumesAgo;  // KLOT volumes begun so many minutes before now
  int missing;                  // scans of the twelve the service does not have
  std::set<int> played;         // the frames the slider stands on while it plays
  const char* classicSays;      // the classic strip's span, as shown
  const char* refreshedSays;    // the refreshed strip's note (empty: none)
};

void PrintTo(const KeptScans& k, std::ostream* os) { *os << k.name; }

std::set<int> allTwelve() {
  std::set<int> all;
  for (int i = 0; i < 12; ++i) all.insert(i);
  return all;
}

const KeptScans kKept[] = {
    // Volumes every five minutes over the last hour: every scan of the loop is there.
    {"FullHour", {65, 60, 55, 50, 45, 40, 35, 30, 25, 20, 15, 10, 5}, 0, allTwelve(), "LAST 55 MIN", ""},
    // Two volumes: three of the twelve scans. The loop plays those three and says so.
    {"ShortOfScans", {14, 8}, 9, {9, 10, 11}, "3 OF 12 SCANS", "Only 3 of 12 scans are available."},
};

struct RadarLoopInTheApp {
  explicit RadarLoopInTheApp(bool classic) : classic_(classic) {}
  bool classic() const { return classic_; }
  // The strip as each look places it: the classic one in the layer bar.
  std::string stripKey() const { return classic_ ? "layer-bar/transport" : "shell-transport"; }
  std::string playKey() const { return classic_ ? "radar-transport/play" : "shell-transport/play"; }
  std::string sliderKey() const { return classic_ ? "radar-transport/slider" : "shell-transport/slider"; }

  // The tile service keeps KLOT volumes begun at these times, and nothing else.
  void keepVolumes(AppWindow& win, std::vector<tk::TimePoint> starts) {
    win.world.ds.radarTiles().setVolumes(
        [this, starts](const std::string& site) {
          return site == "KLOT" ? recorded.volumes(site, starts) : std::vector<devserver::KeptVolume>{};
        },
        {"KLOT"});
  }
  static std::vector<tk::TimePoint> ago(tk::TimePoint now, const std::vector<int>& minutes) {
    std::vector<tk::TimePoint> out;
    for (int m : minutes) out.push_back(now - std::chrono::minutes(m));
    return out;
  }
  // Radar over Chicago on the devserver's catalog, the strip shown with twelve frames.
  void overChicago(AppWindow& win) {
    auto& radar = win.app->state().radar();
    tk::runUntilDone(radar.loadCatalogNow());
    ASSERT_TRUE(win.showAt({41.6, -88.1}, 7, [&] { return radar.zoom() == 7; }));
    ASSERT_TRUE(win.world.until([&] { return radar.transportShown(); }, 30000));
    ASSERT_EQ(radar.radarFrames().size(), 12u);
    ASSERT_TRUE(win.placed(playKey().c_str()));
  }
  // Tiles of the scan asked of the devserver from the `from`th request on.
  static std::size_t askedFor(AppWindow& win, const RadarFrame& frame, std::size_t from = 0) {
    std::size_t n = 0;
    const auto& log = win.world.ds.requests();
    for (std::size_t i = from; i < log.size(); ++i) {
      n += log[i].path.rfind("/radar/n0q/", 0) == 0 && log[i].query == "s=" + frame.options.at("s");
    }
    return n;
  }
  std::vector<std::string> stripTexts(AppWindow& win) { return testing::textsUnder(win.window, stripKey()); }
  bool stripLoading(AppWindow& win) {
    const auto texts = stripTexts(win);
    return texts.empty() ||
           std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
             return t.find("oading") != std::string::npos || t.find("OADING") != std::string::npos;
           });
  }
  // Presses play with the pointer, then runs the clock until every frame is mounted and in, and
  // the strip has stopped saying it is loading.
  void pressPlay(AppWindow& win) {
    auto& radar = win.app->state().radar();
    ASSERT_TRUE(radar.loop().mounted().empty());
    const auto frames = radar.radarFrames();
    const std::size_t before = win.world.ds.requests().size();
    ASSERT_TRUE(win.placed(playKey().c_str()));
    testing::clickCentre(win.window, *tk::findByKey(win.window, playKey()));
    ASSERT_TRUE(win.world.until([&] { return radar.loop().isOpen() && radar.loop().playing(); }, 10000))
        << "the loop is " << (radar.loop().isOpen() ? "open" : "closed");
    ASSERT_TRUE(win.world.until(
        [&] {
          const RadarLoopStatus s = radar.loop().status();
          if (s.ready == s.count && !stripLoading(win)) return true;
          if (radar.loop().mounted().size() < frames.size()) win.world.clock.advance(RadarLoop::kMountEvery);
          return false;
        },
        60000))
        << radar.loop().status().ready << " of " << radar.loop().status().count << " in; the strip says "
        << ::testing::PrintToString(stripTexts(win));
    ASSERT_EQ(radar.radarFrames().size(), frames.size()) << "the scans moved on meanwhile";
    // Every earlier scan is asked for once play is pressed; the newest is the live layer's too.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_GT(askedFor(win, frames[i], before), 0u) << frames[i].key;
    EXPECT_GT(askedFor(win, frames.back()), 0u) << frames.back().key;
  }
  // Steps the playing loop for two rounds: the frames the slider stood on, each checked against
  // the loop and the strip's time.
  std::set<int> stepTwoRounds(AppWindow& win) {
    auto& radar = win.app->state().radar();
    auto* slider = dynamic_cast<LoopSlider*>(tk::findByKey(win.window, sliderKey()));
    EXPECT_NE(slider, nullptr);
    std::set<int> stood;
    if (!slider) return stood;
    for (int i = 0; i < 2 * 12 + 4; ++i) {
      win.world.advance(RadarLoop::kFrame);
      const int at = radar.loop().index();
      EXPECT_TRUE(win.world.until([&] { return slider->value() == at; }, 5000)) << slider->value() << " for " << at;
      stood.insert(slider->value());
      const auto texts = stripTexts(win);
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

  bool classic_;
  devserver::RecordedVolumes recorded{std::string(HV_SOURCE_DIR) + "/tools/devserver/data"};
};

// No saved place: the warnings the devserver plays while the clock runs on raise no arrival
// dialog over the strip.
const testing::AppWindowSetup kNoPlace{.allServices = true, .places = {}};

std::string lookName(bool classic) { return classic ? "Classic" : "Refreshed"; }

// Play pressed on the strip with the tile service keeping a given set of scans: every earlier
// scan is asked for, the loop plays those there are, the strip says what it plays and never
// stays on loading, and only the frame on show is drawn.
struct PlayedLoop : ::testing::TestWithParam<std::tuple<bool, KeptScans>>, RadarLoopInTheApp {
  PlayedLoop() : RadarLoopInTheApp(std::get<0>(GetParam())) {}
};

TEST_P(PlayedLoop, AsksForEveryEarlierScanAndPlaysThoseThereAre) {
  const KeptScans& kept = std::get<1>(GetParam());
  AppWindow win(1280, 720, classic(), kNoPlace);
  keepVolumes(win, ago(win.world.clock.now(), kept.volumesAgo));
  ASSERT_TRUE(win.ready());
  overChicago(win);
  pressPlay(win);
  if (HasFatalFailure()) return;
  auto& radar = win.app->state().radar();
  EXPECT_EQ(radar.loop().status().missing, kept.missing);
  const auto texts = stripTexts(win);
  const std::string says = classic() ? kept.classicSays : kept.refreshedSays;
  if (!says.empty()) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), says), texts.end()) << ::testing::PrintToString(texts);
  } else {
    for (const auto& t : texts) EXPECT_EQ(t.find("scans"), std::string::npos) << t;
  }

  EXPECT_EQ(stepTwoRounds(win), kept.played);
  // The frame on show is the one drawn; the others stand by, loaded, unseen.
  const auto stack = radarStack(win);
  ASSERT_EQ(stack.size(), 12u);
  for (std::size_t i = 0; i < stack.size(); ++i) {
    EXPECT_EQ(stack[i].second > 0, static_cast<int>(i) == radar.loop().index()) << stack[i].first;
  }
}

INSTANTIATE_TEST_SUITE_P(BothLooks, PlayedLoop, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kKept)),
                         [](const auto& info) {
                           return lookName(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

// Level II draws one radar's live sweep; the loop's earlier frames are the tile scans, and it
// comes back to the sweep on its newest frame.
struct LevelTwoLoop : ::testing::TestWithParam<bool>, RadarLoopInTheApp {
  LevelTwoLoop() : RadarLoopInTheApp(GetParam()) {}
};

TEST_P(LevelTwoLoop, PlaysTheTileScansAndEndsOnTheLiveSweep) {
  AppWindow win(1280, 720, classic(), kNoPlace);
  keepVolumes(win, ago(win.world.clock.now(), kKept[0].volumesAgo));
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
  keepVolumes(win, ago(win.world.clock.now(), kKept[0].volumesAgo));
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

  pressPlay(win);
  if (HasFatalFailure()) return;
  EXPECT_EQ(radar.loop().status().missing, 0);
  EXPECT_EQ(stepTwoRounds(win), allTwelve());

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

INSTANTIATE_TEST_SUITE_P(BothLooks, LevelTwoLoop, ::testing::Bool(),
                         [](const auto& info) { return lookName(info.param); });

}  // namespace
}  // namespace hv
