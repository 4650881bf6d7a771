// The panes the running application hands its layer controls: one for every row of the layer table
// that has settings, none for a row without, and the radar pane's two parts.
#include "app/screens/radar_map/panels/application_panes.h"

#include <gtest/gtest.h>

#include "app/screens/radar_map/layers/map_layers.h"

namespace hv {
namespace {

TEST(ApplicationPanes, EveryRowWithSettingsHasItsPaneAndNoOtherRowHasOne) {
  const LayerPanes panes = applicationLayerPanes();
  for (const MapLayer& row : mapLayers()) {
    EXPECT_EQ(panes.find(row.key) != nullptr, row.hasPane) << row.key;
    EXPECT_EQ(row.pane(panes) != nullptr, row.hasPane) << row.key;
  }
  for (const auto& [key, build] : panes.byKey) {
    const MapLayer* row = mapLayer(key);
    ASSERT_NE(row, nullptr) << key << " names no row";
    EXPECT_TRUE(row->hasPane) << key;
    EXPECT_TRUE(build) << key;
  }
  EXPECT_TRUE(panes.radarSection);
  EXPECT_TRUE(panes.radarLegend);
}

}  // namespace
}  // namespace hv
