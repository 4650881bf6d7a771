// Placing the classic storm popup over a cell with a 500-point outline, as every map event does
// while panning, and with the outline projected again (goal: 20 µs).
#include <benchmark/benchmark.h>

#include <cmath>

#include "app/screens/radar_map/cards/storm_popup.h"

namespace {

void placeOverRing(benchmark::State& state) {
  hv::HvStormCell cell;
  for (int i = 0; i < 500; ++i) {
    const double a = i * 2 * M_PI / 500;
    cell.outline.push_back({41.8 + 0.2 * std::sin(a), -88.0 + 0.3 * std::cos(a)});
  }
  tk::map::Camera cam{.center = {41.8, -88.0}, .zoom = 8, .width = 1280, .height = 720};
  const hv::PopupRect view{0, 0, 1280, 720};
  const bool cold = state.range(0) == 1;
  const auto outline = hv::popupOutline(cell);
  for (auto _ : state) {
    cam = cam.panned(1, 0);
    // Cold: the outline projected again, as when the cell itself changes.
    auto p = hv::placePopup(view, 300, 400, hv::popupAnchor(cam, cold ? hv::popupOutline(cell) : outline));
    benchmark::DoNotOptimize(p);
  }
}
// 0: a map event (the outline kept); 1: a new cell.
BENCHMARK(placeOverRing)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
