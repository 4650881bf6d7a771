// The map layouts as the application runs them against the in-process devserver: the refreshed
// portrait's warning labels, a spotter tapped on the map opening its position card with the
// photo from the photo origin, the hazard-types button and the places link of the layer panes,
// the wind's flow on the application's lifecycle, and a map left alone drawing nothing. Pictures
// saved under build/test-output/<case>.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/screens/radar_map/console_map.h"
#include "app/screens/radar_map/layers/layers_dialog.h"
#include "app/screens/radar_map/layers/map_layers.h"
#include "app/screens/radar_map/live_radar_tiles.h"
#include "app/screens/radar_map/layers/refresh_layers_panel.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/screens/radar_map/wind_layers.h"
#include "app/data/level2/level2_decoder.h"
#include "app/theme/palette.h"
#include "bench/layers_on.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/map/raster_tile_layer.h"

namespace hv {
namespace {

using testing::AppWindow;

RadarMapScreen& mapScreenOf(AppWindow& win) {
  auto* screen = dynamic_cast<RadarMapScreen*>(tk::findByKey(win.window, "radar-map-screen"));
  EXPECT_NE(screen, nullptr);
  return *screen;
}

// Where the camera puts a point, in window pixels.
std::pair<int, int> onWindow(AppWindow& win, tk::map::LatLng p) {
  return testing::onWindow(win.window, mapScreenOf(win).camera(), p);
}

bool showAt(AppWindow& win, tk::map::LatLng centre, double zoom, const std::function<bool()>& loaded) {
  return win.showAt(centre, zoom, loaded);
}

void click(AppWindow& win, int x, int y) { testing::clickAt(win.window, x, y); }

TEST(MapLayoutsInTheApp, TheRefreshedPortraitLabelsTheWarningAtAPlace) {
  AppWindow win(400, 800, false);
  ASSERT_TRUE(win.ready());
  auto& places = win.app->state().mapPlaces();
  // The scenario's Omaha tornado warning reaches the saved place in Underwood.
  win.world.advance(std::chrono::seconds(61));
  win.world.advance(RadarConsole::kRefreshEvery);
  ASSERT_TRUE(win.world.until([&] { return places.warned() && places.warned()->warning; }, 10000));
  const std::int64_t id = places.warned()->warning->id;
  const SavedLocation place = places.warned()->place;
  // The map's own copy of the warning, with its area, once the map shows the place.
  auto& radar = win.app->state().radar();
  if (!radar.polygonsOn()) radar.toggleBorders();
  std::optional<HvAlert> warning;
  auto painted = [&] {
    for (const auto& a : radar.painted()) {
      if (a.id == id && a.hasGeometry()) warning = a;
    }
    return warning.has_value();
  };
  ASSERT_TRUE(showAt(win, {place.point.latitude, place.point.longitude}, 8, painted));
  // The label stands on the warning's northernmost vertex: the camera puts it mid-map.
  GeoPoint north = warning->rings[0][0];
  for (const auto& p : warning->rings[0]) {
    if (p.lat > north.lat) north = p;
  }
  // The vertex above the expanded status sheet, clear of the arrival (dismissed).
  ASSERT_TRUE(showAt(win, {north.lat - 0.3, north.lon}, 9, painted));
  if (win.placed("alert-arrival-dismiss"))
    testing::clickCentre(win.window, *tk::findByKey(win.window, "alert-arrival-dismiss"));
  EXPECT_TRUE(win.world.until(
      [&] {
        Gtk::Widget* b = tk::findByKey(win.window, "alert-arrival-dismiss");
        return !b || !b->get_mapped();
      },
      5000));
  ConsoleMap* map = ConsoleMap::of(mapScreenOf(win).camera());
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(win.world.until([&] { return map->options().labelAlertIds.count(id) > 0; }, 60000));
  // The start's own move may land after ours: look once the camera stands on the view.
  auto& view = mapScreenOf(win).camera();
  const tk::map::LatLng centre{north.lat - 0.3, north.lon};
  bool standing = false;
  for (int i = 0; i < 10 && !standing; ++i) {
    ASSERT_TRUE(showAt(win, centre, 9, painted));
    win.world.settle();
    const auto c = view.camera().center;
    standing = std::abs(c.lat - centre.lat) < 1e-3 && std::abs(c.lon - centre.lon) < 1e-3;
  }
  ASSERT_TRUE(standing);
  const auto shot = win.shot();
  shot->save("map-refreshed-400x800-warning-label");
  const auto [vx, vy] = onWindow(win, {north.lat, north.lon});
  ASSERT_GT(vy, 150);
  ASSERT_LT(vy, 340);
  // The red pill rises from the vertex, 8 px to its left: its left margin, mid-height.
  EXPECT_TRUE(testing::near(shot->at(vx - 4, vy - 13), Color(0xFFDC2626), 16)) << vx << "," << vy;

  // Wider than a phone the map labels nothing.
  win.window.resize(1280, 720);
  ASSERT_TRUE(win.placed("refresh-map/list-panel"));
  win.world.settle();
  EXPECT_TRUE(map->options().labelAlertIds.empty());
}

// The seeded spotter's places hold two tornado warnings a few degrees apart, and the map offers
// it the "Send a report" pill: at the opening zoom their labels would lie on each other, and a
// label brought under the pill would show around and through it.
TEST(MapLayoutsInTheApp, WarningLabelsKeepOffEachOtherAndTheControlsOverTheMap) {
  AppWindow win(400, 800, false, {.account = 4242});
  const HvSpotterSession& spotter = win.app->state().spotter();
  ASSERT_TRUE(win.world.until([&] { return spotter.standing() && spotter.account() && !spotter.refreshing(); }, 30000));
  ASSERT_TRUE(win.ready());
  win.world.advance(std::chrono::seconds(61));
  win.world.advance(RadarConsole::kRefreshEvery);
  auto& radar = win.app->state().radar();
  if (!radar.polygonsOn()) radar.toggleBorders();
  ConsoleMap* map = ConsoleMap::of(mapScreenOf(win).camera());
  ASSERT_NE(map, nullptr);
  ASSERT_TRUE(win.world.until([&] { return map->options().labelAlertIds.size() >= 2; }, 30000));
  ASSERT_TRUE(win.placed("map-report"));
  win.dismissArrivals();
  auto& view = mapScreenOf(win).camera();
  auto labels = [&] { return map->warningLabels(); };
  auto bothLabelled = [&] { return labels() && labels()->markers().size() >= 2; };
  ASSERT_TRUE(showAt(win, {35.5, -94.2}, 4.2, bothLabelled));
  win.world.settle();
  // What each label draws, on screen, and whether the map draws it.
  struct Placed {
    std::string key;
    tk::map::ScreenBox pill;
    bool shown;
  };
  auto placed = [&] {
    std::vector<Placed> out;
    const auto& markers = labels()->markers();
    const auto shown = labels()->shown(view.camera());
    for (std::size_t i = 0; i < markers.size(); ++i) {
      const auto box = tk::map::markerBox(markers[i], view.camera());
      const auto& f = markers[i].footprint;
      out.push_back({markers[i].key, {box.x + f.x, box.y + f.y, f.width, f.height}, shown[i]});
    }
    return out;
  };
  auto meet = [](const tk::map::ScreenBox& a, const tk::map::ScreenBox& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  // The layout handed the map the pill's rectangle (the map fills the window from its corner).
  const auto pill = win.box("map-report");
  ASSERT_GT(pill.w, 0);
  const tk::map::ScreenBox pillBox{double(pill.x), double(pill.y), double(pill.w), double(pill.h)};
  auto pillGiven = [&] {
    for (const auto& a : map->controlAreas()) {
      if (a.x == pillBox.x && a.y == pillBox.y && a.width == pillBox.width && a.height == pillBox.height) return true;
    }
    return false;
  };
  EXPECT_TRUE(win.world.until(pillGiven, 5000));
  {
    const auto now = placed();
    ASSERT_EQ(now.size(), 2u);
    // Both vertices in the free band between the chips and the status sheet, the labels on each
    // other: the second yields.
    for (const auto& l : now) {
      EXPECT_GT(l.pill.y, 190) << l.key;
      EXPECT_LT(l.pill.y + l.pill.height, 378) << l.key;
    }
    ASSERT_TRUE(meet(now[0].pill, now[1].pill));
    EXPECT_TRUE(now[0].shown);
    EXPECT_FALSE(now[1].shown);
    win.shot()->save("map-refreshed-400x800-labels-apart");
  }
  // The first label's vertex brought under the pill, 40 px in from its right end: the label would
  // run out past it to the window's edge.
  const auto first = labels()->markers()[0];
  const double tx = pill.right() - 40, ty = pill.y + pill.h / 2.0 + 12;
  tk::map::Camera cam = view.camera();
  cam.zoom = 7;
  cam.center = first.point;
  const auto centre = cam.unproject({cam.width - tx, cam.height - ty});
  auto vertexAt = [&] {
    const auto [vx, vy] = onWindow(win, first.point);
    return std::abs(vx - tx) <= 1 && std::abs(vy - ty) <= 1;
  };
  ASSERT_TRUE(showAt(win, centre, 7, vertexAt));
  win.world.settle();
  for (const auto& l : placed()) {
    if (!l.shown) continue;
    for (const auto& a : map->controlAreas()) EXPECT_FALSE(meet(l.pill, a)) << l.key;
  }
  const auto under = placed()[0];
  ASSERT_TRUE(meet(under.pill, pillBox));
  ASSERT_GT(under.pill.x + under.pill.width, pill.right() + 4);
  EXPECT_FALSE(under.shown);
  const auto shot = win.shot();
  shot->save("map-refreshed-400x800-label-under-report");
  // Past the pill's right end, along the top of where the label would have shown (above its
  // text), the map shows no red.
  int red = 0;
  for (int x = pill.right() + 2; x < shot->width(); ++x) {
    for (int y = int(ty) - 22; y <= int(ty) - 20; ++y) red += testing::near(shot->at(x, y), Color(0xFFDC2626), 40);
  }
  EXPECT_EQ(red, 0);
}

// With no alert in view the pill says what a tap does: on the phone held sideways it opens the
// list, while the wide layout, whose list is always beside the map, has nothing for it to open.
TEST(MapLayoutsInTheApp, ThePillWithNoAlertInViewSaysWhatATapDoes) {
  struct Case {
    int w, h;
    const char* subtitle;
  };
  for (const Case& c : {Case{850, 500, "Tap to search places and storm cells"}, Case{1280, 720, "In view on the map"}}) {
    SCOPED_TRACE(c.w);
    AppWindow win(c.w, c.h, false);
    // No alert anywhere in view.
    win.world.ds.faults().set("/alerts/in-bounds", {.body = R"({"type":"FeatureCollection","features":[]})", .count = 1000000});
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    ASSERT_TRUE(win.world.until([&] { return radar.alertsLoaded(); }, 30000));
    ASSERT_TRUE(radar.ranked().empty());
    win.dismissArrivals();
    ASSERT_TRUE(win.placed("refresh-map/alert-pill"));
    Gtk::Widget* pill = tk::findByKey(win.window, "refresh-map/alert-pill");
    ASSERT_TRUE(win.world.until([&] { return testing::showsText(*pill, c.subtitle); }, 10000));
    auto* layout = dynamic_cast<RefreshMapLayout*>(tk::findByKey(win.window, c.w < 900 ? "refresh-map/phone" : "refresh-map/wide"));
    ASSERT_NE(layout, nullptr);
    testing::clickCentre(win.window, *pill);
    win.world.settle(300);
    EXPECT_FALSE(radar.selectedAlert());
    if (c.w < 900) {
      EXPECT_NE(layout->state().list.state(), ListSheet::closed);
    }
  }
}

// A selected storm whose cell has left the scan (renumbered, as a merge does) shows no card.
TEST(MapLayoutsInTheApp, AStormCardGoesOnceItsCellHasLeftTheScan) {
  AppWindow win(1280, 720, false);
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  if (!radar.storms().enabled()) radar.toggleStorms();
  std::optional<std::int64_t> cell;
  // A cell by the view's centre: the scan for the view the map opened on may come first and
  // then give way to this view's.
  ASSERT_TRUE(win.showAt({41.72, -88.45}, 8, [&] {
    if (auto near = win.outlinedCellNear({41.72, -88.45})) cell = near->stormId;
    return cell.has_value();
  }));
  win.dismissArrivals();
  radar.showCell(*cell);
  ASSERT_TRUE(win.placed("storm-card"));
  ASSERT_TRUE(win.world.ds.stormFeed().renumberCell(int(*cell), 2998));
  ASSERT_TRUE(win.world.until(
      [&] {
        win.world.advance(RadarConsole::kRefreshEvery);
        return radar.storms().byId(2998) != nullptr;
      },
      30000));
  EXPECT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "storm-card") == nullptr; }, 10000));
  EXPECT_EQ(radar.selectedStormId(), cell);
}

