# The slippy-map component and the vector-tile renderer.
find_package(ZLIB REQUIRED)

hv_library(tk_vector
  SOURCES toolkit/vector/mvt.cc toolkit/vector/expression.cc toolkit/vector/style.cc
          toolkit/vector/renderer.cc
  LIBS ZLIB::ZLIB tk_runtime nlohmann_json::nlohmann_json PkgConfig::CAIRO PkgConfig::PANGOCAIRO
  APP)
target_include_directories(tk_vector PUBLIC ${PROTOZERO_INCLUDE})

target_sources(inspect PRIVATE tools/inspect/mvt_cmd.cc)
target_link_libraries(inspect PRIVATE tk_vector)

hv_test(vector_test SOURCES tests/toolkit/vector/mvt_test.cc tests/toolkit/vector/renderer_test.cc
  tests/toolkit/vector/expression_test.cc tests/toolkit/vector/label_placement_test.cc LIBS tk_vector nlohmann_json::nlohmann_json)

hv_library(tk_map
  SOURCES toolkit/map/camera.cc toolkit/map/map_view.cc toolkit/map/layers.cc toolkit/map/map_accessible.cc
  LIBS tk_runtime PkgConfig::GTK3
  APP)

hv_test(map_camera_test SOURCES tests/toolkit/map/camera_test.cc tests/toolkit/map/marker_yield_test.cc LIBS tk_map)
hv_test(map_view_test SOURCES tests/toolkit/map/map_view_test.cc LIBS tk_map LABELS display)
hv_test(map_accessible_test SOURCES tests/toolkit/map/map_accessible_test.cc LIBS tk_map LABELS display)

target_sources(tk_map PRIVATE toolkit/map/http_fetch.cc toolkit/map/worker_pool.cc toolkit/map/vector_band_layer.cc
  toolkit/map/vector_label_layer.cc toolkit/map/raster_tile_layer.cc)
target_link_libraries(tk_map PUBLIC PkgConfig::GDKPIXBUF PkgConfig::WEBP)
target_link_libraries(tk_map PUBLIC PkgConfig::SOUP tk_vector tk_platform)

hv_test(map_vector_band_test SOURCES tests/toolkit/map/vector_band_layer_test.cc LIBS tk_map nlohmann_json::nlohmann_json)

hv_bench(vector_render_bench SOURCES bench/vector_render_bench.cc LIBS tk_vector nlohmann_json::nlohmann_json)
hv_bench(map_frame_bench SOURCES bench/map_frame_bench.cc LIBS tk_map tk_kit nlohmann_json::nlohmann_json)
hv_fuzz(vector_mvt_fuzz SOURCES fuzz/vector_mvt_fuzz.cc LIBS tk_vector)
hv_test(map_raster_tile_test SOURCES tests/toolkit/map/raster_tile_layer_test.cc LIBS tk_map)
hv_test(map_http_fetch_test SOURCES tests/toolkit/map/http_fetch_test.cc LIBS tk_map)
hv_test(map_keyed_layers_test SOURCES tests/toolkit/map/keyed_layers_test.cc LIBS tk_map LABELS display)
