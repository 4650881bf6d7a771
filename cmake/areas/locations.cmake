# The places destination: its figures and geometry, its screens, and the serial receiver's card.
hv_library(hv_models_place_view
  SOURCES app/models/place_view/place_view.cc
  LIBS hv_models fmt::fmt
  APP)

hv_test(place_view_test
  SOURCES tests/app/models/place_view/place_view_test.cc
  LIBS hv_models_place_view hv_data_places PkgConfig::GEOGRAPHICLIB)

# The storm center's cell row and its road to the radar map, which the places screens show.
hv_library(hv_screens_locations_storm_cells
  SOURCES app/screens/locations/storm_cells/storm_cell_row.cc
  LIBS hv_state_storms hv_state_radar hv_refresh hv_theme tk_kit
  APP)

hv_library(hv_screens_locations
  SOURCES app/screens/locations/locations_screen.cc app/screens/locations/locations_list.cc
    app/screens/locations/place_card.cc app/screens/locations/place_detail.cc app/screens/locations/place_drag.cc
          app/screens/locations/place_notifications.cc app/screens/locations/place_forecast.cc
          app/screens/locations/place_storm_cells.cc app/screens/locations/location_map_preview.cc
          app/screens/locations/place_forecast_sections.cc app/screens/locations/refresh_place_blocks.cc
  LIBS hv_models_place_view hv_state_places hv_state_alerts hv_state_settings_console hv_data_api hv_models_weather hv_screens_locations_storm_cells hv_screens_storm_center hv_state_storms hv_refresh hv_theme hv_widgets tk_kit
       hv_state_radar hv_state_weather hv_screens_settings hv_data_basemap hv_widgets_map hv_widgets_storms hv_widgets_alerts tk_map fmt::fmt
  APP)

hv_test(locations_screen_test
  SOURCES tests/app/screens/locations/locations_screen_test.cc tests/app/screens/locations/x_pointer.cc
  LIBS hv_screens_locations hv_theme hv_devserver PkgConfig::SOUP PkgConfig::XTST PkgConfig::X11)

hv_test(place_forecast_test
  SOURCES tests/app/screens/locations/place_forecast_test.cc
  LIBS hv_screens_locations hv_theme hv_devserver PkgConfig::SOUP)

hv_test(place_storm_cells_test
  SOURCES tests/app/screens/locations/place_storm_cells_test.cc
  LIBS hv_screens_locations hv_devserver PkgConfig::SOUP)

hv_test(place_notifications_test
  SOURCES tests/app/screens/locations/place_notifications_test.cc
  LIBS hv_screens_locations hv_theme hv_devserver PkgConfig::SOUP)

# The serial GPS receiver's card, embedded by the settings screens.
hv_library(hv_screens_settings_serial_gps
  SOURCES app/screens/settings/widgets/serial_gps/serial_gps_card.cc
  LIBS hv_state_settings_console hv_widgets_settings hv_theme tk_kit
  APP)

hv_test(serial_gps_card_test
  SOURCES tests/app/screens/settings/widgets/serial_gps/serial_gps_card_test.cc tests/app/data/gps/serial_gps_pty.cc
  LIBS hv_screens_settings_serial_gps hv_theme hv_devserver PkgConfig::SOUP util)

hv_test(location_map_preview_test
  SOURCES tests/app/screens/locations/location_map_preview_test.cc
  LIBS hv_screens_locations hv_theme hv_devserver PkgConfig::SOUP)

hv_test(place_detail_test
  SOURCES tests/app/screens/locations/place_detail_test.cc
  LIBS hv_screens_locations hv_theme hv_devserver PkgConfig::SOUP)

hv_bench(locations_screen_bench SOURCES bench/locations_screen_bench.cc LIBS hv_screens_locations hv_devserver)
if(TARGET locations_screen_bench)
  target_compile_definitions(locations_screen_bench PRIVATE HV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()

hv_test(place_forecast_sections_test
  SOURCES tests/app/screens/locations/place_forecast_sections_test.cc
  LIBS hv_screens_locations hv_theme)
