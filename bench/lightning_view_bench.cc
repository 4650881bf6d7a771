// One lightning snapshot per tick over a full store of 4000 flashes: storms in a few tight
// clusters and flashes scattered over the whole 40-mile disk, in a 10- and a 60-minute window;
// the first snapshot of a store (every distance measured) and the steady tick (distances cached,
// a second later). Reports geodesics per snapshot. Also one frame of the proximity plot.
#include <benchmark/benchmark.h>

#include <GeographicLib/Geodesic.hpp>

#include <cairo.h>

#include <cmath>
#include <random>

#include "app/models/lightning/lightning_view.h"
#include "app/screens/lightning/proximity_plot.h"

namespace {

using namespace std::chrono_literals;

const tk::TimePoint kNow = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
const hv::HvLatLng kHome{38.0, -97.0};

hv::HvLatLng offset(hv::HvLatLng from, double miles, double bearing) {
  double lat = 0, lon = 0;
  GeographicLib::Geodesic::WGS84().Direct(from.latitude, from.longitude, bearing, miles * 1609.344, lat, lon);
  return {lat, lon};
}

// 4000 flashes over the last hour, in time order.
std::vector<hv::HvFlash> store(bool clustered) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<hv::HvLatLng> storms;
  for (int i = 0; i < 5; ++i) storms.push_back(offset(kHome, 8 + 6 * i, 70.0 * i));
  std::vector<hv::HvFlash> out;
  for (int i = 0; i < 4000; ++i) {
    const hv::HvLatLng p = clustered ? offset(storms[static_cast<std::size_t>(i % 5)], 3 * std::sqrt(u(rng)), 360 * u(rng))
                                     : offset(kHome, 40 * std::sqrt(u(rng)), 360 * u(rng));
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>((kNow - 3600s).time_since_epoch()).count() + i * 900;
    out.push_back(hv::HvFlash::at(ms, p, std::pow(10.0, -15 + 3 * u(rng))));
  }
  return out;
}

hv::SavedLocation home() {
  hv::SavedLocation h;
  h.id = 1;
  h.name = "Home";
  h.point = kHome;
  return h;
}

void BM_ViewTick(benchmark::State& state) {
  const bool clustered = state.range(0) == 1;
  const int window = static_cast<int>(state.range(1));
  const auto flashes = store(clustered);
  hv::LightningViewMaker maker;
  tk::TimePoint now = kNow;
  maker.make({home(), now, window, 8}, flashes);  // the first snapshot measures every flash
  const auto before = maker.geodesics();
  std::int64_t snapshots = 0;
  for (auto _ : state) {
    // A second on and back: the store stays full and the window keeps its flashes.
    now = snapshots % 2 == 0 ? kNow + 1s : kNow;
    auto v = maker.make({home(), now, window, 8}, flashes);
    benchmark::DoNotOptimize(v.cells.data());
    ++snapshots;
  }
  state.counters["geodesics/snapshot"] = static_cast<double>(maker.geodesics() - before) / std::max<std::int64_t>(1, snapshots);
  state.SetLabel(clustered ? "clustered" : "scattered");
}
BENCHMARK(BM_ViewTick)->ArgsProduct({{1, 0}, {10, 60}})->Unit(benchmark::kMillisecond);

void BM_ViewFirst(benchmark::State& state) {
  const bool clustered = state.range(0) == 1;
  const auto flashes = store(clustered);
  for (auto _ : state) {
    hv::LightningViewMaker maker;
    auto v = maker.make({home(), kNow, 60, 8}, flashes);
    benchmark::DoNotOptimize(v.cells.data());
  }
  state.SetLabel(clustered ? "clustered" : "scattered");
}
BENCHMARK(BM_ViewFirst)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_PlotFrame(benchmark::State& state) {
  const auto flashes = store(true);
  hv::LightningViewMaker maker;
  const auto v = maker.make({home(), kNow, 60, 8}, flashes);
  tk::CairoSurface surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 420, 420)};
  tk::map::SpriteCache sprites;
  const hv::PlotInk ink{tk::Color(0xFF202020), tk::Color(0xFF404040), tk::Color(0xFF808080), tk::Color(0xFF808080),
                        tk::Color(0xFF99BBFF), tk::Color(0xFF3366FF), tk::kWhite, tk::Color(0xFF99BBFF),
                        tk::Color(0xFF3366FF), tk::Color(0xFF808080)};
  for (auto _ : state) {
    const auto frame = hv::preparePlotFrame(v, std::nullopt, hv::PlotOptions::large(), 420);
    cairo_t* cr = cairo_create(surface.get());
    hv::paintPlot(cr, frame, ink, hv::PlotOptions::large(), 0.5, sprites);
    cairo_destroy(cr);
  }
}
BENCHMARK(BM_PlotFrame)->Unit(benchmark::kMillisecond);

}  // namespace

