// Markers as accessible objects and keyboard stops, seen through ATK on a real map window under
// Xvfb. Time is a ManualClock so that the throttled refresh runs when the test says.
#include "toolkit/map/map_accessible.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "tests/toolkit/map/map_window.h"
#include "toolkit/map/map_view.h"

namespace tk::map {
namespace {

class MapAccess : public MapWindowTest {
 protected:
  void SetUp() override {
    MapWindowTest::SetUp();
    if (HasFatalFailure()) return;
    view = std::make_unique<MapView>(clock);
    // A button above the map, so that the map does not start at the window's origin and Tab has
    // somewhere to come from.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    button = gtk_button_new_with_label("Layers");
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), view->widget(), TRUE, TRUE, 0);
    open(box);
    if (HasFatalFailure()) return;
    view->moveTo({41.88, -87.63}, 10);
    w = view->camera().width;
    h = view->camera().height;
    ASSERT_GT(w, 700);
    ASSERT_GT(h, 400);
    tapSub = view->tapped.listen([this](LatLng, ScreenPoint) { ++mapTapped; });
  }

  void settle() { clock.advance(kRefreshInterval); }

  // A 26 px marker centred on a screen point of the current camera.
  Marker marker(const std::string& label, ScreenPoint at, bool takesTaps = true, std::string key = {}) {
    Marker m;
    m.point = view->camera().unproject(at);
    m.takesTaps = takesTaps;
    m.label = label;
    m.key = std::move(key);
    m.draw = [](cairo_t* cr, double mw, double mh) {
      cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
      cairo_rectangle(cr, 0, 0, mw, mh);
      cairo_fill(cr);
    };
    m.onTap = [this, label] { taps.push_back(label); };
    return m;
  }

  AtkObject* map() { return gtk_widget_get_accessible(view->widget()); }
  AtkObject* child(int i) {
    AtkObject* c = atk_object_ref_accessible_child(map(), i);
    if (c) g_object_unref(c);  // the map keeps its own reference while the child is listed
    return c;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int i = 0; i < atk_object_get_n_accessible_children(map()); ++i) out.push_back(atk_object_get_name(child(i)));
    return out;
  }
  AtkObject* childNamed(const std::string& name) {
    for (int i = 0; i < atk_object_get_n_accessible_children(map()); ++i) {
      if (name == atk_object_get_name(child(i))) return child(i);
    }
    return nullptr;
  }
  static bool has(AtkObject* o, AtkStateType s) {
    AtkStateSet* set = atk_object_ref_state_set(o);
    const bool in = atk_state_set_contains_state(set, s);
    g_object_unref(set);
    return in;
  }

  void key(guint keyval, guint state = 0) {
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    e->key.keyval = keyval;
    e->key.state = state;
    e->key.time = t++;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n)) {
      e->key.hardware_keycode = keys[0].keycode;
      e->key.group = keys[0].group;
      g_free(keys);
    }
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  // The window as the one with keyboard focus (no window manager hands it out under Xvfb).
  void focusWindow() {
    GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
    e->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    e->focus_change.in = TRUE;
    gtk_widget_send_focus_change(window, e);
    gdk_event_free(e);
  }

  ManualClock clock;
  GtkWidget* button = nullptr;
  double w = 0, h = 0;
  std::vector<std::string> taps;
  int mapTapped = 0;
  tk::Subscription tapSub;
  guint32 t = 1000;
};

