// The layer panes: the pane ink of both looks, the colour keys the panes compute from legend
// entries, and the panes themselves in real windows over a console fed by the devserver.
#include "app/screens/radar_map/layer_panes/layer_panes.h"

#include <gtest/gtest.h>

#include "app/data/api/api.h"
#include "app/data/settings/settings.h"
#include "app/models/alerts/alert.h"
#include "app/screens/radar_map/area_layers.h"
#include "app/state/radar/radar_console.h"
#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/app/screens/radar_map/layer_panes/pane_looks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {
namespace {

using testing::near;

// Checks the layer panes from the inside out: the ink tokens against their palettes, the functions
// that compute colour keys, and whole panes built over a console that the devserver feeds. This
// function makes the legend entries for the key tests, giving each stop an opaque colour derived
// from its value, so 5 becomes 0xFF000032. The window tests load the fields before building a
// pane, then check its pixels, texts and semantics, and click chips to see the console change.
// Palette, units and token are shared by the whole process, so a test that changes one puts it
// back or clears it.
ObsFieldEntry entry(std::string unit, std::vector<double> values, std::optional<double> min, std::optional<double> max) {
  ObsFieldEntry e;
  e.unit = std::move(unit);
  // Through a signed integer: a negative value converted straight to unsigned is undefined.
  for (double v : values) e.stops.emplace_back(v, 0xFF000000u + static_cast<std::uint32_t>(static_cast<std::int64_t>(v * 10)));
  // The range is separate from the stops: the stops give the two ends of a key, while min and max
  // are the values found on the map and feed most captions.
  e.min = min;
  e.max = max;
  return e;
}

TEST(PaneInk, ClassicTokensReadThePaletteAtEachCall) {
  const HvPalette* saved = HvColors::current;
  // Built once, before the palette changes, so the second round passes only if each token looks up
  // HvColors::current when it is called.
  const PaneInk ink;
  for (const HvPalette* p : {&HvPalette::dark(), &HvPalette::light()}) {
    HvColors::current = p;
    EXPECT_EQ(ink.text(), p->text);
    EXPECT_EQ(ink.n200(), p->neutral200);
    EXPECT_EQ(ink.n300(), p->neutral300);
    EXPECT_EQ(ink.n400(), p->neutral400);
    EXPECT_EQ(ink.n500(), p->neutral500);
    EXPECT_EQ(ink.n600(), p->neutral600);
    EXPECT_EQ(ink.n700(), p->neutral700);
    EXPECT_EQ(ink.n800(), p->neutral800);
    EXPECT_EQ(ink.accent(), p->accent);
    EXPECT_EQ(ink.accent200(), p->accent200);
    EXPECT_EQ(ink.accent600(), p->accent600);
    EXPECT_EQ(ink.accentOn(), p->accent.withOpacity(0.18));
    EXPECT_EQ(ink.accentRow(), p->accent.withOpacity(0.12));
    EXPECT_EQ(ink.menuFill(), p->surface.withOpacity(0.97));
    EXPECT_EQ(ink.panel(), p->surface.withOpacity(0.96));
    EXPECT_EQ(ink.heading(), "Newsreader");
    // The pane note: the classic note, larger.
    const TextStyle note = paneNoteStyle(ink);
    EXPECT_EQ(note.size, 14);
    EXPECT_EQ(note.lineHeight, 1.5);
    EXPECT_EQ(note.color, HvText::note().color);
  }
  // The palette pointer is global, and later tests would draw in the light palette if it were not
  // put back.
  HvColors::current = saved;
}

TEST(PaneInk, RefreshedTokensTakeThePalettesRoles) {
  for (auto b : {HvBrightness::light, HvBrightness::dark}) {
    const RefreshPalette& p = RefreshPalette::standard(RefreshPaletteName::halvane, b);
    // With a palette given, the ink answers from that one and not from HvColors::current. Several
    // neutral steps fall together on one role, so n200 and n300 cannot be told apart from plain
    // text here.
    const PaneInk ink(p);
    for (Color c : {ink.text(), ink.n200(), ink.n300()}) EXPECT_EQ(c, p.onSurface);
    for (Color c : {ink.n400(), ink.n500(), ink.n600()}) EXPECT_EQ(c, p.onSurfaceMuted);
    EXPECT_EQ(ink.n700(), p.outline);
    EXPECT_EQ(ink.n800(), p.outlineVariant);
    EXPECT_EQ(ink.accent(), p.primary);
    EXPECT_EQ(ink.accent600(), p.primary);
    EXPECT_EQ(ink.accent200(), p.onPrimaryContainer);
    EXPECT_EQ(ink.accentOn(), p.primaryContainer);
    EXPECT_EQ(ink.accentRow(), p.primaryContainer);
    EXPECT_EQ(ink.menuFill(), p.card);
    EXPECT_EQ(ink.panel(), p.card);
    EXPECT_EQ(ink.heading(), "IBM Plex Sans");
    EXPECT_EQ(ink.body(), "IBM Plex Sans");
    const TextStyle note = paneNoteStyle(ink), label = ink.sectionLabel();
    EXPECT_EQ(note.size, 13);
    EXPECT_EQ(note.lineHeight, 1.35);
    EXPECT_EQ(note.color, p.onSurfaceMuted);
    EXPECT_EQ(label.weight, 600);
    EXPECT_EQ(label.letterSpacing, 0.52);
  }
}

TEST(PaneKeys, WindKeyEndsInTheUnitAndBarbsAreInKnots) {
  // The ramp tops out at 20 m/s, which is 44.7 mph, 72 km/h or 38.9 kt before rounding; 10 m/s is
  // 22.4 mph or 19.4 kt. Only m/s keeps a decimal.
  struct Case {
    const char* unit;
    const char* high;
    const char* strongest;  // of 10 m/s
  } cases[] = {{"mph", "45 mph+", "strongest 22 mph"},
               {"km/h", "72 km/h+", "strongest 36 km/h"},
               {"kt", "39 kt+", "strongest 19 kt"},
               {"m/s", "20.0 m/s+", "strongest 10.0 m/s"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    const RampKey k = windKey(c.unit, true, 10);
    EXPECT_EQ(k.low, "calm");
    EXPECT_EQ(k.high, c.high);
    EXPECT_EQ(k.caption, c.strongest);
    // Barbs are drawn in knots by convention, so they override the chosen unit, while flow lines
    // keep it.
    EXPECT_EQ(windPaneUnit(WindStyle::barbs, c.unit), "kt");
    EXPECT_EQ(windPaneUnit(WindStyle::flow, c.unit), c.unit);
  }
  // A strongest wind of zero counts as none: it gives no caption, the same as a missing value.
  EXPECT_EQ(windKey("mph", true, 0).caption, std::nullopt);
  EXPECT_EQ(windKey("mph", true, std::nullopt).caption, std::nullopt);
  // The map's look picks the ramp; the stops are speeds in m/s either way.
  const RampKey light = windKey("kt", true, {}), dark = windKey("kt", false, {});
  // Index 3 is the 5 m/s stop, a quarter of the way to 20. The wind pane test looks for these same
  // two colours in the drawn bar.
  ASSERT_EQ(light.stops.size(), 8u);
  EXPECT_EQ(light.stops[3], std::pair(5.0, Color(0xFF141A38)));
  EXPECT_EQ(dark.stops[3], std::pair(5.0, Color(0xFFFCFCFC)));
  EXPECT_EQ(dark.stops.back().first, 20);
}

TEST(PaneKeys, FieldKeysFromTheLegendEntry) {
  // Rain: the top stop with "+", the peak, or no rain at all.
  auto rain = rainfallKey(entry("mm", {0, 5, 50}, 0, 12.5));
  ASSERT_TRUE(rain);
  EXPECT_EQ(rain->low, obsFieldValueLabel(0, "mm"));
  EXPECT_EQ(rain->high, obsFieldValueLabel(50, "mm") + "+");
  EXPECT_EQ(rain->caption, "peak " + obsFieldValueLabel(12.5, "mm"));
  // A peak of zero and a missing range read the same.
  EXPECT_EQ(rainfallKey(entry("mm", {0, 50}, 0, 0))->caption, "no rain on the map");
  EXPECT_EQ(rainfallKey(entry("mm", {0, 50}, std::nullopt, std::nullopt))->caption, "no rain on the map");
  // Pressure: the caption is the stop at index n / 2, not the middle of the range.
  auto pressure = pressureKey(entry("hPa", {980, 1000, 1004, 1008, 1040}, 990, 1030));
  ASSERT_TRUE(pressure);
  EXPECT_EQ(pressure->caption, obsFieldValueLabel(1004, "hPa") + " avg");
  // With four stops the index is 4 / 2 = 2, the upper of the two middle ones, so 1004 again. With
  // the five above it is also 2, where the middle of 980 to 1040 would have been 1010. The empty
  // range shows that min and max play no part.
  EXPECT_EQ(pressureKey(entry("hPa", {980, 1000, 1004, 1040}, {}, {}))->caption,
            obsFieldValueLabel(1004, "hPa") + " avg");
  EXPECT_EQ(pressure->high, obsFieldValueLabel(1040, "hPa"));
  // Temperature: a caption only with both ends of the range.
  auto temperature = temperatureKey(entry("F", {-20, 40, 110}, 12.6, 97));
  // The low end is rounded, 12.6 to 13, and goes without a unit; the high end carries it for both.
  EXPECT_EQ(temperature->caption, "across the map: 13 to " + obsFieldValueLabel(97, "F"));
  EXPECT_EQ(temperatureKey(entry("F", {-20, 110}, 12.6, std::nullopt))->caption, std::nullopt);
  // Gust: speeds with their unit, the peak when there is a maximum.
  auto gust = gustKey(entry("mph", {0, 80}, std::nullopt, 41.4));
  // Both ends name the unit, and the missing minimum does not hold back the peak, which needs only
  // the maximum.
  EXPECT_EQ(gust->low, "0 mph");
  EXPECT_EQ(gust->high, "80 mph+");
  EXPECT_EQ(gust->caption, "peak 41 mph");
  EXPECT_EQ(gustKey(entry("m/s", {0, 40}, std::nullopt, std::nullopt))->caption, std::nullopt);
  // No entry, or one stop: no key.
  for (auto* key : {&rainfallKey, &gustKey, &pressureKey, &temperatureKey}) {
    // The four functions share one signature, which lets their addresses stand in a single list.
    EXPECT_FALSE((*key)(std::nullopt));
    EXPECT_FALSE((*key)(entry("mm", {1}, 0, 1)));
  }
}

TEST(PaneKeys, SpeedsWindStatusAndRampPositions) {
  EXPECT_EQ(speedText(12.4, "mph"), "12 mph");
  EXPECT_EQ(speedText(4.45, "m/s"), "4.5 m/s");
  // 38.87688 is 20 m/s in knots, the top of the wind ramp, hence the "39 kt+" seen on the wind
  // key.
  EXPECT_EQ(speedText(38.87688, "kt"), "39 kt");
  // The sentence about knots is cut from the middle without leaving a double space. Reduced motion
  // is on here too, but barbs stand still anyway, so its sentence is added only for flow lines.
  EXPECT_EQ(windPaneStatus("Wind from 900 stations. Barbs are in knots. Updated.", true, true),
            "Wind from 900 stations. Updated.");
  EXPECT_EQ(windPaneStatus("Flow.", false, true), "Flow. Shown still because your device asks for reduced motion.");
  EXPECT_EQ(windPaneStatus("Flow.", false, false), "Flow.");
  // A position is the distance from the first stop over the whole span: 5 of 20 gives 0.25.
  EXPECT_EQ(rampPositions({0, 5, 20}), (std::vector<double>{0, 0.25, 1}));
  // Equal ends make the span zero, and each position is then 0 rather than the result of a
  // division by zero.
  EXPECT_EQ(rampPositions({3, 3}), (std::vector<double>{0, 0}));
}

// ---- Panes in windows ----

struct PaneWindowTest : testing::DevserverFixture {
  RadarConsole console{ds.addresses().api, clock};
  // Runs before the console member and the devserver in the base class are destroyed, so the
  // console is shut down while its server still exists.
  ~PaneWindowTest() override { console.dispose(); }
  // These are toggles, so a second call in the same test would switch the fields off again. Gust
  // and temperature stay off, which the test of the empty note relies on.
  void loadFields() {
    console.toggleRainfall();
    console.toggleWind();
    console.togglePressure();
    // The legends change once more when the station service has told the units ("auto" units):
    // panes built before that would show the published ones.
    pumpUntil([&] {
      // With a fixed unit system the loaded fields are enough; auto_ also waits for the
      // temperature unit to be known.
      const auto& f = console.obsFields();
      return f.loaded() && (HvSettings::displayUnits != HvUnitSystem::auto_ || f.autoTemperatureUnit().has_value());
    });
  }
};

using testing::inkFor;

TEST_F(PaneWindowTest, ChipsShowAndChangeTheConsolesChoice) {
  loadFields();
  for (const auto& look : testing::kPaneLooks) {
    SCOPED_TRACE(look.name);
    // The click at the end of each round leaves the console on 24 hours, so every look has to
    // start by choosing the hour again.
    console.setRainWindow("rain_1h");
    // Assigned inside the builder, so the colours expected below come from the same ink the pane
    // was built with.
    PaneInk ink;
    testing::ControlWindow win(
        look, [&] { return rainfallPane(console, ink = inkFor(look)); }, 420, 300, 20, 20, 360);
    // The host's look is the ink the pane was built with.
    const PaneInk found = PaneInk::of(*win.control);
    EXPECT_EQ(found.classic(), look.classic);
    if (!look.classic) { EXPECT_EQ(found.n800(), ink.n800()); }

    // The selected chip's fill may be translucent, so the expected pixels are its ink blended over
    // this grey ground.
    const Color ground(0xFF808080);
    auto shot = win.snap();
    auto& on = win.byKey("chip/Past hour");
    auto& off = win.byKey("chip/Past 24 hours");
    EXPECT_EQ(tk::semanticsOf(on)->selected, true);
    EXPECT_EQ(tk::semanticsOf(off)->selected, false);
    auto [x, y] = win.originOf(on);
    const int h = on.get_allocated_height();
    // Inside the selected chip clear of its label, then its top edge.
    EXPECT_TRUE(near(shot.at(x + on.get_allocated_width() - 6, y + h / 2), tk::alphaBlend(ink.accentOn(), ground), 3));
    EXPECT_TRUE(near(shot.at(x + on.get_allocated_width() / 2, y), tk::alphaBlend(ink.accent600(), ground), 40));
    auto [ox, oy] = win.originOf(off);
    // A chip that is not selected has no fill: the bare ground shows inside it, and only its edge
    // is drawn.
    EXPECT_TRUE(near(shot.at(ox + off.get_allocated_width() - 6, oy + h / 2), ground, 3));
    EXPECT_TRUE(near(shot.at(ox + off.get_allocated_width() / 2, oy), tk::alphaBlend(ink.n800(), ground), 40));
    // A tap changes the console only; the host rebuilds.
    win.click("chip/Past 24 hours");
    EXPECT_EQ(console.obsFields().rainWindow(), "rain_24h");
    // The picture was taken before the click, so it shows "Past hour" selected.
    shot.save(std::string("rainfall-pane-") + look.name);
  }
}

TEST_F(PaneWindowTest, WindPaneFollowsStyleAndMapLook) {
  loadFields();
  const HvUnitSystem saved = HvSettings::displayUnits;
  // Fixed to US units so that the key's texts are known in advance; the setting is global and is
  // put back at the end.
  HvSettings::displayUnits = HvUnitSystem::us;
  for (bool barbs : {false, true}) {
    console.setWindStyle(barbs ? WindStyle::barbs : WindStyle::flow);
    for (bool light : {true, false}) {
      SCOPED_TRACE(std::string(barbs ? "barbs" : "flow") + (light ? " light map" : " dark map"));
      testing::ControlWindow win(
          testing::kClassicDark, [&] { return windPane(console, PaneInk(), light, false); }, 420, 400, 20, 20, 360);
      auto& high = win.byKey("ramp-high");
      // The same 20 m/s top is written as 39 kt for barbs although the units are US, and as 45 mph
      // for flow lines.
      EXPECT_EQ(static_cast<tk::Text&>(high).text(), barbs ? "39 kt+" : "45 mph+");
      // The choice between stations and grid is offered for barbs only.
      EXPECT_EQ(tk::findByKey(*win.window, "chip/Stations") != nullptr, barbs);
      EXPECT_EQ(tk::semanticsOf(win.byKey(barbs ? "chip/Barbs" : "chip/Flow lines"))->selected, true);
      // The key's bar at 5 of 20 m/s is that stop's colour of the map look's ramp.
      auto& bar = win.byKey("ramp-bar");
      auto [x, y] = win.originOf(bar);
      auto shot = win.snap();
      EXPECT_TRUE(near(shot.at(x + bar.get_allocated_width() / 4, y + 4), Color(light ? 0xFF141A38 : 0xFFFCFCFC), 6));
      auto& status = static_cast<tk::Text&>(win.byKey("wind-status"));
      EXPECT_EQ(status.text().find("Barbs are in knots."), std::string::npos);
      // Each click is undone through the console because the style is set only in the outer loop:
      // the dark map's round builds its pane from whatever the light map's round left behind.
      if (barbs) {
        win.click("chip/Grid");
        EXPECT_EQ(console.barbSource(), BarbSource::grid);
        console.setBarbSource(BarbSource::stations);
      } else {
        win.click("chip/Barbs");
        EXPECT_EQ(console.windStyle(), WindStyle::barbs);
        console.setWindStyle(WindStyle::flow);
      }
    }
  }
  HvSettings::displayUnits = saved;
}

// In a pane too narrow for "From Stations Grid" the barb sources wrap, each line centred on
// its tallest.
TEST_F(PaneWindowTest, BarbSourcesWrapInANarrowPane) {
  loadFields();
  console.setWindStyle(WindStyle::barbs);
  testing::ControlWindow win(
      testing::kClassicDark, [&] { return windPane(console, PaneInk(), false, false); }, 300, 600, 20, 20, 150);
  auto& stations = win.byKey("chip/Stations");
  auto& grid = win.byKey("chip/Grid");
  const auto [sx, sy] = win.originOf(stations);
  const auto [gx, gy] = win.originOf(grid);
  // Wrapped means that Grid's top is no higher than the bottom of Stations. Side by side, the two
  // tops would be close together.
  EXPECT_GE(gy, sy + stations.get_allocated_height()) << "Grid goes under Stations";
  // The pane starts at x 20 and is 150 wide, so neither chip may reach past 170.
  EXPECT_LE(gx + grid.get_allocated_width(), 20 + 150);
  EXPECT_LE(sx + stations.get_allocated_width(), 20 + 150);
  console.setWindStyle(WindStyle::flow);
}

TEST_F(PaneWindowTest, PressurePaneAndFieldNotes) {
  loadFields();
  testing::ControlWindow win(testing::kClassicLight, [&] { return pressurePane(console, PaneInk()); }, 420, 400, 20,
                             20, 360);
  const auto e = console.obsFields().legendEntryOf("pressure");
  ASSERT_TRUE(e && e->stops.size() >= 2);
  // Worked out from the loaded entry by the n / 2 rule of the key tests, so the check holds for
  // whatever stops the devserver publishes.
  EXPECT_EQ(static_cast<tk::Text&>(win.byKey("ramp-caption")).text(),
            obsFieldValueLabel(e->stops[e->stops.size() / 2].first, e->unit) + " avg");
  // The line with the current range needs both ends; with either missing it is not built at all.
  EXPECT_EQ(tk::findByKey(*win.window, "pressure-now") != nullptr, e->min && e->max);
  // The field is on: its note shows, in the note colour while the feed is up.
  EXPECT_GT(win.byKey("field-note").get_allocated_height(), 10);
  // A field that is off has an empty note.
  testing::ControlWindow off(testing::kClassicLight, [&] { return gustPane(console, PaneInk()); }, 420, 400, 20, 20,
                             360);
  // loadFields leaves gust off. The note widget is still there, but a natural height of 0 means it
  // takes no room in the pane.
  int min = 0, natural = 0;
  off.byKey("field-note").get_preferred_height(min, natural);
  EXPECT_EQ(natural, 0);
}

TEST_F(PaneWindowTest, PlacesLinkClosesFirstThenGoesToPlaces) {
  std::vector<std::string> order;
  // The console may notify more than once while it is at the places, so repeats in a row are noted
  // once. A close that came after the move would still show up, as "go" then "close".
  auto sub = console.listen([&] {
    if (console.destination() == HvDestination::locations && (order.empty() || order.back() != "go")) order.push_back("go");
  });
  testing::ControlWindow win(testing::kLight, [&] {
    return placesPane(console, inkFor(testing::kLight), [&] { order.push_back("close"); });
  });
  // A screen reader meets a link.
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(win.byKey("link/Manage places").gobj())), ATK_ROLE_LINK);
  win.click("link/Manage places");
  EXPECT_EQ(order, (std::vector<std::string>{"close", "go"}));
  EXPECT_EQ(console.destination(), HvDestination::locations);
}

