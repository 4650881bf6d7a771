// The layer table: its rows as the controls read them, the groups as the console narrows them
// (the observation manifest, the winter product), the radar source label and the swatch, against
// an in-process devserver where the console needs one.
#include "app/screens/radar_map/layers/map_layers.h"

#include <gtest/gtest.h>

#include "app/theme/palette.h"
#include "tests/support/loopback_server.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tools/devserver/devserver.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/cairo_handles.h"

namespace hv {
namespace {

using testing::run;

// One expected table entry. The values are written out by hand rather than read from the table, so
// an accidental change to a row fails the test. Colours are 0xAARRGGBB numbers, compared with the
// argb of a Color.
struct Row {
  const char* key;
  const char* label;
  const char* shortLabel;
  BarGlyph glyph;
  std::uint32_t color;
  std::vector<std::uint32_t> swatches;
  const char* note;  // null: none
  // Whether the row has settings to show; lightning, for example, has none and so reports false.
  bool pane;
};

// The order matters: the test compares by index, so a row added to or moved within the layer table
// needs the same change at the same place here.
const std::vector<Row> kRows = {
    {"polygons", "NWS polygons", "Alerts", BarGlyph::alerts, 0xFFE79C3C, {0xFFE79C3C}, nullptr, true},
    {"places", "Your places", "My places", BarGlyph::home, 0xFFC58AF9, {0xFFC58AF9}, nullptr, true},
    {"storms", "Storm cells", "Storms", BarGlyph::cell, 0xFFE0542F, {0xFF5C6A72, 0xFF3F9E7C, 0xFFDD7B2F, 0xFFA5309B},
     nullptr, true},
    {"lightning", "GLM lightning", "Lightning", BarGlyph::bolt, 0xFF68C9D3, {0xFF68C9D3}, nullptr, false},
    {"satellite", "GOES satellite", "Satellite", BarGlyph::satellite, 0xFF6F8DB0, {0xFF0D1A2B, 0xFFE0A050, 0xFFE8EDF2},
     "GOES satellite: cloud by day, city lights at night", true},
    {"stations", "Weather stations", "Stations", BarGlyph::gauge, 0xFF4A90D9, {0xFF4A90D9}, nullptr, false},
    {"lsr", "NWS storm reports", "Reports", BarGlyph::diamond, 0xFF4A8FD0, {0xFF6F8FA8, 0xFF4A8FD0, 0xFF3FA65F, 0xFFE03131},
     "NWS storm reports: official, already happened", false},
    {"spotters", "Spotter reports", "Spotter reports", BarGlyph::pin, 0xFFF0AA28, {0xFF969696, 0xFFF0AA28, 0xFFE13232},
     nullptr, false},
    {"spotterPositions", "Spotters in the field", "Spotters out", BarGlyph::cast, 0xFF3FB68B, {0xFF3FB68B}, nullptr, true},
    {"radarSites", "Radar sites", "Radar sites", BarGlyph::sites, 0xFF3FA66A, {0xFF3FA66A, 0xFFE79C3C, 0xFFF04A46},
     "Radar sites: tap one to draw it", true},
    {"rainfall", "Rainfall map", "Rainfall", BarGlyph::rain, 0xFF4A8FD0,
     {0xFF7AC4B6, 0xFF4EA5C4, 0xFF4A55B0, 0xFFB53E86, 0xFFD63D49}, nullptr, true},
    {"wind", "Wind", "Wind", BarGlyph::wind, 0xFFB4CDE0, {0xFF8A9CB0, 0xFFD6E2EC, 0xFFFCFCFC, 0xFFFFE896, 0xFFF45C5C},
     nullptr, true},
    {"gust", "Peak gusts", "Gusts", BarGlyph::gust, 0xFFDECE5C,
     {0xFFB0D6E2, 0xFF70BEA8, 0xFFDECE5C, 0xFFF09634, 0xFFDE4034, 0xFFB82C88}, nullptr, true},
    {"pressure", "Pressure", "Pressure", BarGlyph::baro, 0xFF3A80C4,
     {0xFF5E4FB2, 0xFF3A80C4, 0xFF7ABCD6, 0xFFE4E4DA, 0xFFF4CC80, 0xFFEA9444, 0xFFD05038}, nullptr, true},
    {"outlook", "SPC outlook", "Storm outlook", BarGlyph::calendar, 0xFFE6C04D,
     {0xFFC1E9C1, 0xFF66A366, 0xFFFFE066, 0xFFE6C29A, 0xFFE67D7D, 0xFFFF00FF}, nullptr, true},
    {"winter", "WPC winter", "Winter", BarGlyph::calendar, 0xFF6BAED6,
     {0xFF9EC9E2, 0xFFF2D94E, 0xFFF29A3A, 0xFFD9412B, 0xFF8E2C8E}, "WPC winter", true},
    {"temperature", "Temperature map", "Temperature", BarGlyph::thermo, 0xFFF07C1E,
     {0xFF4A90D9, 0xFF3FA66A, 0xFFD8C94A, 0xFFF07C1E}, nullptr, true},
    {"buoys", "Buoys & sea state", "Marine", BarGlyph::waves, 0xFF299EA0, {0xFF299EA0}, nullptr, false},
};

TEST(MapLayerTable, EighteenRowsInBarOrderFieldByField) {
  // Fatal on purpose, because the loop below indexes both lists by the same number and would run
  // past the end of the shorter one.
  ASSERT_EQ(mapLayers().size(), kRows.size());
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const Row& want = kRows[i];
    const MapLayer& got = mapLayers()[i];
    SCOPED_TRACE(want.key);
    EXPECT_EQ(got.key, want.key);
    EXPECT_EQ(got.label, want.label);
    EXPECT_EQ(got.shortLabel, want.shortLabel);
    EXPECT_EQ(got.glyph, want.glyph);
    EXPECT_EQ(got.color.argb, want.color);
    // The colours are unpacked to plain numbers so that a mismatch is judged, and printed, against
    // the literals of the expected row.
    std::vector<std::uint32_t> swatches;
    for (const Color c : got.swatches) swatches.push_back(c.argb);
    EXPECT_EQ(swatches, want.swatches);
    // A null note must come back as no value at all; an empty string in its place would fail.
    EXPECT_EQ(got.note, want.note ? std::optional<std::string>(want.note) : std::nullopt);
    EXPECT_EQ(got.hasPane, want.pane);
    // Compares addresses, not contents: the lookup has to hand out a pointer into the same storage
    // that mapLayers() returns on each call, not a copy of the row.
    EXPECT_EQ(mapLayer(want.key), &got) << "the lookup finds the row itself";
  }
}

TEST(MapLayerTable, LookupIsExactAndRadarIsNotARow) {
  // The match is case-sensitive, and a key without a row, the empty one included, gives null, so
  // callers with a key from elsewhere must check the result.
  EXPECT_EQ(mapLayer("polygons"), &mapLayers()[0]);
  EXPECT_EQ(mapLayer("Polygons"), nullptr);
  EXPECT_EQ(mapLayer("radar"), nullptr);
  EXPECT_EQ(mapLayer(""), nullptr);
  // The groups hold nineteen keys in all while the table has eighteen rows, so they are not a
  // one-to-one listing of it.
  std::size_t keys = 0;
  for (const auto& g : shownGroups()) keys += g.keys.size();
  EXPECT_EQ(shownGroups().size(), 5u);
  EXPECT_EQ(keys, 19u);
}

// A pane comes from the set in scope, and only for a row that has settings.
TEST(MapLayerTable, PanesComeFromTheScopeForRowsWithSettings) {
  // The builders return null themselves, so a non-null answer from pane() can only be the builder
  // handed over, not something it has built.
  LayerPanes panes;
  int built = 0;
  panes.byKey["places"] = [&](RadarConsole&, const PaneInk&) { ++built; return nullptr; };
  // Lightning gets a builder although its row has no settings. The null expected for it below must
  // therefore come from the row, while storms shows the opposite case: settings, but no builder in
  // the set.
  panes.byKey["lightning"] = [&](RadarConsole&, const PaneInk&) { ++built; return nullptr; };
  EXPECT_NE(mapLayer("places")->pane(panes), nullptr);
  EXPECT_EQ(mapLayer("lightning")->pane(panes), nullptr) << "lightning has nothing to configure";
  EXPECT_EQ(mapLayer("storms")->pane(panes), nullptr) << "no builder handed over yet";
}

// The order of the members matters: the server and the console both use the clock, and the console
// also takes the server's address and the preferences, so it is built last and destroyed first.
struct ConsoleTable : ::testing::Test {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemoryPreferenceStore prefs;
  RadarConsole console{ds.addresses().api, clock, &prefs};

