#include <algorithm>

#include "plugins/screen_info_plugin.h"
#include "tests/plugins/plugin_fixture.h"
#include "toolkit/platform/desktop/screen_info.h"

// After the test framework, whose names the X headers' macros would clash with.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

using tk::desktop::ScreenInfo;

TEST(ScreenInfoPlugin, DescribesTheMonitorsAndTheOneShowingTheWindow) {
  hv::plugins::testing::initGtk();
  GtkWidget* window = nullptr;
  GtkWidget* view = hv::plugins::testing::newWindowWithView(&window);
  tk::engine::PluginRegistry registry;
  auto info = hv::plugins::testing::registerPlugin<ScreenInfo>(registry, ScreenInfo::kName,
                                                               screen_info_plugin_register_with_registrar, view);
  ASSERT_NE(info, nullptr);

  // The X server's own idea of the screen, read past GDK.
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const int width = DisplayWidth(dpy, DefaultScreen(dpy));
  const int height = DisplayHeight(dpy, DefaultScreen(dpy));

  auto monitors = info->monitors();
  ASSERT_FALSE(monitors.empty());
  int right = 0, bottom = 0;
  for (const auto& m : monitors) {
    EXPECT_GE(m.scaleFactor, 1);
    EXPECT_GT(m.geometry.width, 0);
    EXPECT_LE(m.workArea.width, m.geometry.width);
    right = std::max(right, m.geometry.x + m.geometry.width * m.scaleFactor);
    bottom = std::max(bottom, m.geometry.y + m.geometry.height * m.scaleFactor);
  }
  EXPECT_EQ(right, width);
  EXPECT_EQ(bottom, height);

  auto before = info->windowMonitor();  // not on screen yet: the primary (or first) monitor
  ASSERT_TRUE(before.has_value());
  gtk_widget_show_all(window);
  ASSERT_TRUE(hv::plugins::testing::runUntil([&] { return gtk_widget_get_mapped(window); }));
  auto current = info->windowMonitor();
  ASSERT_TRUE(current.has_value());
  GdkRectangle r;
  gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(window)),
                           &r);
  EXPECT_EQ(current->geometry.width, r.width);
  EXPECT_EQ(current->geometry.height, r.height);
  gtk_widget_destroy(window);
  EXPECT_TRUE(info->windowMonitor().has_value());  // the window gone, the answer falls back
}

}  // namespace
