// What the shell repeats most: reading glyph path data (once per glyph), painting a cached glyph,
// and deriving a contrast palette on a theme change.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "app/theme/refresh_palette.h"
#include "app/widgets/shell_icon.h"

namespace {

void BM_ParseEveryShellIcon(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < hv::kShellIconCount; ++i)
      for (auto d : hv::dataOf(static_cast<hv::ShellIcon>(i)).paths) benchmark::DoNotOptimize(tk::parseSvgPath(d));
  }
}
BENCHMARK(BM_ParseEveryShellIcon);

void BM_PaintCachedGlyph(benchmark::State& state) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
  cairo_t* cr = cairo_create(s);
  const auto& paths = hv::pathsOf(hv::ShellIcon::hurricane);
  for (auto _ : state) hv::paintGlyph(cr, paths, double(state.range(0)), double(state.range(0)), 1.8, tk::kBlack);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
BENCHMARK(BM_PaintCachedGlyph)->Arg(24)->Arg(48);

void BM_ResolveHighContrast(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(hv::RefreshPalette::resolve(hv::RefreshPaletteName::dusk, hv::HvBrightness::dark,
                                                         hv::RefreshContrast::high));
}
BENCHMARK(BM_ResolveHighContrast);

}  // namespace
