// The console map's fixed stack as (key, opacity) for the console states that change it.
#include "app/screens/radar_map/console_map_rows.h"

#include <gtest/gtest.h>

#include <utility>
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using Stack = std::vector<std::pair<std::string, double>>;

// Keeps the order of mapRows, so comparing two stacks checks order as well as keys and opacities.
Stack stackOf(const MapStackState& s) {
  Stack out;
  for (const auto& r : mapRows(s)) out.emplace_back(r.key, r.opacity);
  return out;
}

// Leaves replay, the radar loop and Level II at their defaults, so the radar shows as one plain
// layer. Tests copy this state and change what they need.
MapStackState everythingOn() {
  MapStackState s;
  s.satelliteOn = s.satelliteHasFrame = true;
  // The two fields cover both forms: the first has its own opacity, 0.6; the second has none and
  // falls back to 0.5, and its true flag adds a "/world" row beneath it. Row keys use the second
  // string, hence "rain_24h" and not "rainfall".
  s.obsFields = {{"temperature", "temperature", 0.6, false, "c1"}, {"rainfall", "rain_24h", std::nullopt, true, "c1"}};
  s.outlookOn = s.winterOn = s.radarOn = s.windOn = true;
  s.productSlug = "n0q";
  s.radarLayerKey = "n0q";
  s.stormsOn = s.polygonsOn = s.warningLabelsWanted = s.hasCouplets = s.radarSitesOn = true;
  s.spotterPositionsOn = s.spotterReportsOn = s.lsrOn = s.stationsOn = s.buoysOn = s.lightningOn = s.placesOn = true;
  return s;
}

// The list runs from the bottom of the map to the top, so a new layer has to be added here at its
// exact place.
TEST(ConsoleMapRows, EverythingOnInTheFixedOrder) {
  const Stack expected{{"basemap/ground", 1},
                       {"satellite", 1},
                       {"obsfield/temperature", 0.6},
                       {"obsfield/rain_24h/world", 0.5},
                       {"obsfield/rain_24h", 0.5},
                       {"outlook", 1},
                       {"winter", 1},
                       {"n0q", 0.88},
                       {"basemap/roads", 1},
                       {"basemap/borders", 1},
                       {"wind", 1},
                       {"basemap/labels", 1},
                       {"storms/cones", 1},
                       {"storms/tracks", 1},
                       {"storms/forecasts", 1},
                       {"storms/ticks", 1},
                       {"storms/cells", 1},
                       {"alerts", 1},
                       {"alerts/labels", 1},
                       {"couplets", 1},
                       {"radar-sites", 1},
                       {"spotter-positions", 1},
                       {"spotter-reports/rays", 1},
                       {"spotter-reports/origins", 1},
                       {"spotter-reports/markers", 1},
                       {"lsr", 1},
                       {"stations", 1},
                       {"buoys", 1},
                       {"lightning", 1},
                       {"places", 1},
                       {"position/accuracy", 1},
                       {"position", 1}};
  EXPECT_EQ(stackOf(everythingOn()), expected);
  // Rows only ever climb.
  int last = 0;
  // Equal neighbours are allowed because several layers can share a row number: the 32 entries
  // above fit into rows no higher than 24.
  for (const auto& r : mapRows(everythingOn())) {
    EXPECT_GE(r.row, last) << r.key;
    last = r.row;
  }
  EXPECT_EQ(last, 24);
}

// Row 6 holds the radar in all its forms: single layer, Level II, loop frames and companions. If
// the rows are renumbered, this number and the one in the test below must follow.
Stack radarRows(const MapStackState& s) {
  Stack out;
  for (const auto& r : mapRows(s)) {
    if (r.row == 6) out.emplace_back(r.key, r.opacity);
  }
  return out;
}

