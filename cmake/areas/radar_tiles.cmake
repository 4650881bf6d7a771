# Tile radar: the radar tile service's catalog, scan clock and tile addresses, replay geometry.
hv_library(hv_models_radar
  SOURCES app/models/radar/radar_catalog.cc app/models/radar/replay.cc
  LIBS hv_models hv_models_storms
  APP)

hv_test(radar_models_test
  SOURCES tests/app/models/radar/radar_catalog_test.cc tests/app/models/radar/replay_test.cc
  LIBS hv_models_radar)
