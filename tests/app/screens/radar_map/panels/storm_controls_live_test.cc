// The storm layer's pane as the application hosts it, over the devserver's storm cells: a new
// lead reloads the cells for it and the pane follows, in both looks.
#include "app/screens/radar_map/layers/map_layers.h"
#include "app/screens/radar_map/panels/application_panes.h"
#include "app/screens/radar_map/panels/storm_controls.h"
#include "app/state/radar/radar_console.h"
#include "tests/app/screens/radar_map/panels/pane_window.h"
#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using StormControlsLive = testing::DevserverFixture;

TEST_F(StormControlsLive, ANewLeadReloadsTheCellsAndThePaneFollows) {
  RadarConsole console(ds.addresses().api, clock);
  console.onCameraChanged(tk::map::Camera{{41.9, -93.4}, 7, 1280, 720});
  console.toggleStorms();
  pumpUntil([&] { return console.storms().count() > 0; });
  const LayerPanes panes = applicationLayerPanes();
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    console.setStormLead(30);
    pumpUntil([&] { return lastQuery("/storms/active/geojson").find("lead=30&") != std::string::npos; });
    testing::PaneWindow w(classic, [&] { return layerPaneFor("storms", console, panes, PaneInk()); }, 420, 1200);
    w.tap("storm-lead/45");
    pumpUntil([&] { return lastQuery("/storms/active/geojson").find("lead=45&") != std::string::npos; });
    w.settle();
    for (int m : kStormLeads) EXPECT_EQ(w.sem("storm-lead/" + std::to_string(m))->selected, m == 45) << m;
    EXPECT_GT(console.storms().count(), 0u);
  }
  console.dispose();
}

}  // namespace
}  // namespace hv
