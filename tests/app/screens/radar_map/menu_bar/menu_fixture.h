/*
 * Gives the menu tests one set of linked state to resolve entries from. The sources point into the
 * world that made them, so a tapped layer tile changes that world's set of layers and then
 * notifies the console's listeners. The world must therefore outlive its sources and the entries
 * resolved from them. Follow, chase and report are left for a test to fill in.
 */
#pragma once
// A radar console that talks to nobody, a stored map menu, follow under the test's hand and a
// small layer table standing in for the map's own (one layer, wind, that the console never offers).
#include <map>
#include <set>

#include "app/data/map_menu/map_menu.h"
#include "app/screens/radar_map/menu_bar/menu_entries.h"
#include "app/state/radar/radar_console.h"
#include "app/widgets/map/follow_location_button.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/clock.h"

namespace hv::testing {

inline void ensureMenuFonts() { tk::testing::ensureGtk(); }

struct HandFollow final : FollowState {
  bool engagedNow = false, waitingNow = false;
  int toggles = 0;
  bool engaged() const override { return engagedNow; }
  bool starting() const override { return false; }
  // Waiting counts only while engaged, so setting waitingNow alone changes nothing that is
  // reported.
  bool waiting() const override { return engagedNow && waitingNow; }
  std::optional<HvWatchRefusal> refusal() const override { return std::nullopt; }
  std::optional<std::string> takeNotice() override { return std::nullopt; }
  // The flag flips before the notice goes out, so listeners read the new state. Setting the fields
  // directly or calling disengage tells nobody; a test that needs a redraw must notify by itself.
  void toggle() override { ++toggles, engagedNow = !engagedNow, changed.notify(); }
  void disengage() override { engagedNow = false; }
  tk::Subscription listen(std::function<void()> fn) override { return changed.listen(std::move(fn)); }
  tk::Notifier changed;
};

struct MenuWorld {
  MenuWorld() {
    layers.find = [](std::string_view key) -> std::optional<MenuLayer> {
      static const std::map<std::string_view, MenuLayer> rows{
          {"polygons", {"Alerts", "NWS polygons", BarGlyph::alerts}},
          {"places", {"My places", "Your places", BarGlyph::home}},
          {"lightning", {"Lightning", "GLM lightning", BarGlyph::bolt}},
          {"lsr", {"Reports", "NWS storm reports", BarGlyph::diamond}},
          {"storms", {"Storms", "Storm cells", BarGlyph::cell}},
          {"satellite", {"Satellite", "GOES satellite", BarGlyph::satellite}},
          {"stations", {"Stations", "Weather stations", BarGlyph::gauge}},
          {"wind", {"Wind", "Wind", BarGlyph::wind}},
      };
      auto it = rows.find(key);
      return it == rows.end() ? std::nullopt : std::optional(it->second);
    };
    layers.shownIn = [](std::string_view key, const RadarConsole&) { return key != "wind"; };
    // This lambda and toggle capture the world itself, so a MenuWorld must not be copied or moved.
    layers.isOn = [this](std::string_view key, const RadarConsole&) { return on.count(std::string(key)) > 0; };
    layers.toggle = [this](std::string_view key, RadarConsole& c) {
      const std::string k(key);
      // Erasing reports whether the key was there: a layer that was on is now off, and one that
      // was not found is added.
      if (!on.erase(k)) on.insert(k);
      c.notifyListeners();
    };
    menu.load();
  }
  MenuSources sources(std::function<void()> onLayers = [] {}) {
    return MenuSources{.console = console, .onLayers = std::move(onLayers), .layers = &layers};
  }

  // The clock and the store come before the console and the menu, which are built from them.
  tk::ManualClock clock;
  tk::MemoryPreferenceStore prefs;
  RadarConsole console{"http://127.0.0.1:9", clock, &prefs};
  HvMapMenu menu{&prefs};
  std::set<std::string> on;
  MenuLayerTable layers;
  HandFollow follow;
};

}  // namespace hv::testing
