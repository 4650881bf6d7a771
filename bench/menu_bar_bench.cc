// Dragging a tile along a menu bar of 12 entries: UI time per pointer move, with every move
// crossing into another slot (the row is made again) and, for contrast, moves within one slot.
// Run under a display (scripts/test-display build/bench/menu_bar_bench).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <map>
#include <set>

#include "app/screens/radar_map/menu_bar/map_sheet_nav.h"
#include "app/screens/radar_map/menu_bar/menu_drag_overlay.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/theme_host.h"
#include "bench/display_bench.h"
#include "toolkit/kit/stack.h"
#include "toolkit/map/map_view.h"
#include "toolkit/platform/preference_store.h"

namespace {

using hv::bench::ensureGtk;
using hv::bench::settle;

struct DragBar {
  tk::ManualClock clock;
  tk::MemoryPreferenceStore prefs;
  hv::RadarConsole console{"http://127.0.0.1:9", clock, &prefs};
  hv::HvMapMenu menu{&prefs};
  hv::MapHaptics haptics;
  hv::MenuLayerTable layers;
  std::set<std::string> on{"polygons", "storms"};
  hv::MenuArranger arranger{menu, &haptics, &layers};
  tk::map::MapView camera{clock};
  Gtk::Window window;
  tk::PositionedStack* area = nullptr;
  hv::MapMenuStrip* strip = nullptr;

  DragBar() {
    layers.find = [](std::string_view key) -> std::optional<hv::MenuLayer> {
      static const std::map<std::string_view, hv::MenuLayer> rows{
          {"polygons", {"Alerts", "NWS polygons", hv::BarGlyph::alerts}},
          {"places", {"My places", "Your places", hv::BarGlyph::home}},
          {"lightning", {"Lightning", "GLM lightning", hv::BarGlyph::bolt}},
          {"lsr", {"Reports", "NWS storm reports", hv::BarGlyph::diamond}},
          {"storms", {"Storms", "Storm cells", hv::BarGlyph::cell}},
          {"satellite", {"Satellite", "GOES satellite", hv::BarGlyph::satellite}},
          {"stations", {"Stations", "Weather stations", hv::BarGlyph::gauge}},
      };
      auto it = rows.find(key);
      return it == rows.end() ? std::nullopt : std::optional(it->second);
    };
    layers.isOn = [this](std::string_view k, const hv::RadarConsole&) { return on.count(std::string(k)) > 0; };
    menu.load();
    // Twelve entries: the default ten that resolve here and two more layers.
    menu.place("satellite", 0);
    menu.place("stations", 0);
    window.set_default_size(1280, 720);
    hv::MapSlotArgs args{.console = console, .camera = camera, .openLayers = [] {}};
    auto factory = hv::menuBarSlot({.menu = menu, .arranger = arranger, .clock = clock, .layers = &layers});
    auto* host = Gtk::make_managed<hv::HvThemeHost>(
        hv::HvLookInputs{.choice = hv::HvThemeChoice::dark}, [this, args, factory](tk::Rebuild&, const hv::HvPalette&) {
          area = Gtk::make_managed<tk::PositionedStack>();
          strip = dynamic_cast<hv::MapMenuStrip*>(factory(args));
          area->put(*strip, tk::Position{.left = 0.0, .right = 0.0, .bottom = 0.0, .height = 79.0});
          area->put(*Gtk::make_managed<hv::MenuDragOverlay>(arranger), tk::Position::fill(), true);
          arranger.setArea(area);
          return area;
        });
    window.add(*host);
    window.show_all();
    for (int i = 0; i < 20; ++i) settle();
  }
  hv::MenuPoint global(double x, double y) {
    int ox = 0, oy = 0, ax = 0, ay = 0;
    area->translate_coordinates(window, int(x), int(y), ax, ay);
    window.get_window()->get_origin(ox, oy);
    return {double(ax + ox), double(ay + oy)};
  }
};

void dragAcross(benchmark::State& state, double step) {
  if (!ensureGtk()) {
    state.SkipWithError("no display");
    return;
  }
  DragBar bar;
  const auto row = bar.arranger.rowRect();
  if (!row || bar.strip->bar().entries().size() != 12) {
    state.SkipWithError("the bar did not lay out twelve tiles");
    return;
  }
  const double y = row->y + row->height / 2;
  bar.arranger.begin("radar", bar.global(row->x + 30, y));
  settle();
  double x = row->x + 30;
  for (auto _ : state) {
    x += step;
    if (x > row->x + 12 * 60) x = row->x + 30;
    bar.arranger.move(bar.global(x, y));
    settle();
  }
  bar.arranger.end(true);
  state.counters["builds"] = bar.strip->bar().builds();
}

void BM_DragTileAcrossSlots(benchmark::State& state) { dragAcross(state, 60); }
void BM_DragTileWithinSlot(benchmark::State& state) { dragAcross(state, 0.5); }

BENCHMARK(BM_DragTileAcrossSlots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragTileWithinSlot)->Unit(benchmark::kMillisecond);

}  // namespace
