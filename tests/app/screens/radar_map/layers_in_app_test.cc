// The map's layers in the whole application: the back action (a real Escape) closes them in
// either look before it leaves the map, and the classic layers keep the form they opened in
// (page or dialog) when the window is resized across their width.
// Pictures saved under build/test-output/<case>.
#include <gtest/gtest.h>

#include "app/screens/radar_map/layers/layers_dialog.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/models/storms/winter.h"
#include "app/theme/palette.h"
#include "app/widgets/destination.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {
namespace {

using testing::AppWindow;

RadarMapScreen* layersMapScreen(AppWindow& win) {
  return dynamic_cast<RadarMapScreen*>(tk::findByKey(win.window, "radar-map-screen"));
}

tk::OverlayHost& overlayOf(AppWindow& win) { return win.app->overlay(); }

// The window at w × h with the map's layout for that size laid out.
bool resizedTo(AppWindow& win, int w, int h) {
  win.window.resize(w, h);
  return win.world.until(
      [&] {
        auto* screen = layersMapScreen(win);
        return win.window.get_allocated_width() == w && win.window.get_allocated_height() == h &&
               win.app->shell().wide() == isWideWindow(w, h) && screen && screen->layout() &&
               screen->layout()->get_mapped();
      },
      30000);
}

// The rectangle of a keyed widget in window pixels.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
Box boxOf(AppWindow& win, const char* key) {
  Box b;
  Gtk::Widget* w = tk::findByKey(win.window, key);
  if (!w) return b;
  w->translate_coordinates(win.window, 0, 0, b.x, b.y);
  b.w = w->get_allocated_width(), b.h = w->get_allocated_height();
  return b;
}

TEST(LayersInTheApp, EscapeClosesTheLayersInEitherLookBeforeItLeavesTheMap) {
  struct Case {
    bool classic;
    int w, h;
    const char* shown;  // the key of what the layers open as
  };
  for (const Case c : {Case{true, 1280, 720, "layers/dialog"}, Case{true, 400, 800, "layers/page"},
                       Case{false, 1280, 720, "refresh-map/layers"}, Case{false, 400, 800, "refresh-map/layers"}}) {
    SCOPED_TRACE(std::string(c.shown) + " at " + std::to_string(c.w));
    AppWindow win(c.w, c.h, c.classic);
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    // Reached from the alerts, so that the back action has somewhere to go once the layers are
    // closed: a back that went past them would leave the map with the layers still over it.
    radar.go(HvDestination::alerts);
    radar.go(HvDestination::radarMap);
    ASSERT_TRUE(resizedTo(win, c.w, c.h));
    ASSERT_TRUE(radar.canGoBack());
    ASSERT_EQ(overlayOf(win).modalCount(), 0u);
    auto* screen = layersMapScreen(win);
    if (auto* refreshed = dynamic_cast<RefreshMapLayout*>(screen->layout())) {
      refreshed->openLayers(std::string("places"));
    } else {
      ASSERT_NE(openLayersDialog(*screen, radar, std::string("places")), LayersOpened::none);
    }
    ASSERT_TRUE(win.placed(c.shown));

    testing::pressKey(win.window, GDK_KEY_Escape);
    ASSERT_TRUE(win.world.until([&] { return tk::findByKey(win.window, c.shown) == nullptr; }, 5000));
    EXPECT_EQ(overlayOf(win).modalCount(), 0u);
    // Given time to act on a back that went on: the map stays.
    win.world.settle();
    EXPECT_EQ(radar.destination(), HvDestination::radarMap);
    // With the layers gone the back action is the map's again.
    testing::pressKey(win.window, GDK_KEY_Escape);
    EXPECT_TRUE(win.world.until([&] { return radar.destination() == HvDestination::alerts; }, 5000));
  }
}

// The shell's own back action (what the mouse's back button and the tests' back call reach)
// closes a dialog of the overlay too, one layer at a time, top first.
TEST(LayersInTheApp, TheShellsBackClosesTheOverlaysTopLayerFirst) {
  AppWindow win(1280, 720, true);
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  ASSERT_TRUE(win.placed("radar-map-screen"));
  ASSERT_EQ(openLayersDialog(*layersMapScreen(win), radar), LayersOpened::dialog);
  auto* above = tk::column(0);
  tk::setKey(*above, "test-above-layers");
  above->set_size_request(120, 80);
  overlayOf(win).showDialog(above, {});
  ASSERT_TRUE(win.placed("test-above-layers"));
  ASSERT_TRUE(win.app->shell().backHost()->back());
  EXPECT_TRUE(win.world.until([&] { return !tk::findByKey(win.window, "test-above-layers"); }, 5000));
  EXPECT_TRUE(tk::findByKey(win.window, "layers/dialog")) << "only the top layer closes";
  ASSERT_TRUE(win.app->shell().backHost()->back());
  EXPECT_TRUE(win.world.until([&] { return !tk::findByKey(win.window, "layers/dialog"); }, 5000));
  // Nothing open at the map's root: the action goes through.
  EXPECT_FALSE(win.app->shell().backHost()->back());
}

// A winter map put on the map: its row has its pane in the running application, the legend in
// the classic dialog and a settings button in the refreshed panel, which opens the same pane.
TEST(LayersInTheApp, TheWinterRowHasItsPaneInEitherLook) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    AppWindow win(1280, 720, classic, {.account = 4242});
    win.world.ds.tropicalWinter().setWinterCase(true);
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    radar.showWinter(WinterMapQuery::wssi(2));
    ASSERT_TRUE(win.world.until([&] { return !radar.winter().areas().empty(); }, 60000));
    ASSERT_TRUE(win.placed("radar-map-screen"));
    if (classic) {
      ASSERT_EQ(openLayersDialog(*layersMapScreen(win), radar, std::string("winter")), LayersOpened::dialog);
    } else {
      auto* layout = dynamic_cast<RefreshMapLayout*>(tk::findByKey(win.window, "refresh-map/wide"));
      ASSERT_NE(layout, nullptr);
      layout->openLayers(std::nullopt);
      ASSERT_TRUE(win.placed("map-layers/settings/winter")) << "the winter row's settings button";
      testing::clickCentre(win.window, *tk::findByKey(win.window, "map-layers/settings/winter"));
    }
    ASSERT_TRUE(win.placed("pane/winter"));
    EXPECT_TRUE(win.placed("winter-row"));
    auto* title = dynamic_cast<tk::Text*>(tk::findByKey(win.window, "winter-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Winter storm severity, Day 2");
    win.shot()->save(std::string("layers-winter-pane-") + (classic ? "classic" : "refreshed"));
  }
}