  void pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(done());
  }
  // The keys of the group with this title, in shown order. A title that is not shown gives an
  // empty list, so a vanished group appears as a plain mismatch in the comparison.
  std::vector<std::string> group(const std::string& title) {
    for (const auto& g : shownGroupsFor(console)) {
      if (g.title == title) return g.keys;
    }
    return {};
  }
  // Each call starts from the server's full manifest and edits its own copy, so drops do not add
  // up from one call to the next. Wind has its own flag because it is a top-level entry and not
  // one of the fields.
  void serveManifest(const std::vector<std::string>& dropFields, bool dropWind) {
    auto m = ds.obsFields().manifest();
    for (const auto& f : dropFields) m["fields"].erase(f);
    if (dropWind) m.erase("wind");
    ds.faults().set("/obsfield/manifest.json", {.body = m.dump(), .count = 1000});
  }
};

// Every row's switch goes through the console and its on-state reads the console back.
TEST_F(ConsoleTable, EachRowFlipsItsLayerThroughTheConsole) {
  for (const MapLayer& row : mapLayers()) {
    if (row.key == "winter") continue;  // needs a winter product first (below)
    SCOPED_TRACE(row.key);
    const bool before = row.isOn(console);
    // Toggling twice tests both directions whatever the layer's opening state, and puts it back,
    // so that one row's switch does not carry over into the next on the shared console.
    row.toggle(console);
    EXPECT_EQ(row.isOn(console), !before);
    row.toggle(console);
    EXPECT_EQ(row.isOn(console), before);
  }
}

