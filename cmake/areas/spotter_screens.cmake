# The spotter pages: the outbox in both looks and the texts they share.
hv_library(hv_screens_spotter
  SOURCES app/screens/spotter/spotter_texts.cc app/screens/spotter/spotter_outbox_screen.cc
  LIBS hv_data_spotter hv_data_settings hv_widgets hv_refresh hv_theme tk_kit fmt::fmt
  APP)
target_link_libraries(hv_screens_map_cards_stand_in PUBLIC hv_screens_spotter)
target_link_libraries(hv_screens_settings PUBLIC hv_screens_spotter)

hv_test(spotter_texts_test SOURCES tests/app/screens/spotter/spotter_texts_test.cc LIBS hv_screens_spotter)
hv_test(spotter_outbox_screen_test
  SOURCES tests/app/screens/spotter/spotter_outbox_screen_test.cc
  LIBS hv_screens_spotter PkgConfig::SOUP LABELS display)

# The notices about the user's own reports, placed by the application beside the diagnostics host.
# (its source and link are in ui.cmake; the application root links the outbox page in startup.cmake)
hv_test(spotter_notice_host_test
  SOURCES tests/app/widgets/spotter_notice_host_test.cc
  LIBS hv_widgets hv_data_spotter hv_devserver PkgConfig::SOUP LABELS display)

# The classic report wizard: its small shared controls, steps and shells.
hv_library(hv_screens_spotter_report
  SOURCES app/screens/spotter/report/report_controls.cc
  LIBS hv_theme tk_kit
  APP)
hv_test(report_controls_test
  SOURCES tests/app/screens/spotter/report/report_controls_test.cc
  LIBS hv_screens_spotter_report hv_widgets LABELS display)
