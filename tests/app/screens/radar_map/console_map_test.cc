// The console map in a real window over a real radar console (no backend: nothing is loaded):
// the stack it lays out, taps, hover, follow, the position marks and the camera requests.
#include "app/screens/radar_map/console_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/data/basemap/basemap_store.h"
#include "app/screens/radar_map/application_map.h"
#include "app/screens/radar_map/imagery_tiles.h"
#include "app/screens/radar_map/lightning_layer.h"
#include "app/screens/radar_map/live_radar_tiles.h"
#include "app/screens/radar_map/wind_layers.h"
#include "tests/app/screens/radar_map/square_alert.h"
#include "tests/support/pump_until.h"
#include "tools/devserver/devserver.h"
#include "toolkit/map/vector_band_layer.h"
#include "tests/toolkit/map/map_window.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/runtime/clock.h"

namespace hv {
namespace {

using tk::map::Camera;
using tk::map::LatLng;
using tk::map::MapView;
using tk::map::ScreenPoint;

constexpr HvLatLng kHere{35.2, -97.4};

// Stands in for the device's position and follow switch. The fields are public so a test can set
// them directly; a bare write to engaged notifies nobody, so the map learns of it at the next
// notice, such as the one moveTo sends.
class FakeDevice : public MapDeviceSource {
 public:
  std::optional<DeviceFix> fix() const override { return fix_; }
  bool following() const override { return engaged; }
  // The flag is cleared before the notice goes out, so a listener that reads following() already
  // gets false. Each call is counted, which lets a test tell one stop from a stop repeated at
  // every step of a drag.
  void stopFollowing() override {
    engaged = false;
    ++stops;
    follow.notify();
  }
  tk::Subscription listenFix(std::function<void()> fn) override { return fixes.listen(std::move(fn)); }
  tk::Subscription listenFollow(std::function<void()> fn) override { return follow.listen(std::move(fn)); }
  // The new fix is stored before either notice. Follow listeners are told as well, so an engaged
  // flag set just beforehand is picked up together with the fix. An empty optional means the
  // position is lost.
  void moveTo(std::optional<DeviceFix> f) {
    fix_ = f;
    fixes.notify();
    follow.notify();
  }
  std::optional<DeviceFix> fix_;
  bool engaged = false;
  int stops = 0;
  tk::Notifier fixes, follow;
};

HvAlert box(std::int64_t id, const char* significance, HvLatLng c, double half) {
  return testing::squareAlert(id, significance, c, half);
}

// The map is built over the console, the view and the device, so it has to go before any of them.
// It is declared after the console and the device, and TearDown drops it while the base fixture's
// view is still there.
class ConsoleMapTest : public tk::map::MapWindowTest {
 protected:
  void SetUp() override {
    MapWindowTest::SetUp();
    view = std::make_unique<MapView>();
    open();
    // The tests give pointer positions in pixels and compare against this width. A fatal failure
    // here keeps the test body from running with a window of another size.
    ASSERT_EQ(view->camera().width, 800);
  }
  void TearDown() override {
    map.reset();
    MapWindowTest::TearDown();
  }
  void make(ConsoleMapOptions options = {}, ConsoleMapRows rows = {}, std::shared_ptr<Basemap> basemap = nullptr) {
    make(console, std::move(options), std::move(rows), std::move(basemap));
  }
  // The centre and zoom of the options passed in are overwritten here, so a test that needs
  // another opening place constructs ConsoleMap itself. The new map is constructed before the
  // assignment drops an old one; a test that wants the old one gone first resets it before calling
  // this.
  void make(RadarConsole& over, ConsoleMapOptions options = {}, ConsoleMapRows rows = {},
            std::shared_ptr<Basemap> basemap = nullptr) {
    options.center = kHere;
    options.zoom = 8;
    map = std::make_unique<ConsoleMap>(over, *view, &device, options, std::move(rows), std::move(basemap));
    pump();
  }
  // Each turn runs at most one round of the main loop without blocking, then sleeps half a
  // millisecond, so the default of 30 turns takes at least 15 ms. It waits for no condition; work
  // that depends on an answer needs spinUntil.
  void pump(int turns = 30) {
    for (int i = 0; i < turns; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(500);
  }
  // Event time moves 20 ms with each event, so gestures see a steady, increasing clock that
  // doesn't depend on how fast the test runs.
  void send(GdkEventType type, double x, double y) {
    sendPointer(type, x, y, t);
    t += 20;
  }
  // Press and release fall on the same point 20 ms apart. The extra second afterwards keeps the
  // next tap from being taken as the second half of a double click.
  void tap(ScreenPoint p) {
    send(GDK_BUTTON_PRESS, p.x, p.y);
    send(GDK_BUTTON_RELEASE, p.x, p.y);
    t += 1000;
    pump();
  }
  // Projects with the camera of this moment, so the point is stale once the view moves, zooms or
  // resizes.
  ScreenPoint at(HvLatLng p) const { return view->camera().project({p.latitude, p.longitude}); }

  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  RadarConsole console{"http://127.0.0.1:9", clock};
  FakeDevice device;
  std::unique_ptr<ConsoleMap> map;
  // Event time in milliseconds. It starts above zero because GDK reads a time of 0 as "current
  // time".
  guint32 t = 1000;
};

TEST_F(ConsoleMapTest, LaysTheConsoleOutAndKeepsLayersAcrossRebuilds) {
  int made = 0;
  ConsoleMapRows rows;
  // Live radar tiles come from elsewhere; a circle layer stands in for that row here.
  rows.factories[MapRowKind::radarTiles] = [&](const MapRow& row, MapView& v) {
    // The view hands back the layer it already holds under this key and calls the inner function
    // only when it has none, so the counter shows how many layers were really made, not how often
    // the row was laid out.
    return v.keep<tk::map::CircleLayer>(row.key, [&] {
      ++made;
      return std::make_shared<tk::map::CircleLayer>();
    });
  };
  make({}, rows);
  using S = std::vector<MapView::StackEntry>;
  // The stack is listed from the bottom up: the radar lies under the alerts, and the position
  // marks lie over everything. Each entry pairs the row's key with its opacity.
  EXPECT_EQ(view->stack(), (S{{"n0q", kRadarOpacity}, {"alerts", 1}, {"position/accuracy", 1}, {"position", 1}}));
  console.togglePlaces();
  EXPECT_EQ(view->stack(), (S{{"n0q", kRadarOpacity}, {"alerts", 1}, {"places", 1}, {"position/accuracy", 1}, {"position", 1}}));
  const auto before = view->layers();
  for (int i = 0; i < 10; ++i) console.notifyListeners();
  // Ten notices each give the map a chance to rebuild; the same layers in the same order show that
  // a rebuild reuses them, and the counter below confirms that the factory ran once.
  EXPECT_EQ(view->layers(), before);
  EXPECT_EQ(made, 1);
  console.toggleRadar();
  EXPECT_EQ(view->stack().front().key, "alerts");
}

TEST_F(ConsoleMapTest, TheApplicationsRowsDrawRadarTilesLightningAndWindByStyle) {
  make({}, applicationMapRows(console));
  auto layerOf = [&](const std::string& key) { return view->layerByKey(key); };
  EXPECT_NE(std::dynamic_pointer_cast<LiveRadarTiles>(layerOf(console.radarLayerKey())), nullptr);
  console.toggleLightning();
  console.toggleWind();
  pump();
  const auto stack = view->stack();
  auto has = [&](const std::string& key) {
    return std::any_of(stack.begin(), stack.end(), [&](const auto& e) { return e.key == key; });
  };
  // This is a copy taken while the wind was drawn as particles. The lookups after the style change
  // still use its keys, so they also show that both styles share one key.
  const auto rows = map->rows();
  // Finds a row's key by its kind, so the test doesn't depend on how keys are spelled. A kind with
  // no row gives an empty string, which the assertions below rule out before the key is used.
  auto keyOf = [&](MapRowKind kind) {
    for (const auto& r : rows) {
      if (r.kind == kind) return r.key;
    }
    return std::string();
  };
  ASSERT_FALSE(keyOf(MapRowKind::lightning).empty());
  ASSERT_FALSE(keyOf(MapRowKind::wind).empty());
  EXPECT_TRUE(has(keyOf(MapRowKind::lightning)));
  EXPECT_NE(std::dynamic_pointer_cast<LightningLayer>(layerOf(keyOf(MapRowKind::lightning))), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<WindLayer>(layerOf(keyOf(MapRowKind::wind))), nullptr);
  // Barbs replace the particles in the same row.
  console.setWindStyle(WindStyle::barbs);
  pump();
  EXPECT_NE(std::dynamic_pointer_cast<WindBarbLayer>(layerOf(keyOf(MapRowKind::wind))), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<WindLayer>(layerOf(keyOf(MapRowKind::wind))), nullptr);
}

TEST_F(ConsoleMapTest, BasemapBandsFollowRadarSatelliteAndTheLook) {
  namespace fs = std::filesystem;
  devserver::Devserver ds{{.clock = &clock}};
  char dir[] = "/tmp/console-map-tiles-XXXXXX";
  // mkdtemp writes the unique name into the array it is given, so the template must be a writable
  // array and not a string literal.
  const fs::path root = mkdtemp(dir);
  const std::string tiles = ds.addresses().basemapTemplate;
  auto store = std::make_shared<BasemapStore>(tiles, [&](std::string&) { return std::optional<fs::path>(root); });
  auto provider = std::make_shared<OfflineFirstTileProvider>(store, tiles, tk::map::makeSoupFetch("halvane-test"));
  // Reads the basemap's assets straight from the source tree, so nothing needs installing first. A
  // file that can't be opened gives nullopt rather than an empty string.
  auto basemap = std::make_shared<Basemap>(provider, [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(fs::path(HV_SOURCE_DIR) / "assets" / path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  });
  make({}, {}, basemap);
  using S = std::vector<MapView::StackEntry>;
  // Both switches are on, yet neither has a layer in the stack, because no row factories were
  // passed. They still decide the bands: the borders go when the satellite is turned off, and the
  // roads go once the radar is off too.
  ASSERT_TRUE(console.satelliteOn() && console.radarOn());
  EXPECT_EQ(view->stack(), (S{{"basemap/ground", 1}, {"basemap/roads", 1}, {"basemap/borders", 1},
                              {"basemap/labels", 1}, {"alerts", 1}, {"position/accuracy", 1}, {"position", 1}}));
  auto* ground = dynamic_cast<tk::map::VectorBandLayer*>(view->layerByKey("basemap/ground").get());
  ASSERT_NE(ground, nullptr);
  spinUntil([&] { return ground->readyTiles() > 0; }, 10000);
  EXPECT_GT(ground->readyTiles(), 0u) << "the ground band drew the devserver's tiles";

  console.toggleSatellite();
  EXPECT_EQ(view->stack(), (S{{"basemap/ground", 1}, {"basemap/roads", 1}, {"basemap/labels", 1}, {"alerts", 1},
                              {"position/accuracy", 1}, {"position", 1}}));
  console.toggleRadar();
  EXPECT_EQ(view->stack(), (S{{"basemap/ground", 1}, {"basemap/labels", 1}, {"alerts", 1},
                              {"position/accuracy", 1}, {"position", 1}}));
  // Another look keeps the bands (their tiles) and gives them the other theme.
  map->setLook(HvBrightness::light);
  // The same pointer means the same layer object, so the tiles it has drawn survive the change of
  // look.
  EXPECT_EQ(view->layerByKey("basemap/ground").get(), ground);
  EXPECT_EQ(view->camera().width, 800);
  // The order matters: first the map goes, then the view drops its layers so no new tiles are
  // asked for, then the requests still in flight finish. Only after that is the folder their tiles
  // are stored in removed.
  map.reset();
  view->setLayers({});
  spinUntil([&] { return provider->inFlight() == 0; }, 10000);
  std::error_code ec;  // a write the store still finishes may race the removal
  fs::remove_all(root, ec);
}

TEST_F(ConsoleMapTest, ANewLayoutsMapKeepsTheCameraAndTheLayers) {
  make();
  EXPECT_NEAR(view->camera().center.lat, kHere.latitude, 1e-9);
  view->moveTo({40, -90}, 7);
  console.togglePlaces();
  const auto places = view->layerByKey("places");
  map.reset();  // the layout goes; the screen's view stays
  console.notifyListeners();  // its layers call the console only, never the map that made them
  make();
  // make() again passes kHere at zoom 8, so a centre of 40 and a zoom of 7 show that the opening
  // options don't override a view that has already been placed.
  EXPECT_NEAR(view->camera().center.lat, 40, 1e-9);
  EXPECT_DOUBLE_EQ(view->camera().zoom, 7);
  EXPECT_EQ(view->layerByKey("places"), places);
}

TEST_F(ConsoleMapTest, StationGroupsFollowTheZoomWithoutANotice) {
  devserver::Devserver ds{{.clock = &clock}};
  RadarConsole served{ds.addresses().api, clock};
  ConsoleMapOptions options;
  options.center = {41.9, -88.0};
  options.zoom = 9;
  // Built directly because make() would move the centre to kHere, away from the stations this test
  // counts.
  map = std::make_unique<ConsoleMap>(served, *view, &device, options);
  view->moveTo({41.9, -88.0}, 9);
  served.toggleStations();
  tk::map::MarkerLayer* layer = nullptr;
  // The row appears once the stations are switched on, but its markers come with the served
  // answer, so the wait looks for a layer that also holds markers.
  spinUntil([&] {
    layer = dynamic_cast<tk::map::MarkerLayer*>(view->layerByKey("stations").get());
    return layer && !layer->markers().empty();
  }, 10000);
  ASSERT_NE(layer, nullptr);
  const std::size_t near = layer->markers().size();
  ASSERT_GT(near, 2u);
  const int rebuilds = map->rebuilds();
  // Three zoom levels out, distances on screen shrink by 2^3 = 8, so markers that stood apart
  // merge and their number falls. The markers are read with no turn of the main loop in between,
  // so the regrouping must happen within the move itself.
  view->moveTo({41.9, -88.0}, 6);  // the Chicago airfields now fall within one bubble's reach
  EXPECT_EQ(map->rebuilds(), rebuilds);
  EXPECT_LT(layer->markers().size(), near);
  // The console and the devserver are locals and die before TearDown runs, so the map over them
  // has to go here.
  map.reset();
}

TEST_F(ConsoleMapTest, Level2WatchesDrawTheirSweepLayers) {
  std::vector<std::string> sites{"KTLX"};
  SweepTextureHolder ktlx, mosaic;
  std::vector<std::string> asked;
  ConsoleMapRows rows;
  // The state is filled in from the local list at each rebuild, so changing the list has no effect
  // until the console sends a notice.
  rows.radarState = [&](MapStackState& s) {
    s.level2Product = true;
    s.level2Sites = sites;
  };
  rows.level2Holder = [&](const std::string& site) {
    asked.push_back(site);
    return site == "mosaic" ? &mosaic : &ktlx;
  };
  make({}, rows);
  using S = std::vector<MapView::StackEntry>;
  EXPECT_EQ(view->stack(), (S{{"level2/KTLX", 0.88}, {"alerts", 1}, {"position/accuracy", 1}, {"position", 1}}));
  EXPECT_EQ(asked.back(), "KTLX");
  sites = {"KTLX", "KINX"};
  console.notifyListeners();
  // One site gets a layer of its own; with two, a single layer named for the mosaic replaces it,
  // and its sweep is asked for under the name "mosaic" instead of a site. An empty list leaves no
  // level 2 layer, although the product flag stays set.
  EXPECT_EQ(view->stack().front(), (MapView::StackEntry{"level2/mosaic", 0.88}));
  EXPECT_EQ(asked.back(), "mosaic");
  sites.clear();
  console.notifyListeners();
  EXPECT_EQ(view->stack().front().key, "alerts");
}

TEST_F(ConsoleMapTest, HoverHighlightsTheAlertUnderThePointer) {
  make();
  console.setAlerts({box(5, "A", kHere, 0.2)});
  const ScreenPoint inside = at(kHere);
  auto hover = [&](double x, double y) { sendPointer(GDK_MOTION_NOTIFY, x, y, t += 20, 1, false); };
  hover(inside.x, inside.y);
  EXPECT_EQ(console.hoveredAlertId(), 5);
  hover(10, 10);
  EXPECT_FALSE(console.hoveredAlertId());
  // The pointer goes back over the alert so that leaving the window has a highlight to clear;
  // otherwise the last check would pass without the leave being handled.
  hover(inside.x, inside.y);
  ASSERT_EQ(console.hoveredAlertId(), 5);
  GdkEvent* leave = gdk_event_new(GDK_LEAVE_NOTIFY);
  // The event owns a reference to its window, and gdk_event_free releases it. Without the extra
  // reference here, the widget would lose one it still needs.
  leave->crossing.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view->widget())));
  gtk_widget_event(view->widget(), leave);
  gdk_event_free(leave);
  EXPECT_FALSE(console.hoveredAlertId());
}

TEST_F(ConsoleMapTest, TapsPickChooseOrClearEverything) {
  make();
  // Far enough east to stand alone: the larger square at kHere reaches 0.3 and this one 0.1, so
  // centres 0.6 apart leave a gap of 0.2 between them.
  const HvLatLng lone{kHere.latitude, kHere.longitude + 0.6};
  console.setAlerts({box(1, "W", kHere, 0.2), box(2, "A", kHere, 0.3), box(3, "Y", lone, 0.1)});

  tap(at(kHere));  // two polygons: the picker opens at the tap
  ASSERT_EQ(console.picks().size(), 2u);
  ASSERT_TRUE(console.pickerAt());

  // A station and an LSR are put on show as well, so the single tap on empty map has to clear more
  // than the picks.
  HvStation station;
  station.stationId = "X:1";
  console.showStation(station);
  console.showLsr(4);
  tap({20, 20});  // empty map
  EXPECT_TRUE(console.picks().empty());
  EXPECT_FALSE(console.selectedStation());
  EXPECT_FALSE(console.selectedLsrId());
  EXPECT_FALSE(console.selectedAlert());

  tap(at(lone));  // one pick: chosen
  ASSERT_TRUE(console.selectedAlert());
  EXPECT_EQ(console.selectedAlert()->id, 3);
}

TEST_F(ConsoleMapTest, AStationBarbUnderTheTapIsShownFirst) {
  ConsoleMapRows rows;
  rows.barbStationAt = [](const Camera&, ScreenPoint p) -> std::optional<HvStation> {
    if (std::abs(p.x - 400) > 17 || std::abs(p.y - 300) > 17) return std::nullopt;
    HvStation s;
    s.stationId = "BARB:1";
    return s;
  };
  make({}, rows);
  console.toggleWind();
  console.setWindStyle(WindStyle::barbs);
  // The square covers the tapped point too, so the tap hits both a barb and an alert, and the
  // checks show which of them wins.
  console.setAlerts({box(1, "W", kHere, 0.5)});
  if (!console.barbsFromStations()) GTEST_SKIP() << "wind needs its manifest to be switched on";
  tap({400, 300});
  ASSERT_TRUE(console.selectedStation());
  EXPECT_EQ(console.selectedStation()->stationId, "BARB:1");
  EXPECT_FALSE(console.selectedAlert());
}

TEST_F(ConsoleMapTest, FollowRaisesTheZoomOnceAndADragEndsIt) {
  make();
  // Starts away from the fix and below zoom 9, so both the jump of the centre and the raise of the
  // zoom can be seen.
  view->moveTo({30, -90}, 5);
  device.engaged = true;
  device.moveTo(DeviceFix{kHere, 20.0, std::nullopt});
  EXPECT_NEAR(view->camera().center.lat, kHere.latitude, 1e-9);
  EXPECT_DOUBLE_EQ(view->camera().zoom, 9);

  view->moveTo(view->camera().center, 11);  // a zoom that keeps the centre
  EXPECT_TRUE(device.engaged);
  const HvLatLng next{kHere.latitude + 0.01, kHere.longitude};
  device.moveTo(DeviceFix{next, 20.0, std::nullopt});
  EXPECT_NEAR(view->camera().center.lat, next.latitude, 1e-9);
  EXPECT_DOUBLE_EQ(view->camera().zoom, 11);  // the user's zoom stays

  gtk_window_resize(GTK_WINDOW(window), 640, 480);
  spinUntil([&] { return view->camera().width == 640; });
  ASSERT_EQ(view->camera().width, 640);
  EXPECT_TRUE(device.engaged) << "a resize is no move of the user";

  // A drag of 50 pixels in five steps moves the camera several times; a count of one stop shows
  // that following ends at the first of them and isn't stopped again.
  send(GDK_BUTTON_PRESS, 300, 200);
  for (int i = 1; i <= 5; ++i) send(GDK_MOTION_NOTIFY, 300 + i * 10, 200);
  send(GDK_BUTTON_RELEASE, 350, 200);
  EXPECT_FALSE(device.engaged);
  EXPECT_EQ(device.stops, 1);
}

TEST_F(ConsoleMapTest, AFixRedrawsOnlyThePositionMarks) {
  make();
  const int rebuilds = map->rebuilds();
  const auto layers = view->layers();
  device.moveTo(DeviceFix{kHere, 3000.0, 90.0});
  // An unchanged rebuild count and the same layers mean the fix went straight into the existing
  // marks. This is also why the pointer to the position layer can be kept and read again after the
  // fix is lost.
  EXPECT_EQ(map->rebuilds(), rebuilds);
  EXPECT_EQ(view->layers(), layers);
  auto* marks = dynamic_cast<tk::map::MarkerLayer*>(view->layerByKey("position").get());
  ASSERT_NE(marks, nullptr);
  ASSERT_EQ(marks->markers().size(), 1u);
  EXPECT_EQ(marks->markers()[0].label, "Your location");
  const auto circles = accuracyCircles(device.fix());
  ASSERT_EQ(circles.size(), 1u);
  // The 3000 of the fix gives a circle of radius 1500, measured in metres on the ground and not in
  // pixels, so it scales with the map. A value of zero gives no circle at all.
  EXPECT_DOUBLE_EQ(circles[0].radius, 1500);
  EXPECT_TRUE(circles[0].inMetres);
  EXPECT_TRUE(accuracyCircles(DeviceFix{kHere, 0.0, std::nullopt}).empty());
  device.moveTo(std::nullopt);
  EXPECT_TRUE(marks->markers().empty());
}

// A notice of the console that changes nothing the map shows (its scan tick, an answer bringing the
// same alerts) asks for no frame: a map left alone stays undrawn. Read off the window's invalid
// area at once, before any frame could take it.
TEST_F(ConsoleMapTest, NoticesThatChangeNothingShownAskForNoFrame) {
  make();
  console.setAlerts({box(1, "W", kHere, 0.5), box(2, "A", kHere, 0.3)});
  pump();
  // Caught up with what the first frames settled (the look of the window it was shown in).
  console.notifyListeners();
  pump();
  GdkWindow* w = gtk_widget_get_window(window);
  auto invalidated = [&] {
    // GDK hands over the window's pending area and clears it, or returns null when nothing is
    // pending. The caller owns the region, and each call therefore reports only what was
    // invalidated since the last one.
    cairo_region_t* r = gdk_window_get_update_area(w);
    const bool any = r != nullptr;
    if (r) cairo_region_destroy(r);
    return any;
  };
  // The result is dropped on purpose: this call empties whatever earlier work left pending, so the
  // next reading covers the notices below and nothing else.
  invalidated();
  for (int i = 0; i < 5; ++i) console.notifyListeners();
  // Equal alerts in newly built objects, as a repeated answer would bring them: the map has to
  // compare what they hold, not which objects they are.
  console.setAlerts({box(1, "W", kHere, 0.5), box(2, "A", kHere, 0.3)});
  console.notifyListeners();
  EXPECT_FALSE(invalidated());
  // What does change is drawn.
  console.setAlerts({box(1, "W", kHere, 0.5), box(2, "A", kHere, 0.3), box(3, "W", kHere, 0.1)});
  console.notifyListeners();
  EXPECT_TRUE(invalidated());
  console.toggleRadar();
  EXPECT_TRUE(invalidated());
}

TEST_F(ConsoleMapTest, FitWithInsetsWiderThanTheViewKeepsABox) {
  gtk_window_resize(GTK_WINDOW(window), 360, 600);
  spinUntil([&] { return view->camera().width == 360; });
  ASSERT_EQ(view->camera().width, 360);
  make();
  const HvAlert alert = box(9, "W", {41.0, -93.0}, 0.4);
  console.openAlert(alert);
  // The map opens at latitude 35.2, so coming within one degree of 41 can only mean that the fit
  // was carried out.
  spinUntil([&] { return std::abs(view->camera().center.lat - 41.0) < 1.0; });
  const Camera cam = view->camera();
  ASSERT_TRUE(std::isfinite(cam.zoom));
  EXPECT_GE(cam.zoom, 2);
  EXPECT_LE(cam.zoom, 19);
  for (const auto& p : alert.rings[0]) {
    const ScreenPoint s = cam.project({p.lat, p.lon});
    // Half a pixel of slack on either side allows for rounding in the projection.
    EXPECT_GE(s.x, -0.5);
    EXPECT_LE(s.x, cam.width + 0.5);
  }
  EXPECT_TRUE(map->cameraPlaced());
  EXPECT_FALSE(console.pendingFit());
}

// The opening view is the backend's focus, fitted once it has answered; a map the user dragged
// before the answer came (a slow network) stays where they took it.
TEST_F(ConsoleMapTest, TheOpeningFocusPlacesOnlyAMapNobodyMoved) {
  devserver::Devserver ds{{.clock = &clock}};
  // Runs once every after-frame call asked for before it has run.
  auto framesRun = [&] {
    bool ran = false;
    view->afterFrame([&] { ran = true; });
    spinUntil([&] { return ran; });
    return ran;
  };
  for (const bool dragged : {false, true}) {
    SCOPED_TRACE(dragged ? "dragged first" : "left alone");
    tk::MemoryPreferenceStore prefs;  // no remembered view: the console asks for the focus
    RadarConsole opening(ds.addresses().api, clock, &prefs);
    make(opening);
    // Lets the work the new map has put off until after a frame run first, so the drag that
    // follows isn't mixed up with the map's own opening placement.
    ASSERT_TRUE(framesRun());
    if (dragged) {
      send(GDK_BUTTON_PRESS, 300, 200);
      for (int i = 1; i <= 5; ++i) send(GDK_MOTION_NOTIFY, 300 + i * 20, 200 + i * 10);
      t += 500;  // held still before letting go: no fling moves it on
      send(GDK_BUTTON_RELEASE, 400, 250);
    }
    const Camera before = view->camera();
    tk::runUntilDone(opening.open());
    ASSERT_TRUE(opening.openingFocus() && !opening.openingFocus()->isEmpty());
    // The fit to the focus may wait for a frame, so the camera is read only after one has passed.
    // For the dragged map, the same wait gives a wrong move time to show.
    ASSERT_TRUE(framesRun());
    const Camera cam = view->camera();
    if (dragged) {
      EXPECT_DOUBLE_EQ(cam.center.lat, before.center.lat);
      EXPECT_DOUBLE_EQ(cam.center.lon, before.center.lon);
      EXPECT_DOUBLE_EQ(cam.zoom, before.zoom);
    } else {
      const auto [west, south, east, north] = opening.openingFocus()->bbox;
      // The projection keeps boxes upright, so two opposite corners inside the view put the whole
      // focus inside it.
      for (const LatLng corner : {LatLng{south, west}, LatLng{north, east}}) {
        const ScreenPoint p = cam.project(corner);
        EXPECT_TRUE(p.x >= 0 && p.x <= cam.width && p.y >= 0 && p.y <= cam.height) << p.x << "," << p.y;
      }
      // Longitude is linear across the map, so the middle of the view is the mean of west and
      // east. Latitude is stretched by the projection, so its mean isn't compared.
      EXPECT_NEAR(cam.center.lon, (west + east) / 2, 1e-6);
    }
    EXPECT_TRUE(map->cameraPlaced());
    map.reset();
  }
}

TEST(FittingInsets, ShrinkSoABoxRemainsAndNeverGoNegative) {
  struct Case {
    tk::map::Padding in;
    double w, h;
  };
  // The insets run left, top, right, bottom. In the first case the sides take 60 + 436 = 496 of a
  // width of 360, which would leave -136. The others are a view where they fit, a view with no
  // size yet, and insets that are huge, not a number or negative.
  const Case cases[] = {{{60, 60, 436, 60}, 360, 600},
                        {{60, 60, 436, 60}, 1280, 720},
                        {{60, 60, 436, 60}, 0, 0},
                        {{1e9, NAN, -5, 60}, 300, 200}};
  for (const auto& c : cases) {
    const auto p = fittingInsets(c.in, c.w, c.h);
    for (double v : {p.left, p.top, p.right, p.bottom}) {
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_GE(v, 0);
    }
    // At least a third of the view, and no less than 32, must remain, but never more than the view
    // has. For a width of 360 that is 120; for a width of 0 it is 0. The tiny allowance absorbs
    // floating-point error.
    EXPECT_GE(c.w - p.left - p.right, std::min(c.w, std::max(32.0, c.w / 3)) - 1e-9);
    EXPECT_GE(c.h - p.top - p.bottom, std::min(c.h, std::max(32.0, c.h / 3)) - 1e-9);
    const auto cam = tk::map::fitBounds({-93.4, 40.6, -92.6, 41.4}, std::max(1.0, c.w), std::max(1.0, c.h), {p, 0, {}});
    EXPECT_TRUE(std::isfinite(cam.zoom) && cam.zoom >= 2 && cam.zoom <= 19);
  }
  // Insets that fit are kept as they are.
  const auto wide = fittingInsets({60, 60, 436, 60}, 1280, 720);
  EXPECT_DOUBLE_EQ(wide.right, 436);
  EXPECT_DOUBLE_EQ(wide.left, 60);
}

// The running application's satellite and observation-field rows, drawn from the devserver.
class ImageryRowsTest : public tk::map::MapWindowTest {
 protected:
  void SetUp() override {
    // Set before the console is made, so the address is in place whenever it is read, and unset
    // again in TearDown so later tests don't inherit it.
    setenv("HV_SATELLITE_BASE", ds.addresses().satellite.c_str(), 1);
    console = std::make_unique<RadarConsole>(ds.addresses().api, clock);
    MapWindowTest::SetUp();
    view = std::make_unique<MapView>();
    open();
    ConsoleMapOptions options;
    options.center = {41.6, -88.0};
    options.zoom = 6;
    map = std::make_unique<ConsoleMap>(*console, *view, &device, options, applicationMapRows(*console));
  }
  void TearDown() override {
    map.reset();
    // The view's layers can still call the console while the window comes down, so the console is
    // only disposed of here and is destroyed after the base fixture has finished.
    console->dispose();
    MapWindowTest::TearDown();
    console.reset();
    unsetenv("HV_SATELLITE_BASE");
  }
  // Every tile layer of the row has drawn tiles.
  bool drawn(const std::shared_ptr<ImageryLayer>& row) {
    // A row with no layers would otherwise pass the loop below without a single check and count as
    // drawn.
    if (!row || row->layers().empty()) return false;
    for (auto* l : row->layers()) {
      auto* tiles = dynamic_cast<tk::map::RasterTileLayer*>(l);
      if (!tiles || tiles->readyTiles() == 0) return false;
    }
    return true;
  }

  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  std::unique_ptr<RadarConsole> console;
  FakeDevice device;
  std::unique_ptr<ConsoleMap> map;
};

TEST_F(ImageryRowsTest, SatelliteAndObservationFieldRowsDrawTheBackendsTiles) {
  // Switched on from off, whatever the saved layers say, so the feed loads.
  if (console->satelliteOn()) console->toggleSatellite();
  console->toggleSatellite();
  ASSERT_TRUE(testing::pumpUntil([&] { return view->layerByKey("satellite") != nullptr; }))
      << "frame " << console->satellite().frame().value_or("none") << " failed " << console->satellite().failed()
      << " loaded " << console->satellite().loadedAt().has_value() << " base " << console->satellite().base()
      << " on " << console->satelliteOn();
  auto satellite = std::dynamic_pointer_cast<SatelliteLayer>(view->layerByKey("satellite"));
  ASSERT_NE(satellite, nullptr);
  ASSERT_TRUE(testing::pumpUntil([&] { return drawn(satellite); }))
      << satellite->layers().size() << " satellite layers";
  // The number of layers at zoom 6, below the detail range, taken so that the detail layer shows
  // up as exactly one more.
  const std::size_t below = satellite->layers().size();
  if (console->satellite().hasDetail()) {
    // Into the detail range the stack is not rebuilt; the row plans itself again when it paints.
    view->moveTo({41.6, -88.0}, console->satellite().detailMinZoom());
    ASSERT_TRUE(testing::pumpUntil([&] { return satellite->layers().size() == below + 1; }));
  }

  if (console->temperatureOn()) console->toggleTemperature();
  console->toggleTemperature();
  ASSERT_TRUE(testing::pumpUntil([&] { return view->layerByKey("obsfield/temperature") != nullptr; }));
  auto field = std::dynamic_pointer_cast<ImageryLayer>(view->layerByKey("obsfield/temperature"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->layers().size(), 1u);
  EXPECT_TRUE(testing::pumpUntil([&] { return drawn(field); }));
  // Rows stack as the table orders them: satellite under the field.
  const auto stack = view->stack();
  auto at = [&](const std::string& key) {
    return std::find_if(stack.begin(), stack.end(), [&](const auto& e) { return e.key == key; }) - stack.begin();
  };
  EXPECT_LT(at("satellite"), at("obsfield/temperature"));
}

// The field's tiles keep to the box the observation service's manifest gives, as the
// application's rows read it from the console: none is asked for east of it.
TEST_F(ImageryRowsTest, AnObservationFieldAsksOnlyForTilesInsideTheManifestsBox) {
  auto manifest = ds.obsFields().manifest();
  manifest["bounds"] = {-110, 25, -91, 50};
  // The narrowed manifest is served for up to 1000 requests, so a repeated load during the test
  // can't bring the wider box back.
  ds.faults().set("/obsfield/manifest.json", {.body = manifest.dump(), .count = 1000});
  if (console->temperatureOn()) console->toggleTemperature();
  console->toggleTemperature();
  ASSERT_TRUE(testing::pumpUntil([&] { return console->obsFields().loaded(); }));
  ASSERT_EQ(console->obsFieldBounds(), (GeoBounds{.west = -110, .south = 25, .east = -91, .north = 50}));
  const std::string prefix = "/obsfield/temperature/";
  auto drawnField = [&] {
    auto field = std::dynamic_pointer_cast<ImageryLayer>(view->layerByKey("obsfield/temperature"));
    return field && drawn(field);
  };
  ASSERT_TRUE(testing::pumpUntil(drawnField));
  // Until the manifest came the field knew no box; what it asks for from here on keeps to it. A
  // view one zoom deeper, reaching from about -92 to -83 across: tiles that begin west of -91.
  const std::size_t before = ds.requests().size();
  view->moveTo({41.6, -87.5}, 7);
  auto tiles = [&] {
    std::vector<std::array<int, 3>> out;
    const auto& log = ds.requests();
    for (std::size_t i = before; i < log.size(); ++i) {
      if (log[i].path.rfind(prefix, 0) != 0) continue;
      std::array<int, 3> zxy{};
      // Only paths with three whole numbers after the prefix count as tiles; anything else under
      // that prefix is passed over.
      if (std::sscanf(log[i].path.c_str() + prefix.size(), "%d/%d/%d", &zxy[0], &zxy[1], &zxy[2]) == 3) out.push_back(zxy);
    }
    return out;
  };
  ASSERT_TRUE(testing::pumpUntil([&] { return !tiles().empty() && drawnField(); }));
  for (const auto& [z, x, y] : tiles()) {
    // The west edge of tile column x in degrees. At zoom 7 a tile is 360 / 128 = 2.8125 wide, so
    // column 31 begins at -92.8125 and may be asked for, while column 32 begins at -90, east of
    // the box, and would fail.
    const double west = x / std::exp2(z) * 360 - 180;
    EXPECT_LT(west, -91) << z << "/" << x << "/" << y;
  }
}

}  // namespace
}  // namespace hv
