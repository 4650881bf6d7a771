# The app foundation's headless logic: settings and their rules, reminders, geographic helpers,
# account records, alert types and the life-safety set.
hv_library(hv_foundation
  SOURCES
    app/models/alerts/alert_types.cc
    app/data/settings/life_safety.cc
    app/models/gps/motion.cc
    app/models/places/outlook_prefs.cc
    app/models/places/remote_place.cc
    app/data/account/account_deletion.cc
    app/data/places/device_radius.cc
    app/models/geo.cc
    app/data/account/reach.cc
    app/models/local_time.cc
    app/models/settings/mode_snapshot.cc
    app/data/settings/settings.cc
    app/data/settings/settings_rules.cc
    app/models/settings/settings_values.cc
    app/data/settings/shared_preferences.cc
  LIBS tk_runtime nlohmann_json::nlohmann_json fmt::fmt PkgConfig::GIO PkgConfig::GEOGRAPHICLIB
  APP)

hv_test(foundation_models_test
  SOURCES
    tests/app/models/alerts/alert_types_test.cc
    tests/app/data/settings/life_safety_test.cc
    tests/app/models/places/outlook_prefs_test.cc
    tests/app/models/places/remote_place_test.cc
  LIBS hv_foundation)

hv_test(foundation_settings_test
  SOURCES
    tests/app/data/settings/settings_test.cc
    tests/app/data/settings/settings_rules_test.cc
    tests/app/models/geo_test.cc
    tests/app/data/account/reach_test.cc
    tests/app/data/account/account_deletion_test.cc
  LIBS hv_foundation)

# The rules against the alert record itself.
hv_test(foundation_alert_glue_test
  SOURCES tests/app/data/settings/settings_alert_glue_test.cc
  LIBS hv_foundation hv_alerts)

hv_fuzz(foundation_json_fuzz SOURCES tests/app/data/foundation_json_fuzz.cc LIBS hv_foundation)
hv_bench(foundation_bench SOURCES bench/foundation_bench.cc LIBS hv_foundation)