TEST_F(MapAccess, ReachableMarkersArePushButtonChildrenInHitOrderWithScreenExtents) {
  auto lower = std::make_shared<MarkerLayer>();
  auto upper = std::make_shared<MarkerLayer>();
  auto hidden = std::make_shared<MarkerLayer>();
  lower->setMarkers({marker("Hospital", {200, 200}, true, "place-7"), marker("", {300, 200}),
                     marker("Passive", {400, 200}, false), marker("Offscreen", {-100, 200}),
                     marker("Edge", {w - 5, 300}), marker("Report", {500, 400})});
  upper->setMarkers({marker("Station", {210, 205}), marker("Report", {500, 400})});
  hidden->setMarkers({marker("Hidden", {600, 100})});
  hidden->setOpacity(0);
  view->setLayers({lower, upper, hidden});

  AtkObject* acc = map();
  EXPECT_TRUE(has(acc, ATK_STATE_MANAGES_DESCENDANTS));
  // Not exposed: no label, lets taps through, off screen, in a layer that is not shown, the same
  // label at the same point as a marker above it.
  EXPECT_EQ(names(), (std::vector<std::string>{"Report", "Station", "Edge", "Hospital"}));

  int mx, my, mw, mh, wx, wy, ww, wh;
  atk_component_get_extents(ATK_COMPONENT(acc), &mx, &my, &mw, &mh, ATK_XY_SCREEN);
  atk_component_get_extents(ATK_COMPONENT(acc), &wx, &wy, &ww, &wh, ATK_XY_WINDOW);
  EXPECT_GT(wy, 0);  // below the button
  EXPECT_GT(mx, wx);
  struct Case {
    const char* name;
    ScreenBox box;  // in the view, clipped to it
    const char* id;
  };
  const Case cases[] = {
      {"Report", {487, 387, 26, 26}, nullptr},
      {"Station", {197, 192, 26, 26}, nullptr},
      {"Edge", {w - 18, 287, 18, 26}, nullptr},
      {"Hospital", {187, 187, 26, 26}, "place-7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AtkObject* o = childNamed(c.name);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(atk_object_get_role(o), ATK_ROLE_PUSH_BUTTON);
    EXPECT_EQ(atk_object_get_parent(o), acc);
    EXPECT_TRUE(has(o, ATK_STATE_SHOWING));
    int x, y, bw, bh;
    atk_component_get_extents(ATK_COMPONENT(o), &x, &y, &bw, &bh, ATK_XY_SCREEN);
    EXPECT_NEAR(x, mx + c.box.x, 1);
    EXPECT_NEAR(y, my + c.box.y, 1);
    EXPECT_NEAR(bw, c.box.width, 1);
    EXPECT_NEAR(bh, c.box.height, 1);
    EXPECT_TRUE(x >= mx && y >= my && x + bw <= mx + mw && y + bh <= my + mh);
    atk_component_get_extents(ATK_COMPONENT(o), &x, &y, &bw, &bh, ATK_XY_WINDOW);
    EXPECT_NEAR(x, wx + c.box.x, 1);
    EXPECT_NEAR(y, wy + c.box.y, 1);
    AtkAttributeSet* attrs = atk_object_get_attributes(o);
    const char* id = nullptr;
    for (GSList* l = attrs; l; l = l->next) {
      auto* a = static_cast<AtkAttribute*>(l->data);
      if (std::string(a->name) == "id") id = a->value;
    }
    EXPECT_STREQ(id, c.id);
    atk_attribute_set_free(attrs);
  }
  // The topmost child under a point, as a screen reader's mouse review asks.
  AtkObject* at = atk_component_ref_accessible_at_point(ATK_COMPONENT(acc), mx + 205, my + 200, ATK_XY_SCREEN);
  ASSERT_NE(at, nullptr);
  EXPECT_STREQ(atk_object_get_name(at), "Station");
  g_object_unref(at);
}

TEST_F(MapAccess, ClickActionDoesTheMarkersTapAndNotTheMaps) {
  auto layer = std::make_shared<MarkerLayer>();
  layer->setMarkers({marker("Cell", {300, 300}, true, "cell-1"), marker("Site", {300, 300})});
  view->setLayers({layer});
  AtkObject* site = childNamed("Site");
  AtkObject* cell = childNamed("Cell");
  ASSERT_TRUE(site && cell);
  ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(cell)), 1);
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(cell), 0), "click");
  // Cell is under Site, where a pointer could never reach it; the action still can.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(cell), 0));
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(site), 0));
  EXPECT_EQ(taps, (std::vector<std::string>{"Cell", "Site"}));
  EXPECT_EQ(mapTapped, 0);

  // Markers rebuilt with the same key keep their object, which takes the new label and tap.
  Marker again = marker("Cell, moving east", {320, 300}, true, "cell-1");
  again.onTap = [this] { taps.push_back("new Cell"); };
  layer->setMarkers({again});
  settle();
  EXPECT_EQ(child(0), cell);
  EXPECT_STREQ(atk_object_get_name(cell), "Cell, moving east");
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(cell), 0));
  EXPECT_EQ(taps.back(), "new Cell");
  // A marker that is gone does nothing, and says so.
  layer->setMarkers({});
  settle();
  EXPECT_EQ(atk_object_get_n_accessible_children(map()), 0);
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(cell), 0));
  EXPECT_EQ(taps.size(), 3u);
  EXPECT_EQ(mapTapped, 0);
}

struct Changes {
  std::vector<std::tuple<std::string, int, gpointer>> list;  // add or remove, index, child
  int visibleData = 0;
};

TEST_F(MapAccess, CameraMovesRefreshTheChildrenAtMostOncePerIntervalAndReuseObjects) {
  auto layer = std::make_shared<MarkerLayer>();
  layer->setMarkers({marker("West", {100, 300}), marker("Middle", {400, 300}), marker("East", {w + 100, 300})});
  view->setLayers({layer});
  AtkObject* acc = map();
  ASSERT_EQ(names(), (std::vector<std::string>{"Middle", "West"}));
  AtkObject* west = child(1);

  Changes seen;
  g_signal_connect(acc, "children-changed::add", G_CALLBACK(+[](AtkObject*, guint i, gpointer c, Changes* s) {
                     s->list.emplace_back("add", i, c);
                   }), &seen);
  g_signal_connect(acc, "children-changed::remove", G_CALLBACK(+[](AtkObject*, guint i, gpointer c, Changes* s) {
                     s->list.emplace_back("remove", i, c);
                   }), &seen);
  g_signal_connect(acc, "visible-data-changed", G_CALLBACK(+[](AtkObject*, Changes* s) { ++s->visibleData; }),
                   &seen);

  // Two moves within one interval: nothing until it ends, then one refresh.
  view->moveTo(view->camera().panned(-150, 0).center, view->camera().zoom);
  view->moveTo(view->camera().panned(-60, 0).center, view->camera().zoom);  // West is out, East in
  EXPECT_TRUE(seen.list.empty());
  EXPECT_EQ(names(), (std::vector<std::string>{"Middle", "West"}));
  settle();
  ASSERT_EQ(seen.list.size(), 2u);
  EXPECT_EQ(seen.list[0], std::make_tuple(std::string("remove"), 1, gpointer(west)));
  // Each change names its child, one nobody asked for yet too.
  EXPECT_EQ(seen.list[1], std::make_tuple(std::string("add"), 0, gpointer(child(0))));
  EXPECT_EQ(seen.visibleData, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"East", "Middle"}));
  EXPECT_EQ(atk_object_get_index_in_parent(west), -1);
  EXPECT_FALSE(has(west, ATK_STATE_SHOWING));

  // A move that changes no membership only says the picture changed.
  seen = {};
  view->moveTo(view->camera().panned(5, 0).center, view->camera().zoom);
  settle();
  EXPECT_TRUE(seen.list.empty());
  EXPECT_EQ(seen.visibleData, 1);
  clock.advance(std::chrono::seconds(5));  // nothing changed, nothing said
  EXPECT_EQ(seen.visibleData, 1);

  // Back again: West's object is the one made before.
  view->moveTo(view->camera().panned(205, 0).center, view->camera().zoom);
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"Middle", "West"}));
  EXPECT_EQ(child(1), west);
  EXPECT_EQ(atk_object_get_index_in_parent(west), 1);
  EXPECT_FALSE(has(west, ATK_STATE_DEFUNCT));

  // A hidden map lists nothing.
  gtk_widget_hide(view->widget());
  settle();
  EXPECT_EQ(atk_object_get_n_accessible_children(acc), 0);
  EXPECT_EQ(std::get<0>(seen.list.back()), "remove");
  g_signal_handlers_disconnect_by_data(acc, &seen);
}

