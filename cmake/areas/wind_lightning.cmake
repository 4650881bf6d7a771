# Wind barbs and particles (pure geometry), the map's frame-clock painter layers and pre-blurred
# sprites, and the radar map's lightning and wind layers.
hv_library(hv_models_wind
  SOURCES app/models/wind/barbs.cc app/models/wind/wind_particles.cc
  LIBS hv_models_obs_field hv_models_weather fmt::fmt
  APP)
target_link_libraries(hv_state_radar PUBLIC hv_models_wind)

hv_test(wind_models_test
  SOURCES tests/app/models/wind/barbs_test.cc tests/app/models/wind/wind_particles_test.cc
  LIBS hv_models_wind)

target_sources(tk_map PRIVATE toolkit/map/painter_layer.cc toolkit/map/sprites.cc toolkit/map/fast_paint.cc)
hv_test(map_painter_layer_test SOURCES tests/toolkit/map/painter_layer_test.cc tests/toolkit/map/sprites_test.cc
  LIBS tk_map LABELS display)

target_sources(hv_screens_radar_map PRIVATE app/screens/radar_map/lightning_layer.cc app/screens/radar_map/wind_layers.cc)
target_link_libraries(hv_screens_radar_map PUBLIC hv_models_wind hv_data_feeds_lightning tk_platform)

hv_test(map_weather_layers_test
  SOURCES tests/app/screens/radar_map/lightning_layer_test.cc tests/app/screens/radar_map/wind_layers_test.cc
  LIBS hv_screens_radar_map nlohmann_json::nlohmann_json LABELS display)

hv_bench(map_weather_layers_bench SOURCES bench/map_weather_layers_bench.cc LIBS hv_screens_radar_map)

hv_test(wind_frame_test
  SOURCES tests/app/screens/radar_map/wind_frame_test.cc
  LIBS hv_screens_radar_map hv_devserver
  DEFINITIONS HV_DEVSERVER_DATA="${CMAKE_SOURCE_DIR}/tools/devserver/data")
