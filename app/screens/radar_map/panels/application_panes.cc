/*
 * Collects the builders that turn a layer key into its pane, together with the radar's section and
 * legend.
 */
#include "app/screens/radar_map/panels/application_panes.h"

#include "app/screens/radar_map/layer_panes/layer_panes.h"
#include "app/screens/radar_map/layer_panes/radar_legend.h"
#include "app/screens/radar_map/panels/alert_type_menu.h"
#include "app/screens/radar_map/panels/outlook_menu.h"
#include "app/screens/radar_map/panels/radar_section.h"
#include "app/screens/radar_map/panels/storm_controls.h"

namespace hv {

LayerPanes applicationLayerPanes(std::function<bool()> lightMap) {
  LayerPanes panes;
  panes.byKey = layerPaneBuilders({}, std::move(lightMap));
  // These three keys are set after the general builders are in place, so they replace a builder
  // already stored under the same key.
  panes.byKey["polygons"] = [](RadarConsole& c, const PaneInk&) { return AlertTypeMenu(c); };
  panes.byKey["outlook"] = [](RadarConsole& c, const PaneInk&) { return OutlookMenu(c); };
  panes.byKey["storms"] = [](RadarConsole& c, const PaneInk&) {
    // The chosen lead goes through the console, held by reference, which must therefore outlive
    // the controls.
    return StormControls(c.storms(), [&c](int minutes) { c.setStormLead(minutes); });
  };
  panes.radarSection = [](RadarConsole& c, const PaneInk&) { return RadarSection(c); };
  panes.radarLegend = radarLegendPane;
  return panes;
}

}  // namespace hv
