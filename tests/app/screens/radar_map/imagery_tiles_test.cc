// The imagery tile layers' plans: addresses, zoom ranges and failure rules.
#include "app/screens/radar_map/imagery_tiles.h"

#include <gtest/gtest.h>

#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

// Checks the plans made from satellite and observation field inputs: the address each layer asks
// for, its zoom limits, its buffers and what a failed tile does. The early tests read the plans
// alone, expanding each template with the plan's own params. ObsFieldTiles is then called again
// and again with one edited input, to see which edits keep its layer. The last test turns plans
// into layer options, fetches through each provider from the devserver, and compares the query
// recorded for the path.
std::vector<std::string> keys(const std::vector<TileLayerPlan>& plans) {
  std::vector<std::string> out;
  for (const auto& p : plans) out.push_back(p.key);
  return out;
}

using tk::map::TileErrorPolicy;

// The address a plan's layer asks for one tile.
std::string tileAddress(const TileLayerPlan& p, tk::vector::TileId tile = {3, 2, 1}) {
  return tk::map::expandTileTemplate(p.urlTemplate, tile, p.params);
}

TEST(ImageryTiles, OptionValuesArePercentEncodedIntoOneValue) {
  auto plan = [](std::string urlTemplate, tk::map::TileParams options) {
    return obsFieldTilePlan({.key = "k", .urlTemplate = std::move(urlTemplate), .urlOptions = std::move(options)});
  };
  // A placeholder used twice gets the same value twice. Encoding turns "&" into %26 and "/" into
  // %2F and leaves the dots, so a value cannot start a new parameter or add a path segment.
  EXPECT_EQ(tileAddress(plan("/a/{z}/{x}/{y}.png?t={t}&u={t}", {{"t", "a&b/../x"}})),
            "/a/3/2/1.png?t=a%26b%2F..%2Fx&u=a%26b%2F..%2Fx");
  // Options fill path parts as well as the query, and an empty value still replaces its
  // placeholder, leaving "v=".
  EXPECT_EQ(tileAddress(plan("/{s}/{z}.png?v={v}", {{"s", "klot"}, {"v", ""}})), "/klot/3.png?v=");
  EXPECT_EQ(tileAddress(plan("/x?t={t}", {{"t", "2026-05-01T12:00:00Z"}})), "/x?t=2026-05-01T12%3A00%3A00Z");
}

TEST(ImageryTiles, SatelliteLayersFollowTheFrameAndTheZoom) {
  SatelliteTilesInput in;
  in.urlOptions = {{"t", "F1"}};
  in.maxZoom = 6;
  in.hasDetail = true;
  in.lights = true;
  in.lightsMaxZoom = 8;

  // 7.4 rounds to 7, short of the 8 that detail starts at, so detail is left out although
  // hasDetail is set.
  auto low = satelliteTilePlans("http://s", in, 7.4);
  EXPECT_EQ(keys(low), (std::vector<std::string>{"satellite/lights", "satellite/cloud"}));
  auto plans = satelliteTilePlans("http://s", in, 7.6);  // rounds to 8
  ASSERT_EQ(keys(plans), (std::vector<std::string>{"satellite/lights", "satellite/cloud", "satellite/detail"}));
  const auto& lights = plans[0];
  const auto& cloud = plans[1];
  const auto& detail = plans[2];
  // The lights address carries no frame time even though the input's options hold one; cloud and
  // detail do carry it.
  EXPECT_EQ(tileAddress(lights), "http://s/lights/3/2/1.webp");
  EXPECT_EQ(lights.maxNativeZoom, 8);
  EXPECT_EQ(tileAddress(cloud), "http://s/geocolor/3/2/1.png?t=F1");
  EXPECT_EQ(cloud.maxNativeZoom, 6);
  EXPECT_EQ(tileAddress(detail, {8, 2, 1}), "http://s/detail/8/2/1.webp?t=F1");
  // Detail has tiles of its own at zooms 8 and 9 only, whatever maxZoom says; that limit of 6 goes
  // to the cloud layer.
  EXPECT_EQ(std::tie(detail.minNativeZoom, detail.maxNativeZoom), std::make_tuple(8, 9));
  EXPECT_EQ(detail.drawnFromZoom, 8);
  for (const auto& p : plans) {
    EXPECT_DOUBLE_EQ(p.opacity, 0.92);
    EXPECT_EQ(std::tie(p.maxZoom, p.fadeInMs, p.keepBuffer, p.loadAhead), std::make_tuple(19, 100, 3, 1));
  }
  EXPECT_EQ(lights.onFailure, TileErrorPolicy::keep);
  EXPECT_EQ(cloud.onFailure, TileErrorPolicy::keep);
  EXPECT_EQ(detail.onFailure, TileErrorPolicy::clear) << "a missing detail tile shows the cloud below";

  // Zoom 12 is past detail's start, so here the flag alone keeps the layer out.
  in.hasDetail = false;
  in.lights = false;
  EXPECT_EQ(keys(satelliteTilePlans("http://s", in, 12)), (std::vector<std::string>{"satellite/cloud"}));
}