// One state is changed step by step, so the order of the blocks matters: each starts from what the
// one before left behind.
TEST(ConsoleMapRows, RadarByLevel2WatchesLoopAndCompanions) {
  MapStackState s;
  s.radarOn = true;
  s.productSlug = "n0q";
  s.radarLayerKey = "n0q/ktlx";
  s.level2Product = true;
  struct Case {
    std::vector<std::string> sites;
    Stack expected;
  };
  // No watched site gives no radar row at all, even though radarLayerKey is set; one site gets a
  // layer of its own, and two are merged into a single mosaic.
  const Case cases[] = {{{}, {}},
                        {{"KTLX"}, {{"level2/KTLX", 0.88}}},
                        {{"KTLX", "KINX"}, {{"level2/mosaic", 0.88}}}};
  for (const auto& c : cases) {
    s.level2Sites = c.sites;
    EXPECT_EQ(radarRows(s), c.expected) << c.sites.size() << " watches";
  }

  // level2Sites still holds two sites from the last case, so this also shows that they are ignored
  // once the product is not Level II.
  s.level2Product = false;
  s.loopOpen = true;
  s.loopFrames = {"f1", "f2", "f3"};
  s.loopCurrent = "f2";
  EXPECT_EQ(radarRows(s), (Stack{{"radar-loop/f1", 0}, {"radar-loop/f2", 0.88}, {"radar-loop/f3", 0}}));
  s.loopCurrent.reset();  // index outside the frames: every frame stays mounted, none shown
  EXPECT_EQ(radarRows(s), (Stack{{"radar-loop/f1", 0}, {"radar-loop/f2", 0}, {"radar-loop/f3", 0}}));

  // The frames stay in the state, but with the loop closed they add no rows.
  s.loopOpen = false;
  s.companionSites = {"kinx", "ksrx"};
  s.radarUrlOptions = {{"v", "1712"}};
  // The rows are kept in a local because the pointers gathered below refer to its elements.
  const auto rows = mapRows(s);
  std::vector<const MapRow*> radar;
  for (const auto& r : rows) {
    if (r.row == 6) radar.push_back(&r);
  }
  // Stops the test here on a wrong count, since the lines below index three entries.
  ASSERT_EQ(radar.size(), 3u);
  EXPECT_EQ(radar[0]->key, "n0q/kinx");
  EXPECT_EQ(radar[1]->key, "n0q/ksrx");
  EXPECT_EQ(radar[2]->key, "n0q/ktlx");  // the primary above its companions
  // Companions keep the names of the primary's URL options but with blank values: v=1712 becomes
  // an empty v.
  EXPECT_EQ(radar[0]->urlOptions, (std::map<std::string, std::string>{{"v", ""}}));
  EXPECT_EQ(radar[1]->urlOptions, (std::map<std::string, std::string>{{"v", ""}}));
  EXPECT_EQ(radar[2]->urlOptions, s.radarUrlOptions);
  for (const MapRow* r : radar) EXPECT_EQ(r->opacity, kRadarOpacity) << r->key;
  EXPECT_EQ(radar[0]->detail, "kinx");
  EXPECT_TRUE(radar[2]->detail.empty());

  // The companions and the layer key are still set, so the switch alone removes the whole radar
  // row.
  s.radarOn = false;
  EXPECT_TRUE(radarRows(s).empty());
}

TEST(ConsoleMapRows, BandsFollowRadarAndSatellite) {
  auto bands = [](bool radar, bool satellite) {
    MapStackState s;
    s.radarOn = radar;
    s.satelliteOn = satellite;
    s.satelliteHasFrame = true;
    std::vector<std::string> keys;
    for (const auto& r : mapRows(s)) {
      // rfind with position 0 matches at the start of the key alone, which makes it a prefix test.
      if (r.key.rfind("basemap/", 0) == 0 || r.key == "satellite") keys.push_back(r.key);
    }
    return keys;
  };
  using K = std::vector<std::string>;
  // Ground and labels are there in all three cases. Roads join when radar or satellite is on, but
  // borders need the satellite: radar alone does not bring them.
  EXPECT_EQ(bands(false, true), (K{"basemap/ground", "satellite", "basemap/roads", "basemap/borders", "basemap/labels"}));
  EXPECT_EQ(bands(true, false), (K{"basemap/ground", "basemap/roads", "basemap/labels"}));
  EXPECT_EQ(bands(false, false), (K{"basemap/ground", "basemap/labels"}));
  MapStackState noFrame;
  noFrame.satelliteOn = true;  // switched on, nothing to draw yet: the bands still change
  // The position rows appear although nothing in the state asks for them, so an almost empty map
  // still ends with them.
  EXPECT_EQ(stackOf(noFrame), (Stack{{"basemap/ground", 1}, {"basemap/roads", 1}, {"basemap/borders", 1},
                                     {"basemap/labels", 1}, {"position/accuracy", 1}, {"position", 1}}));
}

TEST(ConsoleMapRows, ReplayDimsWhatCannotBeReplayed) {
  MapStackState s = everythingOn();
  s.obsFields = {{"gust", "gust", 0.5, false, "c1"}};
  s.replay = true;
  const auto rows = mapRows(s);
  std::map<std::string, double> opacity;
  // Looking up a missing key in this map yields 0, so a layer that vanished fails the opacity
  // checks below instead of passing unnoticed.
  for (const auto& r : rows) opacity[r.key] = r.opacity;
  EXPECT_DOUBLE_EQ(opacity["stations"], 0.3);
  EXPECT_DOUBLE_EQ(opacity["buoys"], 0.3);
  EXPECT_DOUBLE_EQ(opacity["spotter-positions"], 0.3);
  EXPECT_DOUBLE_EQ(opacity["wind"], 0.3);
  // Dimming multiplies the field's own opacity instead of replacing it: 0.5 * 0.3 = 0.15.
  EXPECT_DOUBLE_EQ(opacity["obsfield/gust"], 0.15);
  // Replayable layers keep their opacity; storm cells alone remain of the storm layers.
  EXPECT_DOUBLE_EQ(opacity["lsr"], 1);
  EXPECT_DOUBLE_EQ(opacity["lightning"], 1);
  EXPECT_DOUBLE_EQ(opacity["alerts"], 1);
  // count() is used because operator[] would insert the key and so could not show that a layer is
  // absent.
  EXPECT_EQ(opacity.count("storms/cells"), 1u);
  EXPECT_EQ(opacity.count("storms/cones"), 0u);
  EXPECT_EQ(opacity.count("storms/ticks"), 0u);

  // Clearing the flag alone brings full opacity back, as the dimming is worked out from the state
  // on each call.
  s.replay = false;
  for (const auto& r : mapRows(s)) {
    if (r.key == "stations" || r.key == "wind" || r.key == "spotter-positions") { EXPECT_DOUBLE_EQ(r.opacity, 1) << r.key; }
  }
}

}  // namespace
}  // namespace hv
