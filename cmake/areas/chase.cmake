# Chase mode.
hv_library(hv_data_chase
  SOURCES app/data/chase/chase_mode.cc
  LIBS hv_data_settings hv_models_settings hv_models tk_platform tk_runtime nlohmann_json::nlohmann_json
  APP)

hv_test(chase_test SOURCES tests/app/data/chase/chase_mode_test.cc LIBS hv_data_chase hv_data_places)
