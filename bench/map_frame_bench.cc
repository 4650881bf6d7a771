// Compose one 1280×720 map frame from tile surfaces that are already rendered (the pan case):
// the ground and label bands of the vector basemap over the real city tiles. The labels come
// either from a surface per tile (composeFrame) or from the one surface placed for the whole view,
// moved with the pan (composeFrameViewLabels). The ...WithGlass runs add what the refreshed map
// lays over the frame: the zoom buttons, the loop transport and the menu's edit strip, each a
// glass that blurs the map under it (sigma 16), painted anew every frame since the pan changes
// what lies under them; the figure to compare is the time added to the run without glass.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <fstream>
#include <type_traits>
#include <sstream>

#include "tests/toolkit/vector/tile_data.h"
#include "toolkit/kit/paint.h"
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

// The map as the glass sees it: the frame's own layers painted again within the area asked for.
struct Backdrop : tk::BackdropSource {
  std::vector<std::shared_ptr<tk::map::Layer>> layers;
  const tk::map::Camera* camera = nullptr;
  std::uint64_t generation = 0;
  void paintBackdrop(cairo_t* cr, const tk::BackdropArea& a) override {
    cairo_save(cr);
    cairo_rectangle(cr, a.x, a.y, a.width, a.height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.87, 0.94, 0.95);
    cairo_paint(cr);
    for (auto& l : layers) l->paint({cr, *camera, 1});
    cairo_restore(cr);
  }
  std::uint64_t backdropGeneration() const override { return generation; }
};

// Where the refreshed wide layout puts its three glass controls on a 1280×720 map.
struct Glass {
  double x, y, w, h, radius;
};
constexpr Glass kGlass[] = {{1212, 20, 48, 97, 24}, {340, 604, 600, 56, 24}, {380, 544, 520, 44, 28}};
const tk::Shadows kFloatShadow{{tk::Color(0x66000000), 0, 4, 16, 0}};  // the dark palette's float shadow

template <typename Labels, bool withGlass = false>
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
  Backdrop backdrop;
  backdrop.layers = {ground, labels};
  tk::BackdropBlur blurs[std::size(kGlass)];
  // The glass's own share, on this thread's CPU clock: a loaded machine moves both runs' times,
  // much less the part one of them adds.
  auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  double glassMs = 0;
  int step = 0;
  for (auto _ : state) {
    const tk::map::Camera at = cam.panned(-(step++ % 256), 0);  // a pan by whole pixels, as a drag makes
    paint(at);
    if constexpr (withGlass) {
      const double start = cpuMs();
      backdrop.camera = &at;
      ++backdrop.generation;
      cairo_t* cr = cairo_create(frame);
      for (std::size_t i = 0; i < std::size(kGlass); ++i) {
        const Glass& g = kGlass[i];
        cairo_save(cr);
        cairo_translate(cr, g.x, g.y);
        // As a shell surface draws itself: its float shadow, then the blurred map under its tint.
        tk::paintShadowsAround(cr, 0, 0, g.w, g.h, tk::Corners::all(g.radius), kFloatShadow);
        blurs[i].paint(cr, backdrop, g.x, g.y, g.w, g.h, tk::Corners::all(g.radius), tk::Color(0xB8182028), 16);
        cairo_restore(cr);
      }
      cairo_destroy(cr);
      cairo_surface_flush(frame);
      glassMs += cpuMs() - start;
    }
  }
  if constexpr (withGlass) state.counters["glass_ms"] = glassMs / double(state.iterations());
  cairo_surface_destroy(frame);
}

void composeFrame(benchmark::State& state) { compose<tk::map::VectorBandLayer>(state); }
void composeFrameViewLabels(benchmark::State& state) { compose<tk::map::VectorLabelLayer>(state); }
void composeFrameWithGlass(benchmark::State& state) { compose<tk::map::VectorBandLayer, true>(state); }
void composeFrameViewLabelsWithGlass(benchmark::State& state) { compose<tk::map::VectorLabelLayer, true>(state); }

BENCHMARK(composeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(composeFrameWithGlass)->Unit(benchmark::kMillisecond);
BENCHMARK(composeFrameViewLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(composeFrameViewLabelsWithGlass)->Unit(benchmark::kMillisecond);

}  // namespace
