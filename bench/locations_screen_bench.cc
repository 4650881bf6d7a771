// The places destination with 12 saved places in the refreshed wide layout: a console notice
// bringing the shown list and detail up to date in place while the filter holds text, focus and
// caret; and a place preview's first frame once its basemap tiles are in the local cache (the
// tiles come from the in-process devserver into a store in a temporary folder): shown again, with
// the tiles an earlier preview rendered, and shown with the tiles stored but never rendered.
#include <benchmark/benchmark.h>
#include <gtkmm/entry.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <chrono>

#include "app/screens/locations/location_map_preview.h"
#include "app/screens/locations/locations_screen.h"
#include "app/state/alerts/alerts_console.h"
#include "app/theme/theme_host.h"
#include "bench/display_bench.h"
#include "tests/app/screens/locations/devserver_basemap.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/map/vector_band_layer.h"
#include "toolkit/platform/preference_store.h"
#include "tools/devserver/devserver.h"

namespace {

using namespace std::chrono;
using hv::bench::ensureGtk;
using hv::bench::settle;

struct Places {
  tk::ManualClock clock{tk::TimePoint{} + seconds(1'700'000'000)};
  tk::MemoryPreferenceStore prefs;
  hv::SavedLocations places{nullptr, &prefs};
  hv::AlertsConsole alerts{nullptr, places, "http://127.0.0.1:9", clock};
  tk::Notifier feed;
  std::unique_ptr<hv::LocationsConsole> console;
  Gtk::Window window;
  hv::LocationsScreen* screen = nullptr;
  Gtk::Entry* filter = nullptr;

  Places() {
    std::vector<hv::SavedLocation> list;
    for (int i = 0; i < 12; ++i) {
      hv::SavedLocation p;
      p.id = i + 1;
      p.name = p.displayName = "Place " + std::to_string(i + 1);
      p.kind = "city";
      p.point = {41.0 + i * 0.1, -95.5 - i * 0.1};
      p.primary = i == 0;
      list.push_back(p);
    }
    prefs.setString(hv::SavedLocations::kListKey, hv::writePlaceList(list));
    places.load();
    console = std::make_unique<hv::LocationsConsole>(
        places,
        hv::LocationsConsole::Feeds{.hasAlerts = [](const hv::SavedLocation& p) { return p.id % 3 == 0; },
                                    .changes = {[this](std::function<void()> fn) { return feed.listen(std::move(fn)); }}},
        clock);
    auto* host = Gtk::make_managed<hv::HvThemeHost>(hv::HvLookInputs{.choice = hv::HvThemeChoice::dark, .classic = false},
                                                    [this](tk::Rebuild&, const hv::HvPalette&) -> Gtk::Widget* {
                                                      screen = Gtk::make_managed<hv::LocationsScreen>(hv::LocationsScreenInputs{
                                                          .places = *console, .alerts = alerts, .clock = &clock});
                                                      return screen;
                                                    });
    window.set_default_size(1280, 720);
    window.add(*host);
    window.show_all();
    const auto until = steady_clock::now() + seconds(10);
    while (steady_clock::now() < until && !(screen && screen->layouts() > 0 && screen->wide() && tk::findByKey(window, "locations-filter"))) {
      gtk_main_iteration_do(false);
      g_usleep(1000);
    }
    filter = dynamic_cast<Gtk::Entry*>(tk::findByKey(window, "locations-filter"));
    if (filter) {
      filter->grab_focus();
      filter->set_text("Place");
      filter->set_position(3);
    }
    settle();
  }
};

void noticeUpdatesInPlace(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  Places w;
  if (!w.filter) return state.SkipWithError("no filter field");
  const int layouts = w.screen->layouts();
  for (auto _ : state) {
    w.feed.notify();
    settle();
  }
  if (w.screen->layouts() != layouts || !w.filter->has_focus() || w.filter->get_text() != "Place" || w.filter->get_position() != 3) {
    state.SkipWithError("the notice made the layout anew or lost the filter's text, focus or caret");
  }
}

struct PreviewWorld {
  tk::ManualClock clock{system_clock::now()};
  hv::devserver::Devserver ds{{.clock = &clock}};
  hv::testing::DevserverBasemap tiles{ds.addresses().basemapTemplate, HV_SOURCE_DIR};
  std::shared_ptr<hv::Basemap> basemap = tiles.basemap;
  Gtk::Window window;

  PreviewWorld() {
    window.set_default_size(420, 200);
    window.show_all();
  }
  ~PreviewWorld() {
    window.hide();
    settle();
  }
  // Shows a preview of the place and waits for the frame that holds its basemap tiles.
  bool firstFrame() { return firstFrame(basemap); }
  bool firstFrame(const std::shared_ptr<hv::Basemap>& basemap) {
    hv::SavedLocation place;
    place.id = 1;
    place.name = place.displayName = "Underwood";
    place.point = {41.3875, -95.6775};
    auto* preview = Gtk::make_managed<hv::LocationMapPreview>(hv::LocationMapPreviewArgs{.place = place, .height = 200, .basemap = basemap});
    window.add(*preview);
    preview->show_all();
    auto* band = dynamic_cast<tk::map::VectorBandLayer*>(preview->map().layerByKey("basemap").get());
    bool drawn = false;
    const auto until = steady_clock::now() + seconds(10);
    while (steady_clock::now() < until && !(band && band->readyTiles() > 0)) gtk_main_iteration_do(true);
    preview->map().afterFrame([&] { drawn = true; });
    preview->map().redraw();
    while (steady_clock::now() < until && !drawn) gtk_main_iteration_do(true);
    window.remove();
    delete preview;
    return drawn;
  }
};

void previewFirstFrameWarmCache(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  PreviewWorld w;
  if (!w.firstFrame()) return state.SkipWithError("the cold preview never drew its tiles");
  for (auto _ : state) {
    if (!w.firstFrame()) return state.SkipWithError("no frame");
  }
}

// The same with nothing rendered yet: each round takes a basemap of its own over the stored tiles
// (its theme loaded beforehand), so the tiles are read, decoded and rendered for the first frame.
void previewFirstFrameStoredTilesOnly(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  PreviewWorld w;
  if (!w.firstFrame()) return state.SkipWithError("the cold preview never drew its tiles");
  for (auto _ : state) {
    state.PauseTiming();
    auto basemap = w.tiles.another();
    bool themed = false;
    basemap->theme(hv::Basemap::currentBrightness(), [&](hv::Basemap::ThemePtr t) { themed = t != nullptr; });
    const auto until = steady_clock::now() + seconds(10);
    while (steady_clock::now() < until && !themed) gtk_main_iteration_do(true);
    state.ResumeTiming();
    if (!themed || !w.firstFrame(basemap)) return state.SkipWithError("no frame");
  }
}

BENCHMARK(noticeUpdatesInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(previewFirstFrameWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(previewFirstFrameStoredTilesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