TEST(MapLayoutsInTheApp, TheClassicPhoneLabelsNoWarning) {
  AppWindow win(400, 800, true, {.account = 4242});
  ASSERT_TRUE(win.ready());
  win.world.advance(std::chrono::seconds(61));
  win.world.advance(RadarConsole::kRefreshEvery);
  auto& places = win.app->state().mapPlaces();
  ASSERT_TRUE(win.world.until([&] { return places.warned() && places.warned()->warning; }, 30000));
  win.world.settle();
  ConsoleMap* map = ConsoleMap::of(mapScreenOf(win).camera());
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->options().labelAlertIds.empty());
  EXPECT_EQ(map->warningLabels(), nullptr);
}

TEST(MapLayoutsInTheApp, ASpotterTappedOnTheMapOpensItsPositionCardWithItsPhoto) {
  struct Case {
    int w, h;
    bool classic;
    int margin;
    std::optional<int> width;  // at the right margin; none: spanning with equal margins
  } cases[] = {{1280, 720, false, 20, 340}, {400, 800, false, 12, std::nullopt},
               {1280, 720, true, 14, 314}, {400, 800, true, 12, std::nullopt}};
  for (const auto& c : cases) {
    const std::string name = std::string("spotter-position-card-") + (c.classic ? "classic-" : "refreshed-") +
                             std::to_string(c.w) + "x" + std::to_string(c.h);
    SCOPED_TRACE(name);
    // The application takes photos from the devserver's photo origin only.
    AppWindow win(c.w, c.h, c.classic, {.photos = true});
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    if (!radar.spotterPositionsOn()) radar.toggleSpotterPositions();
    // One of the crowd gathered south of Norman, with a photo on the photo origin; at zoom 14 the
    // crowd's marks stand apart. It stands mid-map, where no control of any layout is.
    std::optional<HvSpotterPosition> spotter;
    auto find = [&] {
      for (const auto& p : radar.spotterPositions().drawn()) {
        if (p.handle == "chaser-2" && p.photoUrl) spotter = p;
      }
      return spotter.has_value();
    };
    ASSERT_TRUE(showAt(win, {35.10, -97.545}, 14, find));
    // The start's own move may land after ours: tap once the camera stands on the spotter.
    auto& view = mapScreenOf(win).camera();
    const tk::map::LatLng at{spotter->point.latitude, spotter->point.longitude};
    bool tapped = false;
    for (int i = 0; i < 10 && !tapped; ++i) {
      ASSERT_TRUE(showAt(win, at, 14, find));
      win.world.settle();
      const auto c = view.camera().center;
      if (std::abs(c.lat - at.lat) > 1e-3 || std::abs(c.lon - at.lon) > 1e-3) continue;
      const auto [sx, sy] = onWindow(win, at);
      click(win, sx, sy);
      tapped = win.world.until([&] { return radar.selectedSpotter().has_value(); }, 3000);
    }
    ASSERT_TRUE(tapped);
    EXPECT_EQ(radar.selectedSpotter()->handle, spotter->handle);
    ASSERT_TRUE(win.placed("spotter-position-card"));
    // Its photo is asked of the photo origin.
    const std::string photo = win.world.ds.addresses().photo;
    auto asked = [&] {
      for (const auto& r : win.world.ds.requests()) {
        if (r.origin == photo && photo + r.path == *spotter->photoUrl) return !r.authorization;
      }
      return false;
    };
    EXPECT_TRUE(win.world.until(asked, 10000));
    win.world.settle();
    const auto shot = win.shot();
    shot->save(name);
    Gtk::Widget* card = tk::findByKey(win.window, "spotter-position-card");
    ASSERT_NE(card, nullptr);
    int x = 0, y = 0;
    card->translate_coordinates(win.window, 0, 0, x, y);
    const int w = card->get_allocated_width(), h = card->get_allocated_height();
    if (c.width) {
      EXPECT_EQ(x + w, c.w - c.margin);
      EXPECT_EQ(w, *c.width);
    } else {
      EXPECT_EQ(x, c.margin);
      EXPECT_EQ(w, c.w - 2 * c.margin);
    }
    EXPECT_LE(y + h, c.h);
    // The card's own surface, right of its texts and below its close button.
    EXPECT_TRUE(testing::near(shot->at(x + w - 16, y + h - 8), HvPalette::dark().surface, 12));
  }
}

