// One live tick of the lightning screen in the refreshed wide layout at 1280 x 720, over a feed
// held at its cap of 4000 flashes in storms and scatter: the console's one-second tick takes a
// snapshot, the shown layout follows it in place, and the plot and charts are painted (the tick
// ends when the plot has drawn the new frame). The time is the UI thread's CPU time, so waiting
// for the display's next frame is not counted. In the storm case two flashes arrive before each
// tick, so the store stays full and the plot pings; that step is not timed. Reports the resident
// memory before and after the ticks, and fails when a tick made a layout anew.
#include <benchmark/benchmark.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <GeographicLib/Geodesic.hpp>

#include <chrono>
#include <cmath>
#include <random>

#include "app/data/places/saved_locations.h"
#include "app/data/settings/settings.h"
#include "app/screens/lightning/lightning_screen.h"
#include "app/screens/lightning/proximity_plot.h"
#include "app/state/places/my_location.h"
#include "app/theme/theme_host.h"
#include "bench/display_bench.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/platform/preference_store.h"

namespace {

using namespace std::chrono;
using hv::bench::ensureGtk;
using hv::bench::residentKb;
using hv::bench::settle;

const hv::HvLatLng kHome{41.3875, -95.6775};

hv::HvLatLng offset(hv::HvLatLng from, double miles, double bearing) {
  double lat = 0, lon = 0;
  GeographicLib::Geodesic::WGS84().Direct(from.latitude, from.longitude, bearing, miles * 1609.344, lat, lon);
  return {lat, lon};
}

struct LiveScreen {
  tk::ManualClock clock{floor<seconds>(system_clock::now())};
  tk::MemoryPreferenceStore prefs;
  hv::HvSettings settings{&prefs};
  hv::SavedLocations places{nullptr, &prefs};
  tk::Notifier moved;
  std::unique_ptr<hv::MyLocation> mine;
  std::unique_ptr<hv::LightningConsole> console;
  Gtk::Window window;
  hv::LightningScreen* screen = nullptr;
  hv::ProximityPlot* plot = nullptr;
  std::mt19937 rng{7};
  std::vector<hv::HvLatLng> storms;
  int arrived = 0;

  LiveScreen() {
    hv::SavedLocation home;
    home.id = 1;
    home.name = "Underwood";
    home.displayName = "Underwood, IA";
    home.point = kHome;
    home.primary = true;
    prefs.setString(hv::SavedLocations::kListKey, hv::writePlaceList({home}));
    places.load();
    mine = std::make_unique<hv::MyLocation>(
        hv::HvDevicePosition{[] { return std::optional<hv::HvLatLng>(); },
                             [this](std::function<void()> fn) { return moved.listen(std::move(fn)); }, nullptr},
        places, settings);
    // Nothing is fetched: the flashes arrive below, as a poll would bring them.
    console = std::make_unique<hv::LightningConsole>(places, *mine, clock, "http://127.0.0.1:9");
    console->feed().fetchFlashes = [](hv::GeoBounds, int) -> tk::Task<std::optional<hv::FlashHistory>> {
      co_return hv::FlashHistory{};
    };
    for (int i = 0; i < 5; ++i) storms.push_back(offset(kHome, 6 + 7 * i, 72.0 * i));
    auto* host = Gtk::make_managed<hv::HvThemeHost>(
        hv::HvLookInputs{.choice = hv::HvThemeChoice::dark, .classic = false},
        [this](tk::Rebuild&, const hv::HvPalette&) -> Gtk::Widget* {
          screen = Gtk::make_managed<hv::LightningScreen>(hv::LightningScreenInputs{.console = *console});
          return screen;
        });
    window.set_default_size(1280, 720);
    window.add(*host);
    window.show_all();
    // The screen has started the console; the last 33 minutes arrive (none ages out during the
    // run): 4000 flashes, four in five in storms, the rest over the 40-mile disk.
    std::vector<hv::HvFlash> recent;
    for (int i = 0; i < 4000; ++i) recent.push_back(flash(clock.now() - seconds(2000) + milliseconds(i * 500)));
    console->feed().absorb(recent, true);
    const auto until = steady_clock::now() + seconds(10);
    while (steady_clock::now() < until && !(screen && screen->layouts() > 0 && screen->wide() && findPlot())) {
      gtk_main_iteration_do(false);
      g_usleep(1000);
    }
    settle();
  }

  ~LiveScreen() {
    window.hide();
    settle();
  }

  bool findPlot() {
    plot = dynamic_cast<hv::ProximityPlot*>(tk::findByKey(window, "lightning-plot"));
    return plot != nullptr && plot->get_allocated_width() > 100;
  }

  hv::HvFlash flash(tk::TimePoint t) {
    std::uniform_real_distribution<double> u(0, 1);
    const bool stormy = u(rng) < 0.8;
    const hv::HvLatLng p = stormy ? offset(storms[static_cast<std::size_t>(arrived % 5)], 4 * std::sqrt(u(rng)), 360 * u(rng))
                                  : offset(kHome, 40 * std::sqrt(u(rng)), 360 * u(rng));
    ++arrived;
    const long long ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    hv::HvFlash f = hv::HvFlash::at(ms, p, std::pow(10.0, -15 + 3 * u(rng)));
    f.heardTime = t;
    return f;
  }

  // Two flashes arrive now; the feed drops its oldest to stay at the cap (none grows old enough
  // to be swept first).
  void arrive() { console->feed().absorb({flash(clock.now()), flash(clock.now())}, false); }

  // One second on; returns when the plot has painted the tick's frame. A tick that brings
  // nothing new may leave the plot as it was: then it waits a few frames for a paint at most.
  bool tick(bool mustPaint = true) {
    const int painted = plot->repaints();
    clock.advance(seconds(1));
    const auto until = steady_clock::now() + (mustPaint ? milliseconds(5000) : milliseconds(60));
    while (plot->repaints() == painted) {
      if (steady_clock::now() > until) return !mustPaint;
      gtk_main_iteration_do(false);
      g_usleep(500);
    }
    return true;
  }
};

void liveTickRefreshedWide(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  LiveScreen w;
  if (!w.plot || !w.screen->wide()) return state.SkipWithError("the wide layout did not show its plot");
  // Warm: the sprites, glyphs and text layouts of a running screen.
  for (int i = 0; i < 30; ++i) {
    w.arrive();
    if (!w.tick()) return state.SkipWithError("the plot did not paint");
  }
  const int layouts = w.screen->layouts();
  const long before = residentKb();
  const bool arriving = state.range(0) == 1;
  for (auto _ : state) {
    if (arriving) {
      state.PauseTiming();
      w.arrive();
      state.ResumeTiming();
    }
    if (!w.tick(arriving)) return state.SkipWithError("the plot did not paint");
  }
  const long after = residentKb();
  state.counters["flashes"] = static_cast<double>(w.console->feed().flashCount());
  state.counters["history"] = static_cast<double>(w.console->feed().historySize());
  state.counters["rss_kb_before"] = static_cast<double>(before);
  state.counters["rss_growth_kb"] = static_cast<double>(after - before);
  state.SetLabel(arriving ? "storm" : "between polls");
  if (w.screen->layouts() != layouts) state.SkipWithError("a tick made the layout anew");
  if (w.console->feed().flashCount() != hv::LightningConsole::kFeedCap) state.SkipWithError("the store left its cap");
}

// 1: two flashes arrive before each tick (a storm); 0: the ticks between polls, nothing new.
BENCHMARK(liveTickRefreshedWide)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace
