# Level II on the map: sweep textures and the sweep layer, the GPU probe and rendering tier, map
# couplets and the console's record of a watched radar.
target_sources(hv_data_level2 PRIVATE app/data/level2/sweep_texture.cc)
target_link_libraries(hv_data_level2 PUBLIC PkgConfig::CAIRO)

hv_library(hv_widgets_map
  SOURCES app/widgets/map/level2_sweep_layer.cc
  LIBS hv_data_level2 tk_map
  APP)

hv_test(sweep_texture_test SOURCES tests/app/data/level2/sweep_texture_test.cc LIBS hv_data_level2)
hv_test(level2_sweep_layer_test SOURCES tests/app/widgets/map/level2_sweep_layer_test.cc
  LIBS hv_widgets_map LABELS display)
