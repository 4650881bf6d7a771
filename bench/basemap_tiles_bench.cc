// Cutting basemap tiles from the land and border outlines, as the devserver does on a worker for
// each tile the map's prefetch asks for: the world at z0, the Great Lakes at z7, a street-level
// tile over Illinois at z13 (the mainland outline crosses no tile edge there) and one on the
// Lake Michigan shore (it does). Also: converting the densest recorded street tile, done once at
// start per tile. The outlines are read once, outside the timing.
#include <benchmark/benchmark.h>

#include <glib.h>

#include "tools/devserver/basemap_tiles.h"
#include "tools/devserver/outlines.h"

namespace {

const std::string kData = std::string(HV_SOURCE_DIR) + "/tools/devserver/data";

const hv::devserver::Outlines& outlines() {
  static const auto o = hv::devserver::Outlines::load(kData);
  return o;
}

void cut(benchmark::State& state, int z, int x, int y) {
  const auto& o = outlines();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto tile = o.cut(z, x, y);
    bytes = tile.size();
    benchmark::DoNotOptimize(tile);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void convert(benchmark::State& state) {
  gchar* raw = nullptr;
  gsize size = 0;
  g_file_get_contents((kData + "/tiles/13-2101-3044.mvt").c_str(), &raw, &size, nullptr);
  const std::string bytes(raw, size);
  g_free(raw);
  for (auto _ : state) benchmark::DoNotOptimize(hv::devserver::convertStreetsTile(bytes));
}

void load(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hv::devserver::Outlines::load(kData));
}

BENCHMARK_CAPTURE(cut, world_z0, 0, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cut, great_lakes_z7, 7, 32, 47)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cut, illinois_z13, 13, 2080, 3060)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cut, lake_shore_z13, 13, 2102, 3044)->Unit(benchmark::kMillisecond);
BENCHMARK(convert)->Unit(benchmark::kMillisecond);
BENCHMARK(load)->Unit(benchmark::kMillisecond);

}  // namespace
