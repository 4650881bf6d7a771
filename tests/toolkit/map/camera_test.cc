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

// Across the 180th meridian the world starts again: longitudes turn, and a shape stays whole on
// the copy nearest the camera, however its points give their longitudes.
TEST(MapCamera, ShapesAcrossTheDateLineStayWholeNearTheCamera) {
  EXPECT_DOUBLE_EQ(wrapLongitude(190), -170);
  EXPECT_DOUBLE_EQ(wrapLongitude(-190), 170);
  EXPECT_DOUBLE_EQ(wrapLongitude(180), -180);
  EXPECT_DOUBLE_EQ(wrapLongitude(-180), -180);
  EXPECT_DOUBLE_EQ(longitudeNear(-179, 179), 181);
  EXPECT_DOUBLE_EQ(longitudeNear(179, -179), -181);
  EXPECT_DOUBLE_EQ(longitudeNear(10, 0), 10);

  const Camera cam{{20, 179.5}, 6, 800, 600};
  // A track from 178 E to 178 W: a short line through the middle, not one across the world.
  const std::vector<LatLng> track{{19, 178}, {20, 179.5}, {21, -178}};
  const auto on = cam.projectShape(track);
  ASSERT_EQ(on.size(), 3u);
  EXPECT_NEAR(on[1].x, 400, 1e-6);
  EXPECT_LT(on[0].x, on[1].x);
  EXPECT_GT(on[2].x, on[1].x);
  EXPECT_LT(on[2].x - on[0].x, 800);
  // The same track written from its far end, or a turn away, lands in the same place.
  const auto turned = cam.projectShape({{19, 178 - 360}, {20, 179.5 + 360}, {21, 182}});
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(turned[i].x, on[i].x, 1e-6) << i;
  // A shape far from the camera is drawn on its nearest copy: Honolulu from a camera at 179.5.
  EXPECT_NEAR(cam.projectNear({21.3, -157.8}).x, cam.project({21.3, 202.2}).x, 1e-6);
  EXPECT_LT(cam.projectNear({21.3, -157.8}).x - 400, cam.project({0, 180 + 90}).x - 400);
  // A hole goes with its polygon's copy, however its points are written.
  const std::vector<LatLng> ring{{10, 170}, {10, -170}, {30, -170}, {30, 170}};
  const double start = cam.shapeStart(ring);
  const auto hole = cam.projectShape({{15, -178}, {15, 178}, {25, 178}}, start);
  const auto outer = cam.projectShape(ring);
  EXPECT_GT(hole[0].x, outer[0].x);
  EXPECT_LT(hole[0].x, outer[1].x);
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
