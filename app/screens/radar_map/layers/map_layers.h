#pragma once
// The one list of the map's switchable overlay layers and what every layer control reads of it.
// Rows hold no state and capture no console: whether a layer is on always comes from the
// console they are handed, and a switch flips it only through the console's toggles.
//
// The settings panes of the rows are built by other parts of the map (the places, satellite,
// wind… panes, the alert type and outlook menus, the storm controls, the radar section and
// legend). Whoever assembles the map provides them once as a LayerPanes scope above the map
// (provideLayerPanes); the controls look the set up from where they stand. A row whose builder
// is missing shows the nothing-to-configure note instead of a pane.
#include <cairo.h>
#include <gtkmm/widget.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/state/radar/radar_console.h"
#include "app/widgets/map/pane_ink.h"
#include "app/widgets/shell_icon.h"

namespace hv {

// Builds a pane for the console in the ink of the control that shows it (picked at each build).
using LayerPaneBuilder = std::function<Gtk::Widget*(RadarConsole&, const PaneInk&)>;

struct LayerPanes {
  // By layer key: "polygons", "places", "storms", "satellite", "spotterPositions", "radarSites",
  // "rainfall", "wind", "gust", "pressure", "outlook", "winter", "temperature".
  std::map<std::string, LayerPaneBuilder> byKey;
  // The radar pane: the radar section on top, then the tile product's legend (drawn 196 wide).
  LayerPaneBuilder radarSection, radarLegend;

  const LayerPaneBuilder* find(const std::string& key) const;
  // The nearest set above (or on) the widget; an empty set outside any.
  static const LayerPanes& of(const Gtk::Widget& w);
};
void provideLayerPanes(Gtk::Widget& w, LayerPanes panes);

struct MapLayer {
  std::string key, label, shortLabel;
  BarGlyph glyph;
  Color color;
  std::vector<Color> swatches;
  std::function<bool(RadarConsole&)> isOn;
  std::function<void(RadarConsole&)> toggle;
  std::optional<std::string> note;
  // Whether the layer has settings at all; the pane itself comes from the LayerPanes in scope.
  bool hasPane = false;
  // Empty: the row always applies. A test that gives no value counts as true.
  std::function<std::optional<bool>(RadarConsole&)> shownWhen;

  bool shownIn(RadarConsole& console) const;
  const LayerPaneBuilder* pane(const LayerPanes& panes) const;
};

// The 18 rows in bar order, made on first read and kept for the process.
const std::vector<MapLayer>& mapLayers();
// Exact, case-sensitive; "radar" is not a row.
const MapLayer* mapLayer(const std::string& key);

struct LayerGroup {
  std::string title;
  std::vector<std::string> keys;
  bool operator==(const LayerGroup&) const = default;
};
// The five groups of the dialog and the panel ("radar" and the 18 row keys).
const std::vector<LayerGroup>& shownGroups();
// Narrowed to the keys that apply now; empty groups dropped.
std::vector<LayerGroup> shownGroupsFor(RadarConsole& console);

// Where the map's radar comes from: "Off", "KTLX base reflectivity", "KTLX Level II velocity"…
std::string radarSourceLabel(const RadarConsole& console);
// The same from its parts: the drawn site ids in order, the Level II product's label if one is
// chosen, and the tile product.
std::string radarSourceText(bool radarOn, const std::vector<std::string>& drawnSites,
                            const std::optional<std::string>& level2Label, const RadarProduct& product);

// The small swatch beside a layer's name: a flat fill, or a left-to-right gradient.
struct SwatchDecoration {
  std::optional<Color> fill;
  std::vector<Color> gradient;  // two or more colours when set
  double radius = 2;
  bool operator==(const SwatchDecoration&) const = default;
};
SwatchDecoration swatchDecoration(const std::vector<Color>& swatches, bool on);
void paintSwatch(cairo_t* cr, double w, double h, const SwatchDecoration& d);

// Shown in place of a pane for a layer without one.
inline constexpr const char* kNothingToConfigure =
    "Nothing to configure on this layer. The switch beside its name is the whole control.";
Gtk::Widget* nothingToConfigure();
// The radar's settings: its section, then, while tile radar is on, the product's legend.
Gtk::Widget* radarPane(RadarConsole& console, const LayerPanes& panes, const PaneInk& ink);
// The pane of a key ("radar" included), or the nothing-to-configure note.
Gtk::Widget* layerPaneFor(const std::string& key, RadarConsole& console, const LayerPanes& panes, const PaneInk& ink);

}  // namespace hv