// Clicks the places pane's "Manage places": true when the destination became the places and
// what showed the pane (by key) was gone by then.
bool managePlacesLeavesFirst(AppWindow& win, const char* showing) {
  auto& radar = win.app->state().radar();
  if (!win.placed("link/Manage places")) return false;
  std::optional<bool> goneFirst;
  auto watch = radar.listen([&] {
    if (radar.destination() == HvDestination::locations && !goneFirst)
      goneFirst = tk::findByKey(win.window, showing) == nullptr;
  });
  testing::clickCentre(win.window, *tk::findByKey(win.window, "link/Manage places"));
  return win.world.until([&] { return radar.destination() == HvDestination::locations; }, 5000) && goneFirst &&
         *goneFirst;
}

TEST(MapLayoutsInTheApp, HazardTypesOpenTheAlertTypesAndManagePlacesLeavesTheLayersFirst) {
  AppWindow win(400, 800, false);
  ASSERT_TRUE(win.ready());
  ASSERT_TRUE(win.placed("refresh-map/menu-bar"));
  win.world.settle();
  auto* layout = dynamic_cast<RefreshMapLayout*>(tk::findByKey(win.window, "refresh-map/phone"));
  ASSERT_NE(layout, nullptr);
  {
    // The menu bar stands over the status sheet: the sheet's shadow does not darken it.
    const auto shot = win.shot();
    shot->save("map-refreshed-400x800-status-and-bar");
    Gtk::Widget& strip = *tk::findByKey(win.window, "refresh-map/menu-bar");
    int x = 0, y = 0;
    strip.translate_coordinates(win.window, 0, 0, x, y);
    const Color nav = shot->at(x + 310, y + strip.get_allocated_height() - 6);
    for (int dy : {2, 8, 20}) EXPECT_TRUE(testing::near(shot->at(x + 310, y + dy), nav, 1)) << dy;
  }
  auto& radar = win.app->state().radar();
  // The list's hazard types open the layers at the alert-type pane, not at the list of layers.
  layout->openList();
  ASSERT_TRUE(win.placed("map-hazard-types"));
  testing::clickCentre(win.window, *tk::findByKey(win.window, "map-hazard-types"));
  ASSERT_TRUE(win.placed("refresh-map/layers"));
  auto* panel = dynamic_cast<RefreshLayersPanel*>(tk::findByKey(win.window, "map-layers"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->pane(), std::optional<std::string>("polygons"));
  EXPECT_TRUE(radar.polygonsOn());
  EXPECT_EQ(radar.layersSection, "polygons");
  ASSERT_TRUE(win.placed("alert-type/status"));

  // The places pane's link closes the panel, then leaves for the places.
  layout->openLayers("places");
  EXPECT_TRUE(managePlacesLeavesFirst(win, "refresh-map/layers"));
  EXPECT_TRUE(win.placed("locations-screen"));
}

TEST(MapLayoutsInTheApp, ManagePlacesClosesTheClassicLayersDialogBeforeThePlacesShow) {
  AppWindow win(1280, 720, true);
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  ASSERT_TRUE(win.placed("classic-map/stack"));
  ASSERT_EQ(openLayersDialog(*tk::findByKey(win.window, "classic-map/stack"), radar, std::string("places")),
            LayersOpened::dialog);
  EXPECT_TRUE(managePlacesLeavesFirst(win, "layers/dialog"));
  EXPECT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "layers/dialog") == nullptr; }, 60000));
}

