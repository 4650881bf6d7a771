# One position fix from GeoClue 2 for the place search.
hv_library(hv_data_geoclue
  SOURCES app/data/geoclue/geoclue_position.cc
  LIBS tk_runtime hv_models PkgConfig::GEOCLUE PkgConfig::GIO
  APP)

# The map's place search, in the classic and the map-chrome style.
hv_library(hv_screens_map_search
  SOURCES app/screens/radar_map/search/location_search.cc
  LIBS hv_screens_radar_map hv_widgets_map hv_widgets hv_state_radar hv_data_api hv_data_geoclue hv_theme tk_kit
  APP)

hv_test(location_search_widget_test
  SOURCES tests/app/screens/radar_map/search/location_search_test.cc
  LIBS hv_screens_map_search hv_screens_map_menu_bar hv_devserver tk_map PkgConfig::SOUP)

hv_test(location_fix_test
  SOURCES tests/app/screens/radar_map/search/location_fix_test.cc
  LIBS hv_screens_map_search)

# The classic map header: chase mode button and panel, the national count, the account button.
hv_library(hv_screens_map_chase
  SOURCES app/screens/radar_map/chase/chase_mode_panel.cc
  LIBS hv_screens_radar_map hv_widgets_map hv_widgets_settings hv_widgets hv_state_radar hv_data_chase hv_data_feeds_obs_field hv_theme tk_kit
  APP)

hv_test(chase_mode_panel_test
  SOURCES tests/app/screens/radar_map/chase/chase_mode_panel_test.cc
  LIBS hv_screens_map_chase hv_devserver hv_data_places)
