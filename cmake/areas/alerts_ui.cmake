# New warnings in front of the user: desktop toasts and the arrival dialog.
hv_library(hv_desktop_alerts
  SOURCES app/desktop/alerts/alert_toasts.cc
  LIBS hv_state_alerts hv_widgets_alerts hv_data_settings tk_platform tk_engine tk_runtime
  APP)

hv_library(hv_widgets_alerts
  SOURCES app/widgets/alerts/alert_arrival_host.cc
  LIBS hv_models_alerts hv_data_settings hv_theme tk_kit
  APP)

# Toasts reach a notification server on the session bus of the test run.
hv_test(alerts_ui_test
  SOURCES tests/app/desktop/alerts/alert_toasts_test.cc tests/app/widgets/alerts/alert_arrival_host_test.cc
          tests/app/alerts_scenario_test.cc
  LIBS hv_desktop_alerts hv_widgets_alerts hv_plugins hv_devserver PkgConfig::SOUP
  LOCKS session-bus-names)
