// Compose one 1280×720 map frame from tile surfaces that are already rendered (the pan case):
// the ground and label bands of the vector basemap over the real city tiles. The labels come
// either from a surface per tile (composeFrame) or from the one surface placed for the whole view,
// moved with the pan (composeFrameViewLabels).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <type_traits>
#include <sstream>

#include "tests/toolkit/vector/tile_data.h"
#include "toolkit/map/vector_band_layer.h"
#include "toolkit/map/vector_label_layer.h"

namespace {

using tk::vector::testdata::slurp;
const std::string kDir = tk::vector::testdata::kData.string() + "/";

// Every tile is the densest city tile, so any view is fully covered.
struct SameTile : tk::vector::TileProvider {
  std::string bytes = slurp(kDir + "chicago/13-2101-3044.mvt");
  int maxZoom() const override { return 13; }
  void provide(tk::vector::TileId, std::function<void(tk::vector::TileAnswer)> done) override {
    done(tk::vector::TileAnswer{bytes, {}});
  }
};

template <typename Labels>
void compose(benchmark::State& state) {
  auto source = std::make_shared<tk::map::VectorTileSource>(std::make_shared<SameTile>());
  auto style = tk::vector::readTheme(nlohmann::json::parse(slurp(kDir + "style/bright-v9.json")));
  using K = tk::vector::LayerKind;
  auto ground = std::make_shared<tk::map::VectorBandLayer>(
      source, std::make_shared<const tk::vector::Theme>(style.theme->restricted({K::Background, K::Fill, K::Line}, "")));
  auto labels = std::make_shared<Labels>(
      source, std::make_shared<const tk::vector::Theme>(style.theme->restricted({K::Symbol}, "")));
  tk::map::Camera cam{{41.88, -87.65}, 13, 1280, 720};
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
  auto paint = [&](const tk::map::Camera& c) {
    cairo_t* cr = cairo_create(frame);
    cairo_set_source_rgb(cr, 0.87, 0.94, 0.95);
    cairo_paint(cr);
    ground->paint({cr, c, 1});
    labels->paint({cr, c, 1});
    cairo_destroy(cr);
  };
  // Warm the caches for the whole pan range.
  auto warm = [&] {
    if constexpr (std::is_same_v<Labels, tk::map::VectorBandLayer>) {
      if (labels->readyTiles() < 40) return false;
    }
    return ground->readyTiles() >= 40;
  };
  for (int i = 0; i < 2000 && !warm(); ++i) {
    for (int dx = 0; dx <= 256; dx += 128) paint(cam.panned(-dx, 0));
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  // The view's labels are placed once the camera has rested.
  if constexpr (std::is_same_v<Labels, tk::map::VectorLabelLayer>) {
    for (int i = 0; i < 2000 && labels->stats().shown == 0; ++i) {
      paint(cam);
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    state.counters["placed"] = labels->stats().shown;
  }
  int step = 0;
  for (auto _ : state) {
    paint(cam.panned(-(step++ % 256), 0));  // a pan by whole pixels, as a drag makes
  }
  cairo_surface_destroy(frame);
}

void composeFrame(benchmark::State& state) { compose<tk::map::VectorBandLayer>(state); }
void composeFrameViewLabels(benchmark::State& state) { compose<tk::map::VectorLabelLayer>(state); }

BENCHMARK(composeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(composeFrameViewLabels)->Unit(benchmark::kMillisecond);

}  // namespace
