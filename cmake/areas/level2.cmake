# Level II: chunk framing, radar messages, coverage pattern, sweeps, volume status; palettes,
# sweep geometry, declutter, the rasteriser, the combiner and shear. Headless: no GTK.
hv_library(hv_data_level2
  SOURCES
    app/data/level2/archive_split.cc
    app/data/level2/chunk.cc
    app/data/level2/coverage_pattern.cc
    app/data/level2/radar_cut.cc
    app/data/level2/radar_sweep.cc
    app/data/level2/radial.cc
    app/data/level2/sweep_store.cc
    app/data/level2/volume_status.cc
    app/data/level2/moment_palette.cc
    app/data/level2/sweep_geometry.cc
    app/data/level2/declutter.cc
    app/data/level2/sweep_rasteriser.cc
    app/data/level2/sweep_combine.cc
    app/data/level2/radar_couplet.cc
    app/data/level2/shear_detection.cc
    app/data/level2/shear_store.cc
    app/data/level2/level2_notice.cc
    app/data/level2/level2_fetch.cc
    app/data/level2/level2_listing.cc
    app/data/level2/level2_sites.cc
    app/data/level2/broker_link.cc
    app/data/level2/level2_feed.cc
    app/data/level2/level2_feed_decoder.cc
  LIBS BZip2::BZip2 fmt::fmt nlohmann_json::nlohmann_json tk_runtime tk_platform hv_data_endpoints hv_models_radar ${PAHO_MQTT3AS}
  APP)

find_package(ZLIB REQUIRED)
hv_test(level2_test
  SOURCES
    tests/app/data/level2/chunk_test.cc
    tests/app/data/level2/coverage_pattern_test.cc
    tests/app/data/level2/radial_test.cc
    tests/app/data/level2/real_volume_test.cc
    tests/app/data/level2/sweep_store_test.cc
    tests/app/data/level2/volume_status_test.cc
  LIBS hv_data_level2 BZip2::BZip2 ZLIB::ZLIB nlohmann_json::nlohmann_json)

hv_test(level2_imaging_test
  SOURCES
    tests/app/data/level2/palette_geometry_test.cc
    tests/app/data/level2/declutter_test.cc
    tests/app/data/level2/rasteriser_test.cc
    tests/app/data/level2/rasteriser_reference_test.cc
    tests/app/data/level2/combine_test.cc
    tests/app/data/level2/shear_test.cc
    tests/app/data/level2/couplet_tracking_test.cc
  LIBS hv_data_level2)

hv_bench(level2_decode_bench SOURCES bench/level2_decode_bench.cc LIBS hv_data_level2 BZip2::BZip2)
hv_bench(level2_imaging_bench SOURCES bench/level2_imaging_bench.cc LIBS hv_data_level2)
hv_fuzz(level2_chunk_fuzz SOURCES fuzz/level2_chunk_fuzz.cc LIBS hv_data_level2)

target_sources(inspect PRIVATE tools/inspect/level2_cmd.cc tools/inspect/level2_render_cmd.cc
               tools/inspect/level2_couplets_cmd.cc)
target_link_libraries(inspect PRIVATE hv_data_level2 nlohmann_json::nlohmann_json PkgConfig::CAIRO)

hv_test(inspect_couplets_test SOURCES tests/tools/inspect/level2_couplets_cmd_test.cc
  LIBS nlohmann_json::nlohmann_json PkgConfig::GIO
  DEPENDS inspect)
hv_test(inspect_level2_test SOURCES tests/tools/inspect/level2_cmd_test.cc
  LIBS nlohmann_json::nlohmann_json PkgConfig::GIO BZip2::BZip2
  DEPENDS inspect)

# The thread sanitizer build runs these (scripts/test, HV_TSAN=1): a program of their own keeps
# that build small.
hv_test(level2_fetch_test
  SOURCES tests/app/data/level2/level2_fetch_test.cc
  LIBS hv_data_level2 tk_platform PkgConfig::SOUP PkgConfig::GIO OpenSSL::Crypto
  LABELS threads)
hv_test(level2_feed_test
  SOURCES tests/app/data/level2/level2_feed_test.cc
  LIBS hv_data_level2 hv_devserver tk_platform)
hv_test(level2_feed_rules_test
  SOURCES tests/app/data/level2/level2_feed_rules_test.cc
  LIBS hv_data_level2)

target_sources(inspect PRIVATE tools/inspect/level2_feed_cmd.cc)
target_link_libraries(inspect PRIVATE hv_data_api)
hv_test(inspect_level2_feed_test SOURCES tests/tools/inspect/level2_feed_cmd_test.cc
  LIBS hv_devserver nlohmann_json::nlohmann_json
  DEPENDS inspect)
