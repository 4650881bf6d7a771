/*
 * Keeps the fixed table of overlay rows and derives from it what the layer controls show: the
 * grouped lists, the radar's source line, the swatches and the settings panes. A key is the thread
 * through it all: the groups name keys, mapLayer turns a key into its row, and layerPaneFor turns
 * it into a widget through the row's pane flag and the builders found in scope. The radar is no
 * row, so each place that takes keys handles it by name. The table and the full groups are built
 * once on first use, while whatever depends on a console is worked out again at each call.
 */
#include "app/screens/radar_map/layers/map_layers.h"

#include <glib.h>

#include <memory>

#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

using C = Color;

std::vector<C> colours(std::initializer_list<std::uint32_t> argb) {
  std::vector<C> out;
  for (auto v : argb) out.emplace_back(v);
  return out;
}

// Goes through GLib so that letters beyond ASCII are lowered too. The call returns a newly
// allocated string, copied before it is freed.
std::string lower(const std::string& s) {
  gchar* d = g_utf8_strdown(s.c_str(), -1);
  std::string out = d;
  g_free(d);
  return out;
}

// Each row is filled by position, in the field order of MapLayer: after the toggle come the note,
// whether it has a pane, and the test for applying. The order of the pushes is the order
// mapLayers() hands out. The lambdas take the console as an argument, which is what lets one table
// serve the whole process.
std::vector<MapLayer> makeTable() {
  using R = RadarConsole;
  // Makes the applies-now test for a row whose kind the console may report on. Only the pointer is
  // captured, so `kind` must outlive the table; the string literals passed below do.
  auto field = [](const char* kind) { return [kind](R& c) -> std::optional<bool> { return c.layerShown(kind); }; };
  std::vector<MapLayer> t;
  t.push_back({"polygons", "NWS polygons", "Alerts", BarGlyph::alerts, C(0xFFE79C3C), colours({0xFFE79C3C}),
               [](R& c) { return c.polygonsOn(); }, [](R& c) { c.toggleBorders(); }, std::nullopt, true, {}});
  t.push_back({"places", "Your places", "My places", BarGlyph::home, C(0xFFC58AF9), colours({0xFFC58AF9}),
               [](R& c) { return c.placesOn(); }, [](R& c) { c.togglePlaces(); }, std::nullopt, true, {}});
  t.push_back({"storms", "Storm cells", "Storms", BarGlyph::cell, C(0xFFE0542F),
               colours({0xFF5C6A72, 0xFF3F9E7C, 0xFFDD7B2F, 0xFFA5309B}), [](R& c) { return c.storms().enabled(); },
               [](R& c) { c.toggleStorms(); }, std::nullopt, true, {}});
  // With the pane flag false, as here, a builder provided under this key would still be ignored:
  // MapLayer::pane checks the flag first.
  t.push_back({"lightning", "GLM lightning", "Lightning", BarGlyph::bolt, C(0xFF68C9D3), colours({0xFF68C9D3}),
               [](R& c) { return c.lightningOn(); }, [](R& c) { c.toggleLightning(); }, std::nullopt, false, {}});
  t.push_back({"satellite", "GOES satellite", "Satellite", BarGlyph::satellite, C(0xFF6F8DB0),
               colours({0xFF0D1A2B, 0xFFE0A050, 0xFFE8EDF2}), [](R& c) { return c.satelliteOn(); },
               [](R& c) { c.toggleSatellite(); }, "GOES satellite: cloud by day, city lights at night", true, {}});
  t.push_back({"stations", "Weather stations", "Stations", BarGlyph::gauge, C(0xFF4A90D9), colours({0xFF4A90D9}),
               [](R& c) { return c.stations().enabled(); }, [](R& c) { c.toggleStations(); }, std::nullopt, false,
               {}});
  t.push_back({"lsr", "NWS storm reports", "Reports", BarGlyph::diamond, C(0xFF4A8FD0),
               colours({0xFF6F8FA8, 0xFF4A8FD0, 0xFF3FA65F, 0xFFE03131}), [](R& c) { return c.lsrOn(); },
               [](R& c) { c.toggleLsr(); }, "NWS storm reports: official, already happened", false, {}});
  t.push_back({"spotters", "Spotter reports", "Spotter reports", BarGlyph::pin, C(0xFFF0AA28),
               colours({0xFF969696, 0xFFF0AA28, 0xFFE13232}), [](R& c) { return c.spotterReportsOn(); },
               [](R& c) { c.toggleSpotterReports(); }, std::nullopt, false, {}});
  t.push_back({"spotterPositions", "Spotters in the field", "Spotters out", BarGlyph::cast, C(0xFF3FB68B),
               colours({0xFF3FB68B}), [](R& c) { return c.spotterPositionsOn(); },
               [](R& c) { c.toggleSpotterPositions(); }, std::nullopt, true, {}});
  t.push_back({"radarSites", "Radar sites", "Radar sites", BarGlyph::sites, C(0xFF3FA66A),
               colours({0xFF3FA66A, 0xFFE79C3C, 0xFFF04A46}), [](R& c) { return c.radarSitesOn(); },
               [](R& c) { c.toggleRadarSites(); }, "Radar sites: tap one to draw it", true, {}});
  t.push_back({"rainfall", "Rainfall map", "Rainfall", BarGlyph::rain, C(0xFF4A8FD0),
               colours({0xFF7AC4B6, 0xFF4EA5C4, 0xFF4A55B0, 0xFFB53E86, 0xFFD63D49}),
               [](R& c) { return c.rainfallOn(); }, [](R& c) { c.toggleRainfall(); }, std::nullopt, true, {}});
  t.push_back({"wind", "Wind", "Wind", BarGlyph::wind, C(0xFFB4CDE0),
               colours({0xFF8A9CB0, 0xFFD6E2EC, 0xFFFCFCFC, 0xFFFFE896, 0xFFF45C5C}),
               [](R& c) { return c.windOn(); }, [](R& c) { c.toggleWind(); }, std::nullopt, true, field("wind")});
  t.push_back({"gust", "Peak gusts", "Gusts", BarGlyph::gust, C(0xFFDECE5C),
               colours({0xFFB0D6E2, 0xFF70BEA8, 0xFFDECE5C, 0xFFF09634, 0xFFDE4034, 0xFFB82C88}),
               [](R& c) { return c.gustOn(); }, [](R& c) { c.toggleGust(); }, std::nullopt, true, field("gust")});
  t.push_back({"pressure", "Pressure", "Pressure", BarGlyph::baro, C(0xFF3A80C4),
               colours({0xFF5E4FB2, 0xFF3A80C4, 0xFF7ABCD6, 0xFFE4E4DA, 0xFFF4CC80, 0xFFEA9444, 0xFFD05038}),
               [](R& c) { return c.pressureOn(); }, [](R& c) { c.togglePressure(); }, std::nullopt, true,
               field("pressure")});
  t.push_back({"outlook", "SPC outlook", "Storm outlook", BarGlyph::calendar, C(0xFFE6C04D),
               colours({0xFFC1E9C1, 0xFF66A366, 0xFFFFE066, 0xFFE6C29A, 0xFFE67D7D, 0xFFFF00FF}),
               [](R& c) { return c.outlookOn(); }, [](R& c) { c.toggleOutlook(); }, std::nullopt, true, {}});
  // Reading the on-state never makes the winter feed; asking whether the row applies does.
  t.push_back({"winter", "WPC winter", "Winter", BarGlyph::calendar, C(0xFF6BAED6),
               colours({0xFF9EC9E2, 0xFFF2D94E, 0xFFF29A3A, 0xFFD9412B, 0xFF8E2C8E}),
               [](R& c) { return c.winterOn(); }, [](R& c) { c.toggleWinter(); }, "WPC winter", true,
               [](R& c) -> std::optional<bool> { return c.winter().query().has_value(); }});
  t.push_back({"temperature", "Temperature map", "Temperature", BarGlyph::thermo, C(0xFFF07C1E),
               colours({0xFF4A90D9, 0xFF3FA66A, 0xFFD8C94A, 0xFFF07C1E}), [](R& c) { return c.temperatureOn(); },
               [](R& c) { c.toggleTemperature(); }, std::nullopt, true, {}});
  t.push_back({"buoys", "Buoys & sea state", "Marine", BarGlyph::waves, C(0xFF299EA0), colours({0xFF299EA0}),
               [](R& c) { return c.buoys().enabled(); }, [](R& c) { c.toggleBuoys(); }, std::nullopt, false, {}});
  return t;
}