// The form the classic layers open in stays while the window is resized across their width: a
// page opened narrow keeps covering the widened window with its pane and its way back, and a
// dialog opened wide keeps its margins inside the narrowed window.
TEST(LayersInTheApp, TheClassicLayersKeepTheFormTheyOpenedInAcrossAResize) {
  constexpr int kNarrowW = 400, kNarrowH = 800, kWideW = 1278, kWideH = 720;
  AppWindow win(kNarrowW, kNarrowH, true);
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  ASSERT_TRUE(win.placed("radar-map-screen"));
  ASSERT_EQ(openLayersDialog(*layersMapScreen(win), radar, std::string("places")), LayersOpened::page);
  ASSERT_TRUE(win.placed("layers/page"));
  EXPECT_TRUE(tk::findByKey(win.window, "layers/back")) << "opened at a layer: its pane, with a way back";
  EXPECT_EQ(boxOf(win, "layers/page").w, kNarrowW);

  ASSERT_TRUE(resizedTo(win, kWideW, kWideH));
  ASSERT_TRUE(win.world.until([&] { return boxOf(win, "layers/page").w == kWideW; }, 30000));
  EXPECT_FALSE(tk::findByKey(win.window, "layers/dialog"));
  EXPECT_TRUE(tk::findByKey(win.window, "layers/back")) << "still the page, on its pane";
  {
    const auto shot = win.shot();
    shot->save("layers-classic-page-widened");
    EXPECT_TRUE(testing::near(shot->at(kWideW - 4, kWideH - 4), HvColors::surface(), 8));
  }
  overlayOf(win).closeTopmost();
  ASSERT_TRUE(win.world.until([&] { return overlayOf(win).modalCount() == 0; }, 5000));

  // Opened wide: the dialog, which narrows with the window and stays a dialog over its scrim.
  ASSERT_EQ(openLayersDialog(*layersMapScreen(win), radar, std::string("places")), LayersOpened::dialog);
  ASSERT_TRUE(win.world.until([&] { return boxOf(win, "layers/dialog").w == 760; }, 30000));
  ASSERT_TRUE(resizedTo(win, kNarrowW, kNarrowH));
  ASSERT_TRUE(win.world.until(
      [&] {
        const Box b = boxOf(win, "layers/dialog");
        // Its margins, or as narrow as its list and pane allow.
        return b.w >= kNarrowW - 32 && b.w <= kNarrowW - 16 && b.h == 620;
      },
      30000))
      << boxOf(win, "layers/dialog").w << " x " << boxOf(win, "layers/dialog").h;
  EXPECT_FALSE(tk::findByKey(win.window, "layers/page"));
  EXPECT_EQ(overlayOf(win).modalCount(), 1u);
  // The list and the chosen layer's pane side by side, as the dialog shows them.
  EXPECT_TRUE(tk::findByKey(win.window, "layers/row/places"));
  EXPECT_TRUE(tk::findByKey(win.window, "layers/pane-title"));
  EXPECT_FALSE(tk::findByKey(win.window, "layers/back"));
  const Box d = boxOf(win, "layers/dialog");
  EXPECT_NEAR(d.x + d.w / 2, kNarrowW / 2, 2);
  const auto shot = win.shot();
  shot->save("layers-classic-dialog-narrowed");
  EXPECT_TRUE(testing::near(shot->at(d.x + d.w - 20, d.y + d.h - 20), HvColors::surface(), 8));
  // A tap beside it, on the scrim, closes it.
  testing::clickAt(win.window, 6, kNarrowH / 2);
  EXPECT_TRUE(win.world.until([&] { return overlayOf(win).modalCount() == 0; }, 5000));
}

}  // namespace
}  // namespace hv
