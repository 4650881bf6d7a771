# The spotter pages: the outbox in both looks and the texts they share.
hv_library(hv_screens_spotter
  SOURCES app/screens/spotter/spotter_texts.cc app/screens/spotter/spotter_outbox_screen.cc
    app/screens/spotter/report_texts.cc app/screens/spotter/spotter_page_kit.cc
    app/screens/spotter/spotter_inbox_screen.cc app/screens/spotter/report_thread_kit.cc
    app/screens/spotter/report_thread_screen.cc app/screens/spotter/report_thread_classic.cc
    app/screens/spotter/spotter_conversation_screen.cc app/screens/spotter/message_options_sheet.cc
    app/screens/spotter/report_detail_view.cc
    app/screens/spotter/spotter_way_in.cc
  LIBS hv_data_spotter hv_data_settings hv_data_endpoints hv_widgets hv_refresh hv_theme tk_kit fmt::fmt
  APP)
target_link_libraries(hv_screens_map_cards PUBLIC hv_screens_spotter)

# The spotter profile: the editor with its public part, and the refreshed overview page.
target_sources(hv_screens_spotter PRIVATE app/screens/spotter/profile/profile_controls.cc
  app/screens/spotter/profile/spotter_training_card.cc app/screens/spotter/profile/spotter_profile_form.cc
  app/screens/spotter/profile/spotter_profile_public.cc app/screens/spotter/profile/spotter_profile_requests.cc
  app/screens/spotter/profile/county_picker.cc
  app/screens/spotter/profile/spotter_profile_refresh.cc app/screens/spotter/profile/spotter_profile_screen.cc)
target_link_libraries(hv_screens_spotter PUBLIC hv_data_account hv_data_endpoints hv_widgets_settings)
hv_test(spotter_profile_test
  SOURCES tests/app/screens/spotter/profile/spotter_profile_form_test.cc
    tests/app/screens/spotter/profile/spotter_profile_refresh_test.cc
  LIBS hv_screens_spotter hv_devserver PkgConfig::SOUP LABELS display)
target_link_libraries(hv_screens_settings PUBLIC hv_screens_spotter)

hv_test(spotter_texts_test SOURCES tests/app/screens/spotter/spotter_texts_test.cc LIBS hv_screens_spotter)
hv_test(spotter_outbox_screen_test
  SOURCES tests/app/screens/spotter/spotter_outbox_screen_test.cc
  LIBS hv_screens_spotter PkgConfig::SOUP LABELS display)

# The notices about the user's own reports, placed by the application beside the diagnostics host.
# (its source and link are in ui.cmake; the application root links the outbox page in startup.cmake)
hv_test(spotter_notice_host_test
  SOURCES tests/app/widgets/spotter_notice_host_test.cc
  LIBS hv_widgets hv_data_spotter hv_screens_spotter hv_devserver PkgConfig::SOUP LABELS display)

# The classic report wizard's small shared controls (its steps, the where step and the hail
# screen build on them).
hv_library(hv_screens_spotter_report_controls
  SOURCES app/screens/spotter/report/controls/report_controls.cc
  LIBS hv_theme tk_kit
  APP)
hv_test(report_controls_test
  SOURCES tests/app/screens/spotter/report/controls/report_controls_test.cc
  LIBS hv_screens_spotter_report_controls hv_widgets LABELS display)

# My reports, a report's page and its conversation, over the devserver in process.
hv_test(report_texts_test SOURCES tests/app/screens/spotter/report_texts_test.cc LIBS hv_screens_spotter)
hv_test(spotter_inbox_screen_test
  SOURCES tests/app/screens/spotter/spotter_inbox_screen_test.cc
  LIBS hv_screens_spotter hv_devserver PkgConfig::SOUP LABELS display)
hv_test(report_thread_screen_test
  SOURCES tests/app/screens/spotter/report_thread_screen_test.cc
  LIBS hv_screens_spotter hv_devserver PkgConfig::SOUP LABELS display)

# The way in for someone who may not report yet, over the devserver in process.
hv_test(spotter_way_in_test
  SOURCES tests/app/screens/spotter/spotter_way_in_test.cc
  LIBS hv_screens_spotter hv_devserver PkgConfig::SOUP LABELS display)