// The refreshed map's chase chip comes with chase mode and goes with it, in the layout that is
// there (the map is not made again), in the phone's layout and the wide one. Chase mode here
// includes nothing, so that no other service tells the map of a change.
TEST(MapLayoutsInTheApp, TheChaseChipFollowsChaseModeInPlace) {
  for (const auto& [w, h, key] : {std::tuple{400, 800, "refresh-map/phone"}, std::tuple{1280, 720, "refresh-map/wide"}}) {
    SCOPED_TRACE(key);
    AppWindow win(w, h, false);
    ASSERT_TRUE(win.ready());
    ASSERT_TRUE(win.placed("refresh-map/menu-bar"));
    Gtk::Widget* layout = tk::findByKey(win.window, key);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(tk::findByKey(win.window, "chase-mode-chip"), nullptr);
    HvChaseMode& chase = win.app->state().chase();
    for (auto f : {HvChaseFeature::position, HvChaseFeature::advance, HvChaseFeature::audible, HvChaseFeature::awake,
                   HvChaseFeature::distance, HvChaseFeature::locate})
      tk::runUntilDone(chase.setWanted(f, false));
    tk::runUntilDone(chase.setActive(true));
    EXPECT_TRUE(win.placed("chase-mode-chip"));
    tk::runUntilDone(chase.setActive(false));
    EXPECT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "chase-mode-chip") == nullptr; }, 30000));
    EXPECT_EQ(tk::findByKey(win.window, key), layout);
  }
}

