/*
 * Puts the settings screen in a window placed off the desktop, so a test can find controls by key,
 * tap them and read what is drawn. `show` nests the screen in a navigator, an overlay host, a back
 * host and the theme host, and keeps raw pointers to each; they are null until it has run.
 * `settle` then runs the main loop so that later reads see the finished layout, and `tap` and
 * `resize` end with it too. The console is made in the constructor because the screen is built on
 * it, and it is disposed after the window is gone.
 */
#pragma once
// The settings destination in a real window: the settings console over the devserver's alert feed
// on a manual clock (ConsoleServices), the screen under the theme host of either look, a navigator for pushed pages
// and a back host for the back gesture.
#include <gtest/gtest.h>

#include "app/screens/settings/settings_screen.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_root.h"
#include "tests/app/state/settings_console/console_services.h"
#include "tests/app/widgets/shell_fixture.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"

namespace hv::testing {

// Every text drawn below `root`, depth first.
inline void textsBelow(GtkWidget* w, std::vector<std::string>& out) {
  if (auto* t = dynamic_cast<tk::Text*>(Glib::wrap(w))) out.push_back(t->text());
  if (GTK_IS_CONTAINER(w)) {
    // `forall` also visits a container's internal children, which `foreach` would skip. The
    // callback is a plain C function pointer and can capture nothing, so the list travels through
    // the data pointer.
    gtk_container_forall(
        GTK_CONTAINER(w), [](GtkWidget* c, gpointer data) { textsBelow(c, *static_cast<std::vector<std::string>*>(data)); },
        &out);
  }
}
inline std::vector<std::string> textsBelow(Gtk::Widget& root) {
  std::vector<std::string> out;
  textsBelow(root.gobj(), out);
  return out;
}
// Matches a whole text only: looking for "Close" does not find "Close page".
inline bool shows(Gtk::Widget& root, const std::string& text) {
  for (const auto& t : textsBelow(root))
    if (t == text) return true;
  return false;
}
inline std::string textOf(Gtk::Widget* w) {
  if (!w) return "<none>";
  if (auto* t = dynamic_cast<tk::Text*>(w)) return t->text();
  auto all = textsBelow(*w);
  std::string out;
  for (const auto& s : all) out += (out.empty() ? "" : "|") + s;
  return out;
}

struct SettingsWorld : ConsoleServices {
  HvDestinationHistory nav;
  std::unique_ptr<Gtk::Window> win;
  HvThemeHost* host = nullptr;
  SettingsScreen* screen = nullptr;
  tk::Navigator* navigator = nullptr;
  ShellBackHost* back = nullptr;

  explicit SettingsWorld(std::vector<SavedLocation> places = {}, bool withDevice = false) {
    hv::testing::ensureGtk();
    makeConsole(places, withDevice);
  }
  // The window goes first because its screen was built on the console. The pump lets work queued
  // by the closing run while the console is still there. Without a call to `show` there is no
  // window, and only the console is disposed.
  ~SettingsWorld() {
    if (win) {
      win->hide();
      win.reset();
      pump();
    }
    disposeConsole();
  }

  // `decorate` may provide scopes on the page frame above the screen.
  void show(bool classic, int width, int height, SettingsScreenParts parts = {},
            std::function<void(Gtk::Widget&)> decorate = nullptr) {
    win = std::make_unique<Gtk::Window>();
    win->move(-4000, 0);
    win->set_default_size(width, height);
    // The builder holds copies of `parts` and `decorate`, so it can run after `show` has returned.
    // Each run replaces `screen`, `navigator` and `back`; a test should read them afresh and not
    // keep its own copies.
    host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::light, .classic = classic},
        [this, parts, decorate](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
          screen = Gtk::make_managed<SettingsScreen>(*console, nav, parts);
          navigator = Gtk::make_managed<tk::Navigator>(screen);
          auto* overlay = Gtk::make_managed<tk::OverlayHost>(w.clock);
          overlay->setContent(*navigator);
          back = Gtk::make_managed<ShellBackHost>(*overlay, [] { return true; }, [] {});
          // Runs before the page is handed to the theme host, so scopes set here are in place when
          // the tree enters the window.
          if (decorate) decorate(*back);
          return back;
        });
    win->add(*host);
    win->show_all();
    settle();
  }
  void resize(int width, int height) {
    win->resize(width, height);
    settle();
  }
  void settle() {
    // One pass can queue work for the next, such as a layout after a rebuild. The count is fixed,
    // so this does not wait for anything slower, such as a reply from a server.
    for (int i = 0; i < 6; ++i) pump();
  }
  Gtk::Widget* byKey(std::string_view key) { return tk::findByKey(*win, key); }
  // The widget's centre in window coordinates.
  std::pair<int, int> centreOf(Gtk::Widget& widget) {
    int x = 0, y = 0;
    // The theme host is the window's only child, so its coordinates serve as the window's. Halves
    // are whole pixels: a width of 101 gives 50.
    widget.translate_coordinates(*host, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2, x, y);
    return {x, y};
  }
  bool tap(std::string_view key) {
    auto* s = dynamic_cast<tk::Surface*>(byKey(key));
    // A missing key, a widget that is no surface and a surface that cannot be tapped all give
    // false, and nothing is activated.
    if (!s || !s->tappable()) return false;
    s->activate();
    settle();
    return true;
  }
};

}  // namespace hv::testing
