# The radar map's canvas: the console map with its fixed layer stack and the layers it draws.
target_sources(hv_screens_radar_map PRIVATE
  app/screens/radar_map/application_map.cc
  app/screens/radar_map/console_map_rows.cc app/screens/radar_map/console_map.cc
  app/screens/radar_map/map_paint.cc app/screens/radar_map/map_marks.cc
  app/screens/radar_map/storm_layers.cc app/screens/radar_map/area_layers.cc
  app/screens/radar_map/marker_layers.cc app/screens/radar_map/couplet_layers.cc
  app/screens/radar_map/spotter_layers.cc)
target_link_libraries(hv_screens_radar_map PUBLIC hv_data_basemap hv_theme)

hv_test(console_map_test
  SOURCES tests/app/screens/radar_map/console_map_rows_test.cc
  LIBS hv_screens_radar_map)

hv_test(console_map_window_test
  SOURCES tests/app/screens/radar_map/console_map_test.cc tests/app/screens/radar_map/map_layers_test.cc
  LIBS hv_screens_radar_map hv_devserver LABELS display)

hv_test(spotter_photos_test
  SOURCES tests/app/screens/radar_map/spotter_photos_test.cc
  LIBS hv_screens_radar_map PkgConfig::SOUP LABELS display)

target_sources(inspect PRIVATE tools/inspect/map_shot_cmd.cc tools/inspect/map_shot_options.cc)
target_link_libraries(inspect PRIVATE hv_screens_radar_map hv_screens_map_layers hv_screens_map_layer_panes
                      hv_screens_map_panels hv_data_level2 hv_data_api hv_theme tk_kit tk_platform)
# Where map-shot reads the basemap's style assets.
target_compile_definitions(inspect PRIVATE HV_MAP_SHOT_ASSETS="${CMAKE_SOURCE_DIR}/assets")
hv_test(inspect_map_shot_test
  SOURCES tests/tools/inspect/map_shot_cmd_test.cc
  LIBS hv_devserver hv_theme tk_map PkgConfig::GIO PkgConfig::CAIRO nlohmann_json::nlohmann_json LABELS display
  DEPENDS inspect)
