/*
 * Follows one drag of a menu key from start to finish and turns where it ends into a change of the
 * saved menu. A start and each move rebuild the whole drag record from the pointer's place in the
 * map area, then wake the listeners. The end alone writes to the menu, so a cancelled drag leaves
 * the saved order as it was.
 */
#include "app/screens/radar_map/menu_bar/menu_arranger.h"

#include <algorithm>
#include <cmath>

#include "app/screens/radar_map/menu_bar/menu_entries.h"

namespace hv {

MenuArranger::MenuArranger(HvMapMenu& menu, MapHaptics* haptics, const MenuLayerTable* layers)
    : menu_(menu), haptics_(haptics), layers_(layers) {}

MenuPoint MenuArranger::toArea(MenuPoint global) const {
  Gtk::Widget* area = area_.get();
  // An area that is not realized has no window to ask for an origin, so the point is passed on
  // unchanged.
  if (!area || !area->get_realized()) return global;
  int ox = 0, oy = 0;
  area->get_window()->get_origin(ox, oy);
  // A widget without a window of its own lies at its allocation inside its parent's.
  const auto a = area->get_allocation();
  if (!area->get_has_window()) ox += a.get_x(), oy += a.get_y();
  return {global.x - ox, global.y - oy};
}

std::optional<MenuRect> MenuArranger::rectOf(Gtk::Widget* w) const {
  Gtk::Widget* area = area_.get();
  if (!area || !w || !w->get_mapped() || w->get_allocated_width() <= 1) return std::nullopt;
  int x = 0, y = 0;
  if (!w->translate_coordinates(*area, 0, 0, x, y)) return std::nullopt;
  return MenuRect{double(x), double(y), double(w->get_allocated_width()), double(w->get_allocated_height())};
}

void MenuArranger::update(const std::string& key, MenuPoint global, bool fromLayers) {
  const MenuPoint at = toArea(global);
  Gtk::Widget* area = area_.get();
  const double height = area ? area->get_allocated_height() : 0;
  MenuDrag d{.key = key, .fromLayers = fromLayers, .position = at};
  if (!fromLayers) d.remove = removeAtBottom ? at.y > height - removeDepth : at.y < removeDepth;
  const auto bar = barRect();
  const auto row = rowRect();
  d.overBar = bar && at.y > bar->y - 60 && at.y < bar->y + bar->height + 40;
  const auto order = menu_.order();
  // Leaving out the dragged key makes `others` the last valid slot: with four saved keys, a tile
  // from the bar can take 0 to 3, a new layer 0 to 4.
  const int others = int(std::count_if(order.begin(), order.end(), [&](const auto& k) { return k != key; }));
  if (d.overBar && row) {
    // Slots are 60 px steps from the row's start: 130 px in gives slot 2, and a pointer left of
    // the row clamps to 0.
    d.slot = std::clamp(int(std::floor((at.x - row->x) / 60)), 0, others);
  } else if (!fromLayers) {
    // Off the bar a tile keeps the slot it last had, so letting go there still places it.
    if (drag_ && drag_->slot) d.slot = drag_->slot;
    else if (auto it = std::find(order.begin(), order.end(), key); it != order.end()) d.slot = int(it - order.begin());
  }
  // Compares with the previous record, so the buzz comes once on entering removal; it must run
  // before `drag_` is replaced.
  if (d.willRemove() && !(drag_ && drag_->willRemove()) && haptics_) haptics_->mediumImpact();
  drag_ = std::move(d);
  notifier_.notify();
}

void MenuArranger::begin(const std::string& key, MenuPoint global, bool fromLayers) {
  if (haptics_) haptics_->selectionClick();
  if (!fromLayers) arranging_ = true;
  // A new drag starts from the key's own place, not from where an earlier one was left.
  drag_.reset();
  update(key, global, fromLayers);
}

void MenuArranger::move(MenuPoint global) {
  if (!drag_) return;
  update(drag_->key, global, drag_->fromLayers);
}

void MenuArranger::end(bool cancelled) {
  std::optional<MenuDrag> d = std::move(drag_);
  // Moving from an optional leaves it engaged, so it needs this reset.
  drag_.reset();
  if (d && !cancelled) {
    if (!d->fromLayers) {
      if (d->willRemove()) menu_.remove(d->key);
      else if (d->slot) menu_.place(d->key, *d->slot);
    } else if (d->overBar && d->slot) {
      // Asked before placing, since afterwards the key would count as present either way.
      const bool had = menu_.contains(d->key);
      menu_.place(d->key, *d->slot);
      if (onLayerPlaced) onLayerPlaced();
      const std::string label = menuLabel(d->key, layers_);
      if (toast) toast(had ? label + " moved" : label + " added to menu");
    }
  }
  notifier_.notify();
}

void MenuArranger::setEditing(bool editing) {
  if (editing || !arranging_) return;
  arranging_ = false;
  notifier_.notify();
}

MenuDragHooks MenuArranger::hooks() {
  return {.begin = [this](const std::string& key, MenuPoint at, bool fromLayers) { begin(key, at, fromLayers); },
          .move = [this](MenuPoint at) { move(at); },
          .end = [this](bool cancelled) { end(cancelled); }};
}

std::string menuDragPillText(const MenuDrag& d) {
  if (!d.removable()) return "Pinned. Can\u2019t be removed";
  return d.remove ? "Release to remove" : "Drag here to remove";
}

}  // namespace hv
