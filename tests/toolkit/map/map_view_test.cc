// A real map window under Xvfb, driven by synthetic pointer events.
#include "toolkit/map/map_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "tests/toolkit/map/map_window.h"
#include "tests/toolkit/map/tile_images.h"
#include "toolkit/map/layers.h"
#include "toolkit/map/raster_tile_layer.h"

namespace tk::map {
namespace {

class MapWindow : public MapWindowTest {
 protected:
  void SetUp() override {
    MapWindowTest::SetUp();
    if (HasFatalFailure()) return;
    view = std::make_unique<MapView>();
    open();
    if (HasFatalFailure()) return;
    ASSERT_EQ(view->camera().width, 800);
    view->moveTo({41.88, -87.63}, 10);
  }

  void send(GdkEventType type, double x, double y, guint32 time, guint button = 1) {
    sendPointer(type, x, y, time, button);
  }
  void scroll(double x, double y, GdkScrollDirection dir) {
    GdkEvent* e = gdk_event_new(GDK_SCROLL);
    e->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view->widget())));
    e->scroll.x = x;
    e->scroll.y = y;
    e->scroll.direction = dir;
    gtk_widget_event(view->widget(), e);
    gdk_event_free(e);
  }
  void pinch(GdkTouchpadGesturePhase phase, double x, double y, double scale) {
    GdkEvent* e = gdk_event_new(GDK_TOUCHPAD_PINCH);
    e->touchpad_pinch.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view->widget())));
    e->touchpad_pinch.phase = phase;
    e->touchpad_pinch.x = x;
    e->touchpad_pinch.y = y;
    e->touchpad_pinch.scale = scale;
    gtk_widget_event(view->widget(), e);
    gdk_event_free(e);
  }
  // A finger: sequence n of a touch screen.
  void touch(GdkEventType type, int finger, double x, double y) {
    GdkEvent* e = gdk_event_new(type);
    e->touch.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view->widget())));
    e->touch.sequence = reinterpret_cast<GdkEventSequence*>(static_cast<std::uintptr_t>(finger));
    e->touch.x = x;
    e->touch.y = y;
    e->touch.time = t;
    gtk_widget_event(view->widget(), e);
    gdk_event_free(e);
  }
  void fingerTap(double x, double y) {
    touch(GDK_TOUCH_BEGIN, 1, x, y);
    t += 40;
    touch(GDK_TOUCH_END, 1, x, y);
    t += 100;
  }
  // The second press of a double click (or a finger's second tap) held and moved to (x, y).
  void doubleTapDrag(bool finger, double x0, double y0, double x1, double y1) {
    if (finger) {
      fingerTap(x0, y0);
      touch(GDK_TOUCH_BEGIN, 1, x0, y0);
    } else {
      send(GDK_BUTTON_PRESS, x0, y0, t);
      send(GDK_BUTTON_RELEASE, x0, y0, t + 40);
      send(GDK_BUTTON_PRESS, x0, y0, t + 140);
      send(GDK_2BUTTON_PRESS, x0, y0, t + 140);
    }
    for (int i = 1; i <= 4; ++i) {
      t += 30;
      const double x = x0 + (x1 - x0) * i / 4, y = y0 + (y1 - y0) * i / 4;
      if (finger) touch(GDK_TOUCH_UPDATE, 1, x, y);
      else send(GDK_MOTION_NOTIFY, x, y, t + 140);
    }
    if (finger) touch(GDK_TOUCH_END, 1, x1, y1);
    else send(GDK_BUTTON_RELEASE, x1, y1, t + 140);
    t += 1000;
  }
  void drag(double x0, double y0, double x1, double y1, guint32 ms, int steps = 10) {
    send(GDK_BUTTON_PRESS, x0, y0, t);
    for (int i = 1; i <= steps; ++i) {
      send(GDK_MOTION_NOTIFY, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, t + ms * i / steps);
    }
    t += ms;
    send(GDK_BUTTON_RELEASE, x1, y1, t);
    t += 1000;
  }
  static void expectAt(const Camera& cam, LatLng p, ScreenPoint want, double tol = 1e-3) {
    const ScreenPoint s = cam.project(p);
    EXPECT_NEAR(s.x, want.x, tol);
    EXPECT_NEAR(s.y, want.y, tol);
  }

  // Runs until a frame has been drawn.
  void frame() {
    bool drawn = false;
    view->afterFrame([&] { drawn = true; });
    spinUntil([&] { return drawn; });
  }
  // Whether some of the window waits to be drawn again; read before any frame could take it.
  bool invalidated() const {
    cairo_region_t* r = gdk_window_get_update_area(gtk_widget_get_window(window));
    if (r) cairo_region_destroy(r);
    return r != nullptr;
  }

  guint32 t = 1000;
};

