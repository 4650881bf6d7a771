#include "app/models/geo.h"

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace hv {
namespace {

constexpr double kMilesPerMetre = 0.000621371192;

double equatorDegreesFor(double metres) { return metres / 6378137.0 * 180.0 / std::numbers::pi; }

TEST(Geo, Distances) {
  EXPECT_EQ(milesBetween({35, -97}, {35, -97}), 0.0);
  EXPECT_FALSE(offsetBetween({35, -97}, {35, -97}));
  // One degree of latitude near 45 N.
  EXPECT_NEAR(milesBetween({44.5, 0}, {45.5, 0}), 69.05, 0.01);
  // Rounded to whole metres before converting.
  EXPECT_DOUBLE_EQ(milesBetween({0, 0}, {0, equatorDegreesFor(80.2)}), 80 * kMilesPerMetre);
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

TEST(Geo, Bearings) {
  EXPECT_DOUBLE_EQ(bearingBetween({0, 0}, {0, 1}), 90);
  EXPECT_DOUBLE_EQ(bearingBetween({0, 0}, {0, -1}), 270);
  EXPECT_DOUBLE_EQ(bearingBetween({0, 0}, {-1, 0}), 180);
  EXPECT_DOUBLE_EQ(bearingBetween({0, 0}, {1, 0}), 0);
  const double b = bearingBetween({35, -97}, {36, -98});
  EXPECT_GT(b, 270);
  EXPECT_LT(b, 360);
}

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
