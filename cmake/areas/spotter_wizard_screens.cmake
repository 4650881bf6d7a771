# The report wizard's screens: the texts that need no window, the refreshed look's parts and steps,
# and (in the classic wizard's library) the shells, the step views of both looks and the classic
# steps.
hv_library(hv_screens_spotter_report_texts
  SOURCES app/screens/spotter/report/texts/report_texts.cc
  LIBS hv_models_spotter_wizard hv_models_hail_measurement hv_models_settings tk_runtime fmt::fmt
  APP)
hv_library(hv_screens_spotter_report_refresh
  SOURCES app/screens/spotter/report/refresh/refresh_parts.cc
          app/screens/spotter/report/refresh/refresh_what_step.cc
          app/screens/spotter/report/refresh/refresh_review.cc
  LIBS hv_screens_spotter_report_texts hv_refresh hv_theme tk_kit fmt::fmt
  APP)
hv_library(hv_screens_spotter_report
  SOURCES app/screens/spotter/report/what_step.cc app/screens/spotter/report/send_step.cc
          app/screens/spotter/report/step_views.cc app/screens/spotter/report/report_shell_kit.cc
          app/screens/spotter/report/refresh_report_shell.cc app/screens/spotter/report/report_shells.cc
  LIBS hv_screens_spotter_report_controls hv_screens_spotter_report_refresh hv_screens_spotter_report_texts
       hv_models_spotter_wizard hv_screens_notifications hv_theme tk_kit
  APP)

hv_test(report_wizard_texts_test SOURCES tests/app/screens/spotter/report/texts/report_texts_test.cc
  LIBS hv_screens_spotter_report_texts)
hv_test(refresh_parts_test SOURCES tests/app/screens/spotter/report/refresh/refresh_parts_test.cc
  LIBS hv_screens_spotter_report_refresh hv_widgets LABELS display)
hv_test(report_shells_test SOURCES tests/app/screens/spotter/report/report_shells_test.cc
  LIBS hv_screens_spotter_report hv_widgets hv_data_spotter hv_devserver PkgConfig::SOUP LABELS display)
hv_test(report_flow_test SOURCES tests/app/screens/spotter/report/report_flow_test.cc
  LIBS hv_screens_spotter_report hv_widgets hv_data_spotter hv_devserver PkgConfig::SOUP LABELS display)
hv_bench(report_send_step_bench SOURCES bench/report_send_step_bench.cc LIBS hv_screens_spotter_report hv_theme)

# The report page that owns the wizard and files it, its sent page, and the one way the spotter
# pages open it. Above both the wizard's shells and the spotter pages it may replace itself with.
hv_library(hv_screens_spotter_report_screen
  SOURCES app/screens/spotter/report_screen/spotter_report_screen.cc
          app/screens/spotter/report_screen/report_sent_screen.cc
  LIBS hv_screens_spotter_report hv_screens_spotter_report_where hv_screens_spotter_report_refresh hv_screens_spotter
       hv_data_api hv_data_spotter hv_widgets hv_refresh hv_theme tk_kit
  APP)
target_link_libraries(hv_screens_map_cards PUBLIC hv_screens_spotter_report_screen)
hv_test(spotter_report_screen_test
  SOURCES tests/app/screens/spotter/report_screen/spotter_report_screen_test.cc
    tests/app/screens/spotter/report_screen/report_screen_locate_test.cc tests/app/data/gps/serial_gps_pty.cc
  LIBS hv_screens_spotter_report_screen hv_screens_map_cards hv_widgets hv_data_spotter hv_devserver PkgConfig::SOUP util
  LABELS display)