TEST_F(MapWindow, DragPansTheMapWithThePointer) {
  std::vector<MapEventType> types;
  auto sub1 = view->events.listen([&](const MapEvent& e) {
    if (e.source == MapEventSource::Drag) types.push_back(e.type);
  });
  int gestureMoves = 0;
  auto sub2 = view->positionChanged.listen([&](const Camera&, bool gesture) { gestureMoves += gesture; });
  const LatLng grabbed = view->camera().unproject({400, 300});
  drag(400, 300, 520, 210, 2000);  // slow: no fling
  expectAt(view->camera(), grabbed, {520, 210});
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), MapEventType::MoveStart);
  EXPECT_EQ(types.back(), MapEventType::MoveEnd);
  EXPECT_GT(gestureMoves, 0);
}

TEST_F(MapWindow, FastDragFlingsOnAndComesToRest) {
  bool flingEnded = false;
  auto sub3 = view->events.listen([&](const MapEvent& e) {
    if (e.source == MapEventSource::Fling && e.type == MapEventType::MoveEnd) flingEnded = true;
  });
  const LatLng grabbed = view->camera().unproject({200, 300});
  drag(200, 300, 400, 300, 100);  // 2000 px/s
  spinUntil([&] { return flingEnded; }, 5000);
  EXPECT_TRUE(flingEnded);
  EXPECT_GT(view->camera().project(grabbed).x, 420);  // it kept going after the release
  EXPECT_NEAR(view->camera().project(grabbed).y, 300, 1);
}

// What a view that commits a point at a gesture's end counts: a drag's end with no fling after
// it, or the end of the fling.
struct GestureEnds {
  int ends = 0;
  bool dragEndSaidFling = false;
  tk::Subscription sub;
  explicit GestureEnds(MapView& v)
      : sub(v.events.listen([this](const MapEvent& e) {
          if (e.type != MapEventType::MoveEnd) return;
          if (e.source == MapEventSource::Drag) {
            dragEndSaidFling = e.flingFollows;
            if (!e.flingFollows) ++ends;
          } else if (e.source == MapEventSource::Fling) {
            ++ends;
          }
        })) {}
};

TEST_F(MapWindow, ADragEndsOnceWithOrWithoutAFling) {
  GestureEnds slow(*view);
  drag(400, 300, 520, 210, 2000);
  EXPECT_EQ(slow.ends, 1);
  EXPECT_FALSE(slow.dragEndSaidFling);

  GestureEnds fast(*view);
  bool flingStarted = false;
  auto sub = view->events.listen([&](const MapEvent& e) {
    if (e.source == MapEventSource::Fling && e.type == MapEventType::MoveStart) flingStarted = true;
  });
  drag(200, 300, 400, 300, 100);
  EXPECT_TRUE(fast.dragEndSaidFling);
  EXPECT_TRUE(flingStarted);
  EXPECT_EQ(fast.ends, 0);  // the fling is still carrying the map
  spinUntil([&] { return fast.ends > 0; }, 5000);
  EXPECT_EQ(fast.ends, 1);

  // A press that catches a fling ends it: still one end for that gesture.
  GestureEnds caught(*view);
  drag(200, 300, 400, 300, 100);
  ASSERT_EQ(caught.ends, 0);
  send(GDK_BUTTON_PRESS, 300, 300, t);
  send(GDK_BUTTON_RELEASE, 300, 300, t + 20);
  EXPECT_EQ(caught.ends, 1);
}

