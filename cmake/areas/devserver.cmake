# The local backend: a library that tests start in-process, and the program scripts/run starts.
add_library(hv_devserver STATIC
  tools/devserver/http.cc
  tools/devserver/signing_key.cc
  tools/devserver/accounts.cc
  tools/devserver/sign_in.cc
  tools/devserver/account_api.cc
  tools/devserver/places_api.cc
  tools/devserver/devserver.cc)
target_include_directories(hv_devserver PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(hv_devserver PRIVATE HV_DEVSERVER_DATA="${CMAKE_SOURCE_DIR}/tools/devserver/data")
target_link_libraries(hv_devserver PUBLIC hv_data_endpoints tk_runtime PkgConfig::SOUP PkgConfig::GIO
  nlohmann_json::nlohmann_json OpenSSL::Crypto)
# One block per service it stands in for.
target_sources(hv_devserver PRIVATE tools/devserver/product_reader.cc tools/devserver/alert_feed.cc)
target_link_libraries(hv_devserver PUBLIC PkgConfig::PUGIXML)
target_sources(hv_devserver PRIVATE tools/devserver/product_common.cc tools/devserver/weather_products.cc
  tools/devserver/storm_feed.cc tools/devserver/stations.cc tools/devserver/tropical_winter.cc
  tools/devserver/public_reads.cc tools/devserver/web_pages.cc tools/devserver/spotter_service.cc
  tools/devserver/spotter_forecaster.cc tools/devserver/spotter_profiles.cc)
target_link_libraries(hv_devserver PUBLIC hv_models_warning_text)
target_link_libraries(hv_devserver PUBLIC PkgConfig::CAIRO)
target_sources(hv_devserver PRIVATE tools/devserver/level2_volumes.cc tools/devserver/level2_retime.cc
  tools/devserver/level2_replay.cc)
target_link_libraries(hv_devserver PUBLIC hv_data_level2 BZip2::BZip2)
target_sources(hv_devserver PRIVATE tools/devserver/mvt_writer.cc tools/devserver/outlines.cc
  tools/devserver/basemap_tiles.cc)
target_link_libraries(hv_devserver PUBLIC tk_vector)
target_sources(hv_devserver PRIVATE tools/devserver/radar_tiles.cc tools/devserver/satellite.cc)
find_package(PNG REQUIRED)
target_link_libraries(hv_devserver PUBLIC PNG::PNG PkgConfig::WEBP)
target_sources(hv_devserver PRIVATE tools/devserver/broker.cc)
target_sources(hv_devserver PRIVATE tools/devserver/web_host.cc tools/devserver/ingest.cc)
target_link_libraries(hv_devserver PUBLIC ${PAHO_MQTT3AS})
# Place search: the gazetteer scripts/places fetches, else the subset in the data folder.
target_sources(hv_devserver PRIVATE tools/devserver/location_search.cc)
target_compile_definitions(hv_devserver PRIVATE HV_DEVSERVER_PLACES="${CMAKE_SOURCE_DIR}/third_party/places/us_places.tsv")

add_executable(devserver tools/devserver/main.cc)
hv_pch_consumer(devserver tool)
target_link_libraries(devserver PRIVATE hv_devserver)
# The airfields of /stations: the table scripts/stations fetches, else the data folder's subset.
target_compile_definitions(devserver PRIVATE HV_DEVSERVER_STATIONS="${CMAKE_SOURCE_DIR}/third_party/stations/stations.tsv")
hv_test(devserver_stations_test
  SOURCES tests/tools/devserver/stations_test.cc
  LIBS hv_devserver hv_data_api PkgConfig::SOUP)
set_target_properties(devserver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

hv_test(devserver_test
  SOURCES tests/tools/devserver/devserver_test.cc
  LIBS hv_devserver hv_data_account hv_data_api PkgConfig::SOUP
  DEPENDS devserver)

hv_test(alert_feed_test
  SOURCES tests/tools/devserver/alert_feed_test.cc
  LIBS hv_devserver hv_data_api hv_models_alerts PkgConfig::SOUP)
hv_test(weather_products_test
  SOURCES tests/tools/devserver/weather_products_test.cc tests/tools/devserver/storm_feed_test.cc
    tests/tools/devserver/public_reads_test.cc
  LIBS hv_devserver hv_data_api PkgConfig::SOUP)
hv_test(level2_replay_test
  SOURCES tests/tools/devserver/level2_replay_test.cc
  LIBS hv_devserver hv_data_level2 tk_platform)
hv_bench(devserver_level2_bench SOURCES bench/devserver_level2_bench.cc LIBS hv_devserver hv_data_level2 tk_platform)
hv_test(basemap_tiles_test
  SOURCES tests/tools/devserver/basemap_tiles_test.cc
  LIBS hv_devserver tk_vector tk_platform nlohmann_json::nlohmann_json PkgConfig::SOUP ZLIB::ZLIB)
hv_bench(basemap_tiles_bench SOURCES bench/basemap_tiles_bench.cc LIBS hv_devserver)
if(TARGET basemap_tiles_bench)
  target_compile_definitions(basemap_tiles_bench PRIVATE HV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
hv_test(devserver_radar_tiles_test
  SOURCES tests/tools/devserver/radar_tiles_test.cc
  LIBS hv_devserver tk_platform PkgConfig::CAIRO PkgConfig::WEBP)

hv_bench(devserver_radar_tile_bench SOURCES bench/devserver_radar_tile_bench.cc LIBS hv_devserver)
if(TARGET devserver_radar_tile_bench)
  target_compile_definitions(devserver_radar_tile_bench PRIVATE
    HV_DEVSERVER_DATA="${CMAKE_SOURCE_DIR}/tools/devserver/data")
endif()
hv_test(broker_test
  SOURCES tests/tools/devserver/broker_test.cc
  LIBS hv_devserver tk_platform ${PAHO_MQTT3AS}
  DEPENDS devserver)
hv_bench(devserver_broker_bench SOURCES bench/devserver_broker_bench.cc LIBS hv_devserver)

# The served data is what its README says it is, byte for byte, and every file is listed.
add_test(NAME devserver_data_sums
  COMMAND sh -c "sha256sum --check --quiet --strict SHA256SUMS && test \"$(find . -type f ! -name SHA256SUMS | wc -l)\" -eq \"$(wc -l < SHA256SUMS)\""
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tools/devserver/data)
hv_test(devserver_web_host_test
  SOURCES tests/tools/devserver/web_host_test.cc
  LIBS hv_devserver hv_data_diagnostics hv_desktop PkgConfig::SOUP)
target_sources(hv_devserver PRIVATE tools/devserver/devices.cc)
hv_test(devserver_devices_test
  SOURCES tests/tools/devserver/devices_test.cc
  LIBS hv_devserver hv_data_api hv_data_beacon tk_platform PkgConfig::SOUP)

# The markup alert of the alert feed, read by the application's backend client.
hv_test(hostile_alert_test
  SOURCES tests/tools/devserver/hostile_alert_test.cc
  LIBS hv_devserver hv_data_api hv_models_alerts PkgConfig::SOUP)

# Spotter photos for the map: a JPEG and a file over the application's size cap.
target_sources(hv_devserver PRIVATE tools/devserver/map_photos.cc)
target_link_libraries(hv_devserver PUBLIC PkgConfig::GDKPIXBUF)
hv_test(map_photos_test
  SOURCES tests/tools/devserver/map_photos_test.cc tests/tools/devserver/map_buoys_test.cc
  LIBS hv_devserver hv_screens_radar_map tk_platform PkgConfig::SOUP)

hv_test(devserver_spotter_profiles_test
  SOURCES tests/tools/devserver/spotter_profiles_test.cc
  LIBS hv_devserver hv_data_spotter PkgConfig::SOUP)

hv_test(location_search_test
  SOURCES tests/tools/devserver/location_search_test.cc
  LIBS hv_devserver hv_data_api)

# The storm card's rows (card cells with a couplet and a track at set ages, a hostile storm id),
# read by the application's backend client.
hv_test(storm_card_rows_test
  SOURCES tests/tools/devserver/storm_card_rows_test.cc
  LIBS hv_devserver hv_data_api tk_platform PkgConfig::SOUP)

hv_test(spotter_forecaster_test
  SOURCES tests/tools/devserver/spotter_forecaster_test.cc
  LIBS hv_devserver tk_platform PkgConfig::SOUP)
