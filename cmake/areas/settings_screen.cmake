# The settings destination: the screen in its four layouts, the sections of both looks, the
# appearance and chase-mode pages and the update row (the settings screens library is defined in
# settings_console.cmake).
target_sources(hv_screens_settings PRIVATE
  app/screens/settings/settings_screen.cc app/screens/settings/settings_parts.cc
  app/screens/settings/classic_sections.cc app/screens/settings/refresh_sections.cc
  app/screens/settings/refresh_alert_types.cc
  app/screens/settings/settings_texts.cc app/screens/settings/appearance_screen.cc
  app/screens/settings/chase_mode_screen.cc app/screens/settings/update_row.cc
  app/screens/settings/place_sections.cc)
target_link_libraries(hv_screens_settings PUBLIC hv_state_settings_console hv_widgets_settings hv_data_level2_gpu
  hv_data_alert_sound hv_data_chase fmt::fmt)

hv_test(settings_screen_test
  SOURCES tests/app/screens/settings/settings_screen_test.cc tests/app/screens/settings/settings_sections_test.cc
  LIBS hv_screens_settings hv_screens_settings_serial_gps hv_devserver LABELS display)
