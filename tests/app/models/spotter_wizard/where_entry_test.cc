// The where step's screen-free rules: the direction-and-distance entry against a real wizard,
// typed coordinates, the preview label and the degree texts.
#include "app/models/spotter_wizard/where_entry.h"

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "toolkit/runtime/completion.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

const HvLatLng kFix{35.2201, -97.4389};

struct WhereWizard {
  tk::ManualClock clock{tk::TimePoint{}};
  HvReportWizard w;
  explicit WhereWizard(bool metric = false, HvReportMode mode = HvReportMode::self)
      : w(clock, options(metric, mode)) {}
  static HvReportWizard::Options options(bool metric, HvReportMode mode) {
    HvReportWizard::Options o;
    o.metric = metric;
    o.mode = mode;
    o.zone = *HvTimeZone::named("America/Chicago");
    return o;
  }
  void fix(HvLatLng at) {
    tk::runUntilDone(w.locate([at]() -> tk::Task<HvReportWizard::Fix> { co_return HvReportWizard::Fix{at, 8.0}; }));
  }
};

struct Geodesic {
  double metres, azimuth;
};
Geodesic between(HvLatLng a, HvLatLng b) {
  Geodesic g{};
  double azi2 = 0;
  GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, g.metres, g.azimuth, azi2);
  return g;
}

// A point `miles` away whose bearing, as the wizard measures it, is `bearing` exactly.
HvLatLng at(double bearing, double miles) {
  double azimuth = bearing;
  for (int i = 0; i < 8; ++i) azimuth += bearing - bearingBetween(kFix, destinationFrom(kFix, azimuth, miles * 1609.344));
  return destinationFrom(kFix, azimuth, miles * 1609.344);
}

TEST(WhereEntry, WritesTheDestinationOfDirectionAndDistance) {
  const struct {
    bool metric;
    int direction;
    double distance;
    double metres;
  } cases[] = {
      {false, 2, 2, 3218.688},   // "E" at 2 miles
      {true, 2, 2, 2000},        // a kilometre is 1000 m
      {false, 5, 0.5, 804.672},  // "SW" at the shortest step
      {false, 0, 25, 40233.6},   // "N" at the longest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << kWhereDirections[c.direction].abbreviation << " " << c.distance);
    WhereWizard z(c.metric);
    z.fix(kFix);
    HvDirectionEntry e{c.direction, c.distance, false};
    e.write(z.w);
    ASSERT_TRUE(z.w.eventPoint());
    const Geodesic g = between(kFix, *z.w.eventPoint());
    EXPECT_NEAR(g.metres, c.metres, 1e-3);
    EXPECT_NEAR(std::remainder(g.azimuth - kWhereDirections[c.direction].bearing, 360.0), 0, 1e-6);
  }
}

TEST(WhereEntry, WritesNothingWithoutAFixOrADirection) {
  WhereWizard none;
  HvDirectionEntry e{2, 2, false};
  e.write(none.w);
  EXPECT_FALSE(none.w.eventPoint());

  WhereWizard z;
  z.fix(kFix);
  HvDirectionEntry undecided;
  undecided.farther();
  undecided.write(z.w);
  EXPECT_FALSE(z.w.eventPoint());

  // "It fell here" puts the point on the fix; turned off with no direction it is cleared by the
  // step, and writing then leaves it cleared.
  undecided.here = true;
  undecided.write(z.w);
  EXPECT_EQ(z.w.eventPoint(), kFix);
}

TEST(WhereEntry, StepperLimitsAndTexts) {
  HvDirectionEntry e;
  EXPECT_EQ(e.distanceText(), "1");
  e.closer();
  EXPECT_EQ(e.distance, 0.5);
  EXPECT_FALSE(e.canCloser());
  e.closer();
  EXPECT_EQ(e.distance, 0.5);
  EXPECT_TRUE(e.canFarther());
  e.distance = 24.5;
  e.farther();
  EXPECT_EQ(e.distance, 25);
  EXPECT_FALSE(e.canFarther());
  e.farther();
  EXPECT_EQ(e.distance, 25);
  e.here = true;
  EXPECT_EQ(e.distanceText(), "0");
  EXPECT_FALSE(e.canCloser() || e.canFarther());

  EXPECT_EQ(hvReportDistance(2.5), "2.5");
  EXPECT_EQ(hvReportDistance(3.0), "3");
  EXPECT_EQ(hvReportDistance(25), "25");
  EXPECT_EQ(hvReportDistance(0.5), "0.5");
}

