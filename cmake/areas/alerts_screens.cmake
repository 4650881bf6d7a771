# The alerts destination: its four layouts, the place and kind filters and the add-place dialog.
hv_library(hv_screens_alerts
  SOURCES app/screens/alerts/alerts_texts.cc app/screens/alerts/alerts_filters.cc
          app/screens/alerts/alerts_screen.cc app/screens/alerts/alerts_list.cc app/screens/alerts/alert_detail.cc
          app/screens/alerts/no_locations_state.cc app/screens/alerts/add_location_dialog.cc
  LIBS hv_widgets_alerts hv_widgets hv_state_alerts hv_state_places hv_state_radar hv_screens_settings hv_refresh
       hv_theme tk_kit
  APP)

hv_test(alerts_screen_test
  SOURCES tests/app/screens/alerts/alerts_screen_test.cc
  LIBS hv_screens_alerts hv_devserver)

hv_test(add_location_dialog_test
  SOURCES tests/app/screens/alerts/add_location_dialog_test.cc
  LIBS hv_screens_alerts hv_devserver PkgConfig::SOUP)

hv_bench(alerts_screen_bench SOURCES bench/alerts_screen_bench.cc LIBS hv_screens_alerts PkgConfig::SOUP)

# The alerts as the whole application shows them, against the devserver.
hv_test(alerts_app_test
  SOURCES tests/app/screens/alerts/alerts_app_test.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP)
