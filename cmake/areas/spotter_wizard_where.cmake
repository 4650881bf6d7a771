# The where maps' shared placing rules and drawing; the refreshed where map and step.
hv_library(hv_screens_spotter_report_where
  SOURCES app/screens/spotter/report/where/where_placer.cc app/screens/spotter/report/where/coordinate_fields.cc
          app/screens/spotter/report/where/where_step.cc app/screens/spotter/report/where/locate_for_report.cc
  LIBS hv_data_spotter hv_screens_spotter_report_controls hv_screens_map_search hv_widgets_storms hv_models_place_view hv_models_spotter_wizard
       hv_models_spotter_form hv_data_basemap hv_theme tk_map tk_kit
  APP)
target_sources(hv_screens_spotter_report_refresh PRIVATE app/screens/spotter/report/refresh/refresh_where_map.cc
  app/screens/spotter/report/refresh/refresh_where_step.cc)
target_link_libraries(hv_screens_spotter_report_refresh PUBLIC hv_screens_spotter_report_where hv_screens_map_search)
hv_test(refresh_where_map_test SOURCES tests/app/screens/spotter/report/refresh/refresh_where_map_test.cc
  LIBS hv_screens_spotter_report_refresh hv_widgets LABELS display)
hv_test(refresh_where_step_test SOURCES tests/app/screens/spotter/report/refresh/refresh_where_step_test.cc
  LIBS hv_screens_spotter_report_refresh hv_widgets LABELS display)
hv_test(where_step_test SOURCES tests/app/screens/spotter/report/where/where_step_test.cc
  LIBS hv_screens_spotter_report_where hv_widgets LABELS display)
hv_test(where_gps_pty_test
  SOURCES tests/app/screens/spotter/report/where/where_gps_pty_test.cc tests/app/data/gps/serial_gps_pty.cc
  LIBS hv_screens_spotter_report_refresh hv_screens_spotter_report_where hv_widgets hv_devserver PkgConfig::SOUP util
  LABELS display)
hv_bench(where_map_bench SOURCES bench/where_map_bench.cc LIBS hv_screens_spotter_report_refresh hv_widgets)
target_link_libraries(hv_screens_spotter_report PUBLIC hv_screens_spotter_report_where)
hv_test(where_input_test
  SOURCES tests/app/screens/spotter/report/where/where_input_test.cc
  LIBS hv_screens_spotter_report_refresh hv_screens_spotter_report_where hv_widgets hv_devserver PkgConfig::SOUP
  LABELS display)
