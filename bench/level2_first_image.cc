// Choosing a Level II radar until its first picture is on the map: a cold radar console (no
// decode worker, no fetcher, no feed) is given KLOT reflectivity against the in-process devserver
// and its broker, and the time is split by stage: the watch started (worker attached), the first
// chunk decoded, the picture uploaded, the picture painted over a 1280x720 map.
//
//   level2_first_image [--chunks=DIR] [benchmark flags]
// DIR is a chunk-set folder named <SITE>-<YYYYMMDD>-<HHMMSS> (the KLOT 2019 set by default); the
// devserver replays it alone. The world (devserver, broker, account) is made once, before the
// first choice.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "app/data/level2/level2_feed.h"
#include "app/state/radar/radar_console.h"
#include "tests/app/state/radar/level2_world.h"

namespace hv {
// The benchmark's hand on the console's site list, as the site dialog would leave it.
struct Level2ConsoleProbe {
  static void choose(RadarConsole& c, std::vector<std::string> ids) { c.chosenSites_ = std::move(ids); }
};
}  // namespace hv

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string chunkDir = std::string(HV_TEST_DATA_DIR) + "/nexrad-level2/chunks/KLOT-20190617-181704";

bool pump(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = Clock::now() + limit;
  while (!done() && Clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  return done();
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::unique_ptr<hv::testing::Level2World> made;

hv::testing::Level2World& world() {
  if (!made) {
    made = std::make_unique<hv::testing::Level2World>(std::vector<fs::path>{fs::path(chunkDir)});
    if (!made->start()) std::fprintf(stderr, "the devserver's Level II replay did not start\n");
  }
  return *made;
}

void BM_Level2FirstImage(benchmark::State& state) {
  auto& w = world();
  const std::string site = fs::path(chunkDir).filename().string().substr(0, 4);
  const auto reflectivity = *std::find_if(hv::Level2Product::all().begin(), hv::Level2Product::all().end(),
                                          [](const hv::Level2Product& p) { return p.moment == "REF"; });
  cairo_surface_t* map = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
  for (auto _ : state) {
    auto console = std::make_unique<hv::RadarConsole>(w.ds.addresses().api, w.clock);
    console->useLevel2Service(w.ds.addresses().level2, w.ds.addresses().broker);
    console->level2SignedIn = true;
    console->onCameraChanged(tk::map::Camera{{41.6, -88.08}, 7, 1280, 720});
    hv::Level2ConsoleProbe::choose(*console, {site});

    const auto start = Clock::now();
    auto choosing = console->setLevel2Product(reflectivity.withCut(1));
    tk::runUntilDone(std::move(choosing));
    const auto watching = Clock::now();
    bool ok = pump([&] { return console->level2() && console->level2()->ingested() > 0; });
    const auto decoded = Clock::now();
    hv::SweepTextureHolder* holder = nullptr;
    ok = ok && pump([&] {
      auto images = console->level2Images();
      holder = images.empty() ? nullptr : images.front().second;
      return holder && holder->texture();
    });
    const auto uploaded = Clock::now();
    if (ok) {
      cairo_t* cr = cairo_create(map);
      const auto& t = holder->texture();
      cairo_scale(cr, 1280.0 / t->width(), 720.0 / t->height());
      cairo_set_source_surface(cr, t->image(), 0, 0);
      cairo_paint_with_alpha(cr, 0.88);
      cairo_destroy(cr);
      cairo_surface_flush(map);
    }
    const auto drawn = Clock::now();
    if (!ok) {
      state.SkipWithError("no picture within 60 s");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
    state.counters["watch_ms"] = ms(watching - start);
    state.counters["first_chunk_ms"] = ms(decoded - watching);
    state.counters["picture_ms"] = ms(uploaded - decoded);
    state.counters["paint_ms"] = ms(drawn - uploaded);
    state.PauseTiming();
    console->dispose();
    console.reset();
    pump([] { return false; }, std::chrono::seconds(0));
    state.ResumeTiming();
  }
  cairo_surface_destroy(map);
}
BENCHMARK(BM_Level2FirstImage)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--chunks=", 0) == 0) {
      chunkDir = a.substr(9);
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  made.reset();  // before the statics it leans on go
  return 0;
}
