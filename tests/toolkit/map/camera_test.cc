#include "toolkit/map/camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tk::map {
namespace {

TEST(MapCamera, ProjectionRoundTripsAndKnownValues) {
  struct Case {
    double lat, lon, zoom;
  };
  const Case cases[] = {{0, 0, 0}, {41.8781, -87.6298, 13}, {-33.86, 151.21, 7.5}, {85.0511, 179.99, 19},
                        {-85.0511, -180, 2}, {64.84, -147.72, 11.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << "," << c.lon << " z" << c.zoom);
    EXPECT_NEAR(lonAt(worldX(c.lon, c.zoom), c.zoom), c.lon, 1e-9);
    EXPECT_NEAR(latAt(worldY(c.lat, c.zoom), c.zoom), c.lat, 1e-9);
    Camera cam{{c.lat, c.lon}, c.zoom, 1280, 720};
    for (ScreenPoint s : {ScreenPoint{0, 0}, ScreenPoint{640, 360}, ScreenPoint{1279, 719}, ScreenPoint{-50, 900}}) {
      const ScreenPoint back = cam.project(cam.unproject(s));
      if (std::fabs(cam.unproject(s).lat) < kMaxLatitude) {
        EXPECT_NEAR(back.x, s.x, 1e-6);
        EXPECT_NEAR(back.y, s.y, 1e-6);
      }
    }
    const ScreenPoint mid = cam.project({c.lat, c.lon});
    EXPECT_NEAR(mid.x, 640, 1e-6);
    EXPECT_NEAR(mid.y, 360, 1e-6);
  }
  EXPECT_DOUBLE_EQ(worldX(0, 0), 128);
  EXPECT_NEAR(worldY(0, 0), 128, 1e-9);
  EXPECT_DOUBLE_EQ(worldX(-180, 3), 0);
  // The Chicago tiles of the test data hold the Loop.
  EXPECT_EQ(tileColumn(-87.65, 13), 2101);
  EXPECT_EQ(tileRow(41.88, 13), 3044);
  EXPECT_EQ(tileColumn(180, 2), 3);   // clamped into the grid
  EXPECT_EQ(tileRow(-90, 4), 15);
}

TEST(MapCamera, ZoomAboutAPointKeepsThatPointStill) {
  Camera cam{{41.88, -87.63}, 10, 800, 600};
  for (double dz : {0.5, 1.0, -1.5, 3.25}) {
    const ScreenPoint anchor{123, 456};
    const LatLng under = cam.unproject(anchor);
    const Camera z = cam.zoomedAbout(anchor, cam.zoom + dz);
    EXPECT_DOUBLE_EQ(z.zoom, cam.zoom + dz);
    const ScreenPoint s = z.project(under);
    EXPECT_NEAR(s.x, anchor.x, 1e-6);
    EXPECT_NEAR(s.y, anchor.y, 1e-6);
  }
  EXPECT_DOUBLE_EQ(cam.zoomedAbout({0, 0}, 25).zoom, kMaxZoom);
  EXPECT_DOUBLE_EQ(cam.zoomedAbout({0, 0}, 0).zoom, kMinZoom);
  const Camera p = cam.panned(30, -20);
  const ScreenPoint moved = p.project(cam.unproject({100, 100}));
  EXPECT_NEAR(moved.x, 130, 1e-6);
  EXPECT_NEAR(moved.y, 80, 1e-6);
}

TEST(MapCamera, FitBoundsFillsThePaddedSpace) {
  struct Case {
    GeoBox box;
    Padding pad;
    double minZoom;
    std::optional<double> maxZoom;
    std::optional<double> wantZoom;  // when clamping decides it
  };
  const Case cases[] = {
      {{-90, 40, -86, 43}, {48, 48, 48, 96}, 0, 10, std::nullopt},
      {{-100, 30, -80, 45}, {60, 60, 436, 60}, 0, std::nullopt, std::nullopt},
      {{-87.6300, 41.8800, -87.6299, 41.8801}, {48, 48, 48, 96}, 0, 10, 10.0},  // a point: max zoom
      {{-87.6300, 41.8800, -87.6299, 41.8801}, {}, 0, std::nullopt, kMaxZoom},  // clamped to 19
      {{-179, -80, 179, 80}, {}, 0, std::nullopt, kMinZoom},                      // the world: clamped to 2
  };
  for (const auto& c : cases) {
    const Camera cam = fitBounds(c.box, 1280, 720, {c.pad, c.minZoom, c.maxZoom});
    if (c.wantZoom) {
      EXPECT_DOUBLE_EQ(cam.zoom, *c.wantZoom);
      continue;
    }
    const ScreenPoint nw = cam.project({c.box.north, c.box.west});
    const ScreenPoint se = cam.project({c.box.south, c.box.east});
    EXPECT_GE(nw.x, c.pad.left - 1e-6);
    EXPECT_GE(nw.y, c.pad.top - 1e-6);
    EXPECT_LE(se.x, 1280 - c.pad.right + 1e-6);
    EXPECT_LE(se.y, 720 - c.pad.bottom + 1e-6);
    // Tight in one direction: no rounding of the zoom.
    const bool tightX = std::fabs(nw.x - c.pad.left) < 1e-6 && std::fabs(se.x - (1280 - c.pad.right)) < 1e-6;
    const bool tightY = std::fabs(nw.y - c.pad.top) < 1e-6 && std::fabs(se.y - (720 - c.pad.bottom)) < 1e-6;
    EXPECT_TRUE(tightX || tightY);
    EXPECT_NE(cam.zoom, std::floor(cam.zoom));
  }
}

}  // namespace
}  // namespace tk::map
