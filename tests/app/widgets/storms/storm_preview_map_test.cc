/*
 * Checks the storm preview map from the plain functions up to the live widget. Fit points are
 * first made continuous in longitude, and both the opening camera and the preview key build on
 * that. The widget tests open a real GTK window through PreviewWindow, let pending events run,
 * then read the camera back. The last test joins the two halves: a page rebuilds, and the key
 * decides whether the keeper hands back the same map or a new one.
 */
#include "app/widgets/storms/storm_preview_map.h"

#include "app/widgets/storms/storm_fit.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using tk::map::LatLng;
using testing::pump;

std::vector<double> lons(const std::vector<LatLng>& points) {
  std::vector<double> out;
  for (const auto& p : points) out.push_back(p.lon);
  return out;
}

TEST(StormFitPoints, LongitudesMadeContinuous) {
  // A jump between neighbours is undone by a full turn: after 170, -170 becomes 190, and after 20,
  // 370 becomes 10. Then the whole run is shifted if its middle lies outside -180 to 180: -200 and
  // -170 have their middle at -185, so both gain 360. A middle of exactly 180 or -180 stays.
  const struct {
    std::vector<double> in, out;
  } cases[] = {
      {{}, {}},
      {{179, -179}, {179, 181}},
      {{170, -170}, {170, 190}},
      {{-190, -170}, {-190, -170}},  // mid -180: unchanged
      {{-200, -170}, {160, 190}},    // mid -185: brought back by a turn
      {{10, 20, 370}, {10, 20, 10}},
  };
  for (const auto& c : cases) {
    std::vector<LatLng> in;
    for (double lon : c.in) in.push_back({35, lon});
    // Exact comparison works here because whole degrees plus or minus 360 carry no rounding.
    EXPECT_EQ(lons(stormFitPoints(in)), c.out);
  }
  // The span is the larger of the two extents: 1 degree of latitude by 2 of longitude gives 2, and
  // 5 by 2 gives 5.
  EXPECT_DOUBLE_EQ(stormFitSpanDeg({{10, 179}, {11, -179}}), 2);
  EXPECT_DOUBLE_EQ(stormFitSpanDeg({{10, 179}, {15, -179}}), 5);
  EXPECT_DOUBLE_EQ(stormFitSpanDeg({{10, 179}}), 0);
}

// Holds a map in a shown window 400 wide. The map is a managed widget, deleted with its container,
// so the pointer is good only while the window lives.
struct PreviewWindow {
  explicit PreviewWindow(StormPreviewMapArgs a) {
    testing::ensureGtk();
    map = Gtk::make_managed<StormPreviewMap>(RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light),
                                             std::move(a));
    window.set_default_size(400, 300);
    auto* box = tk::column(0);
    // Packed without expand or fill, so the map keeps its own height instead of stretching to the
    // window's 300; the height check of 240 relies on this.
    box->pack_start(*map, false, false);
    window.add(*box);
    window.show_all();
    pump();
  }
  Gtk::Window window;
  StormPreviewMap* map;
};

TEST(StormPreviewMap, OpensOnCentreOrFit) {
  {
    // With no centre, place or fit points, the default centre is used together with the caller's
    // zoom.
    PreviewWindow w({.label = "Map", .zoom = 4.6});
    EXPECT_DOUBLE_EQ(w.map->map().camera().center.lat, 38.5);
    EXPECT_DOUBLE_EQ(w.map->map().camera().center.lon, -96.5);
    EXPECT_DOUBLE_EQ(w.map->map().camera().zoom, 4.6);
    EXPECT_EQ(w.map->get_allocated_height(), 240);
  }
  {
    // A given centre wins: the fit point at 40, -100 must not pull the camera away.
    PreviewWindow w({.label = "Map", .centre = LatLng{41, -96}, .zoom = 8, .fitPoints = {{40, -100}}});
    EXPECT_DOUBLE_EQ(w.map->map().camera().center.lat, 41);
    EXPECT_DOUBLE_EQ(w.map->map().camera().zoom, 8);
  }
  {
    // A tight cluster stops at the greatest fitting zoom.
    PreviewWindow w({.label = "Map", .zoom = 8, .fitPoints = {{41, -96}, {41.001, -96.001}}, .fitMaxZoom = 11, .height = 200});
    // The caller's zoom of 8 plays no part once points are fitted. Points 0.001 degrees apart
    // would allow a far closer view, so the limit decides.
    EXPECT_DOUBLE_EQ(w.map->map().camera().zoom, 11);
  }
  {
    // Across the 180th meridian the fit is a narrow span, not nearly the whole world.
    PreviewWindow w({.label = "Map", .fitPoints = {{50, 179}, {52, -179}}, .fitMaxZoom = 8});
    // The points are 2 degrees apart when continuous but 358 by their raw longitudes, and a fit to
    // 358 degrees would end far below zoom 5.
    EXPECT_GT(w.map->map().camera().zoom, 5);
    // The absolute value accepts a centre near either 180 or -180, which are the same meridian.
    EXPECT_NEAR(std::fabs(w.map->map().camera().center.lon), 180, 1.5);
  }
}

