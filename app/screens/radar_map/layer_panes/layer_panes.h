#pragma once
// The settings panes of the map's layers: places, satellite, spotters in the field, radar sites,
// rainfall, wind, gusts, pressure, temperature and winter. Each is a column built from the console as it
// is now and the ink of the current look; chips and links act on the console, and the host that
// shows a pane rebuilds it on the console's notifications.
#include <gtkmm/widget.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/data/map_memory/map_memory.h"
#include "app/models/obs_field/obs_field_manifest.h"
#include "app/screens/radar_map/layer_panes/pane_parts.h"

namespace hv {

class RadarConsole;

// `closeRoute` pops whatever shows the pane (it may do nothing) before the destination changes.
Gtk::Widget* placesPane(RadarConsole& console, const PaneInk& ink, std::function<void()> closeRoute);
Gtk::Widget* satellitePane(RadarConsole& console, const PaneInk& ink);
Gtk::Widget* spotterPositionsPane(RadarConsole& console, const PaneInk& ink);
Gtk::Widget* radarSitesPane(RadarConsole& console, const PaneInk& ink);
Gtk::Widget* rainfallPane(RadarConsole& console, const PaneInk& ink);
// `lightMap`: the map's look is light (MapLook), which picks the speed ramp.
// `reducedMotion`: the desktop asks for no animations (none: read GTK's setting).
Gtk::Widget* windPane(RadarConsole& console, const PaneInk& ink, bool lightMap,
                      std::optional<bool> reducedMotion = std::nullopt);
Gtk::Widget* gustPane(RadarConsole& console, const PaneInk& ink);
Gtk::Widget* pressurePane(RadarConsole& console, const PaneInk& ink);
Gtk::Widget* temperaturePane(RadarConsole& console, const PaneInk& ink);
// The winter map's legend of the query on show, or why there is none.
Gtk::Widget* winterPane(RadarConsole& console, const PaneInk& ink);

// The ten panes by layer key, each a builder of (console, ink), for the layer table's pane map.
// `closeRoute` closes whatever shows the places pane; `lightMap` tells the wind pane the map's
// look (none: the look a widget outside the map reads, the classic palette's brightness).
using PaneBuilder = std::function<Gtk::Widget*(RadarConsole&, const PaneInk&)>;
std::map<std::string, PaneBuilder> layerPaneBuilders(std::function<void()> closeRoute,
                                                     std::function<bool()> lightMap = nullptr);
// The radar pane's legend of the console's tile product.
Gtk::Widget* radarLegendPane(RadarConsole& console, const PaneInk& ink);

// The keys the panes draw, from a legend entry already in the reader's units; none without an
// entry of at least two stops.
std::optional<RampKey> rainfallKey(const std::optional<ObsFieldEntry>& entry);
std::optional<RampKey> gustKey(const std::optional<ObsFieldEntry>& entry);
std::optional<RampKey> pressureKey(const std::optional<ObsFieldEntry>& entry);
std::optional<RampKey> temperatureKey(const std::optional<ObsFieldEntry>& entry);
// The wind speed key in `unit`; `strongest` is the wind field's maximum in m/s.
RampKey windKey(const std::string& unit, bool lightMap, std::optional<double> strongest);
// Barbs are always in knots; otherwise the reader's unit.
std::string windPaneUnit(WindStyle style, const std::string& readerUnit);
// The console's wind status as the pane shows it.
std::string windPaneStatus(const std::string& status, bool barbs, bool reducedMotion);

}  // namespace hv