TEST(ImageryTiles, ObsFieldPlanAndLayersKeptByKey) {
  // By position: opacity 1.4, then the bounds, the highest native zoom 9 and the lowest 3. The
  // opacity is over the range and comes out of the plan as 1.0.
  ObsFieldTilesInput in{"obsfield/temperature", "http://o/t/{z}/{x}/{y}.png?run={r}", {{"r", "12 z"}}, 1.4,
                        tk::map::GeoBox{-130, 20, -60, 55}, 9, 3};
  auto p = obsFieldTilePlan(in);
  EXPECT_EQ(tileAddress(p), "http://o/t/3/2/1.png?run=12%20z");
  EXPECT_DOUBLE_EQ(p.opacity, 1.0);
  EXPECT_EQ(std::tie(p.minNativeZoom, p.maxNativeZoom, p.keepBuffer, p.loadAhead), std::make_tuple(3, 9, 1, 0));
  EXPECT_EQ(p.onFailure, TileErrorPolicy::keep);
  ASSERT_TRUE(p.bounds);
  EXPECT_EQ(p.bounds->west, -130);

  ObsFieldTiles tiles;
  auto* first = tiles.layer(in);
  in.opacity = 0.3;
  auto* dimmed = tiles.layer(in);
  EXPECT_EQ(first, dimmed) << "an opacity change keeps the loaded layer";
  EXPECT_DOUBLE_EQ(dimmed->opacity(), 0.3);
  in.urlOptions = {{"r", "18z"}};
  // Editing the input does nothing by itself: the count stays at 1 until layer() is called with
  // the new options.
  EXPECT_EQ(tiles.made(), 1);
  tiles.layer(in);
  EXPECT_EQ(tiles.made(), 2) << "a new address makes a new layer";
}

// What each plan hands its tile layer, and the address its tiles are asked at on the devserver.
struct ImageryTileOptions : testing::DevserverFixture {};

TEST_F(ImageryTileOptions, PlansReachTheLayerAsNamedParametersAndPolicies) {
  const std::string base = ds.addresses().satellite;
  SatelliteTilesInput in;
  in.urlOptions = {{"t", "a&b/../x"}};
  in.hasDetail = true;
  in.lights = true;
  // maxZoom and lightsMaxZoom are left unset, so the 7 and 9 expected of cloud and lights below
  // are the input's defaults.
  auto plans = satelliteTilePlans(base, in, 7.6);
  plans.push_back(obsFieldTilePlan({.key = "obsfield/gust",
                                    .urlTemplate = base + "/geocolor/{z}/{x}/{y}.png?t={r}",
                                    .urlOptions = {{"r", "12 z"}},
                                    .bounds = tk::map::GeoBox{-130, 20, -60, 55},
                                    .maxNativeZoom = 9,
                                    .minNativeZoom = 3}));
  struct Want {
    const char* key;
    TileErrorPolicy policy;
    int keep, ahead, minNative, maxNative;
    double shownFrom;
    const char* path;
    const char* query;
  };
  const Want wants[] = {
      {"satellite/lights", TileErrorPolicy::keep, 3, 1, 0, 9, 0, "/satellite/lights/5/9/12.webp", ""},
      {"satellite/cloud", TileErrorPolicy::keep, 3, 1, 0, 7, 0, "/satellite/geocolor/5/9/12.png", "t=a%26b%2F..%2Fx"},
      // Drawn from the rounded zoom 8: the camera's 7.5 already rounds there.
      {"satellite/detail", TileErrorPolicy::clear, 3, 1, 8, 9, 7.5, "/satellite/detail/5/9/12.webp", "t=a%26b%2F..%2Fx"},
      {"obsfield/gust", TileErrorPolicy::keep, 1, 0, 3, 9, 0, "/satellite/geocolor/5/9/12.png", "t=12%20z"},
  };
  // The loop pairs plans and wants by index, so a differing count has to stop the test first.
  ASSERT_EQ(plans.size(), std::size(wants));
  auto client = tk::map::makeSoupFetch("imagery-test");
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const Want& w = wants[i];
    SCOPED_TRACE(w.key);
    ASSERT_EQ(plans[i].key, w.key);
    const auto o = tileLayerOptions(plans[i], client);
    EXPECT_EQ(o.errorPolicy, w.policy);
    EXPECT_EQ(std::tie(o.keepBuffer, o.loadAhead, o.minNativeZoom, o.maxNativeZoom, o.fadeInMs),
              std::make_tuple(w.keep, w.ahead, w.minNative, w.maxNative, 100));
    EXPECT_DOUBLE_EQ(o.minShownZoom, w.shownFrom);
    EXPECT_TRUE(o.startAfterFrame) << "a stranded tile loads after the frame";
    EXPECT_EQ(o.bounds.has_value(), i == 3);
    EXPECT_FALSE(o.colorMatrix);

    bool answered = false;
    // The answer comes through the main loop, so the query is looked up only after pumping until
    // then. The provider asks for zoom 5 even for detail, whose tiles start at 8: the zoom limits
    // are not applied here.
    o.provider->fetch({5, 9, 12}, [&](std::optional<std::string>, std::string) { answered = true; });
    pumpUntil([&] { return answered; });
    EXPECT_EQ(lastQuery(w.path), w.query);
  }
}

}  // namespace
}  // namespace hv
