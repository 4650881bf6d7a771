# The alert feed of the saved places and the device, and what announces new warnings from it.
hv_library(hv_state_alerts
  SOURCES app/state/alerts/alerts_console.cc app/state/alerts/alert_arrivals.cc app/state/alerts/alert_open.cc
          app/state/alerts/alert_type_filter.cc
  LIBS hv_data_api hv_data_places hv_data_gps hv_data_alert_sound hv_data_map_memory hv_data_settings hv_models_alerts tk_runtime fmt::fmt
  APP)

hv_test(alerts_state_test
  SOURCES tests/app/state/alerts/alerts_console_test.cc tests/app/state/alerts/alert_arrivals_test.cc
          tests/app/state/alerts/alert_type_filter_test.cc
  LIBS hv_state_alerts hv_devserver PkgConfig::SOUP)

# The warning tone: a private copy of the bundled sound played by an external player.
hv_library(hv_data_alert_sound
  SOURCES app/data/alert_sound/alert_sound.cc
  LIBS tk_platform tk_runtime fmt::fmt PkgConfig::GIO
  APP)

hv_test(alert_sound_test
  SOURCES tests/app/data/alert_sound/alert_sound_test.cc
  LIBS hv_data_alert_sound)

# The remembered map state.
hv_library(hv_data_map_memory
  SOURCES app/data/map_memory/map_memory.cc
  LIBS hv_data_settings hv_models_storms tk_platform tk_runtime
  APP)

# Notifications that came through push, kept in the preference store.
hv_library(hv_data_notification_history
  SOURCES app/data/notification_history/notification_history.cc
  LIBS hv_models tk_platform tk_runtime nlohmann_json::nlohmann_json fmt::fmt
  APP)

hv_test(notification_history_test
  SOURCES tests/app/data/notification_history/notification_history_test.cc
  LIBS hv_data_notification_history)

# Push registration and push messages: idle on the desktop, the handler tested by direct calls.
hv_library(hv_data_push
  SOURCES app/data/push/push.cc
  LIBS hv_data_notification_history hv_data_places hv_data_settings hv_data_account hv_models_alerts hv_models_storms tk_platform
       tk_engine tk_runtime nlohmann_json::nlohmann_json fmt::fmt PkgConfig::GIO
  APP)

hv_test(push_test
  SOURCES tests/app/data/push/push_test.cc
  LIBS hv_data_push)