bool known(const std::string& key) { return key == "radar" || mapLayer(key) != nullptr; }

}  // namespace

// An entry holding an empty function counts as missing, so a caller may invoke whatever comes back
// without a further check. The pointer leads into this set's own map and must not outlive it.
const LayerPaneBuilder* LayerPanes::find(const std::string& key) const {
  auto it = byKey.find(key);
  return it != byKey.end() && it->second ? &it->second : nullptr;
}

const LayerPanes& LayerPanes::of(const Gtk::Widget& w) {
  // Static because a reference is returned: the fallback has to outlive the call.
  static const LayerPanes none;
  const LayerPanes* found = tk::lookup<LayerPanes>(w);
  return found ? *found : none;
}

void provideLayerPanes(Gtk::Widget& w, LayerPanes panes) { tk::provide(w, std::make_shared<LayerPanes>(std::move(panes))); }

// Only an explicit false hides a row. If layerShown("gust") gives no value, the gusts row stays
// listed.
bool MapLayer::shownIn(RadarConsole& console) const {
  if (!shownWhen) return true;
  return shownWhen(console).value_or(true);
}

const LayerPaneBuilder* MapLayer::pane(const LayerPanes& panes) const { return hasPane ? panes.find(key) : nullptr; }

// The table is never changed after it is built, so pointers to its rows, such as those from
// mapLayer, stay valid for the life of the process.
const std::vector<MapLayer>& mapLayers() {
  static const std::vector<MapLayer> table = makeTable();
  return table;
}