TEST_F(PaneWindowTest, FeedsThatAreDownWriteInTheWatchColour) {
  // Set before the field is turned on, so that its first load already meets the 404; the count
  // leaves room for further requests to fail too.
  ds.faults().set("/obsfield/manifest.json", {.status = 404, .count = 100});
  console.toggleTemperature();
  pumpUntil([&] { return console.obsFields().failed(); });
  ASSERT_TRUE(console.obsFields().failed());
  // A satellite service that cannot be reached, and so no frame to show.
  const char* before = std::getenv("HV_SATELLITE_BASE");
  // Copied because setenv may invalidate the string getenv returned; after that, the old pointer
  // is only tested for null.
  const std::string saved = before ? before : "";
  setenv("HV_SATELLITE_BASE", "http://127.0.0.1:9", 1);
  RadarConsole other{ds.addresses().api, clock};
  // The address is needed only while the second console is constructed, so the environment is put
  // back at once and later tests keep their own.
  if (before) setenv("HV_SATELLITE_BASE", saved.c_str(), 1);
  else unsetenv("HV_SATELLITE_BASE");
  ASSERT_TRUE(other.satelliteOn());
  tk::runUntilDone(other.satellite().load());
  ASSERT_TRUE(other.satellite().failed());
  ASSERT_FALSE(other.satellite().frame());

  // No window is needed: the checks read texts and styles from the widgets, and no pixels.
  Gtk::Box holder;
  Gtk::Widget* temperature = temperaturePane(console, PaneInk());
  Gtk::Widget* satellite = satellitePane(other, PaneInk());
  holder.add(*temperature);
  holder.add(*satellite);
  // No legend entry: no key, the rest of the pane stays.
  EXPECT_EQ(tk::findByKey(*temperature, "ramp-bar"), nullptr);
  auto* note = static_cast<tk::Text*>(tk::findByKey(*temperature, "field-note-text"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->style().color, paneWatchInk());
  EXPECT_EQ(note->text(), console.obsFields().noteOf("temperature"));
  auto* status = static_cast<tk::Text*>(tk::findByKey(*satellite, "satellite-note"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->style().color, paneWatchInk());
  EXPECT_EQ(status->text(), other.satellite().note());
  // The fixture's destructor disposes its own console only, so this one has to be shut down here.
  other.dispose();
}

TEST_F(PaneWindowTest, TheTenPanesByKey) {
  testing::ensureGtk();
  int closed = 0;
  // The close callback is handed over once, when the map of builders is made, and not with each
  // pane; the places link is what calls it below.
  const auto builders = layerPaneBuilders([&] { ++closed; });
  Gtk::Box holder;
  for (const char* key : {"places", "satellite", "spotterPositions", "radarSites", "rainfall", "wind", "gust",
                          "pressure", "temperature", "winter"}) {
    SCOPED_TRACE(key);
    auto it = builders.find(key);
    ASSERT_NE(it, builders.end());
    Gtk::Widget* pane = it->second(console, PaneInk());
    holder.add(*pane);
    // The pane's semantic key is "pane/" followed by its key in the map, which is how other tests
    // find it in a window.
    EXPECT_EQ(tk::semanticsOf(*pane)->key, std::string("pane/") + key);
  }
  // Together with the ten lookups above, this rules out an extra pane under a key not listed.
  EXPECT_EQ(builders.size(), 10u);
  static_cast<tk::Surface*>(tk::findByKey(holder, "link/Manage places"))->activate();
  // Exactly one: building the ten panes must not call the close callback, only the link may.
  EXPECT_EQ(closed, 1);
  // The radar legend is not among the ten builders, so it is built directly.
  Gtk::Widget* legend = radarLegendPane(console, PaneInk());
  holder.add(*legend);
  EXPECT_EQ(static_cast<tk::Text*>(tk::findByKey(*legend, "legend-title"))->text(), "BASE REFLECTIVITY \u00B7 dBZ");
}

// The winter pane writes its title, rows and notes in the pane note style of either look, with
// a swatch of each area's colour; before anything loads it says it is loading.
TEST_F(PaneWindowTest, WinterPaneInThePaneNoteStyle) {
  // The winter case and the token both have to be in place before showWinter asks for the map.
  ds.tropicalWinter().setWinterCase(true);
  const std::string token = ds.accounts().mintAccess(4242, std::chrono::hours(1));
  setHvCurrentToken([token] { return std::optional(token); });
  // Compares only the fields listed here, so a difference in letter spacing, for one, would go
  // unnoticed.
  auto sameStyle = [](const TextStyle& a, const TextStyle& b) {
    return a.families == b.families && a.size == b.size && a.weight == b.weight && a.lineHeight == b.lineHeight &&
           a.color == b.color;
  };
  testing::ensureGtk();
  console.showWinter(WinterMapQuery::wssi(2));
  // Nothing runs the main loop between showWinter and the end of this loop, so the answer cannot
  // arrive yet and both looks see the loading state. Pumping in here would lose it.
  for (const auto& look : {testing::kClassicDark, testing::kDark}) {
    SCOPED_TRACE(look.name);
    const PaneInk ink = inkFor(look);
    const TextStyle note = paneNoteStyle(ink);
    {
      Gtk::Box holder;
      Gtk::Widget* pane = winterPane(console, ink);
      holder.add(*pane);
      auto* title = static_cast<tk::Text*>(tk::findByKey(*pane, "winter-title"));
      ASSERT_NE(title, nullptr);
      EXPECT_EQ(title->text(), "Winter storm severity, Day 2");
      EXPECT_TRUE(sameStyle(title->style(), note));
      EXPECT_NE(tk::findByKey(*pane, "winter-note"), nullptr) << "loading, with nothing to list yet";
    }
  }
  pumpUntil([&] { return !console.winter().loading(); });
  ASSERT_FALSE(console.winter().areas().empty()) << "the devserver's winter map";
  for (const auto& look : {testing::kClassicLight, testing::kLight}) {
    SCOPED_TRACE(look.name);
    const PaneInk ink = inkFor(look);
    testing::ControlWindow win(look, [&] { return winterPane(console, ink); }, 420, 300, 20, 20, 360);
    // Once there are areas to list, the loading note is gone.
    EXPECT_EQ(tk::findByKey(*win.window, "winter-note"), nullptr);
    auto* row = dynamic_cast<Gtk::Box*>(&win.byKey("winter-row"));
    ASSERT_NE(row, nullptr);
    auto children = row->get_children();
    // The swatch comes first and the text second; the lines below reach for them by these indexes.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_TRUE(sameStyle(static_cast<tk::Text*>(children[1])->style(), paneNoteStyle(ink)));
    // The swatch is the first area's winter colour at full alpha.
    auto shot = win.snap();
    auto [x, y] = win.originOf(*children[0]);
    // The colour used for the map may carry an alpha of its own. Setting the top byte to 0xFF
    // makes it opaque, as the swatch is drawn.
    EXPECT_TRUE(near(shot.at(x + 8, y + 5), Color(winterColour(winterLegendRows(console.winter().areas()).front()) | 0xFF000000u), 2));
    shot.save(std::string("winter-pane-") + look.name);
  }
  // The token source is global and would otherwise go on signing in the tests that follow.
  setHvCurrentToken(nullptr);
}

TEST_F(PaneWindowTest, RadarSitesLegendInFeedColours) {
  for (const auto& look : {testing::kClassicDark, testing::kClassicLight}) {
    SCOPED_TRACE(look.name);
    testing::ControlWindow win(look, [&] { return radarSitesPane(console, PaneInk()); }, 420, 400, 20, 20, 360);
    auto shot = win.snap();
    shot.save(std::string("radar-sites-pane-") + look.name);
    // The first row's circle: its 2 px ring at the left edge is the feeding ink.
    auto& pane = win.byKey("pane/radarSites");
    auto [x, y] = win.originOf(pane);
    // The feeding ink depends on the theme, one green for dark and a deeper one for light.
    const Color ink = look.choice == HvThemeChoice::dark ? Color(0xFF3FA66A) : Color(0xFF007B43);
    bool found = false;
    // The ring's height within the pane is not assumed: the search goes down the first 30 rows at
    // one pixel in from the left edge, inside the 2 px ring, and stops at the first match.
    for (int dy = 0; dy < 30 && !found; ++dy) found = near(shot.at(x + 1, y + dy), ink, 24);
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace hv
