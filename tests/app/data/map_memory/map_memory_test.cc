// What the map remembers: each read validates what it finds and yields nothing for a damaged or
// foreign value.
#include "app/data/map_memory/map_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hv {
namespace {

// The limits themselves are kept: latitude 90, longitude -180, zoom 2 and zoom 19 pass, while
// values just beyond them lose the whole view.
TEST(MapMemory, ViewIsRestoredOnlyWholeAndInsideItsBounds) {
  // Comparisons with NaN are false, so a check that merely rejects values below or above a limit
  // would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double lat, lon, zoom;
    bool kept;
  } cases[] = {
      {91, 0, 5, false},       {90, -180, 5, true},    {-90.0001, 0, 5, false}, {0, 180.5, 5, false},
      {40, -95, 1.5, false},   {40, -95, 19.5, false}, {40, -95, 2.0, true},    {40, -95, 19.0, true},
      {nan, -95, 5, false},    {40, nan, 5, false},    {40, -95, nan, false},
  };
  for (const auto& c : cases) {
    // A new store for each case, so a refused view cannot be hidden by one saved earlier.
    tk::MemoryPreferenceStore prefs;
    MapMemory memory(&prefs);
    memory.saveView({c.lat, c.lon}, c.zoom);
    const auto view = memory.loadView();
    EXPECT_EQ(view.has_value(), c.kept) << c.lat << " " << c.lon << " " << c.zoom;
    if (view && c.kept) { EXPECT_EQ(view->zoom, c.zoom); }
  }

  // The keys are written one at a time here to form partial views that saveView would not leave
  // behind.
  tk::MemoryPreferenceStore prefs;
  MapMemory memory(&prefs);
  prefs.setDouble(MapMemory::kLat, 40);
  prefs.setDouble(MapMemory::kLon, -95);
  EXPECT_FALSE(memory.loadView());  // no zoom
  prefs.setString(MapMemory::kZoom, "5");
  EXPECT_FALSE(memory.loadView());  // a zoom of another type
  prefs.setDouble(MapMemory::kZoom, 5);
  ASSERT_TRUE(memory.loadView());
  EXPECT_EQ(memory.loadView()->center, (HvLatLng{40, -95}));
}

TEST(MapMemory, ChoicesAreCheckedByPatternAndName) {
  tk::MemoryPreferenceStore prefs;
  MapMemory memory(&prefs);
  EXPECT_FALSE(memory.loadOutlook());
  EXPECT_FALSE(memory.loadRainWindow());
  EXPECT_FALSE(memory.loadLayers());
  struct {
    const char* id;
    // The whole id must match: a leading x, a trailing space, a capital letter or a missing kind
    // each spoil it.
    bool kept;
  } outlooks[] = {{"day1-categorical", true}, {"day3-probabilistic", true}, {"day4-categorical", false},
                  {"day1-", false},           {"day1-Torn", false},         {"xday1-hail", false},
                  {"day1-hail ", false}};
  for (const auto& o : outlooks) {
    // The store is shared between rounds, so a refused id must give nothing and not the good one
    // saved before it.
    memory.saveOutlook(o.id);
    EXPECT_EQ(memory.loadOutlook().has_value(), o.kept) << o.id;
  }
  for (const char* w : {"rain_1h", "rain_24h", "rain_6h"}) {
    memory.saveRainWindow(w);
    EXPECT_EQ(memory.loadRainWindow().has_value(), std::string(w) != "rain_6h") << w;
  }

  // A style without a source: the source stays unknown.
  prefs.setString(MapMemory::kWindStyle, "barbs");
  auto wind = memory.loadWind();
  EXPECT_EQ(wind.style, WindStyle::barbs);
  EXPECT_FALSE(wind.source);
  prefs.setString(MapMemory::kWindBarbs, "Grid");  // names compare exactly
  EXPECT_FALSE(memory.loadWind().source);
  // Saving replaces the unreadable "Grid" with the exact lower-case name that loading accepts.
  memory.saveWind(WindStyle::flow, BarbSource::grid);
  wind = memory.loadWind();
  EXPECT_EQ(wind.style, WindStyle::flow);
  EXPECT_EQ(wind.source, BarbSource::grid);
  EXPECT_EQ(prefs.getString(MapMemory::kWindBarbs), "grid");

  // Hidden types without kinds restore nothing; an empty layer list is a remembered set.
  prefs.setStringList(MapMemory::kAlertTypesOff, {"tornado"});
  EXPECT_FALSE(memory.loadAlertTypes());
  memory.saveLayers({});
  // An empty list is a value of its own, unlike the missing one at the top of this test, so a user
  // who turned every layer off gets that back.
  ASSERT_TRUE(memory.loadLayers());
  EXPECT_TRUE(memory.loadLayers()->empty());
}

// Saving must neither throw nor leave a value in memory that a later load would return.
TEST(MapMemory, WritesToAStoreThatRefusesAreDropped) {
  tk::MemoryPreferenceStore prefs;
  prefs.failWrites = true;
  MapMemory memory(&prefs);
  memory.saveView({40, -95}, 6);
  memory.saveLayers({"radar"});
  EXPECT_FALSE(memory.loadView());
  EXPECT_FALSE(memory.loadLayers());
}

}  // namespace
}  // namespace hv
