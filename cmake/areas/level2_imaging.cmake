# Level II imaging: palettes, sweep geometry, declutter, the rasteriser and the combiner.
# Headless: no GTK.
hv_library(hv_level2_imaging
  SOURCES
    app/data/level2/moment_palette.cc
    app/data/level2/sweep_geometry.cc
    app/data/level2/declutter.cc
    app/data/level2/sweep_rasteriser.cc
    app/data/level2/sweep_combine.cc
    app/data/level2/radar_couplet.cc
    app/data/level2/shear_detection.cc
    app/data/level2/shear_store.cc
  LIBS hv_level2 nlohmann_json::nlohmann_json fmt::fmt
  APP)

hv_test(level2_imaging_test
  SOURCES
    tests/app/data/level2/palette_geometry_test.cc
    tests/app/data/level2/declutter_test.cc
    tests/app/data/level2/rasteriser_test.cc
    tests/app/data/level2/rasteriser_reference_test.cc
    tests/app/data/level2/combine_test.cc
    tests/app/data/level2/shear_test.cc
    tests/app/data/level2/couplet_tracking_test.cc
  LIBS hv_level2_imaging)

target_sources(inspect PRIVATE tools/inspect/level2_render_cmd.cc)
target_link_libraries(inspect PRIVATE hv_level2_imaging PkgConfig::CAIRO)

hv_bench(level2_imaging_bench SOURCES bench/level2_imaging_bench.cc LIBS hv_level2_imaging)
target_sources(inspect PRIVATE tools/inspect/level2_couplets_cmd.cc)
