# Radar imagery beyond the tile radar: the satellite frames and their feed, the imagery tile
# layers of the map, and the Level II watches, images and mosaic of the radar console.
target_sources(hv_state_radar PRIVATE app/state/radar/satellite_feed.cc)
target_link_libraries(hv_state_radar PUBLIC hv_models_radar tk_platform)

target_sources(hv_screens_radar_map PRIVATE app/screens/radar_map/imagery_tiles.cc)

hv_test(satellite_test
  SOURCES tests/app/state/radar/satellite_feed_test.cc tests/app/screens/radar_map/imagery_tiles_test.cc
  LIBS hv_state_radar hv_screens_radar_map hv_devserver PkgConfig::SOUP)

target_sources(hv_state_radar PRIVATE app/state/radar/radar_level2.cc app/state/radar/level2_view.cc)
target_link_libraries(hv_state_radar PUBLIC hv_data_level2_gpu)

hv_test(radar_level2_test
  SOURCES tests/app/state/radar/radar_level2_test.cc
  LIBS hv_state_radar hv_devserver tk_platform PkgConfig::SOUP
  DEFINITIONS HV_DEVSERVER_DATA="${CMAKE_SOURCE_DIR}/tools/devserver/data")

hv_bench(level2_first_image SOURCES bench/level2_first_image.cc LIBS hv_state_radar hv_devserver)
if(TARGET level2_first_image)
  target_compile_definitions(level2_first_image PRIVATE HV_DEVSERVER_DATA="${CMAKE_SOURCE_DIR}/tools/devserver/data")
endif()

# The soak: hours of replay on a manual clock, or the application window for real minutes, with
# the resident memory printed as they run. Run by hand (bench/soak.cc says how), never by ctest.
hv_bench(soak SOURCES bench/soak.cc bench/soak_window.cc
  LIBS hv_screens_root hv_state_radar hv_devserver tk_platform PkgConfig::SOUP GTest::gtest)
if(TARGET soak)
  target_compile_definitions(soak PRIVATE HV_DEVSERVER_DATA="${CMAKE_SOURCE_DIR}/tools/devserver/data"
    HV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" HV_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
