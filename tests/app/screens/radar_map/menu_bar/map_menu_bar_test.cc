// The menu bar in a real window under the manual clock: taps, holds, drags along the bar and
// into the remove band, layer rows dropped from the layers panel, and what is stored.
#include <gtest/gtest.h>

#include "tests/app/screens/radar_map/menu_bar/bar_window.h"
#include "app/theme/hv_theme.h"
#include "tests/support/atk_actions.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::BarWindow;

TEST(MenuBarGestures, ATapRunsTheActionOnlyBeforeTheHoldAndWithoutWobble) {
  BarWindow b;
  const bool radar = b.w.console.radarOn();
  // Released after 300 ms: a tap.
  b.press(b.centreOf("menu/radar"));
  b.hold(300);
  b.release(b.centreOf("menu/radar"));
  EXPECT_EQ(b.w.console.radarOn(), !radar);
  EXPECT_FALSE(b.arranger.arranging());

  // Moved more than 8 px first: abandoned, the hold never fires and the release runs nothing.
  const MenuPoint at = b.centreOf("menu/radar");
  b.press(at);
  b.moveTo({at.x + 9, at.y});
  b.hold(500);
  EXPECT_FALSE(b.arranger.drag());
  b.release({at.x + 9, at.y});
  EXPECT_EQ(b.w.console.radarOn(), !radar);

  // A wobble within 8 px still taps.
  b.press(at);
  b.moveTo({at.x + 5, at.y + 5});
  b.release({at.x + 5, at.y + 5});
  EXPECT_EQ(b.w.console.radarOn(), radar);

  // The secondary button does nothing at all.
  b.press(at, 3);
  b.hold(500);
  b.release(at, 3);
  EXPECT_EQ(b.w.console.radarOn(), radar);
  EXPECT_FALSE(b.arranger.drag());
  EXPECT_EQ(b.haptics.selectionClicks, 0);

  // Follow's tile sits inside the follow button (which shows the follow notices) and still taps.
  Gtk::Widget* up = &b.win->byKey("menu/follow");
  while (up && !dynamic_cast<FollowLocationButton*>(up)) up = up->get_parent();
  EXPECT_NE(up, nullptr);
  b.press(b.centreOf("menu/follow"));
  b.release(b.centreOf("menu/follow"));
  EXPECT_EQ(b.w.follow.toggles, 1);
  EXPECT_EQ(tk::semanticsOf(b.win->byKey("menu/follow"))->label, "Follow my location, on");
}

TEST(MenuBarGestures, AHoldStartsArrangingAndTheDropPlacesTheTileByItsSlot) {
  BarWindow b;
  const bool radar = b.w.console.radarOn();
  b.grab("menu/radar");
  ASSERT_TRUE(b.arranger.drag());
  EXPECT_TRUE(b.arranger.arranging());
  EXPECT_EQ(b.haptics.selectionClicks, 1);
  EXPECT_EQ(tk::semanticsOf(b.bar())->label, "Menu bar, arranging");
  // Over the fifth slot of the row: the placeholder shows there.
  const auto row = *b.arranger.rowRect();
  b.moveTo(b.areaPoint(row.x + 4 * 60 + 30, row.y + 20));
  EXPECT_EQ(b.arranger.drag()->slot, 4);
  EXPECT_EQ(b.bar().rowKeys()[4], "radar");
  b.release(b.areaPoint(row.x + 4 * 60 + 30, row.y + 20));
  EXPECT_EQ(b.order()[4], "radar");
  EXPECT_EQ(b.w.console.radarOn(), radar) << "a drag is no tap";
  EXPECT_TRUE(b.arranger.arranging()) << "only Done ends arranging";

  // While arranging: a tap runs nothing, and 8 px of movement starts a drag at once.
  b.press(b.centreOf("menu/radar"));
  b.release(b.centreOf("menu/radar"));
  EXPECT_EQ(b.w.console.radarOn(), radar);
  // Nor does a screen reader's activation.
  AtkObject* acc = gtk_widget_get_accessible(GTK_WIDGET(b.win->byKey("menu/radar").gobj()));
  ASSERT_TRUE(ATK_IS_ACTION(acc));
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(acc), 0));
  b.settle();
  EXPECT_EQ(b.w.console.radarOn(), radar);
  const MenuPoint at = b.centreOf("menu/polygons");
  b.press(at);
  EXPECT_FALSE(b.arranger.drag());
  b.moveTo({at.x + 9, at.y});
  ASSERT_TRUE(b.arranger.drag());
  EXPECT_EQ(b.arranger.drag()->key, "polygons");
  // Off the bar but outside the band: the last slot over the bar holds.
  const MenuPoint off{at.x, b.areaPoint(0, 200).y};
  b.moveTo(off);
  b.release(off);
  EXPECT_EQ(b.order()[0], "polygons");

  b.arranger.setEditing(false);
  EXPECT_FALSE(b.arranger.arranging());
  EXPECT_EQ(tk::semanticsOf(b.bar())->label, "Menu bar");
}

