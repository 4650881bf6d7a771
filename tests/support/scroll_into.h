#pragma once
// Scrolls the nearest scrolled window above a widget so that the widget's top shows, 16 px down,
// for tests that sample what lies below the fold.
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>

namespace hv::testing {

inline void scrollInto(Gtk::Widget& w) {
  for (Gtk::Widget* a = w.get_parent(); a; a = a->get_parent()) {
    if (auto* sw = dynamic_cast<Gtk::ScrolledWindow*>(a)) {
      int x = 0, y = 0;
      if (w.translate_coordinates(*sw->get_child(), 0, 0, x, y)) sw->get_vadjustment()->set_value(std::max(0, y - 16));
      return;
    }
  }
}

}  // namespace hv::testing