TEST_F(MapWindow, ZoomRangeOfOneView) {
  // The default keeps the map's own range.
  view->moveTo({41.88, -87.63}, 1);
  EXPECT_DOUBLE_EQ(view->camera().zoom, kMinZoom);
  // A narrower one pulls the camera in at once and holds every way of zooming to it.
  view->setZoomRange(3, 18);
  EXPECT_DOUBLE_EQ(view->camera().zoom, 3);
  view->moveTo({41.88, -87.63}, 2);
  EXPECT_DOUBLE_EQ(view->camera().zoom, 3);
  const LatLng under = view->camera().unproject({200, 150});
  scroll(200, 150, GDK_SCROLL_DOWN);
  EXPECT_DOUBLE_EQ(view->camera().zoom, 3);
  expectAt(view->camera(), under, {200, 150});
  pinch(GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 300, 300, 1);
  pinch(GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 300, 300, 0.25);
  pinch(GDK_TOUCHPAD_GESTURE_PHASE_END, 300, 300, 0.25);
  EXPECT_DOUBLE_EQ(view->camera().zoom, 3);
  view->moveTo({41.88, -87.63}, 17.5);
  send(GDK_BUTTON_PRESS, 600, 420, t);
  send(GDK_BUTTON_RELEASE, 600, 420, t + 50);
  send(GDK_BUTTON_PRESS, 600, 420, t + 150);
  send(GDK_2BUTTON_PRESS, 600, 420, t + 150);
  send(GDK_BUTTON_RELEASE, 600, 420, t + 200);
  t += 1000;
  EXPECT_DOUBLE_EQ(view->camera().zoom, 18);
  view->fitTo({-87.6301, 41.8799, -87.63, 41.88}, {{}, 0, std::nullopt});  // fits at 19 and over
  EXPECT_DOUBLE_EQ(view->camera().zoom, 18);
  EXPECT_DOUBLE_EQ(view->minZoom(), 3);
  EXPECT_DOUBLE_EQ(view->maxZoom(), 18);
}

TEST_F(MapWindow, WheelDoubleClickAndPinchZoomAboutThePointer) {
  const double z0 = view->camera().zoom;
  const LatLng under = view->camera().unproject({200, 150});
  scroll(200, 150, GDK_SCROLL_UP);
  EXPECT_DOUBLE_EQ(view->camera().zoom, z0 + 0.5);
  expectAt(view->camera(), under, {200, 150});

  const LatLng under2 = view->camera().unproject({600, 420});
  send(GDK_BUTTON_PRESS, 600, 420, t);
  send(GDK_BUTTON_RELEASE, 600, 420, t + 50);
  send(GDK_BUTTON_PRESS, 600, 420, t + 150);
  send(GDK_2BUTTON_PRESS, 600, 420, t + 150);
  send(GDK_BUTTON_RELEASE, 600, 420, t + 200);
  EXPECT_DOUBLE_EQ(view->camera().zoom, z0 + 1.5);
  expectAt(view->camera(), under2, {600, 420});

  const LatLng under3 = view->camera().unproject({300, 300});
  pinch(GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 300, 300, 1);
  pinch(GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 300, 300, 1.5);
  pinch(GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 300, 300, 0.5);
  pinch(GDK_TOUCHPAD_GESTURE_PHASE_END, 300, 300, 0.5);
  EXPECT_NEAR(view->camera().zoom, z0 + 0.5, 1e-9);
  expectAt(view->camera(), under3, {300, 300});
}