const MapLayer* mapLayer(const std::string& key) {
  for (const MapLayer& l : mapLayers()) {
    if (l.key == key) return &l;
  }
  return nullptr;
}

// Order here is display order, separate from the table's. A new row must also be named in one of
// these groups, or it appears in none of them.
const std::vector<LayerGroup>& shownGroups() {
  static const std::vector<LayerGroup> groups = [] {
    const std::vector<LayerGroup> all{
        {"Hazards", {"polygons", "outlook", "winter", "storms"}},
        {"Sky", {"radar", "radarSites", "satellite", "lightning"}},
        {"Observations", {"stations", "buoys", "temperature", "rainfall", "wind", "gust", "pressure"}},
        {"Reports", {"lsr", "spotters", "spotterPositions"}},
        {"Account", {"places"}},
    };
    std::vector<LayerGroup> out;
    for (const auto& g : all) {
      LayerGroup kept{g.title, {}};
      for (const auto& k : g.keys) {
        // Drops a key that has no row, so a mistyped one vanishes from its group instead of
        // reaching the controls.
        if (known(k)) kept.keys.push_back(k);
      }
      if (!kept.keys.empty()) out.push_back(std::move(kept));
    }
    return out;
  }();
  return groups;
}

// Runs the rows' tests on every call, so the result can change between two calls and should not be
// kept.
std::vector<LayerGroup> shownGroupsFor(RadarConsole& console) {
  std::vector<LayerGroup> out;
  for (const auto& g : shownGroups()) {
    LayerGroup kept{g.title, {}};
    for (const auto& k : g.keys) {
      const MapLayer* row = mapLayer(k);
      // The radar is let through before `row` is read, since its lookup gives null.
      if (k == "radar" || (row && row->shownIn(console))) kept.keys.push_back(k);
    }
    if (!kept.keys.empty()) out.push_back(std::move(kept));
  }
  return out;
}

// A chosen Level II product wins over the tile product. Sites KTLX and KFWS with the label
// "Velocity" give "KTLX+KFWS Level II velocity"; with no drawn site the same label gives "Nearest
// Level II velocity". A tile product that is not tied to a site shows its label alone, in its own
// case and without the sites.
std::string radarSourceText(bool radarOn, const std::vector<std::string>& drawnSites,
                            const std::optional<std::string>& level2Label, const RadarProduct& product) {
  if (!radarOn) return "Off";
  std::string sites;
  for (const auto& id : drawnSites) sites += (sites.empty() ? "" : "+") + id;
  if (sites.empty()) sites = "Nearest";
  if (level2Label) return sites + " Level II " + lower(*level2Label);
  if (product.isSite()) return sites + " " + lower(product.label);
  return product.label;
}