// The camera is the one the map opened with: a wider window leaves a fitted view as it was.
TEST(StormPreviewMap, AResizeKeepsTheCameraItOpenedWith) {
  // Ten degrees of longitude against half a degree of latitude make the width the limiting side. A
  // refit at double the width would therefore zoom in by about one level, and the limit of 11 is
  // too high to hide it.
  PreviewWindow w({.label = "Map", .zoom = 6, .fitPoints = {{41, -100}, {41.5, -90}}, .fitMaxZoom = 11, .height = 200});
  const auto opened = w.map->map().camera();
  ASSERT_EQ(w.map->get_allocated_width(), 400);
  w.window.resize(800, 300);
  ASSERT_TRUE(testing::pumpUntil([&] { return w.map->get_allocated_width() == 800; }));
  // Work queued by the new size gets its turn before the camera is compared, so a late refit would
  // show.
  pump();
  EXPECT_DOUBLE_EQ(w.map->map().camera().zoom, opened.zoom);
  EXPECT_DOUBLE_EQ(w.map->map().camera().center.lon, opened.center.lon);
}

TEST(StormPreviewMap, GesturesLeaveItStill) {
  PreviewWindow w({.label = "Map of the area", .zoom = 6});
  const auto before = w.map->map().camera();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  // Events go to the deepest window under the pointer, as the X server would send them.
  auto send = [&](GdkEventType type, int x, int y, guint32 ms) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(w.window.get_window()->gobj(), &ox, &oy);
    // The device is asked below which window it is over, so the pointer really has to move there.
    // The sync makes the server handle the warp before that question.
    gdk_device_warp(pointer, gdk_screen_get_default(), ox + x, oy + y);
    gdk_display_sync(gdk_display_get_default());
    int lx = 0, ly = 0;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, &lx, &ly);
    // A failed assertion leaves just this lambda; the test itself goes on.
    ASSERT_NE(under, nullptr);
    GdkEvent* e = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      // Clearing the struct also wipes the type that gdk_event_new had set, so it is set again.
      e->motion = {};
      e->motion.type = type;
      // gdk_event_free drops a reference on the window, so the event must own one.
      e->motion.window = GDK_WINDOW(g_object_ref(under));
      e->motion.x = lx, e->motion.y = ly, e->motion.x_root = ox + x, e->motion.y_root = oy + y;
      e->motion.time = ms;
      // Button 1 is marked as held, which makes the motion part of a drag.
      e->motion.state = GDK_BUTTON1_MASK;
    } else if (type == GDK_SCROLL) {
      e->scroll.window = GDK_WINDOW(g_object_ref(under));
      e->scroll.direction = GDK_SCROLL_UP;
      e->scroll.x = lx, e->scroll.y = ly;
      e->scroll.time = ms;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(under));
      e->button.button = 1;
      e->button.x = lx, e->button.y = ly, e->button.x_root = ox + x, e->button.y_root = oy + y;
      e->button.time = ms;
    }
    gdk_event_set_device(e, pointer);
    gtk_main_do_event(e);
    gdk_event_free(e);
  };
  // A drag from 200, 120 to 300, 170 in ten steps, 16 ms apart, and then a scroll up. On a live
  // map the drag would change the centre and the scroll the zoom.
  send(GDK_BUTTON_PRESS, 200, 120, 1000);
  for (int i = 1; i <= 10; ++i) send(GDK_MOTION_NOTIFY, 200 + i * 10, 120 + i * 5, 1000 + i * 16);
  send(GDK_BUTTON_RELEASE, 300, 170, 1200);
  send(GDK_SCROLL, 200, 120, 1300);
  pump();
  EXPECT_DOUBLE_EQ(w.map->map().camera().zoom, before.zoom);
  EXPECT_DOUBLE_EQ(w.map->map().camera().center.lat, before.center.lat);
  EXPECT_EQ(tk::semanticsOf(*w.map)->role, tk::Role::image);
  EXPECT_EQ(tk::semanticsOf(*w.map)->label, "Map of the area");
}

TEST(StormPreviewKey, FittedPointsElseCentreAndZoomAfterTheCallersOwn) {
  const StormPreviewMapArgs track{.fitPoints = {{20, -150}, {22, -155}, {25, -160}}};
  StormPreviewMapArgs sameEnds = track;
  // After -150, 170 continues as -190. The middle of the run stays within -180 to 180, so no turn
  // is added and the end points keep their values.
  sameEnds.fitPoints[1] = {30, 170};  // only the middle moved
  StormPreviewMapArgs moved = track;
  moved.fitPoints.back() = {26, -161};
  StormPreviewMapArgs longer = track;
  longer.fitPoints.insert(longer.fitPoints.begin() + 1, LatLng{21, -152});
  // The key follows the two ends and the number of points: a moved middle keeps it, while a moved
  // end or a fourth point between the same ends changes it.
  EXPECT_EQ(stormPreviewKey(sameEnds), stormPreviewKey(track));
  EXPECT_NE(stormPreviewKey(moved), stormPreviewKey(track));
  EXPECT_NE(stormPreviewKey(longer), stormPreviewKey(track));
  // Across the 180th meridian the key is the continuous one: 179 and -179 fit as 179 and 181.
  EXPECT_EQ(stormPreviewKey({.fitPoints = {{10, 179}, {11, -179}}}), stormPreviewKey({.fitPoints = {{10, 179}, {11, 181}}}));

  // Without fit points: the centre (else the place, else the default) and the zoom.
  const StormPreviewMapArgs place{.placePoint = LatLng{41, -96}, .zoom = 4.6};
  // A place point and a centre at the same spot give the same key, since both open the same view.
  EXPECT_EQ(stormPreviewKey(place), stormPreviewKey({.centre = LatLng{41, -96}, .zoom = 4.6}));
  EXPECT_NE(stormPreviewKey(place), stormPreviewKey({.placePoint = LatLng{41, -96}, .zoom = 2.6}));
  EXPECT_EQ(stormPreviewKey({.zoom = 2.6}), stormPreviewKey({.centre = kPreviewDefaultCentre, .zoom = 2.6}));
  // New polygons in the same place keep the key; a caller's own key tells products apart.
  StormPreviewMapArgs filled = place;
  filled.polygons.push_back({});
  EXPECT_EQ(stormPreviewKey(filled), stormPreviewKey(place));
  EXPECT_NE(stormPreviewKey(place, "alert-1"), stormPreviewKey(place, "alert-2"));
}

// A page that builds its preview anew on every rebuild, through a keeper.
TEST(StormPreviewKeeper, TheSameKeyKeepsTheMapAndItsCameraANewKeyMakesANewOne) {
  testing::ensureGtk();
  const auto palette = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  StormPreviewKeeper keeper;
  StormPreviewMapArgs args{.label = "Map one", .fitPoints = {{20, -150}, {25, -160}}, .bright = true};
  // The builder captures args by reference, so edits made further down take effect at the next
  // rebuild. Each run makes a new column, and a kept map has to move over from the old one.
  auto* page = Gtk::make_managed<tk::Rebuild>([&](tk::Rebuild&) {
    auto* col = tk::column(0);
    col->pack_start(*keeper.take(palette, args), false, false);
    return col;
  });
  Gtk::Window window;
  window.set_default_size(400, 300);
  window.add(*page);
  window.show_all();
  page->ensureBuilt();
  pump();
  StormPreviewMap* first = keeper.kept();
  ASSERT_TRUE(first);
  // A GTK widget starts with an allocation of 1, and the fit depends on the size, so the camera is
  // read after real layout.
  ASSERT_TRUE(testing::pumpUntil([&] { return first->get_allocated_width() > 1; }));
  const auto camera = first->map().camera();

  // New content (a cone drawn), the same points: the same map, its camera as it was.
  args.label = "Map two";
  args.polygons.push_back({.points = {{20, -150}, {22, -158}, {25, -160}}, .holes = {}, .fill = 0x333B5A86, .border = 0xFF3B5A86});
  page->rebuild();
  pump();
  ASSERT_EQ(keeper.kept(), first);
  EXPECT_EQ(first->get_parent()->get_parent(), page) << "packed again in the new content";
  // One run for the first content and one for the new: keeping the map must not keep its old
  // overlays.
  EXPECT_EQ(first->overlayRuns(), 2);
  EXPECT_EQ(first->args().polygons.size(), 1u);
  EXPECT_EQ(tk::semanticsOf(*first)->label, "Map two");
  EXPECT_DOUBLE_EQ(first->map().camera().zoom, camera.zoom);
  EXPECT_DOUBLE_EQ(first->map().camera().center.lon, camera.center.lon);

  // A new advisory's track ends elsewhere: a new map, fitted to it.
  args.fitPoints.push_back({28, -165});
  page->rebuild();
  pump();
  ASSERT_NE(keeper.kept(), nullptr);
  // From here first serves as an address to compare and is not dereferenced, as the old map may be
  // gone.
  EXPECT_NE(keeper.kept(), first);
  EXPECT_EQ(keeper.kept()->overlayRuns(), 1);
  // The longitudes now run from -150 to -165 instead of -160, which moves their middle from -155
  // to -157.5, well past the margin of 0.5.
  EXPECT_TRUE(testing::pumpUntil([&] { return keeper.kept()->map().camera().center.lon < camera.center.lon - 0.5; }));
}

}  // namespace
}  // namespace hv
