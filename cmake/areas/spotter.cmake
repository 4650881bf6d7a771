# The spotter service: the web client, the outbox, the session and the position beacon.
hv_library(hv_data_spotter
  SOURCES app/data/spotter/spotter_api.cc app/data/spotter/outbox_records.cc app/data/spotter/outbox_rows.cc
    app/data/spotter/spotter_queue.cc app/data/spotter/spotter_queue_storage.cc app/data/spotter/spotter_queue_sending.cc
    app/data/spotter/spotter_queue_photos.cc app/data/spotter/spotter_queue_photo_files.cc app/data/spotter/spotter_beacon.cc
    app/data/spotter/spotter_photos.cc app/data/spotter/spotter_session.cc
    app/data/spotter/spotter_photo_cache.cc
  LIBS hv_models_spotter hv_data_account hv_data_settings hv_data_endpoints hv_data_gps tk_platform tk_runtime fmt::fmt
    PkgConfig::GDKPIXBUF PkgConfig::CAIRO
  APP)

hv_test(spotter_service_test
  SOURCES tests/app/data/spotter/spotter_api_test.cc tests/app/data/spotter/spotter_queue_test.cc
  LIBS hv_data_spotter PkgConfig::SOUP)
hv_test(spotter_client_test
  SOURCES tests/app/data/spotter/spotter_client_test.cc
  LIBS hv_data_spotter hv_data_api hv_devserver PkgConfig::SOUP)

# Readers of the session defined in areas read before this one.
target_link_libraries(hv_screens_map_cards PUBLIC hv_data_spotter)
# The map's spotter marks draw photos through the session's photo cache.
target_link_libraries(hv_screens_radar_map PUBLIC hv_data_spotter)
target_link_libraries(hv_data_account_deleter PUBLIC hv_data_spotter)

hv_test(spotter_session_test
  SOURCES tests/app/data/spotter/spotter_session_test.cc
  LIBS hv_data_spotter hv_devserver PkgConfig::SOUP)

target_sources(inspect PRIVATE tools/inspect/outbox_cmd.cc)
target_link_libraries(inspect PRIVATE hv_data_spotter)

# Files one report or flushes the outbox over a preference file: the child the kill tests end.
add_executable(spotter-send tools/spotter_send/main.cc)
hv_pch_consumer(spotter-send tool)
target_include_directories(spotter-send PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(spotter-send PRIVATE hv_data_spotter)
set_target_properties(spotter-send PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
hv_test(spotter_send_test
  SOURCES tests/tools/spotter_send/spotter_send_test.cc
  LIBS hv_data_spotter hv_devserver PkgConfig::SOUP
  DEPENDS spotter-send)
hv_test(inspect_outbox_test SOURCES tests/tools/inspect/outbox_cmd_test.cc LIBS hv_data_spotter PkgConfig::GIO
  DEPENDS inspect)
hv_test(spotter_beacon_pty_test
  SOURCES tests/app/data/spotter/spotter_beacon_pty_test.cc tests/app/data/gps/serial_gps_pty.cc
  LIBS hv_data_spotter hv_devserver PkgConfig::SOUP util)

# The resident size a photo upload adds (streamed from disk).
hv_bench(spotter_upload_bench SOURCES bench/spotter_upload_bench.cc LIBS hv_data_spotter PkgConfig::SOUP)
# Reading and persisting an outbox of 200 reports.
hv_bench(spotter_outbox_bench SOURCES bench/spotter_outbox_bench.cc LIBS hv_data_spotter)
