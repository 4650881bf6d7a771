// The alert views' hot paths: the full alert of a long winter product built and laid out, the
// overlap rule over a national list, and a tick updating a long list of rows in place.
#include <benchmark/benchmark.h>
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <fstream>
#include <sstream>

#include "app/models/alerts/alert_tone.h"
#include "app/widgets/alerts/alert_full.h"
#include "app/widgets/alerts/alert_row.h"
#include "bench/display_bench.h"

namespace {

using namespace std::chrono;
using hv::bench::ensureGtk;
using hv::bench::residentKb;
using hv::bench::settle;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const hv::RefreshPalette& palette() {
  return hv::RefreshPalette::standard(hv::RefreshPaletteName::harbor, hv::HvBrightness::light);
}

tk::TimePoint now() { return tk::TimePoint{} + seconds(1'700'000'000); }

// A national list: boxes scattered over the country, a few kinds.
std::vector<hv::HvAlert> nationalList(int n) {
  std::vector<hv::HvAlert> out;
  for (int i = 0; i < n; ++i) {
    hv::HvAlert a;
    a.id = i;
    a.event = i % 3 ? "Flood Watch" : "Severe Thunderstorm Warning";
    a.significance = i % 3 ? "A" : "W";
    const double lat = 25 + (i * 7919 % 2300) / 100.0, lon = -124 + (i * 104729 % 5700) / 100.0;
    a.rings.push_back({{lat, lon}, {lat, lon + 0.6}, {lat + 0.4, lon + 0.6}, {lat + 0.4, lon}, {lat, lon}});
    a.expires = now() + hours(1 + i % 5);
    out.push_back(std::move(a));
  }
  return out;
}

void BM_FullAlertBuildAndLayout(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  hv::HvAlert a;
  a.id = 1;
  a.event = "Winter Storm Warning";
  a.significance = "W";
  a.issued = now() - hours(1);
  a.expires = now() + hours(20);
  a.description = readText(HV_TEST_DATA_DIR "/nws-alerts/text/WSWOUN_2.txt");
  Gtk::Window window;
  window.set_default_size(720, 900);
  window.show();
  for (auto _ : state) {
    // A new alert each round: the product is read once per alert, as in the views.
    hv::HvAlert fresh;
    fresh.id = a.id;
    fresh.event = a.event;
    fresh.significance = a.significance;
    fresh.issued = a.issued;
    fresh.expires = a.expires;
    fresh.description = a.description;
    hv::AlertsFullAlertArgs args{.alert = std::move(fresh), .now = now(), .clock = {hv::HvTimeZone::utc(), false}};
    auto* view = hv::alertsFullAlert(palette(), args);
    window.add(*view);
    view->show_all();
    int min = 0, nat = 0;
    view->get_preferred_height_for_width(720, min, nat);
    Gtk::Allocation alloc(0, 0, 720, 900);
    view->size_allocate(alloc);
    window.remove();
    settle();
  }
}
BENCHMARK(BM_FullAlertBuildAndLayout)->Unit(benchmark::kMillisecond);

void BM_AlsoActive(benchmark::State& state) {
  const auto list = nationalList(int(state.range(0)));
  const auto& self = list[17];
  for (auto _ : state) benchmark::DoNotOptimize(hv::alertsAlsoActive(self, list, now()));
}
BENCHMARK(BM_AlsoActive)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_RowsTick(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  const auto list = nationalList(int(state.range(0)));
  Gtk::Window window;
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  std::vector<hv::AlertsRow*> rows;
  for (const auto& a : list) {
    rows.push_back(hv::alertsRow(palette(), {.alert = a, .subtitle = a.area, .status = "Ends in 1 hr", .progress = 1.0}));
    box->pack_start(*rows.back(), false, false);
  }
  // As in the list: a scrolling pane of a desktop window, most rows out of view.
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->add(*box);
  window.set_default_size(404, 720);
  window.add(*scroll);
  window.show_all();
  settle();
  int tick = 0;
  const long before = residentKb();
  for (auto _ : state) {
    const auto t = now() + seconds(20 * ++tick);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& a = list[i];
      rows[i]->update({.alert = a, .subtitle = a.area, .status = hv::alertsRemaining(a, t), .progress = a.progressAt(t)});
    }
    settle();
  }
  state.counters["ticks"] = tick;
  state.counters["rss_growth_kb"] = double(residentKb() - before);
}
// Three times the ticks: growth that a tick leaks would triple, a settled heap stays where it was.
BENCHMARK(BM_RowsTick)->Arg(300)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsTick)->Arg(300)->Iterations(3000)->Unit(benchmark::kMillisecond);

}  // namespace
