// The whole application taken between a wide window and a phone-sized one, over and over, with
// the drawer, the layers, an open alert and the list sheet opened and closed on either side of
// each resize: every width class drops the layouts and frames of the other, and what they left
// behind must neither crash nor stop the window answering. Pictures saved under build/test-output/<case>.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/screens/radar_map/layers/layers_dialog.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/screens/radar_map/phone_layout.h"
#include "app/widgets/destination.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using testing::AppWindow;

constexpr int kWideW = 1278, kWideH = 720, kNarrowW = 400, kNarrowH = 758;

RadarMapScreen* resizedMapScreen(AppWindow& win) {
  return dynamic_cast<RadarMapScreen*>(tk::findByKey(win.window, "radar-map-screen"));
}

// The window at w × h with the shell and the map laid out for that width class.
bool resized(AppWindow& win, int w, int h) {
  win.window.resize(w, h);
  const bool wide = isWideWindow(w, h);
  return win.world.until(
      [&] {
        auto* screen = resizedMapScreen(win);
        return win.window.get_allocated_width() == w && win.window.get_allocated_height() == h &&
               win.app->shell().wide() == wide && screen && screen->get_mapped() && screen->layout() &&
               screen->layout()->get_mapped();
      },
      30000);
}

// The list sheet of either look raised from its resting stop, as a user's tap on it would.
void raiseList(AppWindow& win, bool classic) {
  auto* layout = resizedMapScreen(win)->layout();
  if (classic) {
    if (auto* phone = dynamic_cast<PhoneLayout*>(layout)) phone->sheet().raiseFull();
    win.app->state().radar().notifyListeners();
  } else if (win.placed("map-status/handle")) {
    testing::clickCentre(win.window, *tk::findByKey(win.window, "map-status/handle"));
  }
}

// The back action until nothing open takes it (a bounded number of times: each closes one thing,
// the overlay's dialogs above the map included).
void backOut(AppWindow& win) {
  for (int i = 0; i < 8 && win.app->shell().backHost() && win.app->shell().backHost()->back(); ++i)
    win.world.settle(30);
}

// The layers at `pane`, as the layout's own button opens them.
bool openLayers(AppWindow& win, const char* pane) {
  auto* screen = resizedMapScreen(win);
  if (auto* refreshed = dynamic_cast<RefreshMapLayout*>(screen->layout())) {
    refreshed->openLayers(std::string(pane));
    return true;
  }
  return openLayersDialog(*screen, win.app->state().radar(), std::string(pane)) != LayersOpened::none;
}

// A tap on what shows of a rail's row: a collapsed rail clips its rows to their icons.
void tapRailRow(AppWindow& win, Gtk::Widget& row) {
  int x = 0, y = 0;
  const int shown = std::min(row.get_allocated_width(), win.app->shell().rail()->get_allocated_width());
  row.translate_coordinates(win.window, shown / 2, row.get_allocated_height() / 2, x, y);
  testing::clickAt(win.window, x, y);
}

// A point on the rail's own background, clear of its buttons: the same in every frame.
std::pair<int, int> railPoint(AppWindow& win) {
  HvRail* rail = win.app->shell().rail();
  int x = 0, y = 0;
  rail->translate_coordinates(win.window, 0, 0, x, y);
  return {x + 3, y + rail->get_allocated_height() - 3};
}