TEST(MapLayoutsInTheApp, TheWindStopsFlowingWhileTheApplicationIsPausedAndItsKeyFollowsTheMapsLight) {
  tk::desktop::AppLifecycle lifecycle;
  AppWindow win(1280, 720, false, {.lifecycle = &lifecycle});
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  if (!radar.windOn()) radar.toggleWind();
  radar.setWindStyle(WindStyle::flow);
  auto& view = mapScreenOf(win).camera();
  std::shared_ptr<WindLayer> wind;
  auto flowing = [&] {
    wind = std::dynamic_pointer_cast<WindLayer>(view.layerByKey("wind"));
    return wind && wind->animating();
  };
  // The grid comes with the observation fields of the first refresh; the flow steps on frames.
  ASSERT_TRUE(showAt(win, {39.5, -98.35}, 5, flowing));
  const long start = wind->steps();
  EXPECT_TRUE(win.world.until([&] { return wind->steps() > start + 2; }, 60000));
  for (auto state : {tk::desktop::AppLifecycleState::paused, tk::desktop::AppLifecycleState::hidden}) {
    lifecycle.report(state);
    EXPECT_FALSE(wind->active());
    EXPECT_FALSE(wind->animating());
    // No frame steps the particles while it is stopped.
    const long before = wind->steps();
    win.world.settle(300);
    EXPECT_EQ(wind->steps(), before);
    lifecycle.report(tk::desktop::AppLifecycleState::resumed);
    EXPECT_TRUE(wind->animating());
    EXPECT_TRUE(win.world.until([&] { return wind->steps() > before; }, 60000));
  }

  // On a light palette the dark map keeps the map dark: the wind pane's key takes the dark map's
  // ramp (5 m/s, a quarter along, is near white there), not the light palette's.
  win.app->shell().setInputs({.choice = HvThemeChoice::light, .paletteName = RefreshPaletteName::halvane});
  ASSERT_TRUE(win.world.until([&] { return !HvColors::palette().isDark() && !MapLook::lightOf(view.widget()); }, 60000));
  auto* layout = dynamic_cast<RefreshMapLayout*>(tk::findByKey(win.window, "refresh-map/wide"));
  ASSERT_NE(layout, nullptr);
  layout->openLayers("wind");
  ASSERT_TRUE(win.placed("ramp-bar"));
  win.world.settle();
  Gtk::Widget& bar = *tk::findByKey(win.window, "ramp-bar");
  int x = 0, y = 0;
  bar.translate_coordinates(win.window, 0, 0, x, y);
  const auto shot = win.shot();
  shot->save("map-refreshed-wind-pane-dark-map");
  EXPECT_TRUE(testing::near(shot->at(x + bar.get_allocated_width() / 4, y + 4), Color(0xFFFCFCFC), 6));

  // The dark map turned off: the map is light, and the key takes the light ramp (near navy at
  // 5 m/s).
  layout->closeLayers();
  win.app->state().mapMenu().setDarkMap(false);
  ASSERT_TRUE(win.world.until([&] { return MapLook::lightOf(view.widget()); }, 60000));
  layout->openLayers("wind");
  ASSERT_TRUE(win.placed("ramp-bar"));
  win.world.settle();
  Gtk::Widget& lightBar = *tk::findByKey(win.window, "ramp-bar");
  lightBar.translate_coordinates(win.window, 0, 0, x, y);
  const auto lightShot = win.shot();
  lightShot->save("map-refreshed-wind-pane-light-map");
  EXPECT_TRUE(testing::near(lightShot->at(x + lightBar.get_allocated_width() / 4, y + 4), Color(0xFF141A38), 6));
}

// Leaving the map for another destination and coming back opens it where it was left, not on the
// opening view it first fitted.
TEST(MapLayoutsInTheApp, TheMapKeepsItsCameraAcrossDestinations) {
  AppWindow win(1280, 720, false);
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  const tk::map::LatLng chicago{41.6, -88.1};
  auto there = [&](const tk::map::Camera& c) {
    return std::abs(c.center.lat - chicago.lat) < 1e-6 && std::abs(c.center.lon - chicago.lon) < 1e-6 && c.zoom == 7.5;
  };
  ASSERT_TRUE(showAt(win, chicago, 7.5, [&] { return there(mapScreenOf(win).camera().camera()); }));
  for (auto elsewhere : {HvDestination::locations, HvDestination::alerts}) {
    radar.go(elsewhere);
    ASSERT_TRUE(win.world.until([&] { return !tk::findByKey(win.window, "radar-map-screen"); }, 30000));
    radar.go(HvDestination::radarMap);
    ASSERT_TRUE(win.placed("radar-map-screen"));
    // Whatever the new map asks after its first frames has landed.
    win.world.advance(RadarConsole::kCameraQuiet);
    win.world.settle(500);
    const auto c = mapScreenOf(win).camera().camera();
    EXPECT_TRUE(there(c)) << c.center.lat << ", " << c.center.lon << " at zoom " << c.zoom;
  }
}

// The application hidden with the radar loop playing: the loop stops while hidden and plays on
// when the window is shown again.
TEST(MapLayoutsInTheApp, ALoopPlayingWhenTheWindowHidesPlaysOnWhenItIsShown) {
  tk::desktop::AppLifecycle lifecycle;
  AppWindow win(1280, 720, false, {.allServices = true, .lifecycle = &lifecycle});
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  // The devserver's catalog, with its mosaic's recent scans.
  tk::runUntilDone(radar.loadCatalogNow());
  ASSERT_GE(radar.radarFrames().size(), 2u);
  radar.engageLoop();
  radar.loop().play();
  ASSERT_TRUE(radar.loop().playing());
  lifecycle.report(tk::desktop::AppLifecycleState::hidden);
  EXPECT_FALSE(radar.loop().playing());
  win.world.settle();
  lifecycle.report(tk::desktop::AppLifecycleState::resumed);
  EXPECT_TRUE(radar.loop().playing());
  // Paused by the user, it stays paused through the next hide.
  radar.loop().pause();
  lifecycle.report(tk::desktop::AppLifecycleState::hidden);
  lifecycle.report(tk::desktop::AppLifecycleState::resumed);
  EXPECT_FALSE(radar.loop().playing());
}

