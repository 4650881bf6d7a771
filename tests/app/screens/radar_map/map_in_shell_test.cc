// The shell showing the radar map: the screen stays through console notifies and width
// changes, back closes the drawer, then the map's panels, then goes back, and leaving the map
// stops following.
#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/screens/root/halvane_app.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/app/screens/radar_map/follow_log.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/animation.h"

namespace hv {
namespace {

using testing::pump;

using testing::FollowLog;

// Puts a real shell in a window over its own console, with the radar map as the one destination
// that gets a true screen. The test body then acts as the user would, changing size, look or
// destination or pressing Escape, and settles before it looks at the result. Members are destroyed
// in reverse order, so the window and its widgets go before the follow log and the consoles they
// were given.
struct MapShell {
  RadarConsole radar;
  RadarNavConsole nav{radar};
  FollowLog follow;
  std::unique_ptr<Gtk::Window> window;
  HvShellRoot* root = nullptr;
  // Counts calls of the screen builder for the map, so a case can tell a screen that was kept from
  // one that was built again.
  int screensMade = 0;

  MapShell(int w, int h, bool classic, HvDrawerSide side = HvDrawerSide::left) {
    testing::ensureGtk();
    // The switch is global to the toolkit: with it off, a drawer or panel need not be waited for,
    // and the destructor turns it on again for the cases that follow.
    tk::setAnimationsEnabled(false);
    ShellScopes scopes;
    scopes.shell = std::make_shared<HvShellScope>();
    scopes.shell->drawerSide = side;
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(w, h);
    root = Gtk::make_managed<HvShellRoot>(HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic}, nav, scopes,
                                          [this](tk::Rebuild& ctx, HvDestination d) -> Gtk::Widget* {
                                            if (d != HvDestination::radarMap) return testing::standInScreen(ctx, d);
                                            ++screensMade;
                                            return Gtk::make_managed<RadarMapScreen>(radar, &follow,
                                                                                     mapLayouts({}));
                                          });
    window->add(*root);
    window->show_all();
    settle();
  }
  ~MapShell() {
    window->hide();
    pump();
    tk::setAnimationsEnabled(true);
  }
  // A fixed number of pumps with no condition to wait for, so it suits work that is already
  // queued, not an answer that comes later.
  void settle() {
    for (int i = 0; i < 10; ++i) pump();
  }
  // The window system grants a new size in its own time, so this pumps until the allocation
  // matches, 200 times at most. It does not report a size that never came; the caller's checks on
  // the layout have to show that.
  void resize(int w, int h) {
    window->resize(w, h);
    for (int i = 0; i < 200 && (window->get_allocated_width() != w || window->get_allocated_height() != h); ++i) pump();
    settle();
  }
  RadarMapScreen* screen() { return dynamic_cast<RadarMapScreen*>(root->screen()); }
  // Sends Escape through the windowing system, not by a direct call, so the key takes the same
  // path through the shell as a user's. The window is presented first to be ready to take it.
  void back() {
    window->present();
    pump();
    gdk_test_simulate_key(window->get_window()->gobj(), -1, -1, GDK_KEY_Escape, GdkModifierType(0), GDK_KEY_PRESS);
    gdk_test_simulate_key(window->get_window()->gobj(), -1, -1, GDK_KEY_Escape, GdkModifierType(0), GDK_KEY_RELEASE);
    settle();
  }
};

TEST(MapInShell, WidthAndLookChangesKeepTheScreenAndItsCamera) {
  MapShell shell(1280, 720, false);
  ASSERT_NE(shell.screen(), nullptr);
  EXPECT_TRUE(shell.root->wide());
  EXPECT_NE(shell.root->rail(), nullptr);
  RadarMapScreen* screen = shell.screen();
  // A place and zoom picked to be recognised: a screen or camera made anew during the steps below
  // would not come back with them.
  screen->camera().moveTo({41.6, -88.1}, 7);
  // Notifies of the console reach the layout, not the shell's screen.
  for (int i = 0; i < 5; ++i) shell.radar.notifyListeners();
  shell.settle();
  EXPECT_EQ(shell.screen(), screen);

  // The sizes stand on both sides of the wide limit, which needs width and height together:
  // 900x600 is wide, 900x599 fails by height and 899x2000 by width. The third step changes the
  // look alone, at an unchanged size.
  struct Step {
    int w, h;
    bool classic, wide;
    MapLayoutKind kind;
  } steps[] = {{900, 599, false, false, MapLayoutKind::refreshedPhone},
               {899, 2000, false, false, MapLayoutKind::refreshedPhone},
               {899, 2000, true, false, MapLayoutKind::classicPhone},
               {900, 600, true, true, MapLayoutKind::classicDesktop},
               {1280, 720, false, true, MapLayoutKind::refreshedWide}};
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    shell.root->setInputs({.choice = HvThemeChoice::dark, .classic = s.classic});
    shell.resize(s.w, s.h);
    EXPECT_EQ(shell.root->wide(), s.wide);
    EXPECT_EQ(shell.root->rail() != nullptr, s.wide);
    ASSERT_EQ(shell.screen(), screen);
    EXPECT_EQ(screen->kind(), s.kind);
    EXPECT_DOUBLE_EQ(screen->camera().camera().zoom, 7);
    EXPECT_NEAR(screen->camera().camera().center.lat, 41.6, 1e-9);
    EXPECT_NEAR(screen->camera().camera().center.lon, -88.1, 1e-9);
  }
  // The equal pointers above could in principle hide a screen destroyed and rebuilt at the same
  // address; the builder's count rules that out.
  EXPECT_EQ(shell.screensMade, 1);
}

