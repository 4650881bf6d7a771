# Level II decode: chunk framing, radar messages, coverage pattern, sweeps, volume status.
# Headless: no GTK.
hv_library(hv_level2
  SOURCES
    app/data/level2/archive_split.cc
    app/data/level2/chunk.cc
    app/data/level2/coverage_pattern.cc
    app/data/level2/radar_cut.cc
    app/data/level2/radar_sweep.cc
    app/data/level2/radial.cc
    app/data/level2/sweep_store.cc
    app/data/level2/volume_status.cc
  LIBS BZip2::BZip2 fmt::fmt nlohmann_json::nlohmann_json
  APP)

target_sources(inspect PRIVATE tools/inspect/level2_cmd.cc)
target_link_libraries(inspect PRIVATE hv_level2 nlohmann_json::nlohmann_json)

find_package(ZLIB REQUIRED)
hv_test(level2_test
  SOURCES
    tests/app/data/level2/chunk_test.cc
    tests/app/data/level2/coverage_pattern_test.cc
    tests/app/data/level2/radial_test.cc
    tests/app/data/level2/real_volume_test.cc
    tests/app/data/level2/sweep_store_test.cc
    tests/app/data/level2/volume_status_test.cc
  LIBS hv_level2 BZip2::BZip2 ZLIB::ZLIB nlohmann_json::nlohmann_json)

hv_bench(level2_decode_bench SOURCES bench/level2_decode_bench.cc LIBS hv_level2 BZip2::BZip2)

hv_fuzz(level2_chunk_fuzz SOURCES fuzz/level2_chunk_fuzz.cc LIBS hv_level2)
