// Rasterising real sweeps at 1024 x 1024, recolouring a code raster and combining rasters.
#include <benchmark/benchmark.h>

#include "app/data/level2/sweep_combine.h"
#include "app/data/level2/sweep_rasteriser.h"
#include "tests/app/data/level2_imaging/sweep_fixtures.h"

namespace {

using namespace hv;

const testing::RealVolume& volume() {
  static testing::RealVolume v =
      testing::readVolume(std::string(HV_SHARED_DATA_DIR) + "/nexrad-level2/repacked/KTLX20190525_222419.bin");
  return v;
}

std::map<std::string, const RadarSweep*> masks(int cut) {
  return {{"RHO", volume().get(cut, "RHO")}, {"ZDR", volume().get(cut, "ZDR")}};
}

void rasterise(benchmark::State& state, const char* moment, int cut, bool zoomed, bool declutter, bool codes = false) {
  const RadarSweep* sweep = volume().get(cut, moment);
  if (sweep == nullptr) {
    state.SkipWithError("sweep missing");
    return;
  }
  std::optional<SweepBox> window;
  if (zoomed) {
    const auto& c = *sweep->constants();
    window = SweepBox{c.lon - 0.2, c.lat + 0.9, c.lat + 0.3, c.lon - 1.0};  // ~80 km box NW of the radar
  }
  const auto d = declutter ? std::optional<Declutter>(Declutter()) : std::nullopt;
  for (auto _ : state) {
    auto r = rasteriseSweep(*sweep, codes, window, d, masks(cut), 1024, std::nullopt);
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK_CAPTURE(rasterise, ref_disc, "REF", 1, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, ref_disc_declutter, "REF", 1, false, true)->Unit(benchmark::kMillisecond);
// The codes the radar console combines when it shows several radars.
BENCHMARK_CAPTURE(rasterise, ref_disc_codes, "REF", 1, false, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, ref_zoomed, "REF", 1, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, vel_disc, "VEL", 2, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, vel_zoomed, "VEL", 2, true, false)->Unit(benchmark::kMillisecond);

void combine(benchmark::State& state) {
  const RadarSweep* sweep = volume().get(1, "REF");
  const auto& c = *sweep->constants();
  const SweepBox window{c.lon + 2, c.lat + 2, c.lat - 2, c.lon - 2};
  std::vector<SweepRaster> rasters;
  for (int i = 0; i < state.range(0); ++i) {
    rasters.push_back(*rasteriseSweep(*sweep, true, window, std::nullopt, {}, 1024, std::nullopt));
  }
  std::shared_ptr<std::vector<std::uint32_t>> buffer;
  for (auto _ : state) {
    auto r = combineSweepRasters(rasters, buffer, SweepCombine::strongest);
    benchmark::DoNotOptimize(r);
  }
}
// One raster: recolouring a code raster.
BENCHMARK(combine)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

#include "app/data/level2/shear_detection.h"

namespace {

void shearSearch(benchmark::State& state) {
  const RadarSweep* sweep = volume().get(static_cast<int>(state.range(0)), "VEL");
  if (sweep == nullptr) {
    state.SkipWithError("no velocity on that cut");
    return;
  }
  std::size_t found = 0;
  for (auto _ : state) {
    auto d = hv::detectShear(*sweep);
    found = d.size();
    benchmark::DoNotOptimize(d);
  }
  state.counters["detections"] = static_cast<double>(found);
}
BENCHMARK(shearSearch)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