TEST(MapInShell, DrawerOnTheRightIsTheOnlyDrawer) {
  for (auto side : {HvDrawerSide::left, HvDrawerSide::right}) {
    MapShell shell(400, 800, false, side);
    ASSERT_FALSE(shell.root->wide());
    EXPECT_EQ(shell.root->frame()->hasEndDrawer(), side == HvDrawerSide::right);
    // The open-drawer action of the map opens it on that side only.
    openShellDrawer(shell.root->frame());
    shell.settle();
    ASSERT_TRUE(shell.root->frame()->drawerOpen());
    Gtk::Widget* scrim = tk::findByKey(*shell.window, "frame/scrim");
    ASSERT_NE(scrim, nullptr);
  }
}

TEST(MapInShell, BackClosesDrawerThenLayersThenListThenGoesBack) {
  MapShell shell(400, 800, false);
  // Going away and returning gives the console a destination to go back to, which the last Escape
  // needs.
  shell.radar.go(HvDestination::alerts);
  shell.settle();
  shell.radar.go(HvDestination::radarMap);
  shell.settle();
  // Fetched only after the navigation above, because returning to the map builds a new screen with
  // a new layout.
  auto* layout = dynamic_cast<RefreshMapLayout*>(shell.screen()->layout());
  ASSERT_NE(layout, nullptr);
  layout->openLayers();
  layout->openList();
  shell.settle();
  openShellDrawer(shell.root->frame());
  shell.settle();
  ASSERT_TRUE(shell.root->frame()->drawerOpen());

  // Three things are open at once, and each Escape may close just one, the drawer first. The list
  // still at half after the second press shows that the layers panel did not take it along.
  shell.back();
  EXPECT_FALSE(shell.root->frame()->drawerOpen());
  EXPECT_TRUE(layout->state().layersOpen);
  shell.back();
  EXPECT_FALSE(layout->state().layersOpen);
  EXPECT_EQ(layout->state().list.state(), ListSheet::half);
  shell.back();
  EXPECT_EQ(layout->state().list.state(), ListSheet::closed);
  // Three presses have been used up by the drawer and the panels, so the destination must not have
  // moved yet.
  EXPECT_EQ(shell.radar.destination(), HvDestination::radarMap);
  shell.back();
  EXPECT_EQ(shell.radar.destination(), HvDestination::alerts);
}

TEST(MapInShell, LeavingTheMapStopsFollowing) {
  MapShell shell(1280, 720, false);
  EXPECT_EQ(shell.follow.disengaged, 0);
  shell.radar.go(HvDestination::alerts);
  shell.settle();
  EXPECT_EQ(shell.follow.disengaged, 1);
  EXPECT_EQ(shell.screen(), nullptr);
  shell.radar.go(HvDestination::radarMap);
  shell.settle();
  // Unlike a resize, leaving drops the screen, so the return is the builder's second call.
  EXPECT_NE(shell.screen(), nullptr);
  EXPECT_EQ(shell.screensMade, 2);
}

}  // namespace
}  // namespace hv