std::string radarSourceLabel(const RadarConsole& console) {
  std::vector<std::string> ids;
  for (const RadarSite& s : console.drawnSites()) ids.push_back(s.id);
  std::optional<std::string> level2;
  if (console.level2Product()) level2 = console.level2Product()->label;
  return radarSourceText(console.radarOn(), ids, level2, console.product());
}

// Sets either the fill or the gradient, never both, and paintSwatch relies on that. Off comes
// first, so a layer's colours show only while it is on. An empty list gets a flat fill because a
// gradient without stops would paint nothing.
SwatchDecoration swatchDecoration(const std::vector<Color>& swatches, bool on) {
  if (!on) return {.fill = HvColors::neutral700()};
  if (swatches.size() == 1) return {.fill = swatches.front()};
  if (swatches.empty()) return {.fill = HvColors::neutral600()};
  return {.gradient = swatches};
}

void paintSwatch(cairo_t* cr, double w, double h, const SwatchDecoration& d) {
  if (d.fill) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::all(d.radius), *d.fill);
    return;
  }
  cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, w, 0);
  // The number of gaps between stops: four colours give 3, placing them at 0, 1/3, 2/3 and 1. A
  // single colour gives 0, and the test below then puts it at 0 instead of dividing by zero.
  const double n = static_cast<double>(d.gradient.size() - 1);
  for (std::size_t i = 0; i < d.gradient.size(); ++i) {
    const Color c = d.gradient[i];
    cairo_pattern_add_color_stop_rgba(grad, n > 0 ? i / n : 0, c.r() / 255.0, c.g() / 255.0, c.b() / 255.0,
                                      c.a() / 255.0);
  }
  cairo_save(cr);
  tk::roundedRect(cr, 0, 0, w, h, tk::Corners::all(d.radius));
  cairo_set_source(cr, grad);
  cairo_fill(cr);
  cairo_restore(cr);
  // Drops only this function's reference; the context took its own in cairo_set_source and let go
  // of it at the restore.
  cairo_pattern_destroy(grad);
}

Gtk::Widget* nothingToConfigure() {
  // The classic note in either look: the refreshed panel says it the way the dialog does.
  auto* t = Gtk::make_managed<tk::Text>(kNothingToConfigure, HvText::note().withSize(14), tk::TextOptions{.wrap = true});
  // Takes the full width offered, which gives the wrapping text its line length.
  t->set_halign(Gtk::ALIGN_FILL);
  return t;
}

// Both parts are optional, and a builder may also return null; with neither present the result is
// an empty column, not the nothing-to-configure note.
Gtk::Widget* radarPane(RadarConsole& console, const LayerPanes& panes, const PaneInk& ink) {
  auto* col = tk::column(0);
  if (panes.radarSection) {
    if (auto* section = panes.radarSection(console, ink)) col->pack_start(*section, false, false);
  }
  // The legend describes the tile product, so it is left out while a Level II product is chosen.
  if (console.radarOn() && !console.level2Product() && panes.radarLegend) {
    if (auto* legend = panes.radarLegend(console, ink)) {
      // Added only once there is a legend, so a section standing alone has no stray space under
      // it.
      col->pack_start(*tk::gap(0, 14), false, false);
      legend->set_size_request(196, -1);
      // Without this the legend would be stretched to the column's width, as the size request is
      // only a minimum.
      legend->set_halign(Gtk::ALIGN_START);
      col->pack_start(*legend, false, false);
    }
  }
  return col;
}

// Falls back to the note for an unknown key, a row without a pane, a missing builder and a builder
// that returns null, so a caller need not test for those. The radar must be caught first: having
// no row, it would otherwise end at the note.
Gtk::Widget* layerPaneFor(const std::string& key, RadarConsole& console, const LayerPanes& panes, const PaneInk& ink) {
  if (key == "radar") return radarPane(console, panes, ink);
  const MapLayer* row = mapLayer(key);
  const LayerPaneBuilder* build = row ? row->pane(panes) : nullptr;
  if (build) {
    if (auto* w = (*build)(console, ink)) return w;
  }
  return nothingToConfigure();
}

}  // namespace hv
