# Storm cells, storm reports, outlooks, winter and tropical products: their records, the public
# reads of the backend client, and the feeds that keep them current.
hv_library(hv_models_storms
  SOURCES app/models/storms/storm_scan.cc app/models/storms/lsr_report.cc app/models/storms/outlook.cc
    app/models/storms/storm_near.cc app/models/storms/winter.cc app/models/storms/tropical.cc
  LIBS hv_models hv_models_settings hv_models_places fmt::fmt
  APP)

target_sources(hv_models_alerts PRIVATE app/models/alerts/focus.cc)
target_sources(hv_models_places PRIVATE app/models/places/location.cc)
target_sources(hv_data_api PRIVATE app/data/api/public_reads.cc)
target_link_libraries(hv_data_api PUBLIC hv_models_storms hv_models_alerts)

hv_test(storms_models_test
  SOURCES tests/app/models/storms/storm_scan_test.cc tests/app/models/storms/lsr_report_test.cc
    tests/app/models/storms/outlook_test.cc tests/app/models/storms/storm_near_test.cc
    tests/app/models/storms/winter_test.cc tests/app/models/storms/tropical_test.cc
    tests/app/models/weather/sky_score_test.cc
  LIBS hv_models_storms hv_models_weather)

hv_test(public_reads_test
  SOURCES tests/app/data/api/public_reads_test.cc
  LIBS hv_data_api hv_devserver PkgConfig::SOUP)

hv_library(hv_state_storms
  SOURCES app/state/storms/storm_feed.cc app/state/storms/versioned_get.cc app/state/storms/storm_center_data.cc
    app/state/storms/winter_map_feed.cc
  LIBS hv_data_api hv_models_storms tk_runtime fmt::fmt
  APP)

hv_test(storms_state_test
  SOURCES tests/app/state/storms/storm_feed_test.cc tests/app/state/storms/storm_center_data_test.cc
    tests/app/state/storms/winter_map_feed_test.cc
  LIBS hv_state_storms hv_devserver PkgConfig::SOUP)

target_sources(inspect PRIVATE tools/inspect/storms_cmd.cc)
target_link_libraries(inspect PRIVATE hv_models_storms hv_devserver)
hv_test(inspect_storms_test SOURCES tests/tools/inspect/storms_cmd_test.cc LIBS PkgConfig::GIO nlohmann_json::nlohmann_json
  DEPENDS inspect)

hv_fuzz(storms_geojson_fuzz SOURCES fuzz/storms_geojson_fuzz.cc LIBS hv_models_storms)
