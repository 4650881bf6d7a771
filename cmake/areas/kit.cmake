# The UI kit: what GTK 3 lacks and every screen needs.
hv_library(tk_kit
  SOURCES toolkit/kit/color.cc toolkit/kit/svg_path.cc toolkit/kit/paint.cc toolkit/kit/fonts.cc
          toolkit/kit/semantics.cc toolkit/kit/animation.cc toolkit/kit/gestures.cc
          toolkit/kit/widgets.cc toolkit/kit/rebuild.cc toolkit/kit/stack.cc toolkit/kit/overlay.cc
          toolkit/kit/wrap.cc toolkit/kit/shell_back.cc toolkit/kit/dispose.cc
          toolkit/kit/fitted_scroll.cc toolkit/kit/fit_row.cc toolkit/kit/style_sheet.cc
  LIBS tk_runtime tk_platform PkgConfig::GTKMM PkgConfig::GTK3 PkgConfig::PANGOCAIRO PkgConfig::FONTCONFIG
  APP)

hv_test(kit_test
  SOURCES tests/toolkit/kit/svg_path_test.cc tests/toolkit/kit/color_test.cc
          tests/toolkit/kit/gestures_test.cc tests/toolkit/kit/kit_widgets_test.cc
          tests/toolkit/kit/dispose_test.cc tests/toolkit/kit/style_sheet_test.cc
  LIBS tk_kit)
