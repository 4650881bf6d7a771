# The places destination: its figures and geometry, its screens, and the serial receiver's card.
hv_library(hv_models_place_view
  SOURCES app/models/place_view/place_view.cc
  LIBS hv_models fmt::fmt
  APP)

hv_test(place_view_test
  SOURCES tests/app/models/place_view/place_view_test.cc
  LIBS hv_models_place_view hv_data_places PkgConfig::GEOGRAPHICLIB)
