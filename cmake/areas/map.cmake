# The slippy-map component, the vector-tile renderer and the offline basemap built on them.
find_package(ZLIB REQUIRED)

hv_library(tk_vector
  SOURCES toolkit/vector/mvt.cc
  LIBS ZLIB::ZLIB tk_runtime
  APP)
target_include_directories(tk_vector PUBLIC ${PROTOZERO_INCLUDE})

hv_test(vector_test SOURCES tests/toolkit/vector/mvt_test.cc LIBS tk_vector nlohmann_json::nlohmann_json)
