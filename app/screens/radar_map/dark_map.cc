/*
 * Gives the subtree a theme of its own, derived from the nearest one above the parent. Each move
 * in the widget tree renews the watch on that outer theme, and every trigger ends in apply(),
 * which recomputes palette and classic flag and notifies only if one of them changed.
 */
#include "app/screens/radar_map/dark_map.h"

#include "toolkit/kit/scope.h"

namespace hv {

RefreshPalette darkMapPalette(const RefreshPalette& outer, bool darkMapOn) {
  if (!darkMapOn || outer.isDark()) return outer;
  return RefreshPalette::resolve(outer.name, HvBrightness::dark, outer.contrast);
}

DarkMap::DarkMap(Gtk::Widget& content, bool on)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), theme_(std::make_shared<RefreshTheme>()), on_(on) {
  tk::provide(*this, theme_);
  pack_start(content, true, true);
  // The theme above is found from the parent: this box answers for its own subtree.
  signal_hierarchy_changed().connect([this](Gtk::Widget*) {
    RefreshTheme* outer = get_parent() ? RefreshTheme::scopeOf(*get_parent()) : nullptr;
    // The single member holds one watch at a time, so after a move the box follows its new
    // surroundings.
    outerWatch_ = outer ? outer->changed.listen([this] { apply(); }) : tk::Subscription{};
    apply();
  });
  apply();
}

void DarkMap::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  apply();
}

void DarkMap::apply() {
  const RefreshTheme* outer = get_parent() ? RefreshTheme::scopeOf(*get_parent()) : nullptr;
  // Without a parent, as during construction, light harbor stands in until the box is placed.
  const RefreshPalette from = outer ? outer->palette : RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  const RefreshPalette next = darkMapPalette(from, on_);
  const bool classic = outer ? outer->classic : false;
  // Compare before the two assignments below, or a change could no longer be detected.
  const bool moved = !(next == theme_->palette) || classic != theme_->classic;
  theme_->palette = next;
  theme_->classic = classic;
  if (moved) theme_->changed.notify();
}

}  // namespace hv
