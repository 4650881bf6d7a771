# Measuring a hailstone on a photo: the photo's reading, the zoomable photo with its handles and
# the screen in both looks.
hv_library(hv_screens_spotter_hail_measure
  SOURCES app/screens/spotter/hail_measure/hail_photo.cc app/screens/spotter/hail_measure/hail_photo_view.cc
    app/screens/spotter/hail_measure/hail_measure_screen.cc
  LIBS hv_screens_spotter_report_controls hv_models_hail_measurement hv_refresh hv_theme tk_kit tk_runtime fmt::fmt
  APP)
hv_test(hail_measure_screen_test
  SOURCES tests/app/screens/spotter/hail_measure/hail_measure_screen_test.cc
  LIBS hv_screens_spotter_hail_measure hv_widgets LABELS display)

target_sources(inspect PRIVATE tools/inspect/hail_screen_cmd.cc)
target_link_libraries(inspect PRIVATE hv_screens_spotter_hail_measure)
hv_test(inspect_hail_screen_test SOURCES tests/tools/inspect/hail_screen_cmd_test.cc
  LIBS PkgConfig::GTK3 nlohmann_json::nlohmann_json LABELS display
  DEPENDS inspect)

hv_bench(hail_screen_bench SOURCES bench/hail_screen_bench.cc LIBS hv_screens_spotter_hail_measure)
