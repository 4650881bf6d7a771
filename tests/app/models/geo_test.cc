/*
 * Checks distances, bearings and destinations on the WGS84 ellipsoid, with GeographicLib as the
 * independent answer. vincentyMetres is tested apart from milesBetween, because the iteration may
 * end with no value while milesBetween must still give a finite length. Miles come from whole
 * metres, bearings run clockwise from north from 0 up to but not including 360, and destination
 * longitudes from -180 up to but not including 180.
 */
#include "app/models/geo.h"

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace hv {
namespace {

constexpr double kMilesPerMetre = 0.000621371192;

// The equator of the ellipsoid is a circle of radius 6378137 m, so arc length over radius is the
// exact angle: 80 m is about 0.00072 degrees. This lets a test place two points a chosen number of
// metres apart.
double equatorDegreesFor(double metres) { return metres / 6378137.0 * 180.0 / std::numbers::pi; }

TEST(Geo, Distances) {
  EXPECT_EQ(milesBetween({35, -97}, {35, -97}), 0.0);
  EXPECT_FALSE(offsetBetween({35, -97}, {35, -97}));
  // One degree of latitude near 45 N.
  EXPECT_NEAR(milesBetween({44.5, 0}, {45.5, 0}), 69.05, 0.01);
  // Rounded to whole metres before converting.
  EXPECT_DOUBLE_EQ(milesBetween({0, 0}, {0, equatorDegreesFor(80.2)}), 80 * kMilesPerMetre);
  // The cut-off lies between these two lengths: 80 m is 0.0497 miles and counts as the same place,
  // 81 m is 0.0503 miles and gets an offset.
  EXPECT_FALSE(offsetBetween({0, 0}, {0, equatorDegreesFor(80)}));
  auto at81 = offsetBetween({0, 0}, {0, equatorDegreesFor(81)});
  ASSERT_TRUE(at81);
  EXPECT_NEAR(at81->miles, 0.0503, 0.0001);
  EXPECT_DOUBLE_EQ(at81->bearing, 90);
}

TEST(Geo, VincentyAgreesWithTheGeodesicWhereItSettles) {
  const HvLatLng pairs[][2] = {
      {{35.2, -97.4}, {41.9, -87.6}}, {{-33.9, 151.2}, {51.5, -0.1}}, {{0, 0}, {0, 90}},
      {{10, 179.9}, {10, -179.9}},
  };
  for (const auto& p : pairs) {
    auto v = vincentyMetres(p[0], p[1]);
    ASSERT_TRUE(v) << p[0].latitude << "," << p[0].longitude;
    double s12 = 0;
    GeographicLib::Geodesic::WGS84().Inverse(p[0].latitude, p[0].longitude, p[1].latitude, p[1].longitude, s12);
    EXPECT_NEAR(*v, s12, 0.01);
  }
}

TEST(Geo, NearlyAntipodalPointsGiveTheGeodesicNotAFailure) {
  const HvLatLng pairs[][2] = {
      {{0, 0}, {0.5, 179.7}},
      {{40, -3.7}, {-40, 176.1}},
      {{0, 0}, {0, 180}},
      {{0, 0}, {0, 179.9}},
      {{89.9, 10}, {-89.9, -170}},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(testing::Message() << p[1].latitude << "," << p[1].longitude);
    double s12 = 0;
    GeographicLib::Geodesic::WGS84().Inverse(p[0].latitude, p[0].longitude, p[1].latitude, p[1].longitude, s12);
    // Where the iteration gives nothing, the length must still match the geodesic. Half a meridian
    // is about 20,004 km or 12,430 miles, and no shortest path is longer, hence the upper bound of
    // 12440.
    const double miles = milesBetween(p[0], p[1]);
    EXPECT_TRUE(std::isfinite(miles));
    EXPECT_DOUBLE_EQ(miles, std::round(s12) * kMilesPerMetre);
    EXPECT_GT(miles, 12300);
    EXPECT_LT(miles, 12440);
    auto offset = offsetBetween(p[0], p[1]);
    ASSERT_TRUE(offset);
    EXPECT_GE(offset->bearing, 0);
    EXPECT_LT(offset->bearing, 360);
  }
  // The first two are the cases the plain iteration cannot settle.
  EXPECT_FALSE(vincentyMetres({0, 0}, {0.5, 179.7}));
  EXPECT_FALSE(vincentyMetres({40, -3.7}, {-40, 176.1}));
}

TEST(Geo, DestinationAgreesWithTheGeodesic) {
  const struct {
    HvLatLng from;
    double bearing, metres;
  } cases[] = {
      {{35.2201, -97.4389}, 90, 3218.688}, {{35.2201, -97.4389}, 0, 40233.6}, {{-33.9, 151.2}, 225, 804.672},
      {{0, 0}, 90, 1e7},  // a quarter of the way round along the equator
      {{89.99, 0}, 180, 5000}, {{10, 179.99}, 90, 10000},  // across the date line
      {{40, -3.7}, 37, 1.9e7},
  };
  const auto& g = GeographicLib::Geodesic::WGS84();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.latitude << "," << c.from.longitude << " " << c.bearing << " " << c.metres);
    ASSERT_TRUE(vincentyDestination(c.from, c.bearing, c.metres));
    const HvLatLng to = destinationFrom(c.from, c.bearing, c.metres);
    double lat = 0, lon = 0;
    g.Direct(c.from.latitude, c.from.longitude, c.bearing, c.metres, lat, lon);
    EXPECT_NEAR(to.latitude, lat, 1e-8);
    // Longitudes 360 degrees apart are the same place, so the difference is taken modulo 360.
    // Going 10 km east from 179.99 at latitude 10 passes 180 by about 0.08 degrees and must come
    // out near -179.92.
    EXPECT_NEAR(std::remainder(to.longitude - lon, 360.0), 0, 1e-8);
    EXPECT_GE(to.longitude, -180);
    EXPECT_LT(to.longitude, 180);
    // And the inverse comes back to the same length.
    double s12 = 0;
    // Inverse gives the shortest path, so a case added here must be shorter than the way to the
    // far side of the globe; 1.9e7 m still is.
    g.Inverse(c.from.latitude, c.from.longitude, to.latitude, to.longitude, s12);
    EXPECT_NEAR(s12, c.metres, 1e-3);
  }
}

