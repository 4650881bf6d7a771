# The map's layer panes, the radar legend, the radar site marks and the map picker.
hv_library(hv_screens_map_layer_panes
  SOURCES app/screens/radar_map/layer_panes/pane_parts.cc app/screens/radar_map/layer_panes/layer_panes.cc
          app/screens/radar_map/layer_panes/site_marks.cc app/screens/radar_map/layer_panes/radar_legend.cc
          app/screens/radar_map/layer_panes/map_picker.cc
  LIBS hv_screens_radar_map hv_widgets_map hv_state_radar tk_map tk_kit fmt::fmt
  APP)

hv_test(map_layer_panes_test
  SOURCES tests/app/screens/radar_map/layer_panes/layer_panes_test.cc
          tests/app/screens/radar_map/layer_panes/radar_legend_test.cc
          tests/app/screens/radar_map/layer_panes/site_marks_test.cc
          tests/app/screens/radar_map/layer_panes/map_picker_test.cc
  LIBS hv_screens_map_layer_panes hv_devserver LABELS display)
