// The map's console list with 500 alerts and 300 storm cells in view (both sources shown): the
// UI time of one update after a console notify (a refresh that brought the same alerts again,
// and the minute tick that rewrites every row's times), and of a hover moving between two rows.
// Run under a display (scripts/test-display build/bench/map_list_bench).
#include <benchmark/benchmark.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "app/models/alerts/list_clock.h"
#include "app/screens/radar_map/console_list/console_list.h"
#include "app/theme/theme_host.h"
#include "bench/display_bench.h"
#include "toolkit/map/map_view.h"
#include "toolkit/platform/preference_store.h"

namespace {

using namespace std::chrono;
using hv::bench::ensureGtk;
using hv::bench::settle;

std::vector<hv::HvAlert> alertsInView(int n, tk::TimePoint now) {
  std::vector<hv::HvAlert> out;
  for (int i = 0; i < n; ++i) {
    hv::HvAlert a;
    a.id = i + 1;
    a.event = i % 3 ? "Flood Watch" : "Severe Thunderstorm Warning";
    a.significance = i % 3 ? "A" : "W";
    a.area = "County " + std::to_string(i);
    a.office = "NWS Wichita KS";
    const double lat = 36 + (i * 7919 % 800) / 100.0, lon = -97 + (i * 104729 % 500) / 100.0;
    a.rings.push_back({{lat, lon}, {lat, lon + 0.6}, {lat + 0.4, lon + 0.6}, {lat + 0.4, lon}, {lat, lon}});
    a.issued = now - minutes(5 + i % 50);
    a.expires = now + hours(1 + i % 5);
    out.push_back(std::move(a));
  }
  return out;
}

std::string cellsJson(int n) {
  nlohmann::json features = nlohmann::json::array();
  for (int i = 1; i <= n; ++i) {
    features.push_back({{"type", "Feature"},
                        {"properties",
                         {{"kind", "cell"}, {"storm_id", i}, {"lat", 37.0}, {"lon", -95.7},
                          {"prob_severe", (i * 37) % 100}, {"prob_tor", (i * 13) % 40}, {"speed_kmh", 40},
                          {"bearing_deg", 45}}},
                        {"geometry", nullptr}});
  }
  return nlohmann::json{{"type", "FeatureCollection"}, {"feed_age_seconds", 60}, {"features", features}}.dump();
}

// A loopback backend that answers the storm-cell request with `n` cells.
struct StormServer {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  std::string body;
  int port = 0;
  explicit StormServer(int n) : body(cellsJson(n)) {
    soup_server_add_handler(
        server, "/storms/active/geojson",
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
          const std::string& b = static_cast<StormServer*>(self)->body;
          soup_server_message_set_status(msg, 200, nullptr);
          soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, b.data(), b.size());
        },
        this, nullptr);
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server);
    port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~StormServer() {
    soup_server_disconnect(server);
    g_object_unref(server);
  }
};

struct ListBench {
  tk::ManualClock clock{floor<seconds>(system_clock::now())};
  StormServer storms{300};
  tk::MemoryPreferenceStore prefs;
  hv::RadarConsole console{"http://127.0.0.1:" + std::to_string(storms.port), clock, &prefs};
  tk::map::MapView camera{clock};
  Gtk::Window window;
  hv::ConsoleList* list = nullptr;

  explicit ListBench(bool classic) {
    hv::setListClock([c = &clock] { return c->now(); });
    window.set_default_size(340, 720);
    console.onCameraChanged(tk::map::Camera{{37.2242, -95.7083}, 6, 800, 600});
    console.selectSource(hv::ListSource::both);
    auto load = console.storms().load(*console.viewBounds());
    load.start();
    while (!load.done()) g_main_context_iteration(nullptr, TRUE);
    console.setAlerts(alertsInView(500, clock.now()));
    hv::MapSlotArgs args{console, camera};
    auto* host = Gtk::make_managed<hv::HvThemeHost>(
        hv::HvLookInputs{.choice = hv::HvThemeChoice::dark, .classic = classic},
        [args](tk::Rebuild&, const hv::HvPalette&) { return hv::buildConsoleList(args, {}); });
    window.add(*host);
    window.show_all();
    for (int i = 0; i < 20; ++i) settle();
    list = dynamic_cast<hv::ConsoleList*>(tk::findByKey(window, "map-console-list"));
  }
  ~ListBench() {
    console.dispose();
    hv::setListClock(nullptr);
  }
};

// A refresh brought the 500 alerts again, two of them (one in view, one far below) with a new
// expiry, and a notify went out: every row is compared, the changed ones updated.
void BM_ListUpdateAfterRefreshNotify(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  ListBench b(state.range(0));
  const auto alerts = alertsInView(500, b.clock.now());
  auto changed = alerts;
  for (auto* a : {&changed[0], &changed[250]}) *a->expires += minutes(30);
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    b.console.setAlerts((flip = !flip) ? changed : alerts);
    state.ResumeTiming();
    b.console.notifyListeners();
    settle();
  }
  state.counters["rows"] = double(b.console.ranked().size() + 120);
  state.counters["rows_made"] = b.list->rowsMade();
  state.SetLabel(state.range(0) ? "classic" : "refreshed");
}
BENCHMARK(BM_ListUpdateAfterRefreshNotify)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The minute turned: the time texts of the rows in view read differently and are written again
// in place. The clock goes forward and back by a minute, so every tick changes every row's age
// (run forward, the alerts would soon be hours old and a tick would change nothing).
void BM_ListUpdateAfterMinuteTick(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  ListBench b(state.range(0));
  const tk::TimePoint start = b.clock.now();
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    b.clock.set((flip = !flip) ? start + minutes(1) : start);
    state.ResumeTiming();
    b.console.notifyListeners();
    settle();
  }
  state.counters["rows_touched"] = b.list->rowsTouched();
  state.counters["rows_made"] = b.list->rowsMade();
  state.SetLabel(state.range(0) ? "classic" : "refreshed");
}
BENCHMARK(BM_ListUpdateAfterMinuteTick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The pointer moves from one alert row to the next: two rows marked, the rest untouched.
void BM_ListHover(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  ListBench b(state.range(0));
  const auto& ranked = b.console.ranked();
  const std::int64_t first = ranked[0].id, second = ranked[1].id;
  bool flip = false;
  for (auto _ : state) {
    b.console.hoverAlert((flip = !flip) ? first : second);
    settle();
  }
  state.counters["rows_touched"] = b.list->rowsTouched();
  state.SetLabel(state.range(0) ? "classic" : "refreshed");
}
BENCHMARK(BM_ListHover)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
