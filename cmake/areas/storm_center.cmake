# The storm center: its hub, section screens and product pages.
hv_library(hv_screens_storm_center
  SOURCES app/screens/storm_center/storm_hub.cc app/screens/storm_center/storm_center_screen.cc
          app/screens/storm_center/storm_parts.cc
          app/screens/storm_center/storm_cells_page.cc app/screens/storm_center/storm_lsr_page.cc
          app/screens/storm_center/storm_outlook_page.cc app/screens/storm_center/storm_tropical_page.cc
          app/screens/storm_center/storm_winter_page.cc app/screens/storm_center/tropical_symbols.cc
          app/screens/storm_center/tropical_detail_page.cc
  LIBS hv_screens_locations_storm_cells hv_state_storms hv_state_radar hv_data_places hv_data_settings hv_data_endpoints
       hv_models_storms hv_models_alerts hv_refresh hv_theme hv_widgets hv_widgets_map hv_widgets_storms tk_kit tk_map
  APP)

hv_test(storm_center_test
  SOURCES tests/app/screens/storm_center/storm_hub_test.cc tests/app/screens/storm_center/storm_pages_test.cc
  LIBS hv_screens_storm_center hv_devserver hv_plugins PkgConfig::SOUP)

target_sources(inspect PRIVATE tools/inspect/storm_center_cmd.cc)
target_link_libraries(inspect PRIVATE hv_screens_storm_center hv_widgets_storms)
hv_test(inspect_storm_center_test SOURCES tests/tools/inspect/storm_center_cmd_test.cc
  LIBS PkgConfig::GIO nlohmann_json::nlohmann_json
  LIBS PkgConfig::CAIRO
  DEPENDS inspect)

# The conditions destination: what is happening where the device is.
hv_library(hv_screens_conditions
  SOURCES app/screens/conditions/conditions_screen.cc
  LIBS hv_screens_locations hv_screens_locations_storm_cells hv_state_weather hv_state_alerts hv_state_radar hv_models_place_view
       hv_refresh hv_theme hv_widgets tk_kit fmt::fmt
  APP)

hv_test(conditions_screen_test
  SOURCES tests/app/screens/conditions/conditions_screen_test.cc
  LIBS hv_screens_conditions hv_state_places hv_data_gps hv_theme hv_devserver PkgConfig::SOUP)

hv_bench(storm_center_bench SOURCES bench/storm_center_bench.cc LIBS hv_screens_storm_center hv_devserver)
if(TARGET storm_center_bench)
  target_compile_definitions(storm_center_bench PRIVATE HV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
