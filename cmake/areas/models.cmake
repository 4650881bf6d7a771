# Records and pure rules, one library per domain: no GTK, no I/O. The top folder holds what every
# domain shares (names of enums, JSON reading, geodesy, local time).
hv_library(hv_models
  SOURCES app/models/geo.cc app/models/local_time.cc
  LIBS tk_runtime nlohmann_json::nlohmann_json PkgConfig::GEOGRAPHICLIB PkgConfig::GIO
  APP)

hv_library(hv_models_settings
  SOURCES app/models/settings/settings_values.cc app/models/settings/mode_snapshot.cc
  LIBS hv_models fmt::fmt
  APP)

hv_library(hv_models_places
  SOURCES app/models/places/remote_place.cc app/models/places/outlook_prefs.cc
  LIBS hv_models
  APP)

hv_library(hv_models_weather
  SOURCES app/models/weather/place_forecast.cc app/models/weather/sky_score.cc
  LIBS hv_models hv_models_settings fmt::fmt
  APP)

hv_library(hv_models_gps
  SOURCES app/models/gps/motion.cc
  LIBS hv_models
  APP)

hv_test(models_test
  SOURCES
    tests/app/models/geo_test.cc
    tests/app/models/json_read_test.cc
    tests/app/models/local_time_test.cc
    tests/app/models/places/outlook_prefs_test.cc
    tests/app/models/places/remote_place_test.cc
  LIBS hv_models_places hv_models_gps)