// The second press of a double click or a finger's double tap, held: dragged down it zooms in
// by a level per 100 px about where it went down, up it zooms out; it pans nothing, taps nothing,
// and let go where it was it zooms in one level.
TEST_F(MapWindow, ADoubleTapHeldAndDraggedZoomsAboutWhereItWentDown) {
  int taps = 0;
  auto tapSub = view->tapped.listen([&](LatLng, ScreenPoint) { ++taps; });
  std::vector<MapEventType> zoomEvents;
  auto eventSub = view->events.listen([&](const MapEvent& e) {
    if (e.source == MapEventSource::DoubleClick) zoomEvents.push_back(e.type);
    EXPECT_NE(e.source, MapEventSource::Drag);
  });
  for (const bool finger : {false, true}) {
    SCOPED_TRACE(finger ? "finger" : "pointer");
    view->moveTo({41.88, -87.63}, 10);
    const LatLng under = view->camera().unproject({500, 260});
    zoomEvents.clear();
    taps = 0;
    doubleTapDrag(finger, 500, 260, 510, 410);
    EXPECT_NEAR(view->camera().zoom, 11.5, 1e-9);
    expectAt(view->camera(), under, {500, 260});
    EXPECT_EQ(taps, 1);  // the first tap alone
    ASSERT_GE(zoomEvents.size(), 3u);
    EXPECT_EQ(zoomEvents.front(), MapEventType::MoveStart);
    EXPECT_EQ(zoomEvents.back(), MapEventType::MoveEnd);
    doubleTapDrag(finger, 300, 300, 300, 100);
    EXPECT_NEAR(view->camera().zoom, 9.5, 1e-9);
    doubleTapDrag(finger, 300, 300, 303, 302);  // within the wobble of a tap
    EXPECT_NEAR(view->camera().zoom, 10.5, 1e-9);
  }
}

// Fingers on a touch screen: one pans and taps; two pinch, zooming by how far they spread and
// keeping what lay under their midpoint under it; the finger left after a pinch does nothing.
TEST_F(MapWindow, FingersPanTapAndPinch) {
  int taps = 0;
  auto tapSub = view->tapped.listen([&](LatLng, ScreenPoint) { ++taps; });
  std::vector<MapEventType> pinch;
  auto eventSub = view->events.listen([&](const MapEvent& e) {
    if (e.source == MapEventSource::Pinch) pinch.push_back(e.type);
  });
  const LatLng grabbed = view->camera().unproject({400, 300});
  touch(GDK_TOUCH_BEGIN, 1, 400, 300);
  for (int i = 1; i <= 10; ++i) {
    t += 200;  // slow: no fling
    touch(GDK_TOUCH_UPDATE, 1, 400 + 12 * i, 300 - 9 * i);
  }
  touch(GDK_TOUCH_END, 1, 520, 210);
  t += 1000;
  expectAt(view->camera(), grabbed, {520, 210});
  EXPECT_EQ(taps, 0);
  fingerTap(200, 200);
  EXPECT_EQ(taps, 1);
  t += 1000;

  const double z0 = view->camera().zoom;
  const LatLng between = view->camera().unproject({350, 300});
  touch(GDK_TOUCH_BEGIN, 1, 300, 300);
  t += 20;
  touch(GDK_TOUCH_BEGIN, 2, 400, 300);
  t += 30;
  touch(GDK_TOUCH_UPDATE, 2, 450, 300);
  t += 30;
  touch(GDK_TOUCH_UPDATE, 1, 260, 340);
  touch(GDK_TOUCH_UPDATE, 2, 460, 340);  // 200 apart, their midpoint at (360, 340)
  EXPECT_NEAR(view->camera().zoom, z0 + 1, 1e-9);
  expectAt(view->camera(), between, {360, 340});
  touch(GDK_TOUCH_END, 2, 460, 340);
  const Camera after = view->camera();
  touch(GDK_TOUCH_UPDATE, 1, 100, 100);
  touch(GDK_TOUCH_END, 1, 100, 100);
  EXPECT_EQ(view->camera().center.lat, after.center.lat);
  EXPECT_EQ(view->camera().center.lon, after.center.lon);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(pinch.front(), MapEventType::MoveStart);
  EXPECT_EQ(pinch.back(), MapEventType::MoveEnd);
  EXPECT_EQ(std::count(pinch.begin(), pinch.end(), MapEventType::MoveEnd), 1);
}

