// Ctrl+Q on a real window and the two termination signals reach the one quit action.
#include "app/desktop/quit_paths.h"

#include <gtest/gtest.h>

#include <csignal>

#include "tests/toolkit/kit/gtk_support.h"

namespace hv {
namespace {

TEST(QuitPaths, CtrlQAndTheTerminationSignalsQuitOnTheMainLoop) {
  tk::testing::ensureGtk();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  tk::testing::pump();
  int quits = 0;
  {
    // The inner scope ends the paths before the window they were attached to is destroyed.
    QuitPaths paths(window, [&] { ++quits; });
    auto press = [&](guint keyval, GdkModifierType mods) {
      GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
      // gdk_event_free releases the event's window, so the event needs a reference of its own.
      e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
      e->key.keyval = keyval;
      e->key.state = mods;
      gtk_widget_event(window, e);
      gdk_event_free(e);
    };
    // Neither the key without Ctrl nor Ctrl with another key may quit.
    press(GDK_KEY_q, GdkModifierType(0));
    press(GDK_KEY_w, GDK_CONTROL_MASK);
    EXPECT_EQ(quits, 0);
    press(GDK_KEY_q, GDK_CONTROL_MASK);
    EXPECT_EQ(quits, 1);
    for (int sig : {SIGTERM, SIGINT}) {
      const int before = quits;
      raise(sig);
      // The count moves on the main loop, not inside raise. Each pass may block until something
      // happens, and the limit of 200 ends a busy loop that never quits.
      for (int i = 0; i < 200 && quits == before; ++i) g_main_context_iteration(nullptr, TRUE);
      EXPECT_EQ(quits, before + 1) << sig;
    }
  }
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace hv
