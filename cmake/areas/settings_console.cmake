# The settings destination's state.
hv_library(hv_state_settings_console
  SOURCES app/state/settings_console/settings_console.cc
  LIBS hv_state_alerts hv_data_settings hv_data_account hv_data_places hv_data_gps hv_data_diagnostics hv_models_alerts
       hv_models tk_runtime fmt::fmt
  APP)

hv_test(settings_console_test
  SOURCES tests/app/state/settings_console/settings_console_test.cc
  LIBS hv_state_settings_console hv_devserver)

# The classic look's settings kit.
hv_library(hv_widgets_settings
  SOURCES app/widgets/settings/settings_controls.cc
  LIBS hv_theme tk_kit
  APP)

hv_test(settings_controls_test
  SOURCES tests/app/widgets/settings/settings_controls_test.cc
  LIBS hv_widgets_settings hv_widgets)

# Deleting the account from this device.
hv_library(hv_data_account_deleter
  SOURCES app/data/account_deleter/account_deleter.cc
  LIBS hv_data_account hv_data_api hv_data_chase hv_data_places tk_runtime fmt::fmt
  APP)

hv_test(account_deleter_test
  SOURCES tests/app/data/account_deleter/account_deleter_test.cc
  LIBS hv_data_account_deleter hv_devserver)

# The settings screens.
hv_library(hv_screens_settings
  SOURCES app/screens/settings/delete_account_screen.cc app/screens/settings/sign_in_screen.cc
  LIBS hv_data_account_deleter hv_data_endpoints hv_refresh hv_theme hv_widgets tk_kit
  APP)

hv_test(settings_screens_test
  SOURCES tests/app/screens/settings/delete_account_screen_test.cc tests/app/screens/settings/sign_in_screen_test.cc
  LIBS hv_screens_settings hv_devserver)