TEST_F(MapAccess, ThousandsOfMarkersExposeOnlyTheNearestToTheCentre) {
  std::vector<Marker> many;
  for (int row = 0; row < 40; ++row) {
    for (int col = 0; col < 50; ++col) {
      const ScreenPoint at{10 + col * (w - 20) / 49, 10 + row * (h - 20) / 39};
      many.push_back(marker("m" + std::to_string(row) + "," + std::to_string(col), at));
    }
  }
  auto layer = std::make_shared<MarkerLayer>();
  layer->setMarkers(many);
  view->setLayers({layer});
  ASSERT_EQ(atk_object_get_n_accessible_children(map()), static_cast<int>(kMaxReachableMarkers));
  auto distance = [&](const Marker& m) {
    const ScreenPoint s = view->camera().project(m.point);
    return std::hypot(s.x - w / 2, s.y - h / 2);
  };
  std::set<std::string> shown;
  for (const auto& n : names()) shown.insert(n);
  double farthestShown = 0, nearestHidden = 1e9;
  for (const auto& m : many) {
    if (shown.count(m.label)) farthestShown = std::max(farthestShown, distance(m));
    else nearestHidden = std::min(nearestHidden, distance(m));
  }
  EXPECT_LE(farthestShown, nearestHidden + 1e-6);
  EXPECT_EQ(shown.size(), kMaxReachableMarkers);

  // The keyboard reaches the same markers: a full cycle visits each once and wraps.
  std::set<std::string> visited;
  std::string first;
  for (std::size_t i = 0; i < kMaxReachableMarkers; ++i) {
    view->focusNextMarker(1);
    visited.insert(view->focusedMarker());
    if (i == 0) first = view->focusedMarker();
  }
  view->focusNextMarker(1);
  EXPECT_EQ(view->focusedMarker(), first);
  std::set<std::string> shownIds;
  for (const auto& r : reachableMarkers(view->layers(), view->camera())) shownIds.insert(r.id);
  EXPECT_EQ(visited, shownIds);
}

struct FocusLog {
  std::vector<std::string> focused;  // names that gained ATK focus
  std::vector<std::string> active;   // active descendants announced by the map
};

TEST_F(MapAccess, KeyboardTabsInPansCyclesMarkersInHitOrderAndActivates) {
  auto lower = std::make_shared<MarkerLayer>();
  auto upper = std::make_shared<MarkerLayer>();
  lower->setMarkers({marker("A", {200, 200}), marker("Quiet", {250, 200}, false), marker("B", {300, 200})});
  upper->setMarkers({marker("C", {400, 300}), marker("D", {500, 300})});
  view->setLayers({lower, upper});
  AtkObject* acc = map();
  FocusLog log;
  std::vector<AtkObject*> watched;
  for (int i = 0; i < atk_object_get_n_accessible_children(acc); ++i) {
    watched.push_back(child(i));
    g_signal_connect(child(i), "state-change::focused",
                     G_CALLBACK(+[](AtkObject* o, gchar*, gboolean on, FocusLog* l) {
                       if (on) l->focused.push_back(atk_object_get_name(o));
                     }), &log);
  }
  g_signal_connect(acc, "active-descendant-changed", G_CALLBACK(+[](AtkObject*, gpointer c, FocusLog* l) {
                     l->active.push_back(atk_object_get_name(ATK_OBJECT(c)));
                   }), &log);

  focusWindow();
  gtk_widget_grab_focus(button);
  key(GDK_KEY_Tab);
  ASSERT_TRUE(gtk_widget_has_focus(view->widget()));

  // Arrows pan; with Shift by half the view.
  const LatLng p = view->camera().unproject({400, 300});
  key(GDK_KEY_Right);
  EXPECT_NEAR(view->camera().project(p).x, 400 - 64, 1e-6);
  key(GDK_KEY_Down, GDK_SHIFT_MASK);
  EXPECT_NEAR(view->camera().project(p).y, 300 - h / 2, 1e-6);
  key(GDK_KEY_Left);
  key(GDK_KEY_Up, GDK_SHIFT_MASK);
  EXPECT_NEAR(view->camera().project(p).x, 400, 1e-6);
  EXPECT_NEAR(view->camera().project(p).y, 300, 1e-6);
  settle();

  // Hit order: the upper layer first, its topmost marker first; the quiet marker is skipped.
  struct Step {
    guint keyval;
    guint state;
    const char* focused;  // afterwards; "" = none
    const char* tapped;   // nullptr = none
  };
  const Step steps[] = {
      {GDK_KEY_Right, GDK_CONTROL_MASK, "D", nullptr},
      {GDK_KEY_Right, GDK_CONTROL_MASK, "C", nullptr},
      {GDK_KEY_Return, 0, "C", "C"},
      {GDK_KEY_Down, GDK_CONTROL_MASK, "B", nullptr},
      {GDK_KEY_Right, GDK_CONTROL_MASK, "A", nullptr},
      {GDK_KEY_space, 0, "A", "A"},
      {GDK_KEY_Right, GDK_CONTROL_MASK, "D", nullptr},  // wraps
      {GDK_KEY_Left, GDK_CONTROL_MASK, "A", nullptr},   // and back
      {GDK_KEY_Up, GDK_CONTROL_MASK, "B", nullptr},
      {GDK_KEY_KP_Enter, 0, "B", "B"},
      {GDK_KEY_Escape, 0, "", nullptr},
      {GDK_KEY_Return, 0, "", nullptr},  // nothing focused: nothing happens
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(gdk_keyval_name(s.keyval));
    const std::size_t before = taps.size();
    key(s.keyval, s.state);
    AtkObject* focused = nullptr;
    for (int i = 0; i < atk_object_get_n_accessible_children(acc); ++i) {
      if (has(child(i), ATK_STATE_FOCUSED)) {
        EXPECT_EQ(focused, nullptr) << "two focused children";
        focused = child(i);
      }
    }
    EXPECT_STREQ(focused ? atk_object_get_name(focused) : "", s.focused);
    if (s.tapped) {
      ASSERT_EQ(taps.size(), before + 1);
      EXPECT_EQ(taps.back(), s.tapped);
    } else {
      EXPECT_EQ(taps.size(), before);
    }
    EXPECT_TRUE(gtk_widget_has_focus(view->widget()));
  }
  EXPECT_EQ(log.focused, (std::vector<std::string>{"D", "C", "B", "A", "D", "A", "B"}));
  EXPECT_EQ(log.active, log.focused);
  EXPECT_EQ(mapTapped, 0);

  // A marker panned out of sight keeps focus but Enter leaves it alone.
  view->focusMarker(markerIdentity(lower->markers()[0]));
  view->moveTo(view->camera().panned(-400, 0).center, view->camera().zoom);
  const std::size_t before = taps.size();
  key(GDK_KEY_Return);
  EXPECT_EQ(taps.size(), before);
  // Tab leaves the map again.
  key(GDK_KEY_Tab);
  EXPECT_FALSE(gtk_widget_has_focus(view->widget()));
  for (AtkObject* o : watched) g_signal_handlers_disconnect_by_data(o, &log);
  g_signal_handlers_disconnect_by_data(acc, &log);
}

