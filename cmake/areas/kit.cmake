# The UI kit (what GTK 3 lacks) and the application's design system and navigation shell.
hv_library(tk_kit
  SOURCES toolkit/kit/color.cc toolkit/kit/svg_path.cc toolkit/kit/paint.cc toolkit/kit/fonts.cc
          toolkit/kit/semantics.cc toolkit/kit/animation.cc toolkit/kit/gestures.cc
          toolkit/kit/widgets.cc toolkit/kit/rebuild.cc toolkit/kit/stack.cc toolkit/kit/overlay.cc
  LIBS tk_runtime PkgConfig::GTKMM PkgConfig::GTK3 PkgConfig::PANGOCAIRO PkgConfig::FONTCONFIG
  APP)
target_compile_definitions(tk_kit PRIVATE
  TK_DEFAULT_FONTS_DIR="${CMAKE_SOURCE_DIR}/third_party/fonts/ttf")

hv_test(kit_test
  SOURCES tests/toolkit/kit/svg_path_test.cc tests/toolkit/kit/color_test.cc
  LIBS tk_kit)