TEST(WhereEntry, ReadsBackWhatTheWizardHolds) {
  // 3.2 miles at 22.5 degrees: the boundary goes to NE, the distance to the nearest half.
  {
    WhereWizard z;
    z.fix(kFix);
    z.w.setEventPoint(at(22.5, 3.2));
    ASSERT_NEAR(z.w.eventOffset()->bearingDeg, 22.5, 1e-9);
    HvDirectionEntry e;
    e.readBack(z.w);
    ASSERT_TRUE(e.direction);
    EXPECT_EQ(kWhereDirections[*e.direction].abbreviation, "NE");
    EXPECT_EQ(e.distanceText(), "3");
    EXPECT_FALSE(e.here);
  }
  // On the fix: here, no direction.
  {
    WhereWizard z;
    z.fix(kFix);
    z.w.setEventPoint(kFix);
    HvDirectionEntry e;
    e.readBack(z.w);
    EXPECT_TRUE(e.here);
    EXPECT_FALSE(e.direction);
    EXPECT_EQ(e.distanceText(), "0");
  }
  // Far and near: kept between the limits; nothing placed leaves the entry as it was.
  {
    WhereWizard z;
    z.fix(kFix);
    z.w.setEventPoint(destinationFrom(kFix, 300, 80 * 1609.344));
    HvDirectionEntry e;
    e.readBack(z.w);
    EXPECT_EQ(kWhereDirections[*e.direction].abbreviation, "NW");
    EXPECT_EQ(e.distance, 25);
    z.w.setEventPoint(destinationFrom(kFix, 180, 0.1 * 1609.344));
    e.readBack(z.w);
    EXPECT_EQ(e.distance, 0.5);
    EXPECT_EQ(kWhereDirections[*e.direction].abbreviation, "S");
    WhereWizard empty;
    empty.fix(kFix);
    HvDirectionEntry untouched;
    untouched.readBack(empty.w);
    EXPECT_FALSE(untouched.direction || untouched.here);
    EXPECT_EQ(untouched.distance, 1);
  }
  // Read back and written again with no change: the placed point stays until the entry changes.
  {
    WhereWizard z;
    z.fix(kFix);
    const HvLatLng placed = destinationFrom(kFix, 100, 2.2 * 1609.344);
    z.w.setEventPoint(placed);
    HvDirectionEntry e;
    e.readBack(z.w);
    EXPECT_EQ(z.w.eventPoint(), placed);
    e.farther();
    e.write(z.w);
    const Geodesic g = between(kFix, *z.w.eventPoint());
    EXPECT_NEAR(g.metres, 2.5 * 1609.344, 1e-3);
    EXPECT_NEAR(g.azimuth, 90, 1e-6);
  }
}

TEST(WhereEntry, AnAntipodalEventStillGivesAnOffset) {
  WhereWizard z;
  z.fix(kFix);
  z.w.setEventPoint(HvLatLng{-kFix.latitude, kFix.longitude + 180});
  const auto offset = z.w.eventOffset();
  ASSERT_TRUE(offset);
  EXPECT_GT(offset->distance, 12000);
  HvDirectionEntry e;
  e.readBack(z.w);
  EXPECT_EQ(e.distance, 25);
}

TEST(WhereEntry, PreviewLabels) {
  EXPECT_EQ(hvPreviewLabel(std::nullopt, false), "Map showing your position. Pick a direction to place the event.");
  EXPECT_EQ(hvPreviewLabel(std::nullopt, true), "Map showing the event at your position.");
  WhereWizard z;
  z.fix(kFix);
  HvDirectionEntry{2, 2, false}.write(z.w);
  EXPECT_EQ(hvPreviewLabel(z.w.eventOffset(), true), "Map showing your position and the event about 2 miles to the east");
  WhereWizard k(true);
  k.fix(kFix);
  HvDirectionEntry{5, 3.5, false}.write(k.w);
  EXPECT_EQ(hvPreviewLabel(k.w.eventOffset(), true),
            "Map showing your position and the event about 3.5 kilometers to the southwest");
  // Between two of the eight the compass name stands for itself.
  EXPECT_EQ(hvPreviewLabel(HvEventOffset{4, "mi", 22.5}, true), "Map showing your position and the event about 4 miles to the NNE");
}