TEST_F(ConsoleTable, ObservationRowsLeaveAndReturnWithTheManifest) {
  const std::vector<std::string> all{"stations", "buoys", "temperature", "rainfall", "wind", "gust", "pressure"};
  EXPECT_EQ(group("Observations"), all) << "before any manifest";

  serveManifest({"gust", "pressure"}, true);
  console.toggleTemperature();
  run(console.obsFields().load());
  // Without this check a load that never took effect would be hard to tell apart, since all seven
  // rows show before a manifest arrives. With gust, pressure and wind dropped, four of the seven
  // remain.
  ASSERT_TRUE(console.obsFields().loaded());
  EXPECT_EQ(group("Observations"), (std::vector<std::string>{"stations", "buoys", "temperature", "rainfall"}));
  EXPECT_FALSE(mapLayer("wind")->shownIn(console));

  // Only pressure is missing now, so wind and gust come back in their old places and six rows
  // show.
  serveManifest({"pressure"}, false);
  run(console.obsFields().load());
  EXPECT_EQ(group("Observations"),
            (std::vector<std::string>{"stations", "buoys", "temperature", "rainfall", "wind", "gust"}));

  // The last good manifest lacked pressure, yet all seven rows are expected after the failure: the
  // narrowing from an earlier manifest must not outlive a failed load.
  ds.faults().set("/obsfield/manifest.json", {.status = 500, .count = 1000});
  run(console.obsFields().load());
  ASSERT_TRUE(console.obsFields().failed());
  EXPECT_EQ(group("Observations"), all) << "a failed manifest hides nothing";
}

TEST_F(ConsoleTable, TheWinterRowAppliesOnceAWinterProductIsOn) {
  EXPECT_FALSE(mapLayer("winter")->isOn(console));
  EXPECT_EQ(group("Hazards"), (std::vector<std::string>{"polygons", "outlook", "storms"}));
  console.showWinter(WinterMapQuery::wssi(1));
  // Winter takes its place between outlook and storms rather than at the end of the group.
  EXPECT_EQ(group("Hazards"), (std::vector<std::string>{"polygons", "outlook", "winter", "storms"}));
  EXPECT_TRUE(mapLayer("winter")->isOn(console));
  // Being on and being shown are separate states: switching off clears the first only, which
  // leaves the row in place to switch the layer on again.
  mapLayer("winter")->toggle(console);
  EXPECT_FALSE(mapLayer("winter")->isOn(console));
  EXPECT_TRUE(mapLayer("winter")->shownIn(console)) << "switched off, the product stays chosen";
}

