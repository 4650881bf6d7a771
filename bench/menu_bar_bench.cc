// Dragging a tile along a menu bar of 12 entries: UI time per pointer move, with every move
// crossing into another slot (the row is made again) and, for contrast, moves within one slot.
// Run under a display (scripts/test-display build/bench/menu_bar_bench).
#include <benchmark/benchmark.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <map>
#include <set>

#include "app/screens/radar_map/menu_bar/map_sheet_nav.h"
#include "app/screens/radar_map/menu_bar/menu_drag_overlay.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/follow_location_button.h"
#include "bench/display_bench.h"
#include "toolkit/kit/stack.h"
#include "toolkit/map/map_view.h"
#include "toolkit/platform/preference_store.h"

namespace {

using hv::bench::ensureGtk;
using hv::bench::settle;

// Drives a real menu bar through its arranger, with no pointer events, beside a follow control
// that never engages. DragBar builds the menu, the strip and the drag overlay in a window.
// dragAcross waits until the row has a place on screen, begins a drag of the radar tile, times one
// move and its settling per iteration, and ends the drag after the loop. The two benchmarks differ
// only in how far each move goes.
struct StillFollow final : hv::FollowState {
  bool engaged() const override { return false; }
  bool starting() const override { return false; }
  bool waiting() const override { return false; }
  std::optional<hv::HvWatchRefusal> refusal() const override { return std::nullopt; }
  std::optional<std::string> takeNotice() override { return std::nullopt; }
  void toggle() override {}
  void disengage() override {}
  tk::Subscription listen(std::function<void()> fn) override { return changed.listen(std::move(fn)); }
  tk::Notifier changed;
};

// The members stand in order of use: the arranger takes the menu, haptics and layer table declared
// above it, and the window comes after them all, so its widgets go first on destruction.
struct DragBar {
  StillFollow follow;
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
    // A key without a row gives nullopt. The table is static, so it is built once and its string
    // keys stay valid.
    layers.find = [](std::string_view key) -> std::optional<hv::MenuLayer> {
      static const std::map<std::string_view, hv::MenuLayer> rows{
          {"polygons", {"Alerts", "NWS polygons", hv::BarGlyph::alerts}},
          {"places", {"My places", "Your places", hv::BarGlyph::home}},
          {"lightning", {"Lightning", "GLM lightning", hv::BarGlyph::bolt}},
          {"lsr", {"Reports", "NWS storm reports", hv::BarGlyph::diamond}},
          {"storms", {"Storms", "Storm cells", hv::BarGlyph::cell}},
          {"satellite", {"Satellite", "GOES satellite", hv::BarGlyph::satellite}},
          {"stations", {"Stations", "Weather stations", hv::BarGlyph::gauge}},
          {"winter", {"Winter", "WPC winter", hv::BarGlyph::calendar}},
      };
      auto it = rows.find(key);
      return it == rows.end() ? std::nullopt : std::optional(it->second);
    };
    layers.isOn = [this](std::string_view k, const hv::RadarConsole&) { return on.count(std::string(k)) > 0; };
    menu.load();
    // Twelve entries: the default nine that resolve here and three more layers.
    menu.place("satellite", 0);
    menu.place("stations", 0);
    menu.place("winter", 0);
    window.set_default_size(1280, 720);
    hv::MapSlotArgs args{.console = console, .camera = camera, .follow = &follow, .openLayers = [] {}};
    auto factory = hv::menuBarSlot({.menu = menu, .arranger = arranger, .clock = clock, .layers = &layers});
    // The builder holds its own copies of the slot arguments and factory, because it can run after
    // this constructor's locals are gone. Each run points area, strip and the arranger at the new
    // widgets.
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
  // Turns a point in the area into screen coordinates: first into the window's, then shifted by
  // the window's origin. Fractions are cut off, so steps of 0.5 move the pointer one pixel on
  // every second move.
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
  // The X server maps the window in its own time.
  for (int i = 0; i < 400 && !bar.arranger.rowRect(); ++i) {
    settle();
    g_usleep(5000);
  }
  const auto row = bar.arranger.rowRect();
  // With another number of tiles the figures would not be comparable, so the run is skipped and
  // reports what was laid out.
  if (!row || bar.strip->bar().entries().size() != 12) {
    state.SkipWithError(("the bar laid out " + std::to_string(bar.strip->bar().entries().size()) + " tiles in " + std::to_string(bar.strip->get_allocated_width()) + " px").c_str());
    return;
  }
  const double y = row->y + row->height / 2;
  bar.arranger.begin("radar", bar.global(row->x + 30, y));
  settle();
  double x = row->x + 30;
  for (auto _ : state) {
    x += step;
    // At 60 px a slot, steps of 60 go from 30 through 90 up to 690, and the next, 750, is past 720
    // and returns to 30. That wrap is itself a move across eleven slots. Steps of 0.5 reach a new
    // slot once in 120 moves.
    if (x > row->x + 12 * 60) x = row->x + 30;
    bar.arranger.move(bar.global(x, y));
    settle();
  }
  bar.arranger.end(true);
  // Tells how often the row was made again, with the builds from setup included.
  state.counters["builds"] = bar.strip->bar().builds();
}

void BM_DragTileAcrossSlots(benchmark::State& state) { dragAcross(state, 60); }
void BM_DragTileWithinSlot(benchmark::State& state) { dragAcross(state, 0.5); }

BENCHMARK(BM_DragTileAcrossSlots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragTileWithinSlot)->Unit(benchmark::kMillisecond);

}  // namespace
