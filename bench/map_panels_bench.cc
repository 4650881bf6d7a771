// The alert-type pane's counting over the alerts in view (goal: 2,000 alerts in at most 1 ms),
// with every type shown and with kinds and types hidden. Headless.
#include <benchmark/benchmark.h>

#include "app/screens/radar_map/panels/alert_type_menu.h"
#include "app/state/radar/radar_console.h"
#include "toolkit/platform/preference_store.h"

namespace {

// Times countAlertTypes over a synthetic list that cycles through eight kinds of alert, so 2,000
// alerts hold 250 of each. Two of the kinds leave phenomena unset and one of those leaves
// significance unset too, which puts incomplete alerts in the count. countTypes sets up the
// console's own filter, narrowed or not, and builds the list before the loop, so only the counting
// is timed.
std::vector<hv::HvAlert> alertsInView(int n) {
  struct Kind {
    const char* significance;
    const char* phenomena;
    const char* event;
  } kinds[] = {{"W", "TO", "Tornado Warning"},   {"W", "SV", "Severe Thunderstorm Warning"},
               {"A", "FF", "Flash Flood Watch"}, {"Y", "WW", "Winter Weather Advisory"},
               {"S", nullptr, "Special Weather Statement"}, {nullptr, nullptr, "Flood Warning"},
               {"W", "HU", "Hurricane Warning"}, {"Y", "HT", "Heat Advisory"}};
  std::vector<hv::HvAlert> out;
  for (int i = 0; i < n; ++i) {
    const Kind& k = kinds[i % std::size(kinds)];
    hv::HvAlert a;
    a.id = i;
    a.event = k.event;
    if (k.significance) a.significance = k.significance;
    if (k.phenomena) a.phenomena = k.phenomena;
    out.push_back(std::move(a));
  }
  return out;
}

void countTypes(benchmark::State& state, bool narrowed) {
  tk::MemoryPreferenceStore prefs;
  hv::RadarConsole console("http://127.0.0.1:9", tk::Clock::system(), &prefs);
  auto& filter = console.typeFilter();
  if (narrowed) {
    filter.setKinds({hv::AlertKind::warning, hv::AlertKind::watch});
    // No alert in the list is an avalanche, so that entry names a type with nothing to count.
    filter.setHazards({"tornado", "heat", "flood", "avalanche"}, false);
  }
  const auto alerts = alertsInView(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto counts = hv::countAlertTypes(alerts, filter);
    // Keeps the compiler from dropping a count whose result is otherwise unread.
    benchmark::DoNotOptimize(counts.shown);
  }
  // Counted per alert: the goal of 2,000 in 1 ms is 2 million items per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  console.dispose();
}

void BM_AlertTypeCountsWide(benchmark::State& s) { countTypes(s, false); }
void BM_AlertTypeCountsNarrowed(benchmark::State& s) { countTypes(s, true); }
BENCHMARK(BM_AlertTypeCountsWide)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlertTypeCountsNarrowed)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
