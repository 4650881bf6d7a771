/*
 * Drives one MyLocation from its three sources, the device point, the saved places and the sharing
 * setting, and counts the notices it sends. Each step changes a source and then sets off its
 * notify, setter or load. The steps build on one another's published point and count, so their
 * order matters.
 */
#include "app/state/places/my_location.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// A point `metres` north of `from`, by the same geodesic the state uses.
HvLatLng north(HvLatLng from, double metres) { return {from.latitude + metres / 111070.0, from.longitude}; }

TEST(MyLocation, PublishesOnlyChangesThatMatter) {
  tk::MemoryPreferenceStore prefs;
  prefs.setString("hv.settings.v1", R"({"location_sharing":true})");
  HvSettings settings(&prefs);
  settings.load();
  SavedLocations places(nullptr, &prefs);
  tk::Notifier moved;
  std::optional<HvLatLng> point = HvLatLng{41.6, -93.6};
  HvDevicePosition device{[&] { return point; }, [&](std::function<void()> fn) { return moved.listen(std::move(fn)); },
                          nullptr};
  MyLocation mine(device, places, settings);
  int notices = 0;
  auto sub = mine.listen([&] { ++notices; });
  ASSERT_TRUE(mine.place());
  EXPECT_EQ(mine.place()->id, SavedLocation::deviceId);
  const HvLatLng start = mine.place()->point;

  // Too short a move to publish: the place keeps its old point.
  point = north(start, 500);
  ASSERT_NEAR(metresBetween(start, *point), 500, 2);
  moved.notify();
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(mine.place()->point, start);

  // The move is measured from the published point: 900 m from there, though only 400 m from the
  // last reading.
  point = north(start, 900);
  moved.notify();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(mine.place()->point, *point);

  places.setRadius(SavedLocation::deviceId, 15);
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(mine.place()->alertRadiusMi, 15);

  prefs.setString("hv.settings.v1", R"({"location_sharing":false})");
  settings.load();
  EXPECT_FALSE(mine.place());
  EXPECT_FALSE(mine.sharing());
  // How many notices switching off sends is left open; switching on again must send exactly one.
  const int off = notices;
  prefs.setString("hv.settings.v1", R"({"location_sharing":true})");
  settings.load();
  EXPECT_EQ(notices, off + 1);

  // Sharing on but no position young enough: no place.
  point.reset();
  moved.notify();
  EXPECT_FALSE(mine.place());
  // Nearly antipodal points still give a distance.
  EXPECT_GT(metresBetween({0, 0}, {0.5, 179.7}), 1.9e7);
}

}  // namespace
}  // namespace hv