TEST(WhereEntry, TypedCoordinates) {
  const std::string both(kTypedCoordinatesUnreadable), lat(kTypedLatitudeRange), lon(kTypedLongitudeRange);
  const struct {
    const char* latitude;
    const char* longitude;
    std::optional<HvLatLng> point;
    std::string error;
  } cases[] = {
      {"35.2201", "-97.4389", HvLatLng{35.2201, -97.4389}, ""},
      {"", "35.2201, -97.4389", HvLatLng{35.2201, -97.4389}, ""},  // a pair in the longitude alone
      {"41.5 -93.6", "", HvLatLng{41.5, -93.6}, ""},
      {"  41.5,-93.6 ", "12", HvLatLng{41.5, -93.6}, ""},  // the latitude's pair wins
      {"90", "180", HvLatLng{90, 180}, ""},
      {"-90", "-180", HvLatLng{-90, -180}, ""},
      {"+12.5", "1e1", HvLatLng{12.5, 10}, ""},
      {"91", "10", std::nullopt, lat},
      {"45", "-181", std::nullopt, lon},
      {"-91", "10", std::nullopt, lat},
      {"-91", "abc", std::nullopt, both},  // both are read before a range is tested
      {"abc", "10", std::nullopt, both},
      {"", "10", std::nullopt, both},
      {"NaN", "10", std::nullopt, both},
      {"10", "nan", std::nullopt, both},
      {"inf", "10", std::nullopt, lat},
      {"35,2201", "", HvLatLng{35, 2201}, lon},  // read as a pair, then out of range
      {"35.2201.1", "10", std::nullopt, both},
      {"1,5", "-97", HvLatLng{1, 5}, ""},  // a decimal comma reads as a pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "'" << c.latitude << "' '" << c.longitude << "'");
    const auto got = hvReadTypedCoordinates(c.latitude, c.longitude);
    EXPECT_EQ(got.error, c.error);
    if (c.error.empty()) {
      ASSERT_TRUE(got.point);
      EXPECT_EQ(*got.point, *c.point);
    } else {
      EXPECT_FALSE(got.point);
    }
  }
}

TEST(WhereEntry, TypedNumbersIgnoreTheLocale) {
  // Under a locale that writes a decimal comma, "35.5" reads as in the C locale.
  const char* before = setlocale(LC_NUMERIC, nullptr);
  const std::string saved = before ? before : "C";
  ASSERT_TRUE(setlocale(LC_NUMERIC, "de_DE.UTF-8")) << "no de_DE.UTF-8 locale: scripts/setup generates it";
  const std::string point = localeconv()->decimal_point;
  const auto got = hvReadTypedCoordinates("35.5", "-97.25");
  setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(point, ",");
  ASSERT_TRUE(got.point);
  EXPECT_EQ(*got.point, (HvLatLng{35.5, -97.25}));
}

TEST(WhereEntry, CoordinateTexts) {
  EXPECT_EQ(hvPointText({35.22014, -97.43886}), "35.2201, -97.4389");
  EXPECT_EQ(hvCoordinateText(-0.00001), "0.0000");
  EXPECT_EQ(hvCoordinateText(90), "90.0000");
}

TEST(WhereEntry, NearestDirection) {
  const struct {
    double bearing;
    const char* name;
  } cases[] = {{22.5, "NE"}, {22.4, "N"}, {337.5, "N"}, {337.4, "NW"}, {-45, "NW"}, {405, "NE"}, {180, "S"}};
  for (const auto& c : cases) EXPECT_EQ(kWhereDirections[hvNearestWhereDirection(c.bearing)].abbreviation, c.name) << c.bearing;
}

}  // namespace
}  // namespace hv
