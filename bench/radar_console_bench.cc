// The radar console's per-frame and per-answer work: what lies under the pointer among 1,000 alert
// polygons and 250 storm cells, deriving the ranked and paint-order lists, and one camera change.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include <nlohmann/json.hpp>

#include "app/state/radar/radar_console.h"
#include "tools/devserver/devserver.h"

namespace {

using hv::HvAlert;

// A polygon of `points` vertices on a circle of radius r degrees.
std::vector<hv::GeoPoint> circle(double lat, double lon, double r, int points) {
  std::vector<hv::GeoPoint> ring;
  for (int i = 0; i < points; ++i) {
    const double t = 2 * M_PI * i / points;
    ring.push_back({lat + r * std::sin(t), lon + r * std::cos(t)});
  }
  return ring;
}

std::vector<HvAlert> alerts(int n) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> lat(30, 46), lon(-104, -82), radius(0.05, 1.5), issued(0, 86400);
  const char* sigs[] = {"W", "A", "Y", "S"};
  std::vector<HvAlert> out;
  for (int i = 0; i < n; ++i) {
    HvAlert a;
    a.id = i;
    a.significance = sigs[i % 4];
    a.phenomena = i % 7 == 0 ? "TO" : "SV";
    a.issued = tk::TimePoint{} + std::chrono::seconds(static_cast<long>(issued(rng)));
    a.rings = {circle(lat(rng), lon(rng), radius(rng), 40)};
    out.push_back(std::move(a));
  }
  return out;
}

// 250 storm cells as the storm service answers them.
std::string cells(int n) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> lat(34, 42), lon(-100, -88);
  nlohmann::json features = nlohmann::json::array();
  for (int i = 0; i < n; ++i) {
    const double la = lat(rng), lo = lon(rng);
    nlohmann::json ring = nlohmann::json::array();
    for (const auto& p : circle(la, lo, 0.08, 16)) ring.push_back({p.lon, p.lat});
    ring.push_back(ring.front());
    features.push_back({{"type", "Feature"},
                        {"geometry", {{"type", "Polygon"}, {"coordinates", {ring}}}},
                        {"properties", {{"kind", "cell"}, {"storm_id", i}, {"lat", la}, {"lon", lo}}}});
  }
  return nlohmann::json{{"type", "FeatureCollection"}, {"features", features}}.dump();
}

struct Fixture {
  tk::ManualClock clock;
  hv::devserver::Devserver ds{{.clock = &clock}};
  tk::MemoryPreferenceStore prefs;
  hv::RadarConsole console{ds.addresses().api, clock, &prefs};
  const tk::map::Camera camera{{38, -94}, 6, 1280, 720};

  Fixture() {
    ds.faults().set("/storms/active/geojson", {.body = cells(250)});
    console.onCameraChanged(camera);
    console.toggleStorms();
    while (console.storms().count() < 250) g_main_context_iteration(nullptr, TRUE);
    console.setAlerts(alerts(1000));
  }
};

void BM_PicksAt(benchmark::State& state) {
  Fixture f;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> x(0, 1280), y(0, 720);
  std::size_t found = 0;
  for (auto _ : state) {
    const auto picks = f.console.picksAt(f.camera, {x(rng), y(rng)});
    found += picks.size();
  }
  state.counters["picks_per_call"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PicksAt)->Unit(benchmark::kMicrosecond);

void BM_DeriveRankedAndByArea(benchmark::State& state) {
  Fixture f;
  const auto all = alerts(1000);
  for (auto _ : state) {
    // An answer is moved in, as a refresh does; only the derivation is timed.
    state.PauseTiming();
    auto answer = all;
    state.ResumeTiming();
    f.console.setAlerts(std::move(answer));  // ranked and byArea are derived eagerly
    benchmark::DoNotOptimize(f.console.ranked().data());
  }
}
BENCHMARK(BM_DeriveRankedAndByArea)->Unit(benchmark::kMicrosecond);

void BM_OnCameraChanged(benchmark::State& state) {
  Fixture f;
  double lon = -94;
  for (auto _ : state) {
    lon += 1e-4;
    f.console.onCameraChanged({{38, lon}, 6, 1280, 720});
  }
}
BENCHMARK(BM_OnCameraChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
