# The signed update check of the desktop shell, in the desktop library (one per folder).
target_sources(hv_desktop PRIVATE app/desktop/update_checker.cc)
target_link_libraries(hv_desktop PUBLIC hv_data_endpoints hv_data_settings tk_platform tk_runtime
  nlohmann_json::nlohmann_json OpenSSL::Crypto PkgConfig::GIO)
set_source_files_properties(app/desktop/update_checker.cc PROPERTIES
  COMPILE_DEFINITIONS HV_APP_VERSION="${PROJECT_VERSION}")

hv_test(update_checker_test
  SOURCES tests/app/desktop/update_checker_test.cc
  LIBS hv_desktop PkgConfig::SOUP OpenSSL::Crypto)

target_sources(inspect PRIVATE tools/inspect/update_cmd.cc)
target_link_libraries(inspect PRIVATE hv_desktop)
hv_test(inspect_update_test SOURCES tests/tools/inspect/update_cmd_test.cc LIBS nlohmann_json::nlohmann_json
        PkgConfig::GIO OpenSSL::Crypto
  DEPENDS inspect)
