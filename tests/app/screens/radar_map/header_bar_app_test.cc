// The whole application in a window with a header bar, as the desktop gives it under GNOME Shell
// and in a Wayland session: the window's own size then holds the bar, the area the screens get
// does not. At sizes of that area just either side of the wide breakpoint, in both looks, every
// destination is reached from every other by what is on screen: the rail, or the screen's menu
// button and the drawer it opens. Pictures saved under build/test-output/<case>.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/screens/radar_map/radar_map_screen.h"
#include "app/widgets/destination.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/radar_map/shell_ways.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using testing::AppWindow;
using testing::wayOut;
using testing::go;

void everyDestinationAtEverySize(bool classic) {
  const std::string look = classic ? "classic" : "refreshed";
  AppWindow win(1280, 720, classic, {.headerBar = true});
  ASSERT_TRUE(win.ready());
  auto& shell = win.app->shell();
  // The window is taller than the application by the bar.
  ASSERT_GT(win.window.get_allocated_height(), win.app->get_allocated_height());
  // The arrivals of the scenario's warnings put aside: their dialog takes the pointer.
  win.dismissArrivals();
  struct Size {
    int w, h;
  } sizes[] = {{899, 600}, {900, 599}, {899, 599}, {1000, 599}, {899, 700}, {900, 600}, {901, 601}};
  for (const auto [w, h] : sizes) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    SCOPED_TRACE(look + " " + size);
    ASSERT_TRUE(win.contentSized(w, h));
    const bool wide = isWideWindow(w, h);
    ASSERT_TRUE(win.world.until([&] { return shell.wide() == wide; }, 10000))
        << "the shell is not " << (wide ? "wide" : "narrow") << " at " << shell.get_allocated_width() << "x"
        << shell.get_allocated_height();
    // The map takes the form of the shell's class: wide beside the rail, else with its menu button.
    auto* map = dynamic_cast<RadarMapScreen*>(tk::findByKey(win.window, "radar-map-screen"));
    ASSERT_NE(map, nullptr);
    const MapLayoutKind kind = mapLayoutKind(classic, wide);
    EXPECT_TRUE(win.world.until([&] { return map->kind() == kind && map->layout() && map->layout()->get_mapped(); }, 10000))
        << "the map's form is not the shell's: " << int(map->kind()) << " for " << int(kind) << ", the shell "
        << shell.get_allocated_width() << "x" << shell.get_allocated_height() << ", the map "
        << map->get_allocated_width() << "x" << map->get_allocated_height();
    Gtk::Widget* way = nullptr;
    ASSERT_TRUE(win.world.until([&] { return (way = wayOut(win)) != nullptr; }, 20000)) << "no way off the map";
    // Drawn: the rail or the button stands out from the ground around it.
    const auto shot = win.shot();
    shot->save("header-bar-" + look + "-" + size);
    int x = 0, y = 0;
    way->translate_coordinates(win.window, 0, 0, x, y);
    const int ww = way->get_allocated_width(), wh = way->get_allocated_height();
    int differing = 0;
    const tk::Color corner = shot->at(x + 1, y + 1);
    for (int sy = y + 2; sy < y + wh - 2; sy += 2) {
      for (int sx = x + 2; sx < x + std::min(ww, 72) - 2; sx += 2) differing += !testing::near(shot->at(sx, sy), corner, 24);
    }
    EXPECT_GT(differing, 4) << "nothing drawn where the way off the map is";
    // Round all destinations, each left by its own rail or menu button, back to the map.
    for (HvDestination d : {HvDestination::conditions, HvDestination::alerts, HvDestination::lightning,
                            HvDestination::locations, HvDestination::settings, HvDestination::radarMap}) {
      ASSERT_TRUE(go(win, d));
    }
  }
}

TEST(HeaderBarWindow, ClassicReachesEveryDestinationEitherSideOfTheBreakpoint) { everyDestinationAtEverySize(true); }

TEST(HeaderBarWindow, RefreshedReachesEveryDestinationEitherSideOfTheBreakpoint) { everyDestinationAtEverySize(false); }

}  // namespace
}  // namespace hv
