# Observation fields and wind: the manifest and wind grid records, the backend client's reads of
# them, the feed that keeps them current, and the devserver rows that serve them.
hv_library(hv_models_obs_field
  SOURCES app/models/obs_field/obs_field_manifest.cc app/models/obs_field/wind_grid.cc
  LIBS hv_models fmt::fmt
  APP)

hv_test(obs_field_models_test
  SOURCES tests/app/models/obs_field/obs_field_manifest_test.cc tests/app/models/obs_field/wind_grid_test.cc
  LIBS hv_models_obs_field)

hv_fuzz(obs_field_wind_fuzz SOURCES fuzz/obs_field_wind_fuzz.cc LIBS hv_models_obs_field)

target_sources(hv_data_api PRIVATE app/data/api/obs_field_reads.cc)
target_link_libraries(hv_data_api PUBLIC hv_models_obs_field)

target_sources(hv_devserver PRIVATE tools/devserver/obs_fields.cc)
target_link_libraries(hv_devserver PUBLIC hv_models_obs_field)

hv_test(devserver_obs_fields_test
  SOURCES tests/tools/devserver/obs_fields_test.cc
  LIBS hv_devserver hv_data_api PkgConfig::GDKPIXBUF PkgConfig::SOUP)

hv_library(hv_data_feeds_obs_field
  SOURCES app/data/feeds/obs_field/obs_field_feed.cc
  LIBS hv_data_api hv_data_settings hv_models_obs_field tk_runtime fmt::fmt
  APP)

hv_test(obs_field_feed_test
  SOURCES tests/app/data/feeds/obs_field/obs_field_feed_test.cc
  LIBS hv_data_feeds_obs_field hv_devserver PkgConfig::SOUP)

hv_bench(obs_field_wind_bench SOURCES bench/obs_field_wind_bench.cc LIBS hv_models_obs_field hv_devserver)
if(TARGET obs_field_wind_bench)
  target_compile_definitions(obs_field_wind_bench PRIVATE HV_DEVSERVER_DATA="${CMAKE_SOURCE_DIR}/tools/devserver/data")
endif()

target_sources(inspect PRIVATE tools/inspect/obs_field_cmd.cc)
target_link_libraries(inspect PRIVATE hv_data_feeds_obs_field)
hv_test(inspect_obs_field_test SOURCES tests/tools/inspect/obs_field_cmd_test.cc
  LIBS hv_models_obs_field PkgConfig::GIO nlohmann_json::nlohmann_json
  DEPENDS inspect)
