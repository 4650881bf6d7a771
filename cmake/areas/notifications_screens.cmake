# The notifications pages of the settings and their time picker.
hv_library(hv_screens_notifications
  SOURCES app/screens/settings/notifications/notifications_screen.cc
          app/screens/settings/notifications/time_picker_dialog.cc
  LIBS hv_screens_settings hv_state_settings_console hv_refresh hv_theme hv_data_settings tk_kit
  APP)

hv_test(notifications_screen_test
  SOURCES tests/app/screens/settings/notifications/notifications_screen_test.cc
  LIBS hv_screens_notifications hv_devserver)
