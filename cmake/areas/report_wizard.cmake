# The report wizard's screens: the texts that need no window, the refreshed look's parts and views.
hv_library(hv_screens_spotter_report_texts
  SOURCES app/screens/spotter/report/texts/report_texts.cc
  LIBS hv_models_spotter_wizard hv_models_settings tk_runtime fmt::fmt
  APP)
hv_library(hv_screens_spotter_report_refresh
  SOURCES app/screens/spotter/report/refresh/refresh_parts.cc
  LIBS hv_screens_spotter_report_texts hv_refresh hv_theme tk_kit fmt::fmt
  APP)

hv_test(report_texts_test SOURCES tests/app/screens/spotter/report/texts/report_texts_test.cc
  LIBS hv_screens_spotter_report_texts)
hv_test(refresh_parts_test SOURCES tests/app/screens/spotter/report/refresh/refresh_parts_test.cc
  LIBS hv_screens_spotter_report_refresh hv_widgets LABELS display)
