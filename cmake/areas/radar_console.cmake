# The live map's controller: its feeds, timers, layer switches, alerts in view, selection and
# destinations; the map menu bar model, follow and the live places.
hv_library(hv_state_radar
  SOURCES app/state/radar/radar_console.cc app/state/radar/radar_alerts.cc app/state/radar/radar_layers.cc
          app/state/radar/map_alerts.cc app/state/radar/map_follow.cc app/state/radar/live_map_places.cc
          app/state/radar/station_barbs.cc
  LIBS hv_state_alerts hv_state_storms hv_state_weather hv_state_spotter hv_data_api hv_data_places hv_data_gps
       hv_data_map_memory hv_data_feeds_lightning hv_data_feeds_obs_field hv_data_level2 hv_models_alerts tk_map tk_runtime fmt::fmt
  APP)

hv_library(hv_data_map_menu
  SOURCES app/data/map_menu/map_menu.cc
  LIBS hv_data_settings tk_platform tk_runtime nlohmann_json::nlohmann_json
  APP)

hv_test(radar_console_test
  SOURCES tests/app/state/radar/radar_console_test.cc tests/app/state/radar/map_alerts_test.cc
          tests/app/state/radar/map_follow_test.cc
  LIBS hv_state_radar hv_devserver tk_platform PkgConfig::SOUP)

hv_test(map_memory_test
  SOURCES tests/app/data/map_memory/map_memory_test.cc tests/app/data/map_menu/map_menu_test.cc
  LIBS hv_data_map_memory hv_data_map_menu tk_platform)

target_sources(inspect PRIVATE tools/inspect/map_cmd.cc)
target_link_libraries(inspect PRIVATE hv_state_radar)
hv_test(inspect_map_test SOURCES tests/tools/inspect/map_cmd_test.cc
  LIBS hv_data_map_memory tk_platform PkgConfig::GIO nlohmann_json::nlohmann_json
  DEPENDS inspect)

hv_bench(radar_console_bench SOURCES bench/radar_console_bench.cc LIBS hv_state_radar hv_devserver)