// Signed out, Level II is not asked for: the map goes back to the tile radar and the radar
// section says why the Level II rows are off.
TEST(MapLayoutsInTheApp, SignedOutLevelTwoIsNotAskedForAndTheRadarSectionSaysWhy) {
  AppWindow win(1280, 720, false, {.allServices = true, .account = 4242});
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  ASSERT_TRUE(win.world.until([&] { return radar.level2SignedIn; }, 60000));
  ASSERT_TRUE(showAt(win, {41.6, -88.1}, 7, [&] { return radar.primarySite().has_value() || radar.zoom() == 7; }));
  const std::string level2 = win.world.ds.addresses().level2;
  auto level2Asked = [&] {
    std::size_t n = 0;
    for (const auto& r : win.world.ds.requests()) n += level2.rfind(r.origin, 0) == 0;
    return n;
  };
  const Level2Product reflectivity = Level2Product::all().front();
  tk::runUntilDone(radar.setLevel2Product(reflectivity));
  ASSERT_TRUE(radar.level2Product().has_value());
  ASSERT_TRUE(win.world.until([&] { return level2Asked() > 0; }, 60000));

  ASSERT_TRUE(tk::runUntilDone(win.app->state().auth().signOut()).ok());
  ASSERT_TRUE(win.world.until([&] { return !radar.level2Product() && !radar.level2SignedIn; }, 60000));
  win.world.settle();
  const std::size_t asked = level2Asked();
  // Choosing Level II signed out does nothing either.
  tk::runUntilDone(radar.setLevel2Product(reflectivity));
  EXPECT_FALSE(radar.level2Product().has_value());
  for (int i = 0; i < 4; ++i) win.world.advance(std::chrono::seconds(20));
  EXPECT_EQ(level2Asked(), asked) << "Level II asked for while signed out";
  auto& view = mapScreenOf(win).camera();
  EXPECT_TRUE(win.world.until([&] { return view.layerByKey(radar.radarLayerKey()) != nullptr; }, 30000))
      << "the tile radar is drawn";

  auto* layout = dynamic_cast<RefreshMapLayout*>(tk::findByKey(win.window, "refresh-map/wide"));
  ASSERT_NE(layout, nullptr);
  layout->openLayers("radar");
  ASSERT_TRUE(win.placed("radar/level2-head"));
  std::vector<std::string> said;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* t = dynamic_cast<tk::Text*>(&w)) said.push_back(t->text());
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : c->get_children()) walk(*child);
  };
  walk(*tk::findByKey(win.window, "radar/level2-head"));
  EXPECT_NE(std::find(said.begin(), said.end(), "Sign in to use Level II"), said.end())
      << ::testing::PrintToString(said);
  const auto* row = tk::semanticsOf(*tk::findByKey(win.window, "radar/level2/REF"));
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->enabled);
}