TEST(MenuBarGestures, TheRemoveBandRemovesOnceWithOneMediumImpactButNeverAPinnedTile) {
  BarWindow b;
  b.grab("menu/follow");
  b.moveTo(b.areaPoint(300, 40));
  EXPECT_EQ(b.overlay->pillText(), "Pinned. Can\u2019t be removed");
  b.release(b.areaPoint(300, 40));
  const auto order = b.order();
  EXPECT_NE(std::find(order.begin(), order.end(), "follow"), order.end());
  EXPECT_EQ(b.haptics.mediumImpacts, 0);

  b.grab("menu/lsr");
  EXPECT_EQ(b.overlay->pillText(), "Drag here to remove");
  b.moveTo(b.areaPoint(300, 60));
  EXPECT_EQ(b.overlay->pillText(), "Release to remove");
  b.moveTo(b.areaPoint(320, 30));
  EXPECT_EQ(b.haptics.mediumImpacts, 1);
  b.release(b.areaPoint(320, 30));
  const auto after = b.order();
  EXPECT_EQ(std::find(after.begin(), after.end(), "lsr"), after.end());
  EXPECT_EQ(b.bar().tileFor("lsr"), nullptr);
  EXPECT_EQ(b.overlay->pillText(), "");

  // Stored: a menu read afresh from the same store has the same order.
  HvMapMenu again{&b.w.prefs};
  again.load();
  EXPECT_EQ(again.order(), after);
}

TEST(MenuBarGestures, ACancelledDragChangesNothing) {
  BarWindow b;
  const auto before = b.order();
  b.grab("menu/storms");
  b.moveTo(b.areaPoint(300, 30));
  b.arranger.end(true);
  EXPECT_EQ(b.order(), before);
}

TEST(MenuArrangerFromLayers, ADropOnTheBarPlacesTheLayerAndSaysSo) {
  BarWindow b;
  auto hooks = b.arranger.hooks();
  const auto row = *b.arranger.rowRect();
  const MenuPoint overBar = b.areaPoint(row.x + 2 * 60 + 10, row.y + 10);

  // A new layer: a ghost tile joins the row and the bar is outlined.
  hooks.begin("satellite", b.areaPoint(200, 100), true);
  EXPECT_FALSE(b.arranger.drag()->overBar);
  EXPECT_FALSE(b.arranger.drag()->slot);
  EXPECT_EQ(b.overlay->pillText(), "") << "no remove band for rows of the panel";
  hooks.move(overBar);
  EXPECT_TRUE(b.arranger.drag()->overBar);
  EXPECT_EQ(b.bar().rowKeys()[2], "satellite");
  EXPECT_NE(b.win->byKey("menu-ghost/satellite").get_opacity(), 1);
  hooks.end(false);
  EXPECT_EQ(b.order()[2], "satellite");
  EXPECT_EQ(b.toasts, std::vector<std::string>{"Satellite added to menu"});
  EXPECT_EQ(b.placed, 1);
  EXPECT_FALSE(b.arranger.arranging()) << "rows of the panel do not start arranging";

  // Already on the menu: moved.
  hooks.begin("storms", overBar, true);
  hooks.end(false);
  EXPECT_EQ(b.order()[2], "storms");
  EXPECT_EQ(b.toasts.back(), "Storms moved");

  // Dropped away from the bar, or cancelled: nothing.
  const auto before = b.order();
  hooks.begin("stations", overBar, true);
  hooks.move(b.areaPoint(200, 60));
  hooks.end(false);
  hooks.begin("stations", overBar, true);
  hooks.end(true);
  EXPECT_EQ(b.order(), before);
  EXPECT_EQ(b.toasts.size(), 2u);
  EXPECT_EQ(b.placed, 2);
  EXPECT_EQ(b.haptics.selectionClicks, 4);
}

TEST(MenuArranger, ASlotPastTheEndIsClampedToTheEnd) {
  BarWindow b;
  const auto row = *b.arranger.rowRect();
  b.grab("menu/polygons");
  b.moveTo(b.areaPoint(row.x + 990, row.y + 10));
  const int others = int(b.order().size()) - 1;
  EXPECT_EQ(b.arranger.drag()->slot, others);
  b.release(b.areaPoint(row.x + 990, row.y + 10));
  EXPECT_EQ(b.order().back(), "polygons");
}