TEST(Geo, DestinationOfAnyInputReturns) {
  // Absurd lengths still answer a point on the globe; nonsense gives the start back.
  const HvLatLng from{35.2201, -97.4389};
  for (double metres : {1e20, 1e12, -5000.0, 0.0, 2.0037e7}) {
    const HvLatLng to = destinationFrom(from, 45, metres);
    EXPECT_TRUE(std::isfinite(to.latitude) && std::isfinite(to.longitude)) << metres;
    EXPECT_LE(std::fabs(to.latitude), 90) << metres;
  }
  EXPECT_EQ(destinationFrom(from, 0, 0), from);
  EXPECT_EQ(destinationFrom(from, NAN, 1000), from);
  EXPECT_EQ(destinationFrom(from, 90, INFINITY), from);
  // A NaN latitude is not equal even to itself, so the returned start is recognised by its
  // longitude alone.
  EXPECT_EQ(destinationFrom({NAN, 0}, 90, 10).longitude, 0);
}

TEST(Geo, Bearings) {
  EXPECT_DOUBLE_EQ(bearingBetween({0, 0}, {0, 1}), 90);
  EXPECT_DOUBLE_EQ(bearingBetween({0, 0}, {0, -1}), 270);
  EXPECT_DOUBLE_EQ(bearingBetween({0, 0}, {-1, 0}), 180);
  EXPECT_DOUBLE_EQ(bearingBetween({0, 0}, {1, 0}), 0);
  const double b = bearingBetween({35, -97}, {36, -98});
  EXPECT_GT(b, 270);
  EXPECT_LT(b, 360);
}

// Each of the 16 points covers 22.5 degrees centred on its direction, and a boundary belongs to
// the next point clockwise: 11.25 is already NNE and 348.75 already N. Whole turns drop out, so
// 1e9 counts as 280 and reads W. NaN falls back to N.
TEST(Geo, CompassPoints) {
  struct Case {
    double bearing;
    const char* name;
  } cases[] = {
      {11.24, "N"},   {11.25, "NNE"}, {348.75, "N"},  {348.74, "NNW"}, {-90, "W"},  {720, "N"},
      {90, "E"},      {180, "S"},     {202.5, "SSW"}, {359.99, "N"},   {-11.25, "N"}, {-11.26, "NNW"},
      {33.75, "NE"},  {1e9, "W"},     {NAN, "N"},
  };
  for (const auto& c : cases) EXPECT_EQ(compassPoint(c.bearing), c.name) << c.bearing;
}

}  // namespace
}  // namespace hv
