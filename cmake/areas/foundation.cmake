# The app foundation's headless logic: settings and their rules, reminders, geographic helpers,
# account records, alert types and the life-safety set.
hv_library(hv_foundation
  SOURCES
    app/models/alert_types.cc
    app/models/life_safety.cc
  LIBS tk_runtime nlohmann_json::nlohmann_json fmt::fmt
  APP)

hv_test(foundation_models_test
  SOURCES
    tests/app/models/alert_types_test.cc
    tests/app/models/life_safety_test.cc
  LIBS hv_foundation)
