# Level II on the map: sweep textures and the sweep layer, the GPU probe and rendering tier, map
# couplets and the console's record of a watched radar.
target_sources(hv_data_level2 PRIVATE app/data/level2/sweep_texture.cc app/data/level2/map_couplets.cc)
target_link_libraries(hv_data_level2 PUBLIC PkgConfig::CAIRO hv_models_storms)

# The sweep layer is part of the map widgets' library (cmake/areas/radar_map.cmake).

hv_test(sweep_texture_test SOURCES tests/app/data/level2/sweep_texture_test.cc LIBS hv_data_level2)
hv_test(map_couplets_test SOURCES tests/app/data/level2/map_couplets_test.cc LIBS hv_data_level2)
hv_test(level2_watch_test SOURCES tests/app/data/level2/level2_watch_test.cc LIBS hv_data_level2)
hv_test(level2_sweep_layer_test SOURCES tests/app/widgets/map/level2_sweep_layer_test.cc
  LIBS hv_widgets_map LABELS display)

# The GPU probe (surfaceless EGL, GLES 3.0 through libepoxy) and the rendering tier.
hv_library(hv_data_level2_gpu
  SOURCES app/data/level2/gpu/gpu_probe_result.cc app/data/level2/gpu/gpu_probe.cc app/data/level2/gpu/level2_tier.cc
  LIBS hv_data_level2 hv_models hv_models_settings tk_platform tk_runtime fmt::fmt nlohmann_json::nlohmann_json
       PkgConfig::EPOXY PkgConfig::GTK3
  APP)
target_compile_definitions(hv_data_level2_gpu PRIVATE HV_TOOLKIT_VERSION="${PROJECT_VERSION}")
hv_test(gpu_probe_test SOURCES tests/app/data/level2/gpu/gpu_probe_test.cc LIBS hv_data_level2_gpu PkgConfig::EPOXY)
hv_test(level2_tier_test SOURCES tests/app/data/level2/gpu/level2_tier_test.cc LIBS hv_data_level2_gpu)

target_sources(inspect PRIVATE tools/inspect/level2_map_cmd.cc)
target_link_libraries(inspect PRIVATE hv_widgets_map hv_data_level2_gpu)
target_compile_definitions(inspect PRIVATE HV_PROBE_SHADER="${CMAKE_SOURCE_DIR}/assets/shaders/level2_probe.frag")

hv_bench(level2_map_bench SOURCES bench/level2_map_bench.cc LIBS hv_widgets_map nlohmann_json::nlohmann_json)
hv_test(inspect_level2_map_test SOURCES tests/tools/inspect/level2_map_cmd_test.cc
  LIBS hv_data_level2_gpu nlohmann_json::nlohmann_json PkgConfig::CAIRO PkgConfig::GIO LABELS display
  DEPENDS inspect)
