// Decode and render one real tile (the densest of the city set) with each real style at 512²,
// on one thread, labels included. The thread keeps the labels it shaped in earlier iterations, as
// a render worker does across tiles; shaping them afresh adds about a millisecond.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "toolkit/vector/renderer.h"

namespace {

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const std::string kDir = std::string(HV_SHARED_DATA_DIR) + "/vector-tiles/";

void decodeAndRender(benchmark::State& state, const char* style) {
  const std::string bytes = slurp(kDir + "chicago/13-2101-3044.mvt");
  auto theme = tk::vector::readTheme(nlohmann::json::parse(slurp(kDir + "style/" + style)));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
  for (auto _ : state) {
    auto tile = tk::vector::prepareTile(bytes);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    tk::vector::RenderParams p;
    p.zoom = 13;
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

BENCHMARK_CAPTURE(decodeAndRender, basic, "basic-v9.json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeAndRender, bright, "bright-v9.json")->Unit(benchmark::kMillisecond);
BENCHMARK(decodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