TEST_F(MapAccess, FocusedMarkerHasARingAndGrabFocusComesFromAtk) {
  auto layer = std::make_shared<MarkerLayer>();
  layer->setMarkers({marker("Ring", {300, 200}), marker("Other", {500, 200}), marker("Far", {w + 200, 200})});
  view->setLayers({layer});
  focusWindow();
  gtk_window_set_focus_visible(GTK_WINDOW(window), TRUE);
  AtkObject* ring = childNamed("Ring");
  ASSERT_NE(ring, nullptr);
  ASSERT_TRUE(atk_component_grab_focus(ATK_COMPONENT(ring)));
  EXPECT_TRUE(gtk_widget_has_focus(view->widget()));
  EXPECT_EQ(view->focusedMarker(), markerIdentity(layer->markers()[0]));
  EXPECT_TRUE(has(ring, ATK_STATE_FOCUSED));
  std::vector<bool> changes;
  auto onChange = +[](AtkObject*, gchar*, gboolean on, std::vector<bool>* c) { c->push_back(on); };
  const gulong handler = g_signal_connect(ring, "state-change::focused", G_CALLBACK(onChange), &changes);

  auto pixel = [&](int x, int y) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    cairo_t* cr = cairo_create(s);
    gtk_widget_draw(view->widget(), cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    cairo_surface_destroy(s);
    return v;
  };
  // The ring's dark inner line sits 3 px outside the 26 px box at (287, 187).
  EXPECT_EQ(pixel(284, 200), 0x0B57D0u);
  EXPECT_NE(pixel(484, 200), 0x0B57D0u);  // the other marker has none
  // Focus leaving the map and coming back takes the marker's focus along.
  gtk_widget_grab_focus(button);
  EXPECT_FALSE(has(ring, ATK_STATE_FOCUSED));
  EXPECT_NE(pixel(284, 200), 0x0B57D0u);
  gtk_widget_grab_focus(view->widget());
  EXPECT_TRUE(has(ring, ATK_STATE_FOCUSED));
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  g_signal_handler_disconnect(ring, handler);

  // Focus on a marker that came into view before the children caught up.
  view->moveTo(view->camera().panned(-300, 0).center, view->camera().zoom);
  ASSERT_TRUE(view->focusMarker(markerIdentity(layer->markers()[2])));
  AtkObject* far = childNamed("Far");
  ASSERT_NE(far, nullptr);
  EXPECT_TRUE(has(far, ATK_STATE_FOCUSED));
}

}  // namespace
}  // namespace tk::map