TEST_F(MapWindow, FitToABoxAndMoveWithAnId) {
  const GeoBox box{-91.5, 36.9, -87.0, 42.5};  // Illinois
  std::string lastId;
  auto sub4 = view->events.listen([&](const MapEvent& e) { lastId = e.id; });
  view->fitTo(box, {{60, 60, 436, 60}, 0, std::nullopt}, "alert-fit");
  EXPECT_EQ(lastId, "alert-fit");
  const ScreenPoint nw = view->camera().project({box.north, box.west});
  const ScreenPoint se = view->camera().project({box.south, box.east});
  EXPECT_GE(nw.x, 60 - 1e-6);
  EXPECT_GE(nw.y, 60 - 1e-6);
  EXPECT_LE(se.x, 800 - 436 + 1e-6);
  EXPECT_LE(se.y, 600 - 60 + 1e-6);
  EXPECT_TRUE(std::fabs(se.y - nw.y - 480) < 1e-6 || std::fabs(se.x - nw.x - 304) < 1e-6);
  view->moveTo({35, -97}, 30, "follow");
  EXPECT_EQ(lastId, "follow");
  EXPECT_DOUBLE_EQ(view->camera().zoom, kMaxZoom);
}

// A box fitted across the 180th meridian (a track written past 180 E) puts the camera on the first
// copy of the world, and a drag past the meridian keeps it there: the centre is always a longitude
// within -180..180, the view the same.
TEST_F(MapWindow, TheCameraStaysOnTheFirstCopyOfTheWorld) {
  view->fitTo({170, 10, 200, 30}, {{0, 0, 0, 0}, 0, std::nullopt});
  EXPECT_NEAR(view->camera().center.lon, -175, 1e-6);
  view->moveTo({20, 179.9}, 6);
  const double x = view->camera().project({20, 179.9}).x;
  EXPECT_NEAR(x, 400, 1e-6);
  // 100 px east at zoom 6 is 2.197 degrees: past the meridian, on the first copy.
  view->moveTo(view->camera().unproject({400 + 100, 300}), 6);
  EXPECT_NEAR(view->camera().center.lon, 179.9 + 100 * 360.0 / (256 * 64) - 360, 1e-6);
}

TEST_F(MapWindow, MarkersAreHitTopFirstAndOtherTapsReachTheMap) {
  const LatLng p = view->camera().unproject({400, 300});
  std::vector<std::string> hits;
  auto marker = [&](const char* name, double w, bool takes) {
    Marker m;
    m.point = p;
    m.width = w;
    m.height = w;
    m.takesTaps = takes;
    m.label = name;
    m.draw = [](cairo_t* cr, double mw, double mh) {
      cairo_rectangle(cr, 0, 0, mw, mh);
      cairo_fill(cr);
    };
    m.onTap = [&hits, name] { hits.push_back(name); };
    return m;
  };
  auto lower = std::make_shared<MarkerLayer>();
  auto upper = std::make_shared<MarkerLayer>();
  lower->setMarkers({marker("big", 66, true)});
  upper->setMarkers({marker("small", 26, true), marker("ghost", 34, false)});
  view->setLayers({lower, upper});
  std::vector<LatLng> mapTaps;
  auto sub5 = view->tapped.listen([&](LatLng at, ScreenPoint) { mapTaps.push_back(at); });

  send(GDK_BUTTON_PRESS, 402, 301, t);  // inside all three; the ghost lets it through
  send(GDK_BUTTON_RELEASE, 403, 302, t + 80);
  send(GDK_BUTTON_PRESS, 425, 320, t + 2000);  // outside the small one, inside the big one
  send(GDK_BUTTON_RELEASE, 425, 320, t + 2080);
  send(GDK_BUTTON_PRESS, 100, 100, t + 4000);  // no marker there
  send(GDK_BUTTON_RELEASE, 104, 103, t + 4080);  // within the tap slop
  EXPECT_EQ(hits, (std::vector<std::string>{"small", "big"}));
  ASSERT_EQ(mapTaps.size(), 1u);
  expectAt(view->camera(), mapTaps[0], {104, 103});
}

