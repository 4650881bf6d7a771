// The storm center against the in-process devserver on a manual clock, in a 1280 × 720 window:
// the hub brought up to date on a notice of its data (Ames and Jackson, the outlook and the
// reports loaded); a storm preview's first frame once its basemap tiles are in the local cache
// (the outlook's map over Jackson at zoom 4.6); and another outlook day drawn on the same map.
// The day switch is timed as the UI thread's CPU time: its wall time mostly waits for the
// display's next frame, which says nothing of the work a day chip costs.
#include <benchmark/benchmark.h>
#include <gtkmm/box.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "app/data/api/api.h"
#include "app/screens/storm_center/storm_center_screen.h"
#include "app/state/storms/storm_center_data.h"
#include "app/theme/refresh_palette.h"
#include "app/widgets/storms/storm_preview_map.h"
#include "bench/display_bench.h"
#include "tests/app/screens/locations/devserver_basemap.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/map/vector_band_layer.h"
#include "tools/devserver/devserver.h"

namespace {

using namespace std::chrono;
using hv::bench::ensureGtk;
using hv::bench::settle;

hv::SavedLocation place(std::int64_t id, const char* name, double lat, double lon) {
  hv::SavedLocation p;
  p.id = id;
  p.name = p.displayName = name;
  p.point = {lat, lon};
  return p;
}

double cpuMs(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double processCpuMs() { return cpuMs(CLOCK_PROCESS_CPUTIME_ID); }
double threadCpuMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }

template <class Pred>
bool waitFor(Pred done, seconds limit = seconds(20)) {
  const auto until = steady_clock::now() + limit;
  while (steady_clock::now() < until && !done()) gtk_main_iteration_do(true);
  return done();
}

struct Hub {
  tk::ManualClock clock{system_clock::now()};
  hv::devserver::Devserver ds{{.clock = &clock}};
  hv::HvApi api{ds.addresses().api, &clock};
  Gtk::Window window;
  hv::StormCenterScreen* hub = nullptr;

  Hub() {
    const auto ames = place(1, "Ames", 42.0308, -93.6319), jackson = place(2, "Jackson", 32.2988, -90.1848);
    hub = Gtk::make_managed<hv::StormCenterScreen>(api, std::vector<hv::SavedLocation>{ames, jackson}, jackson,
                                                   [](const hv::StormMapRequest&) {}, clock);
    window.set_default_size(1280, 720);
    window.add(*hub);
    window.show_all();
  }
  bool loaded() {
    return waitFor([&] {
      auto* lsr = tk::findByKey(window, "storm-hub-lsr-status");
      const auto* s = lsr ? tk::semanticsOf(*lsr) : nullptr;
      return s && s->label.find("reports within") != std::string::npos;
    });
  }
  ~Hub() {
    window.hide();
    settle();
  }
};

void hubUpdateOnNotice(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  Hub w;
  if (!w.loaded()) return state.SkipWithError("the hub never loaded");
  settle();
  for (auto _ : state) {
    w.hub->data().changes().notify();
    settle();
  }
}

// The same with one row's status changed on each notice (the cells come and go): that row is
// made anew and the rows are put in their new order.
void hubUpdateOnNoticeWithAChangedRow(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  Hub w;
  if (!w.loaded()) return state.SkipWithError("the hub never loaded");
  settle();
  auto& data = w.hub->data();
  const auto cells = data.cells;
  if (cells.empty()) return state.SkipWithError("no cells near the places");
  bool with = true;
  for (auto _ : state) {
    with = !with;
    if (with) {
      data.cells = cells;
    } else {
      data.cells.clear();
    }
    data.changes().notify();
    settle();
  }
}

struct Preview {
  tk::ManualClock clock{system_clock::now()};
  hv::devserver::Devserver ds{{.clock = &clock}};
  hv::testing::DevserverBasemap tiles{ds.addresses().basemapTemplate, HV_SOURCE_DIR};
  Gtk::Window window;
  hv::RefreshPalette palette = hv::RefreshPalette::standard(hv::RefreshPaletteName::harbor, hv::HvBrightness::light);

  Preview() {
    window.set_default_size(640, 240);
    window.show_all();
  }
  ~Preview() {
    window.hide();
    settle();
  }
  hv::StormPreviewMapArgs args() const {
    const tk::map::LatLng jackson{32.2988, -90.1848};
    return {.label = "Map of the outlook", .placePoint = jackson, .centre = jackson, .zoom = 4.6, .basemap = tiles.basemap};
  }
  // Shows a new preview and waits for the frame that holds its basemap tiles.
  bool firstFrame() {
    auto* preview = Gtk::make_managed<hv::StormPreviewMap>(palette, args());
    window.add(*preview);
    preview->show_all();
    std::shared_ptr<tk::map::VectorBandLayer> band;
    for (const auto& l : preview->map().layers()) {
      if (auto b = std::dynamic_pointer_cast<tk::map::VectorBandLayer>(l)) band = b;
    }
    bool drawn = false;
    const bool ready = band && waitFor([&] { return band->readyTiles() > 0; }, seconds(10));
    preview->map().afterFrame([&] { drawn = true; });
    preview->map().redraw();
    waitFor([&] { return drawn; }, seconds(10));
    window.remove();
    delete preview;
    return ready && drawn;
  }
};

void previewFirstFrameWarmTiles(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  Preview w;
  if (!w.firstFrame()) return state.SkipWithError("the cold preview never drew its tiles");
  for (auto _ : state) {
    if (!w.firstFrame()) return state.SkipWithError("no frame");
  }
}

// Another day's areas on the map that stays (what a day chip does), up to the drawn frame.
void outlookDayOnTheSameMap(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  Preview w;
  hv::StormPreviewKeeper keeper;
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  w.window.add(*box);
  box->show_all();
  auto withAreas = [&](int day) {
    auto a = w.args();
    for (int i = 0; i < 6; ++i) {
      tk::map::Polygon p;
      const double r = 6.0 - i + day * 0.3;
      for (int k = 0; k < 64; ++k) {
        const double t = k * 2 * M_PI / 64;
        p.points.push_back({32.3 + r * 0.6 * std::sin(t), -90.2 + r * std::cos(t)});
      }
      p.fill = 0x8C66A366;
      p.border = 0xFF66A366;
      p.borderWidth = 1.5;
      a.polygons.push_back(std::move(p));
    }
    return a;
  };
  auto show = [&](int day) {
    for (auto* c : box->get_children()) box->remove(*c);
    auto* map = keeper.take(w.palette, withAreas(day));
    box->pack_start(*map, true, true);
    map->show_all();
    bool drawn = false;
    map->map().afterFrame([&] { drawn = true; });
    map->map().redraw();
    return waitFor([&] { return drawn; }, seconds(10));
  };
  if (!show(1)) return state.SkipWithError("no first frame");
  auto* first = keeper.kept();
  int day = 1;
  const double processBefore = processCpuMs(), threadBefore = threadCpuMs();
  for (auto _ : state) {
    if (!show(day = day % 3 + 1)) return state.SkipWithError("no frame");
  }
  // What the other threads (tile workers, the devserver) spent meanwhile, per day switch.
  const double others = (processCpuMs() - processBefore) - (threadCpuMs() - threadBefore);
  state.counters["other_threads_cpu_ms"] = others / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  if (keeper.kept() != first) state.SkipWithError("a day made a new map");
}

BENCHMARK(hubUpdateOnNotice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(hubUpdateOnNoticeWithAChangedRow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(previewFirstFrameWarmTiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(outlookDayOnTheSameMap)->Unit(benchmark::kMillisecond);

}  // namespace
