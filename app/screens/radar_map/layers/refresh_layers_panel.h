#pragma once
// The layers sheet of the refreshed map: the menu entries that did not fit on the bar, every
// layer that applies (grouped, each with a description, a switch and, where it has settings, a
// way into its pane), the Level II row under the radar, the dark-map switch and a hint. A row
// pressed and held for 380 ms can be dragged onto the menu bar; whoever arranges the bar is
// reached through MenuDragHooks.
#include <gtkmm/box.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/radar_map/layers/map_layers.h"
#include "app/screens/radar_map/layers/press_hold.h"
#include "app/screens/radar_map/layers/scroll_memory.h"
#include "app/screens/radar_map/map_slots.h"
#include "app/screens/radar_map/menu_entry.h"
#include "toolkit/kit/gestures.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"

namespace hv {

class HvMapMenu;

// A row's press-and-hold drag: idle, pressed (timer running), or dragging. A press of the
// primary button alone starts the 380 ms timer; a move of more than 8 px before it fires keeps
// the press a scroll or a tap. Positions are global pointer positions.
class RowDrag {
 public:
  static constexpr int kHoldMs = 380;
  static constexpr double kSlop = 8;
  RowDrag(tk::Clock& clock, std::string key, MenuDragHooks hooks);
  // `otherButtons`: any button besides the pressed one is held down.
  void down(int button, bool otherButtons, MenuPoint at);
  void move(MenuPoint at);
  // Pointer up (`cancelled` false) or a cancel.
  void up(bool cancelled);
  bool dragging() const { return dragging_; }
  bool pressed() const { return pressAt_.has_value(); }
  std::function<void(bool)> onDragging;  // told when dragging starts and ends

 private:
  std::string key_;
  MenuDragHooks hooks_;
  std::optional<MenuPoint> pressAt_;
  bool dragging_ = false;
  tk::HoldDetector hold_;
};

struct LayersPanelArgs {
  HvMapMenu* menu = nullptr;     // none: no dark-map switch, nothing shown as in the menu
  MenuDragHooks hooks;           // the arranger's begin, move and end
  std::vector<MenuEntry> overflow;  // the entries that did not fit on the bar, in bar order
  std::optional<std::string> pane;  // the pane to open first; none: the list
  tk::Clock* clock = nullptr;       // the hold timer and the fling; none: the system clock
};

inline constexpr double kLayersFlingClose = 250;  // px/s, downward on the head

class RefreshLayersPanel : public Gtk::Box {
 public:
  RefreshLayersPanel(RadarConsole& console, LayersPanelArgs args, std::function<void()> close);
  ~RefreshLayersPanel() override;

  const std::optional<std::string>& pane() const { return pane_; }
  // Opens a pane and remembers it on the console.
  void drill(const std::string& key);
  // The host asks for another pane (none: the list) without a new panel.
  void showPane(std::optional<std::string> key);
  void rebuild();

 private:
  Gtk::Widget* head();
  Gtk::Widget* list();
  Gtk::Widget* paneView();
  struct LayerRowArgs {
    std::optional<std::string> key;
    std::string label, subtitle;
    bool on = false;
    std::function<void()> toggle, openSettings;
    bool locked = false;
  };
  Gtk::Widget* layerRow(const LayerRowArgs& a);
  Gtk::Widget* level2Row();
  Gtk::Widget* menuItemRow(const MenuEntry& e);
  void close();
  void followFling(tk::Surface& part);

  RadarConsole& console_;
  LayersPanelArgs args_;
  std::function<void()> close_;
  tk::Clock& clock_;
  std::optional<std::string> pane_;
  std::vector<tk::Subscription> subs_;
  ScrollMemory scrolls_;
  std::unique_ptr<PressHold> hold_;
  bool dragging_ = false, rebuildAfterDrag_ = false, built_ = false;
  tk::DragFollow fling_;
};

// The `layersPanel` slot: the panel closing through the slot's `close`.
Gtk::Widget* buildLayersPanel(const MapSlotArgs& a, LayersPanelArgs args);

}  // namespace hv