TEST_F(MapWindow, PainterLayerRepaintsOnlyWhenNeeded) {
  auto painter = std::make_shared<PainterLayer>([](cairo_t* cr, const Camera& cam) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, cam.width / 2, cam.height);
    cairo_fill(cr);
  });
  view->setLayers({painter});
  auto frame = [&] {
    bool drawn = false;
    view->afterFrame([&] { drawn = true; });
    spinUntil([&] { return drawn; });
  };
  frame();
  const int first = painter->paints();
  view->redraw();
  frame();
  EXPECT_EQ(painter->paints(), first);  // same camera: the cached surface was reused
  view->moveTo({41.0, -87.0}, 9);
  frame();
  EXPECT_EQ(painter->paints(), first + 1);
  painter->markDirty();
  frame();
  EXPECT_EQ(painter->paints(), first + 2);
}

// Answers the tiles asked for when told: each with the same image, or each with a failure.
struct HeldTiles : RasterTileProvider {
  std::vector<std::function<void(std::optional<std::string>, std::string)>> pending;
  void fetch(tk::vector::TileId, std::function<void(std::optional<std::string>, std::string)> done) override {
    pending.push_back(std::move(done));
  }
  void answer(std::optional<std::string> bytes) {
    for (auto& done : std::exchange(pending, {})) done(bytes, bytes ? "" : "refused");
  }
};

// Tiles that cannot be had (no network) leave a map alone that never showed them; an image on
// show that fails to reload is taken down, and that is drawn.
TEST_F(MapWindow, AFailedTileDrawsTheMapOnlyWhenItTakesAnImageDown) {
  auto held = std::make_shared<HeldTiles>();
  RasterTileOptions o;
  o.fadeInMs = 0;
  o.errorPolicy = TileErrorPolicy::clear;
  o.provider = held;
  auto tiles = std::make_shared<RasterTileLayer>(o);
  view->setLayers({tiles});
  frame();
  ASSERT_FALSE(held->pending.empty());
  frame();
  ASSERT_FALSE(invalidated());
  held->answer(std::nullopt);
  EXPECT_FALSE(invalidated());

  tiles->setProvider(held);
  frame();
  held->answer(solidPng(128, 128, 128));
  spinUntil([&] { return tiles->readyTiles() > 0 && tiles->settled() == tiles->requested(); });
  ASSERT_GT(tiles->readyTiles(), 0u);
  frame();
  tiles->setProvider(held);
  frame();
  ASSERT_FALSE(held->pending.empty());
  frame();
  ASSERT_FALSE(invalidated());
  held->answer(std::nullopt);
  EXPECT_TRUE(invalidated());
  EXPECT_EQ(tiles->readyTiles(), 0u);
}

// The frame's follow-up runs from an idle after the draw; a view destroyed before that idle
// must take it along, or the idle would reach into freed memory.
TEST_F(MapWindow, ViewDestroyedWithItsFrameFollowUpPendingLeavesNothingBehind) {
  bool drawn = false;
  const gulong watch = g_signal_connect_swapped(view->widget(), "draw", G_CALLBACK(+[](bool* d) -> gboolean {
                                                  *d = true;
                                                  return FALSE;
                                                }),
                                                &drawn);
  bool ran = false;
  view->afterFrame([&] { ran = true; });
  // Stops right after the iteration that drew: the follow-up idle is queued, not yet run.
  while (!drawn) g_main_context_iteration(nullptr, TRUE);
  g_signal_handler_disconnect(view->widget(), watch);
  ASSERT_FALSE(ran);
  gtk_widget_destroy(window);
  window = nullptr;
  view.reset();
  spinUntil([] { return false; }, 200);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tk::map
