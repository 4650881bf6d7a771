#pragma once
// The menu strip at the bottom of a map-sized area in a real window, the drag overlay over it,
// and pointer input delivered to the bar as GTK would (screen coordinates, the manual clock for
// the hold).
#include "app/screens/radar_map/menu_bar/map_sheet_nav.h"
#include "app/screens/radar_map/menu_bar/menu_drag_overlay.h"
#include "app/widgets/map/map_chrome.h"
#include "tests/app/screens/radar_map/menu_bar/menu_fixture.h"
#include "tests/app/widgets/map/map_fixture.h"
#include "toolkit/map/map_view.h"

namespace hv::testing {

struct BarWindow {
  explicit BarWindow(int W = 1000, int H = 400, const Look& look = kDark, bool withFollow = true) {
    arranger.toast = [this](const std::string& t) { toasts.push_back(t); };
    arranger.onLayerPlaced = [this] { ++placed; };
    MapSlotArgs args{.console = w.console, .camera = camera, .follow = withFollow ? &w.follow : nullptr,
                     .openLayers = [this] { ++layersOpened; }, .haptics = &haptics};
    auto factory = menuBarSlot({.menu = w.menu, .arranger = arranger, .clock = w.clock, .layers = &w.layers});
    win = std::make_unique<ControlWindow>(
        look,
        [this, args, factory, W, H]() -> Gtk::Widget* {
          area = Gtk::make_managed<tk::PositionedStack>();
          area->set_size_request(W, H);
          strip = dynamic_cast<MapMenuStrip*>(factory(args));
          // The layouts lay the strip on the chrome's nav colour.
          auto* ground = Gtk::make_managed<tk::Surface>(strip);
          ground->signal_realize().connect([ground] { ground->setLook({.fill = mapChrome(*ground).nav}, false); });
          area->put(*ground, tk::Position{.left = 0.0, .right = 0.0, .bottom = 0.0, .height = 79.0});
          overlay = Gtk::make_managed<MenuDragOverlay>(arranger);
          area->put(*overlay, tk::Position::fill(), true);
          arranger.setArea(area);
          return area;
        },
        W + 40, H + 40, 20, 20);
    settle();
  }

  void settle() {
    for (int i = 0; i < 5; ++i) pump();
  }
  MapMenuBar& bar() { return strip->bar(); }
  // The centre of a tile (or any keyed widget) on the screen.
  MenuPoint centreOf(std::string_view key) {
    Gtk::Widget& t = win->byKey(key);
    return rootOf(t, t.get_allocated_width() / 2.0, t.get_allocated_height() / 2.0);
  }
  MenuPoint rootOf(Gtk::Widget& t, double x, double y) {
    int wx = 0, wy = 0, ox = 0, oy = 0;
    t.translate_coordinates(*win->window, int(x), int(y), wx, wy);
    win->window->get_window()->get_origin(ox, oy);
    return {double(wx + ox), double(wy + oy)};
  }
  // A point of the area (its own coordinates) on the screen.
  MenuPoint areaPoint(double x, double y) { return rootOf(*area, x, y); }

  void send(GdkEventType type, MenuPoint at, int button = 1) {
    GdkEvent* e = gdk_event_new(type);
    GdkWindow* gw = bar().get_window()->gobj();
    int ox = 0, oy = 0;
    gdk_window_get_origin(gw, &ox, &oy);
    if (type == GDK_MOTION_NOTIFY) {
      e->motion.window = GDK_WINDOW(g_object_ref(gw));
      e->motion.x = at.x - ox, e->motion.y = at.y - oy;
      e->motion.x_root = at.x, e->motion.y_root = at.y;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(gw));
      e->button.button = button;
      e->button.x = at.x - ox, e->button.y = at.y - oy;
      e->button.x_root = at.x, e->button.y_root = at.y;
    }
    gtk_widget_event(GTK_WIDGET(bar().gobj()), e);
    gdk_event_free(e);
    settle();
  }
  void press(MenuPoint at, int button = 1) { send(GDK_BUTTON_PRESS, at, button); }
  void moveTo(MenuPoint at) { send(GDK_MOTION_NOTIFY, at); }
  void release(MenuPoint at, int button = 1) { send(GDK_BUTTON_RELEASE, at, button); }
  void hold(int ms) {
    w.clock.advance(std::chrono::milliseconds(ms));
    settle();
  }
  // Starts dragging a tile: by holding it, or while arranging by moving it 9 px.
  void grab(std::string_view key) {
    const MenuPoint at = centreOf(key);
    press(at);
    if (arranger.arranging()) moveTo({at.x + 9, at.y});
    else hold(380);
  }
  std::vector<std::string> order() { return w.menu.order(); }

  MenuWorld w;
  MapHaptics haptics;
  MenuArranger arranger{w.menu, &haptics, &w.layers};
  tk::map::MapView camera{w.clock};
  std::vector<std::string> toasts;
  int placed = 0, layersOpened = 0;
  tk::PositionedStack* area = nullptr;
  MapMenuStrip* strip = nullptr;
  MenuDragOverlay* overlay = nullptr;
  std::unique_ptr<ControlWindow> win;
};

}  // namespace hv::testing
