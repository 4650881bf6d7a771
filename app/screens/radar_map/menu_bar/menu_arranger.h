#pragma once
// Rearranging the map's menu bar by dragging: a tile moved along the bar or off it into the
// remove band, or a row of the layers panel dropped onto the bar. The arranger tracks the drag,
// decides the slot and the removal, and writes the outcome into the map menu, which stores it.
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>

#include "app/data/map_menu/map_menu.h"
#include "app/screens/radar_map/map_slots.h"
#include "app/screens/radar_map/menu_entry.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

struct MenuLayerTable;

struct MenuDrag {
  std::string key;
  bool fromLayers = false;
  MenuPoint position;         // in the area's coordinates
  std::optional<int> slot;    // in the saved order with the dragged key taken out
  bool remove = false;        // inside the remove band
  bool overBar = false;
  bool removable() const { return !fromLayers && !HvMapMenu::isPinned(key); }
  bool willRemove() const { return remove && removable(); }
};

struct MenuRect {
  double x = 0, y = 0, width = 0, height = 0;
};

class MenuArranger {
 public:
  explicit MenuArranger(HvMapMenu& menu, MapHaptics* haptics = nullptr, const MenuLayerTable* layers = nullptr);
  MenuArranger(const MenuArranger&) = delete;
  MenuArranger& operator=(const MenuArranger&) = delete;
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  HvMapMenu& menu() { return menu_; }
  bool arranging() const { return arranging_; }
  const std::optional<MenuDrag>& drag() const { return drag_; }
  const MenuLayerTable* layers() const { return layers_; }

  // Run after a layer row was placed on the bar (the layouts close their layers panel).
  std::function<void()> onLayerPlaced;
  // Shown by the layouts as a toast for 2200 ms.
  std::function<void(const std::string&)> toast;
  // The remove band: `removeDepth` deep along the area's top edge (or its bottom).
  double removeDepth = 120;
  bool removeAtBottom = false;

  // The hosting layout's map area: pointer positions are taken relative to it.
  void setArea(Gtk::Widget* area) { area_.set(area); }
  Gtk::Widget* area() const { return area_.get(); }
  // The bar's outer box and its row of tiles, handed over by the bar on every build.
  void setBar(Gtk::Widget* bar, Gtk::Widget* row) {
    bar_.set(bar);
    row_.set(row);
  }

  void begin(const std::string& key, MenuPoint global, bool fromLayers = false);
  void move(MenuPoint global);
  void end(bool cancelled = false);
  // "Done": leaves arranging mode.
  void setEditing(bool editing);
  // The three drag steps for the layers panel's rows.
  MenuDragHooks hooks();

  // Where the bar and its row lie in the area, none while not laid out or without an area.
  std::optional<MenuRect> barRect() const { return rectOf(bar_.get()); }
  std::optional<MenuRect> rowRect() const { return rectOf(row_.get()); }

 private:
  void update(const std::string& key, MenuPoint global, bool fromLayers);
  MenuPoint toArea(MenuPoint global) const;
  std::optional<MenuRect> rectOf(Gtk::Widget* w) const;

  HvMapMenu& menu_;
  MapHaptics* haptics_;
  const MenuLayerTable* layers_;
  bool arranging_ = false;
  std::optional<MenuDrag> drag_;
  tk::WeakWidget area_, bar_, row_;
  tk::Notifier notifier_;
};

// The remove band's pill text for a drag.
std::string menuDragPillText(const MenuDrag& d);

}  // namespace hv
