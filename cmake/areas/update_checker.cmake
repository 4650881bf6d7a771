# The signed update check of the desktop shell.
hv_library(hv_desktop_update
  SOURCES app/desktop/update_checker.cc
  LIBS hv_data_endpoints hv_data_settings tk_platform tk_runtime nlohmann_json::nlohmann_json OpenSSL::Crypto
       PkgConfig::GIO
  APP)
target_compile_definitions(hv_desktop_update PRIVATE HV_APP_VERSION="${PROJECT_VERSION}")

hv_test(update_checker_test
  SOURCES tests/app/desktop/update_checker_test.cc
  LIBS hv_desktop_update PkgConfig::SOUP OpenSSL::Crypto)

target_sources(inspect PRIVATE tools/inspect/update_cmd.cc)
target_link_libraries(inspect PRIVATE hv_desktop_update)
hv_test(inspect_update_test SOURCES tests/tools/inspect/update_cmd_test.cc LIBS nlohmann_json::nlohmann_json
        PkgConfig::GIO OpenSSL::Crypto)
add_dependencies(inspect_update_test inspect)
