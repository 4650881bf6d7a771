# The wizard's photo steps in both looks, the previews of report photos and the report actions
# (choosing, adding and measuring photos through the spotter session).
target_sources(hv_screens_spotter_report_texts PRIVATE app/screens/spotter/report/texts/photo_texts.cc)
hv_library(hv_screens_spotter_report_photo
  SOURCES app/screens/spotter/report/photo/report_actions.cc app/screens/spotter/report/photo/report_photo.cc
  LIBS hv_screens_spotter_hail_measure hv_screens_spotter_report_texts hv_data_spotter hv_widgets hv_theme tk_kit
       tk_runtime
  APP)
target_sources(hv_screens_spotter_report_refresh PRIVATE app/screens/spotter/report/refresh/refresh_photos_step.cc
  app/screens/spotter/report/refresh/photo_step_frame.cc)
target_link_libraries(hv_screens_spotter_report_refresh PUBLIC hv_screens_spotter_report_photo)
target_sources(hv_screens_spotter_report PRIVATE app/screens/spotter/report/photo_step.cc)
target_link_libraries(hv_screens_spotter_report PUBLIC hv_screens_spotter_report_photo)

hv_test(report_photo_texts_test SOURCES tests/app/screens/spotter/report/texts/photo_texts_test.cc
  LIBS hv_screens_spotter_report_texts)
hv_test(report_photo_steps_test SOURCES tests/app/screens/spotter/report/photo_steps_test.cc
  LIBS hv_screens_spotter_report hv_screens_spotter hv_widgets hv_data_spotter hv_devserver PkgConfig::SOUP LABELS display)
