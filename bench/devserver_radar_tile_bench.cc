// One 256-px radar tile as the devserver answers it, from sweeps already decoded (decoding a
// volume's lowest tilts is timed apart): rasterising each radar that reaches the tile, combining
// them and encoding the PNG.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "tools/devserver/radar_tiles.h"

namespace {

using namespace hv;
using namespace hv::devserver;

struct Decoded {
  std::vector<LowestTilts> tilts;
  std::vector<const RadarSweep*> reflectivity;
  const RadarSweep* terminalVelocity = nullptr;
};

const Decoded& decoded() {
  static const Decoded d = [] {
    RecordedVolumes recorded(HV_DEVSERVER_DATA);
    Decoded out;
    for (const auto& site : recorded.sites()) {
      out.tilts.push_back(decodeLowestTilts(recorded.volumes(site, {tk::TimePoint{}})[0]));
    }
    for (const auto& t : out.tilts) {
      out.reflectivity.push_back(t.reflectivity.get());
      if (t.site == "TORD") out.terminalVelocity = t.velocity.get();
    }
    return out;
  }();
  return d;
}

TileAddress tileAt(double lat, double lon, int z) {
  const double n = double(1 << z);
  const double y = (1 - std::asinh(std::tan(lat * std::numbers::pi / 180)) / std::numbers::pi) / 2 * n;
  return {z, int((lon + 180) / 360 * n), int(y)};
}

// Every replayed radar's lowest reflectivity tilt, over Chicago (KLOT and TORD both reach it).
void mosaicTile(benchmark::State& state) {
  const auto& d = decoded();
  const TileAddress t = tileAt(41.7, -87.9, int(state.range(0)));
  for (auto _ : state) {
    auto colours = drawRadarTile(d.reflectivity, t);
    benchmark::DoNotOptimize(colours ? encodeTilePng(*colours) : transparentTilePng());
  }
}
BENCHMARK(mosaicTile)->Arg(5)->Arg(7)->Arg(9)->Arg(12)->Unit(benchmark::kMillisecond);

void siteVelocityTile(benchmark::State& state) {
  const auto& d = decoded();
  const TileAddress t = tileAt(41.797, -87.858, int(state.range(0)));
  for (auto _ : state) {
    auto colours = drawRadarTile({d.terminalVelocity}, t);
    benchmark::DoNotOptimize(colours ? encodeTilePng(*colours) : transparentTilePng());
  }
}
BENCHMARK(siteVelocityTile)->Arg(7)->Arg(10)->Unit(benchmark::kMillisecond);

void decodeLowestTiltsOfKlot(benchmark::State& state) {
  RecordedVolumes recorded(HV_DEVSERVER_DATA);
  const auto volume = recorded.volumes("KLOT", {tk::TimePoint{}})[0];
  for (auto _ : state) benchmark::DoNotOptimize(decodeLowestTilts(volume));
}
BENCHMARK(decodeLowestTiltsOfKlot)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// The encoding share of a tile: an opaque tile of real colours.
void encodeOpaqueTile(benchmark::State& state) {
  const auto& d = decoded();
  auto colours = drawRadarTile({d.terminalVelocity}, tileAt(41.797, -87.858, 10));
  if (!colours) {
    state.SkipWithError("no tile");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(encodeTilePng(*colours));
}
BENCHMARK(encodeOpaqueTile)->Unit(benchmark::kMillisecond);
}  // namespace
