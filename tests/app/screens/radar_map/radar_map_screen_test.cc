// The map screen host in a real window: the layout follows width class and look, the camera
// survives every switch, and leaving the map stops following.
#include "app/screens/radar_map/radar_map_screen.h"

#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/app/screens/radar_map/follow_log.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::near;
using testing::pump;

using testing::FollowLog;

struct ScreenWindow {
  RadarConsole console;
  FollowLog follow;
  std::unique_ptr<Gtk::Window> window;
  HvThemeHost* host = nullptr;
  RadarMapScreen* screen = nullptr;
  std::vector<MapLayoutKind> built;

  ScreenWindow(int w, int h, bool classic) {
    testing::ensureGtk();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(w, h);
    host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic},
                                          [this](tk::Rebuild&, const HvPalette&) {
                                            return screen = Gtk::make_managed<RadarMapScreen>(
                                                       console, &follow, [this](MapLayoutKind k, const MapLayoutInputs& in) {
                                                         built.push_back(k);
                                                         return bareMapLayout(k, in);
                                                       });
                                          });
    window->add(*host);
    window->show_all();
    settle();
  }
  ~ScreenWindow() {
    window->hide();
    pump();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) pump();
  }
  void resize(int w, int h) {
    window->resize(w, h);
    for (int i = 0; i < 200 && (window->get_allocated_width() != w || window->get_allocated_height() != h); ++i) pump();
    settle();
  }
};

TEST(RadarMapScreen, LayoutByWidthClassAndLookKeepsTheCamera) {
  ScreenWindow win(1280, 720, false);
  ASSERT_FALSE(win.built.empty());
  EXPECT_EQ(win.screen->kind(), MapLayoutKind::refreshedWide);
  auto& camera = win.screen->camera();
  camera.moveTo({41.6, -88.1}, 7);

  struct Step {
    int w, h;
    bool classic;
    MapLayoutKind want;
  } steps[] = {
      {900, 600, false, MapLayoutKind::refreshedWide}, {900, 599, false, MapLayoutKind::refreshedPhone},
      {899, 2000, false, MapLayoutKind::refreshedPhone}, {899, 2000, true, MapLayoutKind::classicPhone},
      {1280, 720, true, MapLayoutKind::classicDesktop}, {1280, 720, false, MapLayoutKind::refreshedWide},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + (s.classic ? " classic" : " refreshed"));
    if (s.classic != win.host->inputs().classic) {
      auto in = win.host->inputs();
      in.classic = s.classic;
      win.host->setInputs(in);
    }
    win.resize(s.w, s.h);
    EXPECT_EQ(win.screen->kind(), s.want);
    EXPECT_EQ(&win.screen->camera(), &camera);
    EXPECT_DOUBLE_EQ(camera.camera().zoom, 7);
    EXPECT_NEAR(camera.camera().center.lat, 41.6, 1e-9);
    EXPECT_NEAR(camera.camera().center.lon, -88.1, 1e-9);
    // The canvas is shown in the new layout, over the whole screen.
    GtkWidget* canvas = camera.widget();
    EXPECT_TRUE(gtk_widget_is_ancestor(canvas, GTK_WIDGET(win.screen->gobj())));
    EXPECT_EQ(gtk_widget_get_allocated_width(canvas), s.w);
  }
}

TEST(RadarMapScreen, ZoomButtonsOfEachLookReachTheSameCamera) {
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    ScreenWindow win(1280, 720, classic);
    win.screen->camera().moveTo({41.6, -88.1}, 7);
    Gtk::Widget* in = tk::findByKey(*win.window, classic ? "zoom/in" : "shell-zoom/in");
    ASSERT_NE(in, nullptr);
    {
      int cx = 0, cy = 0;
      in->translate_coordinates(*win.window, in->get_allocated_width() / 2, in->get_allocated_height() / 2, cx, cy);
      win.window->present();
      pump();
      auto gdkw = win.window->get_window();
      gdk_test_simulate_button(gdkw->gobj(), cx, cy, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
      gdk_test_simulate_button(gdkw->gobj(), cx, cy, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
      gdk_display_sync(gdkw->get_display()->gobj());
      pump();
    }
    EXPECT_DOUBLE_EQ(win.screen->camera().camera().zoom, 8);
    if (classic) {
      Gtk::Widget* follow = tk::findByKey(*win.window, "follow-location");
      ASSERT_NE(follow, nullptr);
      int fx = 0, fy = 0;
      follow->translate_coordinates(*win.window, 17, 17, fx, fy);
      auto gdkw = win.window->get_window();
      gdk_test_simulate_button(gdkw->gobj(), fx, fy, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
      gdk_test_simulate_button(gdkw->gobj(), fx, fy, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
      gdk_display_sync(gdkw->get_display()->gobj());
      pump();
      EXPECT_EQ(win.follow.toggles, 1);
    }
    auto shot = testing::Snapshot(*win.window);
    shot.save(std::string("radar-map-screen-") + (classic ? "classic" : "refreshed"));
    int x = 0, y = 0;
    in->translate_coordinates(*win.window, 0, 0, x, y);
    if (classic) {
      // Bottom left, 14 from both edges, inside a 1-px neutral800 border.
      EXPECT_EQ(x, 14);
      EXPECT_EQ(y + 32 + 1 + 32 + 14, 720);
      EXPECT_TRUE(near(shot.at(14, y + 10), HvPalette::dark().neutral800, 24));
      // The follow button top left is drawn over the map too (the canvas once hid it), off while
      // following is off.
      EXPECT_TRUE(near(shot.at(14 + 4, 14 + 17), HvPalette::dark().surface, 24));
    } else {
      // Bottom right, 16 from both edges.
      EXPECT_EQ(x + 48 + 16, 1280);
      EXPECT_EQ(y + 48 + 1 + 48 + 16, 720);
      // On the dark palette's floating surface, not the light default of a tree without a theme.
      const Color fill = shot.at(1280 - 16 - 24, y + 4);
      EXPECT_LT(fill.r() + fill.g() + fill.b(), 3 * 80);
    }
  }
}

TEST(RadarMapScreen, LeavingTheMapStopsFollowing) {
  ScreenWindow win(1280, 720, false);
  EXPECT_EQ(win.follow.disengaged, 0);
  // The shell drops the screen when the destination changes; the follow state outlives it.
  GtkWidget* canvas = win.screen->camera().widget();
  g_object_ref(canvas);
  delete win.screen;
  pump();
  EXPECT_EQ(win.follow.disengaged, 1);
  EXPECT_EQ(G_OBJECT(canvas)->ref_count, 1u);  // the camera let go of its canvas
  g_object_unref(canvas);
}

}  // namespace
}  // namespace hv
