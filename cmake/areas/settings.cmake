# The settings and their rules, the process's preference store, the life-safety set; the device
# place's own alert radius.
hv_library(hv_data_settings
  SOURCES
    app/data/settings/settings.cc
    app/data/settings/settings_rules.cc
    app/data/settings/shared_preferences.cc
    app/data/settings/life_safety.cc
  LIBS hv_models hv_models_settings hv_models_alerts tk_platform tk_runtime
       nlohmann_json::nlohmann_json fmt::fmt PkgConfig::GIO
  APP)

hv_library(hv_data_places
  SOURCES app/data/places/device_radius.cc
  LIBS tk_platform
  APP)

hv_test(settings_test
  SOURCES
    tests/app/data/settings/settings_test.cc
    tests/app/data/settings/settings_rules_test.cc
    tests/app/data/settings/life_safety_test.cc
    # How the settings' alert types and life-safety set read the alert record itself.
    tests/app/data/settings/settings_alert_glue_test.cc
    tests/app/data/settings/alert_settings_fit_test.cc
  LIBS hv_data_settings)

hv_fuzz(foundation_json_fuzz SOURCES fuzz/foundation_json_fuzz.cc
        LIBS hv_data_settings hv_data_account hv_models_places hv_models_gps)
hv_bench(foundation_bench SOURCES bench/foundation_bench.cc LIBS hv_data_settings)
