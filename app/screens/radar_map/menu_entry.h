#pragma once
// What the map's menu bar, its arranger and the layers panel share: one resolved menu entry, and
// the three steps of dragging a row of the layers panel onto the bar. The bar resolves entries;
// the panel shows those that did not fit and starts drags without knowing who arranges them.
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>

#include "app/data/map_menu/map_menu.h"
#include "toolkit/kit/color.h"

namespace hv {

struct MenuEntry {
  std::string key;
  std::string label;
  // The entry's glyph drawn 22 px in the given colour.
  std::function<Gtk::Widget*(tk::Color)> glyph;
  std::function<void()> onTap;  // empty: no action
  std::optional<bool> on;       // none counts as off
  std::optional<int> badge;     // shown when above 0
  std::optional<std::string> spoken;
  // Wraps the standard tile (given its builder) in what to show instead.
  std::function<Gtk::Widget*(const std::function<Gtk::Widget*()>& standard)> tileBuilder;

  bool pinned() const { return HvMapMenu::isPinned(key); }
  bool isOn() const { return on.value_or(false); }
  const std::string& spokenText() const { return spoken ? *spoken : label; }
};

// Global pointer position, in root-window pixels.
struct MenuPoint {
  double x = 0, y = 0;
};

// A drag of a menu key toward the menu bar, as the layers panel drives it.
struct MenuDragHooks {
  std::function<void(const std::string& key, MenuPoint at, bool fromLayers)> begin;
  std::function<void(MenuPoint at)> move;
  std::function<void(bool cancelled)> end;
};

}  // namespace hv
