# The map's layer table and the controls that read it: the classic layer bar, the layers dialog
# and its full-screen page, and the refreshed layers panel.
hv_library(hv_screens_map_layers
  SOURCES app/screens/radar_map/layers/map_layers.cc app/screens/radar_map/layers/layer_bar.cc
          app/screens/radar_map/layers/layers_dialog.cc app/screens/radar_map/layers/refresh_layers_panel.cc
          app/screens/radar_map/layers/scroll_memory.cc app/screens/radar_map/layers/press_hold.cc
  LIBS hv_screens_radar_map hv_widgets_map hv_refresh hv_state_radar hv_data_map_menu tk_kit
  APP)

hv_test(map_layers_table_test
  SOURCES tests/app/screens/radar_map/layers/map_layers_test.cc
  LIBS hv_screens_map_layers hv_devserver)

hv_test(map_layer_controls_test
  SOURCES tests/app/screens/radar_map/layers/layer_controls_test.cc
          tests/app/screens/radar_map/layers/refresh_layers_panel_test.cc
  LIBS hv_screens_map_layers PkgConfig::XTST PkgConfig::X11 PkgConfig::SOUP)