TEST(MenuBarTiles, OneNodePerTileWithItsStateAndActions) {
  BarWindow b;
  const auto* radar = tk::semanticsOf(b.win->byKey("menu/radar"));
  ASSERT_TRUE(radar);
  EXPECT_EQ(radar->role, tk::Role::toggle);
  EXPECT_EQ(radar->checked, b.w.console.radarOn());
  const auto* forecast = tk::semanticsOf(b.win->byKey("menu/forecast"));
  EXPECT_EQ(forecast->role, tk::Role::button);
  EXPECT_EQ(forecast->label, "Forecast for your place");
  EXPECT_EQ(tk::semanticsOf(b.win->byKey("menu/conditions"))->label, "Conditions");

  // The actions as a screen reader finds them: on the tile's accessible object.
  auto names = [&](const std::string& key) {
    return testing::atkActionNames(GTK_WIDGET(b.win->byKey("menu/" + key).gobj()));
  };
  auto act = [&](const std::string& key, std::string_view name) {
    return testing::atkDoAction(GTK_WIDGET(b.win->byKey("menu/" + key).gobj()), name);
  };
  EXPECT_EQ(names("polygons"), (std::vector<std::string>{"click", "Move later", "Remove from menu bar"}));
  EXPECT_EQ(names("follow"), (std::vector<std::string>{"click", "Move earlier"}));
  EXPECT_EQ(names("radar"), (std::vector<std::string>{"click", "Move earlier", "Move later", "Remove from menu bar"}));
  auto order = b.order();
  // The default action (the first) is the tile's tap: it toggles the layer and moves nothing.
  auto activate = [&](const std::string& key) {
    AtkObject* acc = gtk_widget_get_accessible(GTK_WIDGET(b.win->byKey("menu/" + key).gobj()));
    return ATK_IS_ACTION(acc) && atk_action_do_action(ATK_ACTION(acc), 0);
  };
  auto polygonsOn = [&] { return b.w.on.count("polygons") > 0; };
  const bool polygons = polygonsOn();
  ASSERT_TRUE(activate("polygons"));
  b.settle();
  EXPECT_NE(polygonsOn(), polygons);
  EXPECT_EQ(tk::semanticsOf(b.win->byKey("menu/polygons"))->checked, polygonsOn());
  ASSERT_TRUE(activate("polygons"));
  b.settle();
  EXPECT_EQ(polygonsOn(), polygons);
  EXPECT_EQ(b.order(), order);
  ASSERT_TRUE(act("radar", "Move earlier"));
  b.settle();
  EXPECT_EQ(b.order()[0], "radar");
  std::swap(order[0], order[1]);
  EXPECT_EQ(b.order(), order) << "only the two swapped";
  // The first tile now: no "Move earlier"; the kept tile that moved to second gained it.
  EXPECT_EQ(names("radar"), (std::vector<std::string>{"click", "Move later", "Remove from menu bar"}));
  EXPECT_EQ(names("polygons"), (std::vector<std::string>{"click", "Move earlier", "Move later", "Remove from menu bar"}));
  ASSERT_TRUE(act("radar", "Move later"));
  b.settle();
  std::swap(order[0], order[1]);
  EXPECT_EQ(b.order(), order);
  ASSERT_TRUE(act("radar", "Remove from menu bar"));
  b.settle();
  EXPECT_EQ(b.bar().tileFor("radar"), nullptr);
  order.erase(std::find(order.begin(), order.end(), "radar"));
  EXPECT_EQ(b.order(), order) << "the rest keep their order";

  // Each tile carries its spoken text as a tooltip that shows only when asked, and that adds no
  // description for screen readers (the node says it already).
  struct Tip {
    std::string key, text;
  } tips[] = {{"conditions", "Conditions"},
              {"forecast", "Forecast for your place"},
              {"polygons", tk::semanticsOf(b.win->byKey("menu/polygons"))->label}};
  for (const auto& t : tips) {
    SCOPED_TRACE(t.key);
    MapBarTile* tile = b.bar().tileFor(t.key);
    ASSERT_TRUE(tile);
    EXPECT_EQ(hvTooltipText(*tile), t.text);
    EXPECT_EQ(hvTooltipWindow(*tile), nullptr);
    const char* d = atk_object_get_description(gtk_widget_get_accessible(GTK_WIDGET(tile->gobj())));
    EXPECT_TRUE(!d || !*d) << d;
    ASSERT_TRUE(b.bar().showTooltip(t.key));
    ASSERT_NE(hvTooltipWindow(*tile), nullptr);
    EXPECT_TRUE(hvTooltipWindow(*tile)->get_mapped());
    hvHideTooltip(*tile);
  }
  EXPECT_FALSE(b.bar().showTooltip("radar")) << "removed above";

  // Pinned tiles say so while arranging.
  EXPECT_EQ(tk::semanticsOf(b.win->byKey("menu/follow"))->hint, "");
  const MenuPoint at = b.centreOf("menu/polygons");
  b.grab("menu/polygons");
  b.release(at);
  EXPECT_EQ(tk::semanticsOf(b.win->byKey("menu/follow"))->hint, "Pinned. Can be moved, not removed");
}

