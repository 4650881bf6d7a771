# The UI kit (what GTK 3 lacks) and the application's design system and navigation shell.
hv_library(tk_kit
  SOURCES toolkit/kit/color.cc toolkit/kit/svg_path.cc toolkit/kit/paint.cc toolkit/kit/fonts.cc
          toolkit/kit/semantics.cc toolkit/kit/animation.cc toolkit/kit/gestures.cc
          toolkit/kit/widgets.cc toolkit/kit/rebuild.cc toolkit/kit/stack.cc toolkit/kit/overlay.cc
          toolkit/kit/wrap.cc
  LIBS tk_runtime tk_platform PkgConfig::GTKMM PkgConfig::GTK3 PkgConfig::PANGOCAIRO PkgConfig::FONTCONFIG
  APP)

hv_test(kit_test
  SOURCES tests/toolkit/kit/svg_path_test.cc tests/toolkit/kit/color_test.cc
          tests/toolkit/kit/gestures_test.cc tests/toolkit/kit/kit_widgets_test.cc
  LIBS tk_kit)

hv_library(hv_shell
  SOURCES app/theme/palette.cc app/theme/text.cc app/theme/theme_host.cc app/theme/screen_theme.cc
          app/refresh/refresh_palette.cc app/refresh/controls.cc app/refresh/settings_kit.cc
          app/refresh/refresh_sheet.cc
          app/widgets/destination.cc app/widgets/shell_icon.cc app/widgets/shell_chrome.cc
          app/widgets/shell_context.cc app/widgets/shell_back.cc app/widgets/refresh_rail.cc
          app/widgets/hv_rail.cc app/widgets/screen_frame.cc app/widgets/shell_root.cc
          app/widgets/location_notice.cc
  LIBS tk_kit hv_foundation
  APP)

hv_test(shell_test
  SOURCES tests/app/widgets/rail_test.cc tests/app/widgets/shell_behaviour_test.cc
          tests/app/widgets/glyphs_test.cc tests/app/widgets/gallery_test.cc
          tests/app/widgets/location_notice_test.cc
  LIBS hv_shell)

hv_test(theme_test
  SOURCES tests/app/theme/tokens_test.cc
  LIBS hv_shell)

hv_test(refresh_test
  SOURCES tests/app/refresh/settings_kit_test.cc tests/app/refresh/sheet_switch_test.cc
  LIBS hv_shell)

hv_bench(kit_glyph_bench SOURCES bench/kit_glyph_bench.cc LIBS hv_shell)

target_sources(inspect PRIVATE tools/inspect/logo_cmd.cc)
target_link_libraries(inspect PRIVATE hv_shell)
