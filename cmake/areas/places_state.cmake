# The places screens' state and the device's own place.
hv_library(hv_state_places
  SOURCES app/state/places/locations_console.cc app/state/places/my_location.cc
  LIBS hv_data_places hv_data_settings hv_data_gps hv_models hv_models_weather tk_runtime fmt::fmt
  APP)

hv_test(places_state_test
  SOURCES tests/app/state/places/locations_console_test.cc tests/app/state/places/my_location_test.cc
  LIBS hv_state_places)
