# The wizard's who and details steps and its notes editors, in both looks. What the two looks
# share (number arithmetic, the notes' marks and field, the who search, the views' frame) lives
# in the refreshed library, which the classic one builds on.
target_sources(hv_screens_spotter_report_refresh PRIVATE
  app/screens/spotter/report/refresh/report_number.cc
  app/screens/spotter/report/refresh/notes_marks.cc
  app/screens/spotter/report/refresh/notes_field.cc
  app/screens/spotter/report/refresh/who_search.cc
  app/screens/spotter/report/refresh/wizard_view.cc
  app/screens/spotter/report/refresh/refresh_notes_editor.cc
  app/screens/spotter/report/refresh/number_entry.cc
  app/screens/spotter/report/refresh/refresh_details_step.cc
  app/screens/spotter/report/refresh/who_step_base.cc
  app/screens/spotter/report/refresh/refresh_who_step.cc)
target_link_libraries(hv_screens_spotter_report_refresh PUBLIC
  hv_models_spotter_wizard hv_models_spotter_notes hv_models_settings hv_models_warning_text hv_data_spotter hv_widgets)
target_sources(hv_screens_spotter_report PRIVATE
  app/screens/spotter/report/notes_editor.cc
  app/screens/spotter/report/details_step.cc
  app/screens/spotter/report/who_step.cc)
target_link_libraries(hv_screens_spotter_report PUBLIC hv_screens_spotter_report_refresh hv_screens_notifications)

hv_test(report_step_logic_test
  SOURCES tests/app/screens/spotter/report/refresh/report_number_test.cc
    tests/app/screens/spotter/report/refresh/notes_marks_test.cc
    tests/app/screens/spotter/report/refresh/who_search_test.cc
  LIBS hv_screens_spotter_report_refresh)
hv_test(report_notes_editor_test
  SOURCES tests/app/screens/spotter/report/notes_editor_test.cc
  LIBS hv_screens_spotter_report hv_widgets LABELS display)
hv_test(report_details_step_test
  SOURCES tests/app/screens/spotter/report/details_step_test.cc
  LIBS hv_screens_spotter_report hv_widgets LABELS display)
hv_test(report_who_step_test
  SOURCES tests/app/screens/spotter/report/who_step_test.cc
  LIBS hv_screens_spotter_report hv_widgets hv_devserver PkgConfig::SOUP LABELS display)
hv_bench(report_notes_bench SOURCES bench/report_notes_bench.cc LIBS hv_screens_spotter_report)
