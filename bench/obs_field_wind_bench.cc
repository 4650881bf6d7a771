// The wind layer's costs: reading the 461 × 215 wind file the devserver serves (about 1 MB, water
// left null) into a grid on one thread, and sampling it as barbs and particles do, with one
// reused sample. Reported as bytes/s and samples/s.
#include <benchmark/benchmark.h>

#include <random>

#include "app/models/obs_field/wind_grid.h"
#include "tools/devserver/obs_fields.h"

namespace {

using hv::devserver::LandMask;
using hv::devserver::ObsFields;

const std::string& windText() {
  static const std::string text = [] {
    auto mask = LandMask::load(HV_DEVSERVER_DATA, ObsFields::kNx, ObsFields::kNy, ObsFields::kWest,
                               ObsFields::kNorth, ObsFields::kStep);
    return ObsFields::windFile(*mask, std::chrono::system_clock::now(), false);
  }();
  return text;
}

void BM_ParseWindGrid(benchmark::State& state) {
  const std::string& text = windText();
  for (auto _ : state) {
    auto grid = hv::parseWindGrid(text);
    if (!grid) state.SkipWithError("no grid");
    benchmark::DoNotOptimize(grid);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
  state.counters["file_bytes"] = double(text.size());
}
BENCHMARK(BM_ParseWindGrid)->Unit(benchmark::kMillisecond);

void BM_SampleInto(benchmark::State& state) {
  const auto grid = hv::parseWindGrid(windText());
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lon(-130, -65), lat(20, 55);
  std::vector<std::pair<double, double>> points(1 << 16);
  for (auto& p : points) p = {lon(rng), lat(rng)};
  hv::WindSample sample;
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto& [x, y] = points[i++ & (points.size() - 1)];
    hits += grid->sampleInto(sample, x, y);
    benchmark::DoNotOptimize(sample);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
  state.counters["hit_ratio"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_SampleInto);

// Barbs and the streamline tracer walk the view in order: a lattice over the central states.
void BM_SampleIntoLattice(benchmark::State& state) {
  const auto grid = hv::parseWindGrid(windText());
  hv::WindSample sample;
  std::size_t hits = 0, n = 0;
  for (auto _ : state) {
    for (double lat = 30; lat < 48; lat += 0.05) {
      for (double lon = -105; lon < -85; lon += 0.05) {
        hits += grid->sampleInto(sample, lon, lat);
        benchmark::DoNotOptimize(sample);
        ++n;
      }
    }
  }
  state.SetItemsProcessed(std::int64_t(n));
  state.counters["hit_ratio"] = double(hits) / double(n);
}
BENCHMARK(BM_SampleIntoLattice)->Unit(benchmark::kMillisecond);

}  // namespace
