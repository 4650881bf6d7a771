# The alert feed of the saved places and the device, and what announces new warnings from it.
hv_library(hv_state_alerts
  SOURCES app/state/alerts/alerts_console.cc
  LIBS hv_data_api hv_data_places hv_data_gps hv_models_alerts tk_runtime fmt::fmt
  APP)

hv_test(alerts_state_test
  SOURCES tests/app/state/alerts/alerts_console_test.cc
  LIBS hv_state_alerts hv_devserver PkgConfig::SOUP)
