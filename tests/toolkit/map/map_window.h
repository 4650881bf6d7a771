#pragma once
// A real map in a window under Xvfb, and a way to run the main loop until something happened.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <ostream>

#include "toolkit/map/map_view.h"
#include "toolkit/runtime/glib_quark_block.h"

namespace tk::map {

inline void PrintTo(const MapView::StackEntry& e, std::ostream* out) { *out << "{" << e.key << ", " << e.opacity << "}"; }

class MapWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  }
  // Shows `view` (inside `content` when given) in an 800×600 window away from the screen's
  // origin, so that screen and window coordinates differ, and waits for its first frame.
  void open(GtkWidget* content = nullptr) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_window_move(GTK_WINDOW(window), 120, 80);
    gtk_container_add(GTK_CONTAINER(window), content ? content : view->widget());
    bool isReady = false;
    auto sub = view->ready.listen([&] { isReady = true; });
    gtk_widget_show_all(window);
    spinUntil([&] { return isReady; });
    sub.reset();
    ASSERT_TRUE(isReady);
  }
  void TearDown() override {
    if (window) gtk_widget_destroy(window);
    view.reset();
  }

  // A pointer event delivered to the view as the window system would; motion carries the first
  // button held unless `held` is false (a hover).
  void sendPointer(GdkEventType type, double x, double y, guint32 time, guint button = 1, bool held = true) {
    GdkEvent* e = gdk_event_new(type);
    GdkWindow* w = gtk_widget_get_window(view->widget());
    if (type == GDK_MOTION_NOTIFY) {
      e->motion.window = GDK_WINDOW(g_object_ref(w));
      e->motion.x = x;
      e->motion.y = y;
      e->motion.time = time;
      e->motion.state = held ? GDK_BUTTON1_MASK : 0;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(w));
      e->button.x = x;
      e->button.y = y;
      e->button.time = time;
      e->button.button = button;
    }
    gtk_widget_event(view->widget(), e);
    gdk_event_free(e);
  }

  template <typename F>
  void spinUntil(F done, int ms = 60000) {
    const gint64 end = g_get_monotonic_time() + ms * 1000;
    while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  }

  std::unique_ptr<MapView> view;
  GtkWidget* window = nullptr;
};

}  // namespace tk::map
