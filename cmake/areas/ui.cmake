# The application's design system (theme, the refreshed look's controls) and the navigation shell
# with its shared controls.
hv_library(hv_theme
  SOURCES app/theme/palette.cc app/theme/text.cc app/theme/theme_host.cc app/theme/refresh_palette.cc
          app/theme/hv_theme.cc app/theme/text_fields.cc
  LIBS tk_kit hv_models_settings hv_models_alerts fmt::fmt
  APP)

hv_library(hv_refresh
  SOURCES app/refresh/controls.cc app/refresh/settings_kit.cc app/refresh/refresh_sheet.cc
          app/refresh/screen_theme.cc app/refresh/settings_page.cc
          app/refresh/storm_page.cc
  LIBS hv_theme tk_kit
  APP)

hv_library(hv_widgets
  SOURCES app/widgets/destination.cc app/widgets/shell_icon.cc app/widgets/shell_chrome.cc
          app/widgets/shell_context.cc app/widgets/refresh_rail.cc app/widgets/hv_rail.cc
          app/widgets/screen_frame.cc app/widgets/shell_root.cc app/widgets/location_notice.cc
          app/widgets/spotter_notice_dialog.cc app/widgets/diagnostics_host.cc app/widgets/report_problem.cc
          app/widgets/spotter_notice_host.cc
  LIBS hv_refresh hv_theme hv_widgets_settings hv_data_settings hv_data_account hv_data_chase hv_data_diagnostics
       hv_data_spotter hv_models_alerts tk_kit
  APP)

hv_test(shell_test
  SOURCES tests/app/widgets/rail_test.cc tests/app/widgets/shell_behaviour_test.cc
          tests/app/widgets/glyphs_test.cc tests/app/widgets/gallery_test.cc
          tests/app/widgets/location_notice_test.cc
  LIBS hv_widgets)

hv_test(theme_test
  SOURCES tests/app/theme/tokens_test.cc tests/app/theme/theme_host_test.cc tests/app/theme/hv_theme_test.cc
          tests/app/theme/icon_font_coverage_test.cc
  LIBS hv_widgets)

# The sheet's cases put up windows through the shell fixture.
hv_test(refresh_test
  SOURCES tests/app/refresh/settings_kit_test.cc tests/app/refresh/sheet_switch_test.cc
          tests/app/refresh/controls_test.cc
  LIBS hv_widgets)

hv_bench(kit_glyph_bench SOURCES bench/kit_glyph_bench.cc LIBS hv_widgets)

target_sources(inspect PRIVATE tools/inspect/logo_cmd.cc)
target_link_libraries(inspect PRIVATE hv_widgets)
