// Rasterising real sweeps at 1024 x 1024, recolouring a code raster and combining rasters.
#include <benchmark/benchmark.h>

#include "app/data/level2/sweep_combine.h"
#include "app/data/level2/sweep_rasteriser.h"
#include "tests/app/data/level2/sweep_fixtures.h"

namespace {

using namespace hv;

const testing::RealVolume& volume() {
  static testing::RealVolume v =
      testing::readVolume(std::string(HV_TEST_DATA_DIR) + "/nexrad-level2/repacked/KTLX20190525_222419.bin");
  return v;
}

std::map<std::string, const RadarSweep*> masks(int cut) {
  return {{"RHO", volume().get(cut, "RHO")}, {"ZDR", volume().get(cut, "ZDR")}, {"PHI", volume().get(cut, "PHI")}};
}

// declutter: 0 none, 1 the default, 2 the default with the phase texture.
void rasterise(benchmark::State& state, const char* moment, int cut, bool zoomed, int declutter, bool codes = false) {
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
  std::optional<Declutter> d;
  if (declutter > 0) d = Declutter();
  if (declutter > 1) d->phi = 10.0;
  for (auto _ : state) {
    auto r = rasteriseSweep(*sweep, codes, window, d, masks(cut), 1024, std::nullopt);
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK_CAPTURE(rasterise, ref_disc, "REF", 1, false, 0)->Unit(benchmark::kMillisecond);
// The application always draws with the default declutter.
BENCHMARK_CAPTURE(rasterise, ref_disc_declutter, "REF", 1, false, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, ref_disc_phase, "REF", 1, false, 2)->Unit(benchmark::kMillisecond);
// The codes the radar console combines when it shows several radars.
BENCHMARK_CAPTURE(rasterise, ref_disc_codes, "REF", 1, false, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, ref_zoomed, "REF", 1, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, vel_disc, "VEL", 2, false, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, vel_zoomed, "VEL", 2, true, 0)->Unit(benchmark::kMillisecond);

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
// The volume holds its first three cuts only, and velocity on cut 2 alone.
BENCHMARK(shearSearch)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