TEST(MapResizeInTheApp, WideToPhoneAndBackWithTheDrawerAndSheetsOpenKeepsTheWindowAnswering) {
  for (bool classic : {true, false}) {
    const std::string look = classic ? "classic" : "refreshed";
    SCOPED_TRACE(look);
    AppWindow win(kWideW, kWideH, classic);
    // Animations on, as users have them: a sheet still moving while the layout changed is what
    // crashed.
    struct AnimationsOn {
      AnimationsOn() { tk::setAnimationsEnabled(true); }
      ~AnimationsOn() { tk::setAnimationsEnabled(false); }
    } animated;
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    auto& shell = win.app->shell();
    // The scenario's alerts, one of them to open.
    win.world.advance(std::chrono::seconds(61));
    win.world.advance(RadarConsole::kRefreshEvery);
    ASSERT_TRUE(win.world.until([&] { return !radar.alerts().empty(); }, 10000));
    const HvAlert alert = radar.alerts().front();
    ASSERT_TRUE(resized(win, kWideW, kWideH));
    ASSERT_NE(shell.rail(), nullptr);
    // The arrival of the scenario's warning put aside, so that the first frame is the plain map.
    backOut(win);
    win.world.settle();
    const auto [rx, ry] = railPoint(win);
    const auto before = win.shot();
    before->save("map-resize-" + look + "-before");
    const Color railBefore = before->at(rx, ry);

    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      // Wide: the layers and the alert open, the wide layout's panels in use.
      ASSERT_TRUE(openLayers(win, "polygons"));
      radar.openAlert(alert);
      ASSERT_TRUE(win.world.until([&] { return radar.detailOpen(); }, 60000));
      win.world.settle();
      // Every other round the alert and layers are closed before the window narrows.
      if (round % 2 == 1) {
        radar.closeDetail();
        backOut(win);
      }

      ASSERT_TRUE(resized(win, kNarrowW, kNarrowH));
      win.world.settle();
      // Narrow: the drawer opened, the consoles heard with it open, then closed, except in the
      // last two rounds where it stays open across the resize back.
      openShellDrawer(shell.frame());
      ASSERT_TRUE(win.world.until([&] { return shell.frame() && shell.frame()->drawerOpen(); }, 60000));
      radar.notifyListeners();
      win.world.settle();
      if (round < 2) {
        shell.frame()->closeDrawer();
        win.world.settle();
        raiseList(win, classic);
        radar.notifyListeners();
        win.world.settle();
        radar.openAlert(alert);
        win.world.settle();
        ASSERT_TRUE(openLayers(win, "places"));
        win.world.settle();
      }

      // In the last rounds the window is dragged across the width class, each size given a
      // single turn, as a window manager's resize does: layouts due for one class meet the other.
      if (round >= 2) {
        for (auto [w, h] : {std::pair{899, 600}, {900, 600}, {640, 700}, {1000, 720}, {kNarrowW, kNarrowH}}) {
          win.window.resize(w, h);
          tk::testing::pump();
        }
      }
      ASSERT_TRUE(resized(win, kWideW, kWideH));
      // What the narrow window left behind hears the consoles and the clock after it is gone.
      for (int i = 0; i < 3; ++i) {
        radar.notifyListeners();
        win.world.advance(RadarConsole::kRefreshEvery);
      }
      // Whatever is still open closes on the back action, then the map stands alone again.
      radar.closeDetail();
      backOut(win);
      if (shell.frame() && shell.frame()->drawerOpen()) shell.frame()->closeDrawer();
      win.world.settle();
    }

    // A frame is drawn at the wide size, and the rail's background is as it was before.
    ASSERT_TRUE(resized(win, kWideW, kWideH));
    win.world.settle();
    const auto shot = win.shot();
    shot->save("map-resize-" + look + "-after-rounds");
    ASSERT_FALSE(shot->blank());
    EXPECT_TRUE(testing::near(shot->at(rx, ry), railBefore, 2));
    // A tap on the rail still goes: to the alerts, then back to the map.
    const std::string alertsKey = "rail/" + std::string(nameOf(HvDestination::alerts));
    ASSERT_TRUE(win.placed(alertsKey.c_str()));
    tapRailRow(win, *tk::findByKey(win.window, alertsKey));
    EXPECT_TRUE(win.world.until([&] { return radar.destination() == HvDestination::alerts; }, 10000));
    radar.go(HvDestination::radarMap);
    EXPECT_TRUE(win.world.until([&] { return resizedMapScreen(win) && resizedMapScreen(win)->get_mapped(); }, 10000));
  }
}

}  // namespace
}  // namespace hv
