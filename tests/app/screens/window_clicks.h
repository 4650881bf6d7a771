#pragma once
// Real clicks and keys in a test's own window (a press and release at the centre of a widget, as
// the pointer would give them), and the texts shown under a key.
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/app/widgets/alerts/alert_view_fixture.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/semantics.h"

namespace hv::testing {

// A press and release at (x, y) of the window.
inline void clickAt(Gtk::Window& window, int x, int y) {
  window.present();
  tk::testing::pump();
  auto gdkw = window.get_window();
  for (int i = 0; i < 200 && !gdk_window_is_viewable(gdkw->gobj()); ++i) tk::testing::pump();
  gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
  gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
  gdk_display_sync(gdkw->get_display()->gobj());
}

inline void clickCentre(Gtk::Window& window, Gtk::Widget& target) {
  int x = 0, y = 0;
  target.translate_coordinates(window, target.get_allocated_width() / 2, target.get_allocated_height() / 2, x, y);
  clickAt(window, x, y);
}

// Every plain text under the widget with the key (the whole window for none).
inline std::vector<std::string> textsUnder(Gtk::Window& window, std::string_view key = {}) {
  Gtk::Widget* root = key.empty() ? &window : tk::findByKey(window, key);
  EXPECT_NE(root, nullptr) << key;
  return root ? textsOf(*root) : std::vector<std::string>{};
}

inline void pressKey(Gtk::Window& window, guint keyval) {
  window.present();
  tk::testing::pump();
  gdk_test_simulate_key(window.get_window()->gobj(), -1, -1, keyval, GdkModifierType(0), GDK_KEY_PRESS);
  gdk_test_simulate_key(window.get_window()->gobj(), -1, -1, keyval, GdkModifierType(0), GDK_KEY_RELEASE);
}

}  // namespace hv::testing