// Two radars chosen for a site product (the devserver's two NEXRAD sites): the companion is drawn
// under the primary from its own site's tiles, both at the radar's opacity, and the radar source
// names the same two.
TEST(MapLayoutsInTheApp, CompanionRadarsAreDrawnUnderThePrimaryFromTheirOwnTiles) {
  AppWindow win(1280, 720, true, {.allServices = true});
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  tk::runUntilDone(radar.loadCatalogNow());
  ASSERT_TRUE(showAt(win, {41.6, -88.1}, 7, [&] { return radar.zoom() == 7; }));
  std::optional<RadarProduct> site;
  for (const auto& p : radar.catalog().products) {
    if (p.slug == "n0q" && p.isSite()) site = p;
  }
  ASSERT_TRUE(site);
  radar.setProduct(*site);
  ASSERT_TRUE(win.world.until([&] { return radar.primarySite() && radar.primarySite()->id == "KLOT"; }, 30000));
  for (const char* id : {"KLOT", "KDMX"}) radar.toggleSite(id);
  ASSERT_EQ(radar.companionSites().size(), 1u);
  EXPECT_EQ(radarSourceLabel(radar), "KLOT+KDMX base reflectivity");

  auto& view = mapScreenOf(win).camera();
  auto radarStack = [&] {
    std::vector<std::string> keys;
    for (const auto& e : view.stack()) {
      if (e.key.rfind("n0q", 0) == 0) keys.push_back(e.key);
    }
    return keys;
  };
  ASSERT_TRUE(win.world.until([&] { return radarStack().size() == 2; }, 30000)) << ::testing::PrintToString(radarStack());
  EXPECT_EQ(radarStack(), (std::vector<std::string>{"n0q/KDMX", "n0q/KLOT"}));
  for (const auto& [key, id] : {std::pair{"n0q/KDMX", "kdmx"}, {"n0q/KLOT", "klot"}}) {
    auto layer = std::dynamic_pointer_cast<LiveRadarTiles>(view.layerByKey(key));
    ASSERT_NE(layer, nullptr) << key;
    EXPECT_EQ(layer->opacity(), kRadarOpacity) << key;
    EXPECT_NE(layer->url().find(std::string("/n0q/") + id + "/"), std::string::npos) << layer->url();
  }
  // Each radar's own tiles are what the map asks for.
  auto asked = [&](const std::string& id) {
    for (const auto& r : win.world.ds.requests()) {
      if (r.path.find("/n0q/" + id + "/") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(win.world.until([&] { return asked("kdmx") && asked("klot"); }, 60000));
  // Another notice rebuilds the stack: the radar keeps its opacity.
  radar.notifyListeners();
  win.world.settle();
  EXPECT_EQ(view.layerByKey("n0q/KLOT")->opacity(), kRadarOpacity);
}

// The refreshed map's zoom buttons and loop transport are glass over the map: each blurs the map
// that lies under it, and draws it again when the map moves.
TEST(MapLayoutsInTheApp, TheZoomButtonsAndTheTransportBlurTheMapUnderThem) {
  AppWindow win(1280, 720, false, {.allServices = true});
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  tk::runUntilDone(radar.loadCatalogNow());
  ASSERT_TRUE(win.world.until([&] { return radar.transportShown(); }, 30000));
  ASSERT_TRUE(win.placed("shell-transport"));
  ASSERT_TRUE(win.placed("shell-zoom/in"));
  auto& view = mapScreenOf(win).camera();
  // The glass around a keyed part: the nearest surface above it that looks through to the map.
  auto glassOf = [&](const char* key) -> tk::Surface* {
    for (Gtk::Widget* w = tk::findByKey(win.window, key); w; w = w->get_parent()) {
      if (auto* s = dynamic_cast<tk::Surface*>(w); s && s->backdrop()) return s;
    }
    return nullptr;
  };
  std::vector<tk::Surface*> glasses{glassOf("shell-zoom/in"), glassOf("shell-transport")};
  for (tk::Surface* g : glasses) {
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->backdrop(), view.widget());
  }
  win.shot()->save("map-refreshed-glass");
  for (tk::Surface* g : glasses) EXPECT_GE(g->backdropBlur().made(), 1);
  std::vector<int> made;
  for (tk::Surface* g : glasses) made.push_back(g->backdropBlur().made());
  const auto c = view.camera();
  view.moveTo(c.unproject({c.width / 2 + 200, c.height / 2 + 100}), c.zoom);
  win.shot();
  for (std::size_t i = 0; i < glasses.size(); ++i) EXPECT_GT(glasses[i]->backdropBlur().made(), made[i]) << i;
}

// The map shown across the 180th meridian (a Pacific storm): the alerts are asked for on both sides
// of it and answered, and every box the map's feeds ask for lies within the world.
TEST(MapLayoutsInTheApp, AViewAcrossTheDateLineAsksForBoxesTheBackendTakes) {
  AppWindow win(1280, 720, false);
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  if (!radar.lsrOn()) radar.toggleLsr();
  if (!radar.spotterReportsOn()) radar.toggleSpotterReports();
  auto& view = mapScreenOf(win).camera();
  radar.showOnMap({21.0, 179.0}, 5);
  ASSERT_TRUE(win.world.until([&] { return std::abs(view.camera().center.lon - 179.0) < 1e-6; }, 30000));
  // What the map asks from here on is for this view.
  const std::size_t before = win.world.ds.requests().size();
  ASSERT_LT(view.camera().visibleBox().west, 180);
  ASSERT_GT(view.camera().visibleBox().east, 180) << "the view runs past the meridian";
  auto param = [](const std::string& query, const std::string& key) -> std::optional<double> {
    const auto at = ("&" + query).find("&" + key + "=");
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(query.c_str() + at + key.size() + 1, nullptr);
  };
  auto asked = [&](const char* path) {
    std::vector<std::string> out;
    const auto& all = win.world.ds.requests();
    for (std::size_t i = before; i < all.size(); ++i) {
      if (all[i].path == path) out.push_back(all[i].query);
    }
    return out;
  };
  ASSERT_TRUE(win.world.until([&] {
    win.world.advance(RadarConsole::kCameraQuiet);
    return !asked("/alerts/in-bounds").empty() && !asked("/lsr/reports").empty();
  }, 60000));
  win.world.settle();
  for (const auto& q : asked("/alerts/in-bounds")) {
    const auto west = param(q, "west"), east = param(q, "east");
    ASSERT_TRUE(west && east) << q;
    EXPECT_GE(*west, -180) << q;
    EXPECT_LE(*east, 180) << q;
    EXPECT_GT(*west, *east) << "across the meridian: " << q;
  }
  EXPECT_FALSE(radar.alertsStale()) << "the backend took the box";
  for (const char* path : {"/lsr/reports", "/spotter/reports", "/storms/active/geojson", "/stations"}) {
    for (const auto& q : asked(path)) {
      std::string box = q.substr(q.find("bbox=") == std::string::npos ? q.size() : q.find("bbox=") + 5);
      for (std::size_t c; (c = box.find("%2C")) != std::string::npos;) box.replace(c, 3, ",");
      double w = 0, so = 0, e = 0, n = 0;
      if (std::sscanf(box.c_str(), "%lf,%lf,%lf,%lf", &w, &so, &e, &n) == 4) {
        EXPECT_GE(w, -180) << path << " " << q;
        EXPECT_LE(e, 180) << path << " " << q;
        EXPECT_LT(w, e) << path << " " << q;
      } else if (auto west = param(q, "west")) {
        EXPECT_LE(*param(q, "east"), 180) << path << " " << q;
        EXPECT_LT(*west, *param(q, "east")) << path << " " << q;
      }
    }
  }
}

// One basemap for the whole application: the map, the alerts, the places and the storm center draw
// from it, so its style assets are decoded once (one brightness here) however many maps are made.
TEST(MapLayoutsInTheApp, EveryMapOfTheApplicationSharesOneBasemap) {
  AppWindow win(1280, 720, false, {.allServices = true});
  ASSERT_TRUE(win.ready());
  auto& radar = win.app->state().radar();
  const auto& basemap = win.app->basemap();
  ASSERT_NE(basemap, nullptr);
  auto* map = ConsoleMap::of(mapScreenOf(win).camera());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->basemap(), basemap);
  ASSERT_TRUE(win.world.until([&] { return basemap->styleDecodes() >= 1; }, 30000));
  for (auto d : {HvDestination::alerts, HvDestination::locations, HvDestination::conditions, HvDestination::radarMap}) {
    radar.go(d);
    win.world.settle(100);
  }
  ASSERT_TRUE(win.placed("radar-map-screen"));
  auto* again = ConsoleMap::of(mapScreenOf(win).camera());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->basemap(), basemap) << "a map made anew draws from the same one";
  {
    // The storm center's hub, as a route makes it (its preview maps draw from the same basemap).
    Gtk::Widget* hub = win.app->generateRoute("/storm-center");
    ASSERT_NE(hub, nullptr);
    Gtk::Window holder;
    holder.add(*hub);
    holder.show_all();
    win.world.settle(100);
  }
  EXPECT_EQ(basemap->styleDecodes(), 1) << "the dark style, decoded once";
}

