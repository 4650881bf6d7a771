// Decode and render one real tile (the densest of the city set) with each real style at 512²,
// on one thread, labels included. The thread keeps the labels it shaped in earlier iterations, as
// a render worker does across tiles; "fresh_labels" shapes and paints every label anew.
// Also: place and draw the labels of a whole 1280×720 view at zoom 13 (24 tiles, every one the
// densest tile), as the labels band does on a worker once the camera has settled. "same" places
// the same view again, as after a pan, where the worker has the labels shaped and painted already;
// "zoomed" places it at another zoom each time (13.00, 13.01, …), so every label is shaped and
// painted anew.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/toolkit/vector/tile_data.h"
#include "toolkit/vector/renderer.h"

namespace {

using tk::vector::testdata::slurp;
const std::string kDir = tk::vector::testdata::kData.string() + "/";

void decodeAndRender(benchmark::State& state, const char* style, bool fresh) {
  const std::string bytes = slurp(kDir + "chicago/13-2101-3044.mvt");
  auto theme = tk::vector::readTheme(nlohmann::json::parse(slurp(kDir + "style/" + style)));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
  int step = 0;
  for (auto _ : state) {
    auto tile = tk::vector::prepareTile(bytes);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    tk::vector::RenderParams p;
    // Fresh: a slightly different zoom each time changes every label's size, so nothing shaped or
    // painted before is of use, as for a worker's first tile.
    p.zoom = fresh ? 13 + (step++ % 500) * 0.001 : 13;
    p.tileSize = 512;
    tk::vector::renderTile(cr, *tile, *theme.theme, p);
    cairo_destroy(cr);
    benchmark::DoNotOptimize(tile);
  }
  cairo_surface_destroy(s);
}

void decodeOnly(benchmark::State& state) {
  const std::string bytes = slurp(kDir + "chicago/13-2101-3044.mvt");
  for (auto _ : state) benchmark::DoNotOptimize(tk::vector::prepareTile(bytes));
}

void placeLabelsForView(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const bool zoomed = state.range(1) != 0;
  auto tile = tk::vector::prepareTile(slurp(kDir + "chicago/13-2101-3044.mvt"));
  auto style = tk::vector::readTheme(nlohmann::json::parse(slurp(kDir + "style/bright-v9.json")));
  const tk::vector::Theme labels = style.theme->restricted({tk::vector::LayerKind::Symbol}, "-labels");
  // The view's corner lies inside a tile, as it mostly does, so 6×4 tiles show.
  std::size_t placed = 0;
  int step = 0;
  for (auto _ : state) {
    const double zoom = zoomed ? 13 + (step++ % 100) * 0.01 : 13;
    const double size = 256 * std::exp2(zoom - 13);
    std::vector<tk::vector::TileInView> tiles;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) tiles.push_back({tile, size, x * size - 100, y * size - 70});
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280 * scale, 720 * scale);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    cairo_rectangle(cr, 0, 0, 1280, 720);
    cairo_clip(cr);
    placed = tk::vector::renderLabels(cr, tiles, labels, zoom).size();
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  state.counters["labels"] = static_cast<double>(placed);
}

BENCHMARK_CAPTURE(decodeAndRender, basic, "basic-v9.json", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeAndRender, bright, "bright-v9.json", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeAndRender, basic_fresh_labels, "basic-v9.json", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeAndRender, bright_fresh_labels, "bright-v9.json", true)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(placeLabelsForView)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"scale", "zoomed"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