TEST_F(ConsoleTable, TheRadarSourceNamesSitesAndProduct) {
  // Both products share the slug n0q, so the slug cannot tell the label which wording to use.
  RadarProduct base{.slug = "n0q", .label = "Base reflectivity", .shape = RadarShape::site};
  RadarProduct mosaic{.slug = "n0q", .label = "US composite", .shape = RadarShape::mosaic};
  struct Case {
    bool on;
    std::vector<std::string> sites;
    std::optional<std::string> level2;
    RadarProduct product;
    const char* want;
  };
  // Off wins over everything else, and a mosaic ignores the chosen site. Otherwise the sites are
  // joined with a plus, or replaced by Nearest when there are none, and the product name is
  // lowercased; a Level II product takes the place of the base one, so KTLX with Velocity reads
  // "KTLX Level II velocity".
  const std::vector<Case> cases = {
      {true, {"KTLX"}, std::nullopt, base, "KTLX base reflectivity"},
      {true, {"KTLX", "KINX"}, std::nullopt, base, "KTLX+KINX base reflectivity"},
      {true, {}, std::nullopt, base, "Nearest base reflectivity"},
      {true, {"KTLX"}, "Velocity", base, "KTLX Level II velocity"},
      {true, {"KTLX"}, std::nullopt, mosaic, "US composite"},
      {false, {"KTLX"}, "Velocity", base, "Off"},
  };
  for (const auto& c : cases) EXPECT_EQ(radarSourceText(c.on, c.sites, c.level2, c.product), c.want);

  // The console's own: the opening mosaic product, then radar off.
  EXPECT_EQ(radarSourceLabel(console), console.product().label);
  // The check above only holds with the radar on, so this single toggle switches it off.
  console.toggleRadar();
  EXPECT_EQ(radarSourceLabel(console), "Off");
}

TEST(MapLayerSwatch, GradientWhileOnFlatMutedWhileOff) {
  const auto& storms = mapLayer("storms")->swatches;
  // The whole decoration is compared, so a gradient must come without a fill of its own and a fill
  // without a gradient. One colour gives a flat fill, no colours a neutral one, and off gives the
  // muted fill whatever the colours are.
  EXPECT_EQ(swatchDecoration(storms, true), (SwatchDecoration{.gradient = storms}));
  EXPECT_EQ(swatchDecoration(storms, false), (SwatchDecoration{.fill = HvColors::neutral700()}));
  EXPECT_EQ(swatchDecoration({Color(0xFF68C9D3)}, true), (SwatchDecoration{.fill = Color(0xFF68C9D3)}));
  EXPECT_EQ(swatchDecoration({}, true), (SwatchDecoration{.fill = HvColors::neutral600()}));

  // Painted: the ends of an 11 px swatch carry the first and last colours.
  tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 110, 11));
  tk::CairoContext cr(cairo_create(s.get()));
  paintSwatch(cr.get(), 110, 11, swatchDecoration(storms, true));
  // Cairo may still hold drawing back, so the surface is flushed before its memory is read
  // directly.
  cairo_surface_flush(s.get());
  // Reads row 5, the middle of the eleven, away from the top and bottom edges. The stride is in
  // bytes and a pixel takes four, hence x * 4; x may run from 0 to 109.
  auto px = [&](int x) {
    return Color(*reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s.get()) +
                                                       5 * cairo_image_surface_get_stride(s.get()) + x * 4));
  };
  // A pixel at the end may already be blended slightly towards the next colour, so each channel
  // may be off by 6. The two end colours differ by 73 in red alone (0x5C against 0xA5), so one
  // cannot pass for the other.
  auto close = [](Color a, Color b) {
    return std::abs(a.r() - b.r()) <= 6 && std::abs(a.g() - b.g()) <= 6 && std::abs(a.b() - b.b()) <= 6;
  };
  EXPECT_TRUE(close(px(0), storms.front()));
  EXPECT_TRUE(close(px(109), storms.back()));
  // The middle must have moved on from the first colour, which rules out a swatch that holds it
  // until near the far end.
  EXPECT_FALSE(close(px(55), storms.front()));
}

}  // namespace
}  // namespace hv