// Every layer on but the wind's flow, the map is left for the places and back: no GTK or GLib
// warning on the way (the program fails on any).
TEST(MapLayoutsInTheApp, EveryLayerOnTheMapLeftForThePlacesAndBackWarnsOfNothing) {
  for (const bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    AppWindow win(1280, 720, classic, {.allServices = true});
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    bench::turnOnEveryLayerButWind(radar);
    ASSERT_TRUE(showAt(win, {41.6, -88.1}, 7, [&] { return radar.storms().enabled() && radar.alertsLoaded(); }));
    win.world.settle(500);
    radar.go(HvDestination::locations);
    ASSERT_TRUE(win.placed("locations-screen"));
    win.world.settle(500);
    radar.go(HvDestination::radarMap);
    ASSERT_TRUE(win.placed("radar-map-screen"));
    win.world.settle(500);
  }
}

// Runs a frame of the window's clock through its paint: whatever was waiting to be drawn is.
bool runAFrame(AppWindow& win) {
  GtkWidget* window = GTK_WIDGET(win.window.gobj());
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  struct Frame {
    bool ticked = false, painted = false;
  } frame;
  const gulong painted = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, Frame* f) {
    if (f->ticked) f->painted = true;
  }), &frame);
  gtk_widget_add_tick_callback(window, +[](GtkWidget*, GdkFrameClock*, gpointer f) -> gboolean {
    static_cast<Frame*>(f)->ticked = true;
    return G_SOURCE_REMOVE;
  }, &frame, nullptr);
  const bool ran = win.world.until([&] { return frame.painted; }, 30000);
  g_signal_handler_disconnect(clock, painted);
  return ran;
}

// Every raster layer of the map, in groups too.
void eachRasterLayer(tk::map::MapView& view, const std::function<void(tk::map::RasterTileLayer&)>& fn) {
  std::function<void(tk::map::Layer*)> visit = [&](tk::map::Layer* l) {
    if (auto* r = dynamic_cast<tk::map::RasterTileLayer*>(l)) fn(*r);
    if (auto* g = dynamic_cast<tk::map::LayerGroup*>(l)) std::for_each(g->layers().begin(), g->layers().end(), visit);
  };
  for (const auto& l : view.layers()) visit(l.get());
}

// Frames run until one asks for no raster tile, and every tile asked for has come or failed and
// been drawn. A frame asks for the tiles it finds missing after it is out, so tiles that look
// settled just after a change may not have been asked for yet.
bool tilesSettle(AppWindow& win, tk::map::MapView& view) {
  auto asked = [&] {
    int n = 0;
    eachRasterLayer(view, [&](tk::map::RasterTileLayer& r) { n += r.requested(); });
    return n;
  };
  auto answered = [&] {
    bool all = true;
    eachRasterLayer(view, [&](tk::map::RasterTileLayer& r) { all &= r.queued() == 0 && r.settled() >= r.requested(); });
    return all;
  };
  for (int i = 0; i < 20; ++i) {
    const int before = asked();
    if (!win.world.until(answered) || !runAFrame(win)) return false;
    if (asked() == before && answered()) return true;
  }
  return false;
}

// The map left alone with its storm cells, storm reports and saved places: a refresh of the feeds
// that brings what the map already shows, and a change of the console that touches none of them
// (as each sweep of the lightning store is), draw nothing in the window, in either look.
TEST(MapLayoutsInTheApp, ARefreshThatBringsNothingNewDrawsNothing) {
  for (const bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    AppWindow win(1280, 720, classic);
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    if (!radar.storms().enabled()) radar.toggleStorms();
    if (!radar.lsrOn()) radar.toggleLsr();
    if (!radar.placesOn()) radar.togglePlaces();
    // North Iowa, where the recorded day's storm reports and the storm cells are; Underwood too.
    const tk::map::LatLng iowa{43.05, -93.45};
    auto loaded = [&] { return radar.storms().count() > 0 && !radar.lsr().drawn().empty(); };
    ASSERT_TRUE(showAt(win, iowa, 7, loaded));
    auto& view = mapScreenOf(win).camera();
    auto places = std::dynamic_pointer_cast<tk::map::MarkerLayer>(view.layerByKey("places"));
    ASSERT_TRUE(places && !places->markers().empty());
    int storms = 0, reports = 0;
    auto stormsHeard = radar.storms().changes().listen([&] { ++storms; });
    auto reportsHeard = radar.lsr().changes().listen([&] { ++reports; });
    // The feeds asked again, each answered.
    auto refreshed = [&] {
      storms = reports = 0;
      tk::runUntilDone(radar.refresh());
      return win.world.until([&] { return storms > 0 && reports > 0; });
    };
    auto alertIds = [&] {
      std::vector<std::int64_t> ids;
      for (const auto& a : radar.ranked()) ids.push_back(a.id);
      return ids;
    };
    // Refreshed until a refresh brings what the one before it did, over Iowa (the start's own move
    // may land after ours); then the radar's tiles in (or failed).
    bool steady = false;
    for (int i = 0; i < 10 && !steady; ++i) {
      ASSERT_TRUE(showAt(win, iowa, 7, loaded));
      const auto before = alertIds();
      ASSERT_TRUE(refreshed());
      const auto at = view.camera().center;
      steady = alertIds() == before && loaded() && std::abs(at.lat - iowa.lat) < 1e-3 && std::abs(at.lon - iowa.lon) < 1e-3;
    }
    ASSERT_TRUE(steady);
    ASSERT_TRUE(tilesSettle(win, view));

    int draws = 0;
    const gulong drawn = g_signal_connect(win.window.gobj(), "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, int* n) {
      ++*n;
      return FALSE;
    }), &draws);
    ASSERT_TRUE(refreshed());
    radar.notifyListeners();
    ASSERT_TRUE(runAFrame(win));
    EXPECT_EQ(draws, 0);
    g_signal_handler_disconnect(win.window.gobj(), drawn);
  }
}

}  // namespace
}  // namespace hv
