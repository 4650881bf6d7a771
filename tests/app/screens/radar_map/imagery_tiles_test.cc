// The imagery tile layers' plans: addresses, zoom ranges and failure rules.
#include "app/screens/radar_map/imagery_tiles.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

std::vector<std::string> keys(const std::vector<TileLayerPlan>& plans) {
  std::vector<std::string> out;
  for (const auto& p : plans) out.push_back(p.key);
  return out;
}

TEST(ImageryTiles, OptionValuesArePercentEncodedIntoOneValue) {
  EXPECT_EQ(fillTileOptions("/a/{z}/{x}/{y}.png?t={t}&u={t}", {{"t", "a&b/../x"}}),
            "/a/{z}/{x}/{y}.png?t=a%26b%2F..%2Fx&u=a%26b%2F..%2Fx");
  EXPECT_EQ(fillTileOptions("/{s}/{z}.png?v={v}", {{"s", "klot"}, {"v", ""}}), "/klot/{z}.png?v=");
  EXPECT_EQ(fillTileOptions("/x?t={t}", {{"t", "2026-05-01T12:00:00Z"}}), "/x?t=2026-05-01T12%3A00%3A00Z");
}

TEST(ImageryTiles, SatelliteLayersFollowTheFrameAndTheZoom) {
  SatelliteTilesInput in;
  in.urlOptions = {{"t", "F1"}};
  in.maxZoom = 6;
  in.hasDetail = true;
  in.lights = true;
  in.lightsMaxZoom = 8;

  auto low = satelliteTilePlans("http://s", in, 7.4);
  EXPECT_EQ(keys(low), (std::vector<std::string>{"satellite/lights", "satellite/cloud"}));
  auto plans = satelliteTilePlans("http://s", in, 7.6);  // rounds to 8
  ASSERT_EQ(keys(plans), (std::vector<std::string>{"satellite/lights", "satellite/cloud", "satellite/detail"}));
  const auto& lights = plans[0];
  const auto& cloud = plans[1];
  const auto& detail = plans[2];
  EXPECT_EQ(lights.urlTemplate, "http://s/lights/{z}/{x}/{y}.webp");
  EXPECT_EQ(lights.maxNativeZoom, 8);
  EXPECT_EQ(cloud.urlTemplate, "http://s/geocolor/{z}/{x}/{y}.png?t=F1");
  EXPECT_EQ(cloud.maxNativeZoom, 6);
  EXPECT_EQ(detail.urlTemplate, "http://s/detail/{z}/{x}/{y}.webp?t=F1");
  EXPECT_EQ(std::tie(detail.minNativeZoom, detail.maxNativeZoom), std::make_tuple(8, 9));
  EXPECT_EQ(detail.drawnFromZoom, 8);
  for (const auto& p : plans) {
    EXPECT_DOUBLE_EQ(p.opacity, 0.92);
    EXPECT_EQ(std::tie(p.maxZoom, p.fadeInMs, p.keepBuffer, p.panBuffer), std::make_tuple(19, 100, 3, 1));
  }
  EXPECT_EQ(lights.onFailure, TileFailure::keep);
  EXPECT_EQ(cloud.onFailure, TileFailure::keep);
  EXPECT_EQ(detail.onFailure, TileFailure::clear) << "a missing detail tile shows the cloud below";

  in.hasDetail = false;
  in.lights = false;
  EXPECT_EQ(keys(satelliteTilePlans("http://s", in, 12)), (std::vector<std::string>{"satellite/cloud"}));
}

TEST(ImageryTiles, ObsFieldPlanAndLayersKeptByKey) {
  ObsFieldTilesInput in{"obsfield/temperature", "http://o/t/{z}/{x}/{y}.png?run={r}", {{"r", "12 z"}}, 1.4,
                        tk::map::GeoBox{-130, 20, -60, 55}, 9, 3};
  auto p = obsFieldTilePlan(in);
  EXPECT_EQ(p.urlTemplate, "http://o/t/{z}/{x}/{y}.png?run=12%20z");
  EXPECT_DOUBLE_EQ(p.opacity, 1.0);
  EXPECT_EQ(std::tie(p.minNativeZoom, p.maxNativeZoom, p.keepBuffer, p.panBuffer), std::make_tuple(3, 9, 1, 0));
  EXPECT_EQ(p.onFailure, TileFailure::keep);
  ASSERT_TRUE(p.bounds);
  EXPECT_EQ(p.bounds->west, -130);

  ObsFieldTiles tiles;
  auto* first = tiles.layer(in);
  in.opacity = 0.3;
  auto* dimmed = tiles.layer(in);
  EXPECT_EQ(first, dimmed) << "an opacity change keeps the loaded layer";
  EXPECT_DOUBLE_EQ(dimmed->opacity(), 0.3);
  in.urlOptions = {{"r", "18z"}};
  EXPECT_EQ(tiles.made(), 1);
  tiles.layer(in);
  EXPECT_EQ(tiles.made(), 2) << "a new address makes a new layer";
}

}  // namespace
}  // namespace hv
