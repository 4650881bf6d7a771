// Level II on the map. PanFrame: one 1280×720 frame during a pan, the cached basemap bands under
// a 1024² sweep picture at 0.88 (one thread). SettledToFrame: the camera has settled, so a decode
// worker renders the real KLOT reflectivity sweep for the new bounds, the reply comes back, the
// picture is uploaded and the frame drawn. Wall time: the render runs on the worker.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "app/data/level2/level2_decode_host_pool.h"
#include "app/widgets/map/level2_sweep_layer.h"
#include "tests/app/data/level2/sweep_fixtures.h"
#include "tests/toolkit/vector/tile_data.h"
#include "toolkit/map/vector_band_layer.h"

namespace {

namespace fs = std::filesystem;
using tk::vector::testdata::slurp;
const std::string kTiles = tk::vector::testdata::kData.string() + "/";
const fs::path kChunks = fs::path(HV_TEST_DATA_DIR) / "nexrad-level2/chunks/KLOT-20190617-181704";

std::vector<std::string> chunkPaths() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kChunks)) names.push_back(e.path());
  std::sort(names.begin(), names.end());
  return names;
}

// Every tile is the densest city tile, so any view is fully covered.
struct SameTile : tk::vector::TileProvider {
  std::string bytes = slurp(kTiles + "chicago/13-2101-3044.mvt");
  int maxZoom() const override { return 13; }
  void provide(tk::vector::TileId, std::function<void(tk::vector::TileAnswer)> done) override {
    done(tk::vector::TileAnswer{bytes, {}});
  }
};

// The basemap's ground and label bands, with their tile caches warm for the pan range.
struct Basemap {
  std::shared_ptr<tk::map::VectorTileSource> source =
      std::make_shared<tk::map::VectorTileSource>(std::make_shared<SameTile>());
  std::shared_ptr<tk::map::VectorBandLayer> ground, labels;
  Basemap() {
    auto style = tk::vector::readTheme(nlohmann::json::parse(slurp(kTiles + "style/bright-v9.json")));
    using K = tk::vector::LayerKind;
    ground = std::make_shared<tk::map::VectorBandLayer>(
        source, std::make_shared<const tk::vector::Theme>(style.theme->restricted({K::Background, K::Fill, K::Line}, "")));
    labels = std::make_shared<tk::map::VectorBandLayer>(
        source, std::make_shared<const tk::vector::Theme>(style.theme->restricted({K::Symbol}, "")));
  }
  void warm(const tk::map::Camera& cam, cairo_surface_t* frame) {
    for (int i = 0; i < 3000 && (ground->readyTiles() < 40 || labels->readyTiles() < 40); ++i) {
      for (int dx = 0; dx <= 256; dx += 128) paint(cam.panned(-dx, 0), frame, nullptr);
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
  }
  void paint(const tk::map::Camera& c, cairo_surface_t* frame, hv::Level2SweepLayer* sweep) {
    cairo_t* cr = cairo_create(frame);
    cairo_set_source_rgb(cr, 0.87, 0.94, 0.95);
    cairo_paint(cr);
    ground->paint({cr, c, 1});
    labels->paint({cr, c, 1});
    if (sweep) sweep->paint({cr, c, 1});
    cairo_destroy(cr);
  }
};

hv::SweepBox boxOf(const tk::map::Camera& cam) {
  const auto b = cam.visibleBox();
  return {b.east, b.north, b.south, b.west};
}

// Arg: the zoom. 8 shows the radar's neighbourhood and 10 a county, each with the picture the
// worker renders for that view (about 1024² pixels, stretched a little or more); at 6 the
// whole-disc picture (1059×991) is shrunk to about a third, where the filter costs most.
// The basemap is the same cost at every zoom.
void BM_PanFrame(benchmark::State& state) {
  static const auto volume = hv::testing::readVolume(chunkPaths());
  const tk::map::Camera cam{{41.6, -88.08}, double(state.range(0)), 1280, 720};
  const auto bounds = state.range(0) < 8 ? std::nullopt : std::optional<hv::SweepBox>(boxOf(cam));
  auto raster = hv::rasteriseSweep(*volume.get(1, "REF"), false, std::nullopt, std::nullopt, {}, 1024, bounds);
  if (!raster) return state.SkipWithError("no raster");
  hv::Level2SweepLayer sweep("level2/KLOT");
  sweep.setTexture(hv::SweepTexture::upload(*raster));
  Basemap basemap;
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
  basemap.warm(cam, frame);
  int step = 0;
  for (auto _ : state) basemap.paint(cam.panned(-(step++ % 256), 0), frame, &sweep);
  state.counters["raster_w"] = raster->width;
  state.counters["raster_h"] = raster->height;
  cairo_surface_destroy(frame);
}
BENCHMARK(BM_PanFrame)->Arg(6)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_SettledToFrame(benchmark::State& state) {
  auto run = [](auto task) { return tk::runUntilDone(std::move(task)); };
  hv::Level2DecodeHostPool pool(1);
  auto decoder = std::move(run(pool.attach("KLOT", {{1, "REF"}})).value());
  for (const auto& path : chunkPaths()) {
    auto bytes = hv::testing::readFile(path);
    (void)run(decoder->ingest(std::move(bytes)));
  }
  const tk::map::Camera settled{{41.6, -88.08}, 8, 1280, 720};
  Basemap basemap;
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
  basemap.warm(settled, frame);
  hv::SweepTextureHolder holder;
  hv::Level2SweepLayer sweep("level2/KLOT");
  sweep.follow(&holder);
  int step = 0;
  for (auto _ : state) {
    const auto cam = settled.panned(-(step++ % 64) * 4, 0);
    auto reply = run(decoder->render({1, "REF"}, false, std::nullopt, boxOf(cam)));
    if (!reply || !*reply) return state.SkipWithError("no render");
    holder.replaceWith(**reply);
    basemap.paint(cam, frame, &sweep);
  }
  cairo_surface_destroy(frame);
  decoder->dispose();
}
BENCHMARK(BM_SettledToFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
