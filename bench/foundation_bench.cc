// Settings load and write (every setter writes the whole document) and geodesic distances.
#include <benchmark/benchmark.h>

#include "app/models/geo.h"
#include "app/data/settings/settings.h"

namespace {

// A well-filled document: twelve places with modes and mutes.
std::string fullDocument() {
  tk::MemoryPreferenceStore store;
  hv::HvSettings s(&store);
  // Odd ids get advance and even ids off, so both modes appear six times each in the encoded text.
  for (int id = 1; id <= 12; ++id) {
    (void)s.setMode(id, id % 2 ? hv::HvLocationMode::advance : hv::HvLocationMode::off);
    (void)s.setMutedAt(id, {"HW", "WI", "FW"});
  }
  (void)s.setSerialGps(4800, std::string("/dev/ttyUSB0"));
  return s.encode();
}

void BM_SettingsLoad(benchmark::State& state) {
  tk::MemoryPreferenceStore store;
  store.setString("hv.settings.v1", fullDocument());
  for (auto _ : state) {
    // A new object each round keeps a load from starting on the previous round's state; its
    // construction and destruction are timed too.
    hv::HvSettings s(&store);
    s.load();
    benchmark::DoNotOptimize(s.placeModes().size());
  }
}
BENCHMARK(BM_SettingsLoad);

void BM_SettingsSetterWrite(benchmark::State& state) {
  tk::MemoryPreferenceStore store;
  store.setString("hv.settings.v1", fullDocument());
  hv::HvSettings s(&store);
  s.load();
  bool on = false;
  for (auto _ : state) {
    // Flipped before the call, so the rounds pass true, false, true and none repeats the value set
    // just before it.
    on = !on;
    benchmark::DoNotOptimize(s.setClock24(on));
  }
}
BENCHMARK(BM_SettingsSetterWrite);

void BM_MilesBetween(benchmark::State& state) {
  const hv::HvLatLng a{35.22, -97.44}, b{41.88, -87.63};
  for (auto _ : state) benchmark::DoNotOptimize(hv::milesBetween(a, b));
  // One distance per iteration, so items per second reads as distances per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MilesBetween);

void BM_MilesBetweenNearlyAntipodal(benchmark::State& state) {
  // The exact antipode of the first point is 40 south, 176.3 east; the second lies 0.2 degrees of
  // longitude short of it, the region where iterative geodesic formulas converge slowest.
  const hv::HvLatLng a{40, -3.7}, b{-40, 176.1};
  for (auto _ : state) benchmark::DoNotOptimize(hv::milesBetween(a, b));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MilesBetweenNearlyAntipodal);

}  // namespace
