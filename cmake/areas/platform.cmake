# Platform services the application calls: preferences, secrets, HTTP, directories, assets and
# fonts, processes.
hv_library(tk_platform
  SOURCES
    toolkit/platform/directories.cc
    toolkit/platform/file_preference_store.cc
    toolkit/platform/secure_store.cc
    toolkit/platform/http_client.cc
    toolkit/platform/assets.cc
    toolkit/platform/fonts.cc
    toolkit/platform/process.cc
    toolkit/platform/error_reporting.cc
  LIBS tk_runtime tk_engine PkgConfig::GIO PkgConfig::SECRET PkgConfig::SOUP PkgConfig::FONTCONFIG
       nlohmann_json::nlohmann_json fmt::fmt
  APP)
# Where scripts/fonts leaves the fonts when HV_FONTS_DIR does not say otherwise.
target_compile_definitions(tk_platform PRIVATE TK_FONTS_FALLBACK_DIR="${CMAKE_SOURCE_DIR}/third_party/fonts/ttf")

# A second process for the tests: another application instance, a client on another bus.
add_executable(platform_helper tests/toolkit/platform/platform_helper.cc)
target_include_directories(platform_helper PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(platform_helper PRIVATE tk_platform)
set_target_properties(platform_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

hv_test(platform_test
  SOURCES tests/toolkit/platform/file_preference_store_test.cc tests/toolkit/platform/secure_store_test.cc
          tests/toolkit/platform/http_client_test.cc tests/toolkit/platform/files_test.cc
          tests/toolkit/platform/error_reporting_test.cc
  LIBS tk_platform hv_plugins
  DEFINITIONS HV_PLATFORM_HELPER="$<TARGET_FILE:platform_helper>"
  DEPENDS platform_helper)

hv_bench(platform_bench SOURCES bench/platform_bench.cc LIBS tk_platform)
