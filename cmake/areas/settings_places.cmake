# The saved places: the place record, the local store with its account sync and per-place
# settings. The libraries of these folders are declared in models.cmake and settings.cmake.
target_sources(hv_models_places PRIVATE app/models/places/saved_location.cc)
target_link_libraries(hv_models_places PUBLIC PkgConfig::GIO)

target_sources(hv_data_places PRIVATE
  app/data/places/saved_locations.cc
  app/data/places/places_backend.cc)
target_link_libraries(hv_data_places PUBLIC hv_models_places hv_models_settings hv_models_weather hv_data_api
  hv_data_account hv_data_settings tk_runtime)

hv_test(places_test
  SOURCES
    tests/app/models/places/saved_location_test.cc
    tests/app/data/places/saved_locations_test.cc
    tests/app/data/places/places_sync_test.cc
  LIBS hv_data_places hv_devserver PkgConfig::SOUP)

# The background beacon and its motion tracker: built and tested, never scheduled on the desktop.
hv_library(hv_data_beacon
  SOURCES app/data/beacon/motion_tracker.cc app/data/beacon/beacon.cc
  LIBS hv_data_places hv_data_push hv_data_api hv_data_account hv_data_settings hv_models_gps hv_models
       tk_platform tk_runtime
  APP)

hv_test(beacon_test
  SOURCES tests/app/data/places/motion_tracker_test.cc tests/app/data/places/beacon_test.cc
  LIBS hv_data_beacon PkgConfig::SOUP)
