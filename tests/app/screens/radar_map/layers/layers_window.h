#pragma once
// A real window for the layer controls: a theme host in either look over an overlay host (where
// the layers dialog opens), the layer panes in scope, a console on a manual clock, and real
// pointer input (presses, pointer moves) at widgets found by identity key.
#include <gdkmm/rectangle.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>

#include "app/screens/radar_map/layers/map_layers.h"
#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/platform/preference_store.h"
// Last: X11 defines names (None) that GoogleTest uses.
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>
#undef None

namespace hv::testing {

inline bool holds(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

struct LayersWindow {
  using Build = std::function<Gtk::Widget*(LayersWindow&)>;
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  tk::MemoryPreferenceStore prefs;
  RadarConsole console{"http://127.0.0.1:9", clock, &prefs};
  std::unique_ptr<Gtk::Window> window;
  HvThemeHost* host = nullptr;
  tk::OverlayHost* overlay = nullptr;
  Gtk::Widget* content = nullptr;

  LayersWindow(int w, int h, bool classic, Build build, LayerPanes panes = {},
               HvThemeChoice choice = HvThemeChoice::dark) {
    ensureGtk();
    tk::setAnimationsEnabled(false);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(w, h);
    host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = choice, .classic = classic},
                                          [this, build](tk::Rebuild&, const HvPalette&) {
                                            overlay = Gtk::make_managed<tk::OverlayHost>(clock);
                                            content = build(*this);
                                            overlay->setContent(*content);
                                            return overlay;
                                          });
    provideLayerPanes(*host, std::move(panes));
    window->add(*host);
    window->show_all();
    settle();
  }
  ~LayersWindow() {
    window->hide();
    pump();
    tk::setAnimationsEnabled(true);
  }
  void settle() {
    for (int i = 0; i < 10; ++i) pump();
  }
  // Lets answers on their way (a refused connection of a feed just switched on) arrive.
  void quiet(int ms = 300) {
    const auto until = g_get_monotonic_time() + ms * 1000;
    while (g_get_monotonic_time() < until) {
      pump();
      g_usleep(2000);
    }
  }
  Gtk::Widget* find(std::string_view key) { return tk::findByKey(*window, key); }
  bool shown(std::string_view key) {
    Gtk::Widget* w = find(key);
    return w && w->get_mapped();
  }
  Gdk::Rectangle rect(std::string_view key) {
    Gtk::Widget* w = find(key);
    EXPECT_TRUE(w && w->get_mapped()) << key;
    if (!w || !w->get_mapped()) return {};
    int x = 0, y = 0;
    w->translate_coordinates(*window, 0, 0, x, y);
    return {x, y, w->get_allocated_width(), w->get_allocated_height()};
  }
  std::string label(std::string_view key) {
    Gtk::Widget* w = find(key);
    const tk::Semantics* s = w ? tk::semanticsOf(*w) : nullptr;
    return s ? s->label : "";
  }
  void ready() {
    window->present();
    pump();
    auto gdkw = window->get_window();
    for (int i = 0; i < 200 && !gdk_window_is_viewable(gdkw->gobj()); ++i) pump();
  }
  // The X server's own pointer (XTest), so GTK sees presses, moves and releases as a person's,
  // with the implicit grab of a real press.
  static Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }
  void button(int x, int y, int b, GdkEventType type) {
    moveTo(x, y);
    XTestFakeButtonEvent(xdisplay(), b, type == GDK_BUTTON_PRESS ? True : False, 0);
    XSync(xdisplay(), False);
    settle();
  }
  // The pointer to window coordinates.
  void moveTo(int x, int y) {
    int ox = 0, oy = 0;
    window->get_window()->get_origin(ox, oy);
    XTestFakeMotionEvent(xdisplay(), -1, ox + x, oy + y, 0);
    XSync(xdisplay(), False);
    settle();
  }
  std::pair<int, int> centre(std::string_view key) {
    const auto r = rect(key);
    return {r.get_x() + r.get_width() / 2, r.get_y() + r.get_height() / 2};
  }
  void click(std::string_view key, int b = 1) {
    ready();
    const auto [x, y] = centre(key);
    moveTo(x, y);
    button(x, y, b, GDK_BUTTON_PRESS);
    button(x, y, b, GDK_BUTTON_RELEASE);
  }
};

}  // namespace hv::testing
