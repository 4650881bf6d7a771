#pragma once
// Template parts of the refreshed controls.
#include <gtkmm/flowbox.h>

namespace hv {

// Chips in rows that wrap, `gap` apart across and between rows.
Gtk::Widget* refreshChipWrap(std::vector<Gtk::Widget*> chips, double gap = 8);

template <class T>
Gtk::Widget* refreshChipGroup(const RefreshPalette& p, const std::vector<ChipOption<T>>& options,
                              const T& selected, std::function<void(const T&)> onChanged, bool large) {
  std::vector<Gtk::Widget*> chips;
  for (const auto& o : options) {
    Callback tap;
    if (onChanged) tap = [onChanged, v = o.value] { onChanged(v); };
    chips.push_back(refreshFilterChip(p, o.label, o.value == selected, tap, std::nullopt, large));
  }
  return refreshChipWrap(std::move(chips));
}

}  // namespace hv
