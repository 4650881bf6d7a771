// The map's layers in the whole application: the back action (a real Escape) closes them in
// either look before it leaves the map, and the classic layers opened as a page on a narrow
// window take the dialog's form when the window widens (and the page's again when it narrows).
// Pictures saved under build/screenshots.
#include <gtest/gtest.h>

#include "app/screens/radar_map/layers/layers_dialog.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/theme/palette.h"
#include "app/widgets/destination.h"
#include "app/widgets/hv_rail.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"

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

TEST(LayersInTheApp, TheClassicPageBecomesTheDialogWhenTheWindowWidensAndThePageAgainWhenItNarrows) {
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
  ASSERT_TRUE(win.world.until(
      [&] {
        const Box b = boxOf(win, "layers/dialog");
        return b.w == 760 && b.h == 620;
      },
      30000));
  EXPECT_FALSE(tk::findByKey(win.window, "layers/page"));
  EXPECT_EQ(overlayOf(win).modalCount(), 1u) << "the same layer, not another one";
  // The list and the chosen layer's pane side by side, without the page's way back.
  EXPECT_TRUE(tk::findByKey(win.window, "layers/row/places"));
  EXPECT_TRUE(tk::findByKey(win.window, "layers/pane-title"));
  EXPECT_FALSE(tk::findByKey(win.window, "layers/back"));
  const Box d = boxOf(win, "layers/dialog");
  EXPECT_NEAR(d.x + d.w / 2, kWideW / 2, 2);
  EXPECT_NEAR(d.y + d.h / 2, kWideH / 2, 2);
  // The dialog's surface inside, and beside it the rail under the dialog's scrim (measured
  // against the bare rail once the dialog has gone) rather than a page's surface.
  HvRail* rail = win.app->shell().rail();
  ASSERT_NE(rail, nullptr);
  int rx = 0, ry = 0;
  rail->translate_coordinates(win.window, 3, rail->get_allocated_height() - 3, rx, ry);
  const auto widened = win.shot();
  widened->save("layers-classic-widened");
  EXPECT_TRUE(testing::near(widened->at(d.x + d.w - 20, d.y + d.h - 20), HvColors::surface(), 8));
  const Color railScrimmed = widened->at(rx, ry);

  // Narrowed again: the page over the whole window, at the list.
  ASSERT_TRUE(resizedTo(win, kNarrowW, kNarrowH));
  ASSERT_TRUE(win.world.until([&] { return boxOf(win, "layers/page").w == kNarrowW; }, 30000));
  EXPECT_FALSE(tk::findByKey(win.window, "layers/dialog"));
  EXPECT_TRUE(tk::findByKey(win.window, "layers/row/places"));
  {
    const auto shot = win.shot();
    shot->save("layers-classic-narrowed");
    EXPECT_TRUE(testing::near(shot->at(4, kNarrowH - 4), HvColors::surface(), 8));
  }

  // Wide once more, a tap beside the dialog closes it, as it does for one opened wide.
  ASSERT_TRUE(resizedTo(win, kWideW, kWideH));
  ASSERT_TRUE(win.world.until([&] { return boxOf(win, "layers/dialog").w == 760; }, 30000));
  testing::clickAt(win.window, kWideW - 30, kWideH / 2);
  ASSERT_TRUE(win.world.until([&] { return overlayOf(win).modalCount() == 0; }, 5000));
  win.world.settle();
  const Color railBare = win.shot()->at(rx, ry);
  EXPECT_TRUE(testing::near(railScrimmed, tk::alphaBlend(HvColors::well().withOpacity(0.72), railBare), 3))
      << "the rail under the dialog's scrim";
}

}  // namespace
}  // namespace hv