TEST(MenuStrip, HiddenEntriesThatAreOnCountOnTheAllLayersTile) {
  BarWindow b(150, 300);
  if (b.w.console.radarOn()) b.w.console.toggleRadar();
  for (const char* k : {"places", "lightning", "lsr", "storms"}) b.w.layers.toggle(k, b.w.console);
  b.settle();
  // 150 − 79 leaves room for the first tile only.
  EXPECT_EQ(b.bar().rowKeys(), std::vector<std::string>{"polygons"});
  EXPECT_EQ(b.strip->nav().hiddenOn(), 4);
  EXPECT_EQ(tk::semanticsOf(b.win->byKey("map-nav/all-layers"))->label,
            "All layers. 4 on and hidden from the menu bar for lack of room");
  EXPECT_TRUE(tk::findByKey(*b.win->window, "menu-badge/layers"));
  b.win->click("map-nav/all-layers");
  EXPECT_EQ(b.layersOpened, 1);
}

TEST(MenuStrip, StripAndOnTilePixelsInBothWindowSizes) {
  for (auto [W, H] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    BarWindow b(W, H);
    b.w.layers.toggle("polygons", b.w.console);
    b.settle();
    auto shot = b.win->snap();
    auto& tile = b.win->byKey("menu/polygons");
    auto [tx, ty] = b.win->originOf(tile);
    const int th = tile.get_allocated_height();
    EXPECT_TRUE(testing::near(shot.at(tx + tile.get_allocated_width() / 2, ty + 3), tk::Color(0xFF1A2539))) << W;
    EXPECT_TRUE(testing::near(shot.at(tx + tile.get_allocated_width() / 2, ty + th - 1), tk::Color(0xFFF87171))) << W;
    EXPECT_TRUE(testing::near(shot.at(tx + tile.get_allocated_width() / 2, ty + th - 4), tk::Color(0xFF1A2539))) << W;
    // The strip's ground between the last tile and the divider, and above the row.
    auto [sx, sy] = b.win->originOf(*b.strip);
    EXPECT_TRUE(testing::near(shot.at(sx + 4, sy + 4), tk::Color(0xFF0B1222))) << W;
    shot.save("menu-strip-" + std::to_string(W));
  }
}

TEST(MenuStrip, TheLightPaletteTakesTheChromesOwnColours) {
  BarWindow b(600, 300, testing::kLight);
  b.w.layers.toggle("polygons", b.w.console);
  b.settle();
  const auto chrome = MapChrome::of(RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::light));
  auto shot = b.win->snap();
  auto& tile = b.win->byKey("menu/polygons");
  auto [tx, ty] = b.win->originOf(tile);
  const int cx = tx + tile.get_allocated_width() / 2, th = tile.get_allocated_height();
  EXPECT_TRUE(testing::near(shot.at(cx, ty + 3), chrome.tileOn));
  EXPECT_TRUE(testing::near(shot.at(cx, ty + th - 1), tk::Color(0xFFDC2626)));
  auto [sx, sy] = b.win->originOf(*b.strip);
  EXPECT_TRUE(testing::near(shot.at(sx + 4, sy + 4), chrome.nav));
}

TEST(MenuEditStrip, ResetAndDoneRunTheirActions) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  int resets = 0, dones = 0;
  testing::ControlWindow win(testing::kDark, [&] {
    return menuEditStrip(p, [&] { ++resets; }, [&] { ++dones; }, "Drag up to remove.");
  });
  EXPECT_EQ(tk::semanticsOf(win.byKey("menu-edit/reset"))->label, "Reset menu to default");
  EXPECT_EQ(tk::semanticsOf(win.byKey("menu-edit/done"))->label, "Done arranging");
  win.click("menu-edit/done");
  win.click("menu-edit/reset");
  EXPECT_EQ(dones, 1);
  EXPECT_EQ(resets, 1);
}

}  // namespace
}  // namespace hv
