// The alerts destination with 300 alerts in scope, read by the real alert feed from a loopback
// server: the 20-s tick bringing the shown screen up to date in place (and whether anything grows
// over many ticks), and a change of place scope.
#include <benchmark/benchmark.h>
#include <gtkmm/container.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <libsoup/soup.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "app/screens/alerts/alerts_screen.h"
#include "app/theme/theme_host.h"
#include "bench/display_bench.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/platform/preference_store.h"

namespace {

using namespace std::chrono;
using hv::bench::ensureGtk;
using hv::bench::residentKb;
using hv::bench::settle;

int widgetsIn(Gtk::Widget& w) {
  int n = 1;
  if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
    for (auto* child : c->get_children()) n += widgetsIn(*child);
  }
  return n;
}

std::string isoUtc(tk::TimePoint t) {
  const auto s = duration_cast<seconds>(t.time_since_epoch()).count();
  GDateTime* d = g_date_time_new_from_unix_utc(s);
  gchar* text = g_date_time_format(d, "%Y-%m-%dT%H:%M:%SZ");
  std::string out = text;
  g_free(text);
  g_date_time_unref(d);
  return out;
}

// Every point answers the same 300 alerts of mixed kinds.
struct AlertIndex {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  std::string body;
  std::string base;
  explicit AlertIndex(tk::TimePoint now) {
    static const char* kinds[][3] = {{"Severe Thunderstorm Warning", "SV", "W"}, {"Flood Watch", "FA", "A"},
                                     {"Wind Advisory", "WI", "Y"}, {"Special Weather Statement", "", ""}};
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < 300; ++i) {
      const auto* k = kinds[i % 4];
      list.push_back({{"id", i + 1}, {"event", k[0]}, {"phenomena", k[1]}, {"significance", k[2]},
                      {"area", "County " + std::to_string(i) + ", IA"}, {"office", "KDMX"},
                      {"issued_at", isoUtc(now - minutes(i % 50))}, {"expires", isoUtc(now + hours(1 + i % 5))},
                      {"headline", "Headline " + std::to_string(i)}, {"description", "HAZARD...Wind.\n\nSOURCE...Radar."}});
    }
    body = list.dump();
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    soup_server_add_handler(
        server, "/alerts/at",
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
          const auto& b = static_cast<AlertIndex*>(self)->body;
          soup_server_message_set_status(msg, 200, nullptr);
          soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, b.data(), b.size());
        },
        this, nullptr);
    GSList* uris = soup_server_get_uris(server);
    base = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~AlertIndex() {
    soup_server_disconnect(server);
    g_object_unref(server);
  }
};

struct World {
  tk::ManualClock clock{tk::TimePoint{} + seconds(1'700'000'000)};
  AlertIndex index{clock.now()};
  tk::MemoryPreferenceStore prefs;
  hv::SavedLocations places{nullptr, &prefs};
  std::unique_ptr<hv::AlertsConsole> console;
  std::unique_ptr<hv::RadarConsole> radar;
  tk::MemoryPreferenceStore radarPrefs;
  Gtk::Window window;
  hv::AlertsScreen* screen = nullptr;
  // The screen's clock, moved apart from the feed's so that a tick measures the screen alone
  // (the feed's polls would otherwise fetch and parse 300 alerts in the loop).
  tk::TimePoint screenNow = clock.now();

  explicit World(bool classic = false) {
    auto place = [](std::int64_t id, std::string name) {
      hv::SavedLocation p;
      p.id = id;
      p.name = p.displayName = std::move(name);
      p.state = "IA";
      p.point = {41.6, -93.6};
      return p;
    };
    prefs.setString(hv::SavedLocations::kListKey, hv::writePlaceList({place(1, "Ames"), place(2, "Boone")}));
    places.load();
    console = std::make_unique<hv::AlertsConsole>(nullptr, places, index.base, clock);
    tk::runUntilDone(console->start());
    radar = std::make_unique<hv::RadarConsole>(index.base, clock, &radarPrefs);
    auto* host = Gtk::make_managed<hv::HvThemeHost>(
        hv::HvLookInputs{.choice = hv::HvThemeChoice::dark, .classic = classic}, [this](tk::Rebuild&, const hv::HvPalette&) {
          auto* overlay = Gtk::make_managed<tk::OverlayHost>(clock);
          screen = Gtk::make_managed<hv::AlertsScreen>(hv::AlertsScreenInputs{
              .alerts = *console, .radar = *radar, .places = places, .clock = [this] { return screenNow; },
              .alertClock = {hv::HvTimeZone::utc(), false}, .addPlace = [] {}});
          overlay->setContent(*screen);
          return overlay;
        });
    window.set_default_size(1280, 720);
    window.add(*host);
    window.show_all();
    for (int i = 0; i < 20; ++i) settle();
  }
  ~World() { console->dispose(); }
};

void BM_AlertsScreenTick(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  World w(state.range(1) != 0);
  if (w.console->scoped().size() != 300) return state.SkipWithError("the feed did not answer 300 alerts");
  const int widgets = widgetsIn(*w.screen);
  const long before = residentKb();
  int ticks = 0, over = 0;
  double worst = 0;
  for (auto _ : state) {
    // The console's 20-s tick only notifies: the screen reads its clock and updates in place,
    // then GTK lays out and draws what changed.
    const auto start = steady_clock::now();
    w.screenNow += seconds(state.range(0));
    w.screen->update();
    settle();
    const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
    worst = std::max(worst, ms);
    over += ms > 6;
    ++ticks;
  }
  // Wall-clock figures: on a loaded machine they count its load too.
  state.counters["ticks_over_6ms"] = over;
  state.counters["worst_tick_ms"] = worst;
  state.counters["ticks"] = ticks;
  state.counters["widget_growth"] = widgetsIn(*w.screen) - widgets;
  state.counters["rss_growth_kb"] = double(residentKb() - before);
  state.counters["layout_builds"] = w.screen->layoutBuilds();
}
// Seconds per tick and the look (1: classic). 20 s is the console's tick, where a third of the
// ticks change the rows' minutes; at 60 s every tick changes every row's time texts.
BENCHMARK(BM_AlertsScreenTick)->Args({20, 0})->Args({60, 0})->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlertsScreenTick)->Args({20, 1})->Args({60, 1})->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_AlertsScreenScopeChange(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  World w(state.range(0) != 0);
  bool one = false;
  for (auto _ : state) {
    // Ames holds all 300, Boone too: each change re-reads the scope and brings the screen up to date.
    one = !one;
    w.console->setScope(one ? std::optional<std::int64_t>(1) : std::nullopt);
    settle();
  }
}
// The look (1: classic).
BENCHMARK(BM_AlertsScreenScopeChange)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
