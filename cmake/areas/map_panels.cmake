# The map's layer panes of the panels: the alert-type and outlook menus, the radar section with
# its rows and tilts, the storm controls and the radar site dialog.
hv_library(hv_screens_map_panels
  SOURCES app/screens/radar_map/panels/pane_parts.cc app/screens/radar_map/panels/alert_type_menu.cc
          app/screens/radar_map/panels/outlook_menu.cc app/screens/radar_map/panels/radar_section.cc
          app/screens/radar_map/panels/storm_controls.cc app/screens/radar_map/panels/radar_site_dialog.cc
          app/screens/radar_map/panels/application_panes.cc
  LIBS hv_screens_map_layer_panes hv_screens_map_layers hv_widgets_map hv_state_radar hv_models_warning_text hv_models_storms hv_models_radar hv_data_level2 hv_state_alerts hv_state_storms hv_models_alerts hv_refresh hv_theme tk_kit
  APP)

hv_test(map_panels_test
  SOURCES tests/app/screens/radar_map/panels/alert_type_menu_test.cc
          tests/app/screens/radar_map/panels/outlook_menu_test.cc
          tests/app/screens/radar_map/panels/radar_section_test.cc
          tests/app/screens/radar_map/panels/storm_controls_test.cc
          tests/app/screens/radar_map/panels/radar_site_dialog_test.cc
          tests/app/screens/radar_map/panels/application_panes_test.cc
  LIBS hv_screens_map_panels PkgConfig::SOUP)

hv_bench(map_panels_bench SOURCES bench/map_panels_bench.cc LIBS hv_screens_map_panels)

hv_test(map_panels_live_test
  SOURCES tests/app/screens/radar_map/panels/radar_tilts_live_test.cc
          tests/app/screens/radar_map/panels/storm_controls_live_test.cc
  LIBS hv_screens_map_panels hv_devserver tk_platform PkgConfig::SOUP
  DEFINITIONS HV_DEVSERVER_DATA="${CMAKE_SOURCE_DIR}/tools/devserver/data")
