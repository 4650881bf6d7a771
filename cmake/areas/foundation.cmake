# The app foundation's headless logic: settings and their rules, reminders, geographic helpers,
# account records, alert types and the life-safety set.
hv_library(hv_foundation
  SOURCES
    app/models/alert_types.cc
    app/models/life_safety.cc
    app/models/motion.cc
    app/models/outlook_prefs.cc
    app/models/remote_place.cc
    app/data/account_deletion.cc
    app/data/device_radius.cc
    app/data/geo.cc
    app/data/reach.cc
    app/data/local_time.cc
    app/data/mode_snapshot.cc
    app/data/settings.cc
    app/data/settings_rules.cc
    app/data/settings_values.cc
    app/data/shared_preferences.cc
  LIBS tk_runtime nlohmann_json::nlohmann_json fmt::fmt PkgConfig::GIO PkgConfig::GEOGRAPHICLIB
  APP)

hv_test(foundation_models_test
  SOURCES
    tests/app/models/alert_types_test.cc
    tests/app/models/life_safety_test.cc
    tests/app/models/outlook_prefs_test.cc
    tests/app/models/remote_place_test.cc
  LIBS hv_foundation)

hv_test(foundation_settings_test
  SOURCES
    tests/app/data/settings_test.cc
    tests/app/data/settings_rules_test.cc
    tests/app/data/geo_test.cc
    tests/app/data/reach_test.cc
    tests/app/data/account_deletion_test.cc
  LIBS hv_foundation)

# The rules against the alert record itself.
hv_test(foundation_alert_glue_test
  SOURCES tests/app/data/settings_alert_glue_test.cc
  LIBS hv_foundation hv_alerts)

hv_fuzz(foundation_json_fuzz SOURCES fuzz/foundation_json_fuzz.cc LIBS hv_foundation)
hv_bench(foundation_bench SOURCES bench/foundation_bench.cc LIBS hv_foundation)
