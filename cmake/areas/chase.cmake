# Chase mode.
hv_library(hv_data_chase
  SOURCES app/data/chase/chase_mode.cc
  LIBS hv_data_settings hv_models_settings hv_models tk_platform tk_runtime nlohmann_json::nlohmann_json
  APP)

hv_test(chase_test SOURCES tests/app/data/chase/chase_mode_test.cc LIBS hv_data_chase hv_data_places)

target_sources(inspect PRIVATE tools/inspect/places_cmd.cc)
target_link_libraries(inspect PRIVATE hv_data_chase hv_data_places tk_platform)
hv_test(inspect_places_test SOURCES tests/tools/inspect/places_cmd_test.cc LIBS PkgConfig::GIO nlohmann_json::nlohmann_json
  DEPENDS inspect)
