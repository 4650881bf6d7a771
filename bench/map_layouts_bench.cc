// The refreshed wide map layout with 500 alerts in view: one in-place update after a console
// notify, a hover in and out, and the memory and widgets made over 1,000 notifies. Run under a
// display (scripts/test-display build/bench/map_layouts_bench).
#include <benchmark/benchmark.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>


#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/theme/theme_host.h"
#include "bench/display_bench.h"
#include "toolkit/kit/semantics.h"

namespace {

using namespace std::chrono;
using hv::bench::ensureGtk;
using hv::bench::residentKb;
using hv::bench::settle;

// Times the refreshed layout against one fixed scene. The fixture makes alerts spread over the
// map, WideMap shows the screen at 1280 by 720 and gives its console 500 of them, and the
// benchmarks then change the console and settle the main loop, so that the widgets' work falls
// inside the timed step. A GTK display must be ready before a WideMap is made, since it holds a
// window.
std::vector<hv::HvAlert> alertsInView(int n) {
  std::vector<hv::HvAlert> out;
  for (int i = 0; i < n; ++i) {
    hv::HvAlert a;
    a.id = i;
    a.event = i % 3 ? "Flood Watch" : "Severe Thunderstorm Warning";
    a.significance = i % 3 ? "A" : "W";
    a.area = "County " + std::to_string(i);
    // The products scatter the alerts in a repeatable way over latitudes 36 to 43.99 and
    // longitudes -95 to -80.01. For i = 1 the remainders are 719 and 1229, which give 43.19 and
    // -82.71.
    const double lat = 36 + (i * 7919 % 800) / 100.0, lon = -95 + (i * 104729 % 1500) / 100.0;
    a.rings.push_back({{lat, lon}, {lat, lon + 0.6}, {lat + 0.4, lon + 0.6}, {lat + 0.4, lon}, {lat, lon}});
    a.expires = tk::Clock::system().now() + hours(1 + i % 5);
    out.push_back(std::move(a));
  }
  return out;
}

// The window is declared after the console and the haptics, so it is destroyed first, while what
// its widgets refer to still exists. The builder captures this object's address, so a WideMap must
// stay where it was made.
struct WideMap {
  hv::RadarConsole console;
  hv::MapHaptics haptics;
  Gtk::Window window;
  hv::RadarMapScreen* screen = nullptr;

  WideMap() {
    window.set_default_size(1280, 720);
    hv::MapLayoutParts parts;
    parts.haptics = &haptics;
    auto* host = Gtk::make_managed<hv::HvThemeHost>(hv::HvLookInputs{.choice = hv::HvThemeChoice::dark},
                                                    [this, parts](tk::Rebuild&, const hv::HvPalette&) {
                                                      return screen = Gtk::make_managed<hv::RadarMapScreen>(
                                                                 console, nullptr, hv::mapLayouts(parts));
                                                    });
    window.add(*host);
    window.show_all();
    for (int i = 0; i < 20; ++i) settle();
    // The alerts go in only once the window has settled, and are drawn here, outside the timed
    // loops.
    console.setAlerts(alertsInView(500));
    console.notifyListeners();
    settle();
  }
  hv::RefreshMapLayout& layout() { return *dynamic_cast<hv::RefreshMapLayout*>(screen->layout()); }
};

void BM_WideLayoutUpdateAfterNotify(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  WideMap map;
  for (auto _ : state) {
    map.console.notifyListeners();
    settle();
  }
  // A running total that includes the widgets made during setup.
  state.counters["widgets_made"] = map.layout().stack().made();
}
BENCHMARK(BM_WideLayoutUpdateAfterNotify)->Unit(benchmark::kMillisecond);

// The worst notify for the layout: the lead alert changed, so the pill is made again and the
// window is drawn.
void BM_WideLayoutUpdateWithNewLead(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  WideMap map;
  auto a = alertsInView(500), b = a;
  b.front().event = "Tornado Warning";
  b.front().phenomena = "TO";
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    // The lists alternate, b first, so each iteration brings a different lead. Copying 500 alerts
    // is kept out of the time.
    map.console.setAlerts((flip = !flip) ? b : a);
    state.ResumeTiming();
    map.console.notifyListeners();
    settle();
    // Draws at once, so that the painting is timed too.
    map.window.get_window()->process_updates(true);
  }
  if (auto* pill = dynamic_cast<hv::MapAlertPill*>(tk::findByKey(map.window, "refresh-map/alert-pill")))
    state.counters["chips_made"] = pill->chipsMade();
}
BENCHMARK(BM_WideLayoutUpdateWithNewLead)->Unit(benchmark::kMillisecond);

void BM_WideLayoutHoverInAndOut(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  WideMap map;
  std::int64_t id = 0;
  for (auto _ : state) {
    // The ids run from 0 to 499, so the remainder always names an alert in the list.
    map.console.hoverAlert(id++ % 500);
    settle();
    map.console.hoverAlert(std::nullopt);
    settle();
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_WideLayoutHoverInAndOut)->Unit(benchmark::kMillisecond);

// Growth over 1,000 notifies: resident memory and widgets made (none for kept keys).
void BM_WideLayoutThousandNotifies(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  WideMap map;
  long before = residentKb(), after = before;
  int madeBefore = map.layout().stack().made();
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      map.console.notifyListeners();
      settle();
    }
    after = residentKb();
  }
  state.counters["rss_growth_kb"] = double(after - before);
  state.counters["widgets_made"] = map.layout().stack().made() - madeBefore;
}
// A single iteration keeps both growth figures to exactly 1,000 notifies.
BENCHMARK(BM_WideLayoutThousandNotifies)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
