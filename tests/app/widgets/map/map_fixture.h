#pragma once
// A real window with one map control in it under a theme host of the chosen look, clicks by
// identity key, and pixel reads.
#include <functional>
#include <memory>

#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/stack.h"

namespace hv::testing {

struct Look {
  const char* name;
  HvThemeChoice choice;
  RefreshPaletteName palette = RefreshPaletteName::halvane;
  bool classic = false;
};
inline const Look kDark{"dark", HvThemeChoice::dark};
inline const Look kLight{"light", HvThemeChoice::light};
inline const Look kClassicDark{"classic dark", HvThemeChoice::dark, RefreshPaletteName::halvane, true};
inline const Look kClassicLight{"classic light", HvThemeChoice::light, RefreshPaletteName::halvane, true};
// The looks most screens are checked in: classic dark and refreshed light.
inline const Look* const kBothLooks[] = {&kClassicDark, &kLight};

// The control at the top left of an overlay host of w × h, for controls that show snack bars or
// dialogs.
inline tk::OverlayHost* overlayAround(Gtk::Widget* control, int w, int h) {
  auto* host = Gtk::make_managed<tk::OverlayHost>();
  auto* box = tk::column(0);
  box->pack_start(*control, false, false);
  host->setContent(*box);
  host->set_size_request(w, h);
  return host;
}

struct ControlWindow {
  // `build` runs inside the host, so the control sees the look; it is placed at (left, top)
  // of a w × h window, at its natural size unless a width is given.
  ControlWindow(const Look& look, std::function<Gtk::Widget*()> build, int w = 400, int h = 300,
                double left = 20, double top = 20, std::optional<double> width = std::nullopt) {
    ensureGtk();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(w, h);
    host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = look.choice, .paletteName = look.palette, .classic = look.classic},
        [=, this](tk::Rebuild&, const HvPalette& pal) -> Gtk::Widget* {
          auto* stack = Gtk::make_managed<tk::PositionedStack>();
          auto* bg = Gtk::make_managed<tk::Painted>(tk::Size{1, 1}, [](cairo_t* cr, double, double) {
            tk::setColor(cr, tk::Color(0xFF808080));  // a ground the control's own fill shows against
            cairo_paint(cr);
          });
          stack->put(*bg, tk::Position::fill());
          control = build();
          stack->put(*control, tk::Position{.left = left, .top = top, .width = width});
          return stack;
        });
    window->add(*host);
    window->show_all();
    pump();
  }
  ~ControlWindow() {
    window->hide();
    pump();
  }
  Gtk::Widget& byKey(std::string_view key) {
    Gtk::Widget* w = tk::findByKey(*window, key);
    if (!w) ADD_FAILURE() << "no widget with key " << key;
    return w ? *w : *window;
  }
  std::pair<int, int> originOf(Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(*window, 0, 0, x, y);
    return {x, y};
  }
  void click(std::string_view key) {
    pump();  // laid out before its place is read
    Gtk::Widget& w = byKey(key);
    auto [x, y] = originOf(w);
    clickAt(x + w.get_allocated_width() / 2, y + w.get_allocated_height() / 2);
  }
  void clickAt(int x, int y) {
    window->present();
    pump();
    auto gdkw = window->get_window();
    for (int i = 0; i < 200 && !gdk_window_is_viewable(gdkw->gobj()); ++i) pump();
    gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    gdk_display_sync(gdkw->get_display()->gobj());
    pump();
  }
  Snapshot snap() {
    pump();
    return Snapshot(*window);
  }

  std::unique_ptr<Gtk::Window> window;
  HvThemeHost* host = nullptr;
  Gtk::Widget* control = nullptr;
};

}  // namespace hv::testing
