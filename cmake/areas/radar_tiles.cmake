# Tile radar and satellite: the radar tile service's catalog, scan clock and tile addresses, replay geometry.
hv_library(hv_models_radar
  SOURCES app/models/radar/radar_catalog.cc app/models/radar/replay.cc app/models/radar/satellite_frames.cc
  LIBS hv_models hv_models_storms tk_runtime nlohmann_json::nlohmann_json
  APP)

hv_test(radar_models_test
  SOURCES tests/app/models/radar/radar_catalog_test.cc tests/app/models/radar/replay_test.cc
  LIBS hv_models_radar)

# Requests to the radar tile service.
hv_library(hv_data_radar
  SOURCES app/data/radar/radar_catalog_client.cc
  LIBS hv_models_radar hv_data_endpoints tk_platform tk_runtime
  APP)

hv_test(radar_data_test
  SOURCES tests/app/data/radar/radar_catalog_client_test.cc
  LIBS hv_data_radar hv_devserver)

target_sources(inspect PRIVATE tools/inspect/radar_catalog_cmd.cc)
target_link_libraries(inspect PRIVATE hv_data_radar tk_map)
hv_test(inspect_radar_catalog_test SOURCES tests/tools/inspect/radar_catalog_cmd_test.cc
  LIBS hv_devserver PkgConfig::GIO nlohmann_json::nlohmann_json
  DEPENDS inspect)

# The console's tile radar members: product and site choice, the loop, replay.
target_sources(hv_state_radar PRIVATE app/state/radar/radar_choice.cc app/state/radar/radar_loop.cc
  app/state/radar/radar_replay.cc)
target_link_libraries(hv_state_radar PUBLIC hv_data_radar hv_models_radar)

hv_test(radar_choice_test
  SOURCES tests/app/state/radar/radar_choice_test.cc
  LIBS hv_state_radar tk_platform PkgConfig::SOUP)

# Live radar tiles and loop frames on the map.
target_sources(hv_screens_radar_map PRIVATE app/screens/radar_map/live_radar_tiles.cc)
hv_test(radar_loop_test
  SOURCES tests/app/screens/radar_map/radar_loop_test.cc
  LIBS hv_screens_radar_map hv_devserver tk_platform PkgConfig::SOUP)


# The loop played from either look's strip in the whole app against the devserver.
hv_test(radar_loop_app_test
  SOURCES tests/app/screens/radar_map/radar_loop_app_test.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP
  PROCESSORS 2)
