// Texts given the room they need on the running screens at a wide and a phone-sized window: the
// classic lightning subtitle and the receiver speeds of Settings › Delivery. A text shown in
// full is laid out at least as wide as it asks to be and lies inside the window. The navigation
// in a low window: every entry reached, and an edge beyond which entries lie says so; its
// tooltips inside the window. Pictures saved under build/test-output/<case>.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>

#include "app/theme/hv_theme.h"
#include "app/widgets/destination.h"
#include "app/widgets/hv_rail.h"
#include "app/widgets/screen_frame.h"
#include "app/widgets/shell_context.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/radar_map/shell_ways.h"
#include "tests/support/contrast.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"

namespace hv {
// Named: the program's files are built as one unit.
namespace screen_room_app {

using testing::AppWindow;

struct WindowSize {
  int w, h;
};
constexpr WindowSize kSizes[] = {{1280, 720}, {400, 760}};

// The keyed text, mapped, in full and inside the window: why not, when it is not.
::testing::AssertionResult shownWhole(AppWindow& win, Gtk::Widget* text) {
  if (!text || !text->get_mapped()) return ::testing::AssertionFailure() << "not shown";
  int min = 0, nat = 0;
  text->get_preferred_width(min, nat);
  int x = 0, y = 0;
  text->translate_coordinates(win.window, 0, 0, x, y);
  const int width = text->get_allocated_width();
  const auto* t = dynamic_cast<tk::Text*>(text);
  const std::string what = t ? "\"" + t->text() + "\"" : "the text";
  if (width < nat) return ::testing::AssertionFailure() << what << " cut: " << width << " px of " << nat;
  if (x < 0 || x + nat > win.window.get_allocated_width())
    return ::testing::AssertionFailure() << what << " at x " << x << "–" << x + nat << ", outside the window";
  return ::testing::AssertionSuccess();
}

// The window laid out at w × h, the shell in that width class.
bool sized(AppWindow& win, WindowSize s) {
  win.window.resize(s.w, s.h);
  const bool wide = isWideWindow(s.w, s.h);
  const bool done = win.world.until(
      [&] {
        return win.window.get_allocated_width() == s.w && win.window.get_allocated_height() == s.h &&
               win.app->shell().wide() == wide;
      },
      30000);
  win.world.settle();
  return done;
}

// The classic subtitle under "Lightning" (the home place, the count and the window), beside the
// toolbar's pickers and over the phone's header: short of room, the place's name gives way and
// the count after it shows whole.
TEST(ScreenRoomInTheApp, TheClassicLightningSubtitleKeepsItsCount) {
  for (const auto size : kSizes) {
    SCOPED_TRACE(size.w);
    AppWindow win(size.w, size.h, true,
                  {.places = {testing::town(3, "Omaha tornado warning", "NE", 41.2565, -95.9345)}});
    ASSERT_TRUE(win.ready());
    win.dismissArrivals();
    ASSERT_TRUE(sized(win, size));
    ASSERT_TRUE(testing::go(win, HvDestination::lightning));
    tk::Text* place = nullptr;
    tk::Text* count = nullptr;
    ASSERT_TRUE(win.world.until(
        [&] {
          place = dynamic_cast<tk::Text*>(tk::findByKey(win.window, "lightning-subline-place"));
          count = dynamic_cast<tk::Text*>(tk::findByKey(win.window, "lightning-subline-count"));
          return place && count && tk::testing::laidOut(count) && !count->text().empty();
        },
        30000));
    ASSERT_TRUE(win.nextFrame());
    win.shot()->save("screen-room-lightning-" + std::to_string(size.w));
    EXPECT_EQ(place->text() + count->text(), "Omaha tornado warning · 0 flashes in 10 min");
    EXPECT_TRUE(shownWhole(win, count));
    // The name first, then the count right after what shows of it.
    EXPECT_TRUE(place->get_mapped());
    int px = 0, cx = 0, y = 0;
    place->translate_coordinates(win.window, 0, 0, px, y);
    count->translate_coordinates(win.window, 0, 0, cx, y);
    EXPECT_EQ(cx, px + place->get_allocated_width());
    EXPECT_GT(place->get_allocated_width(), 20);
  }
}

// Settings › Delivery › Speed: every one of the six rates readable, the last, "115200", whole.
TEST(ScreenRoomInTheApp, EveryReceiverSpeedShowsWhole) {
  for (const auto& [size, classic] : {std::pair{kSizes[0], true}, std::pair{kSizes[1], true}, std::pair{kSizes[0], false},
                                     std::pair{kSizes[1], false}}) {
    const std::string look = classic ? "classic" : "refreshed";
    SCOPED_TRACE(look + " " + std::to_string(size.w));
    AppWindow win(size.w, size.h, classic);
    ASSERT_TRUE(win.ready());
    win.dismissArrivals();
    ASSERT_TRUE(sized(win, size));
    ASSERT_TRUE(testing::go(win, HvDestination::settings));
    Gtk::Widget* speeds = nullptr;
    ASSERT_TRUE(win.world.until(
        [&] {
          if (tk::testing::laidOut(speeds = tk::findByKey(win.window, "serial-gps-speed"))) return true;
          if (Gtk::Widget* row = tk::findByKey(win.window, "settings-row-delivery"); tk::testing::laidOut(row)) {
            testing::scrolledTo(*row);
            testing::clickCentre(win.window, *row);
            win.world.settle(50);
          }
          return false;
        },
        30000));
    testing::scrolledTo(*speeds);
    ASSERT_TRUE(win.nextFrame());
    win.shot()->save("screen-room-speeds-" + look + "-" + std::to_string(size.w));
    // Each rate's button at least as wide as its label asks, inside the window and inside the
    // part of any sideways scroller that shows.
    for (int i = 0; i < 6; ++i) {
      Gtk::Widget* button = tk::findByKey(win.window, "serial-gps-speed/" + std::to_string(i));
      ASSERT_NE(button, nullptr);
      SCOPED_TRACE(tk::semanticsOf(*button)->label);
      EXPECT_TRUE(shownWhole(win, button));
      for (Gtk::Widget* p = button->get_parent(); p; p = p->get_parent()) {
        if (!dynamic_cast<Gtk::ScrolledWindow*>(p)) continue;
        int x = 0, y = 0;
        button->translate_coordinates(*p, 0, 0, x, y);
        EXPECT_TRUE(x >= 0 && x + button->get_allocated_width() <= p->get_allocated_width())
            << "at " << x << "–" << x + button->get_allocated_width() << " in a scroller showing "
            << p->get_allocated_width();
      }
    }
  }
}


// The navigation's list where it scrolls: its rows (keyed `prefix`…) and whether each stands
// whole in the part of the list that shows.
struct NavList {
  NavScroller* scroller = nullptr;
  std::vector<Gtk::Widget*> rows;
  bool whole(Gtk::Widget& row) const {
    int x = 0, y = 0;
    row.translate_coordinates(*scroller, 0, 0, x, y);
    return y >= 0 && y + row.get_allocated_height() <= scroller->get_allocated_height();
  }
};
NavList navList(AppWindow& win, const std::string& prefix) {
  NavList l;
  for (auto* row : tk::findAllWithKeyPrefix(win.window, prefix)) {
    if (!row->get_mapped()) continue;
    auto* s = tk::ancestor<NavScroller>(*row);
    if (!s) continue;  // the header's and the account's rows stand outside the list
    l.scroller = s;
    l.rows.push_back(row);
  }
  return l;
}

// How far the pixels of the band across the middle of the list's top or bottom edge (where its
// chevron stands) stray from the band's corner: a chevron stands out, bare ground does not.
double cueAt(AppWindow& win, const testing::Snapshot& shot, NavScroller& s, bool bottom) {
  int x0 = 0, y0 = 0;
  s.translate_coordinates(win.window, 0, 0, x0, y0);
  const int band = int(NavScroller::kCueSolid), w = s.get_allocated_width();
  const int top = bottom ? y0 + s.get_allocated_height() - band : y0;
  const tk::Color ground = shot.at(x0 + 2, top + band / 2);
  double most = 1;
  for (int y = top; y < top + band; ++y)
    for (int x = x0 + w / 2 - 10; x <= x0 + w / 2 + 10; ++x) most = std::max(most, testing::contrastRatio(shot.at(x, y), ground));
  return most;
}

// At 600 px high the refreshed rail holds more entries than it shows, collapsed and expanded, as
// does a spotter's expanded rail at 720 px, and the drawer of a 400 px window may too: each entry
// is reached by scrolling the list and then shows whole; while entries lie below (or above) the
// edge, that edge carries a chevron on a band of ground, and an edge with nothing beyond it shows
// none. The classic rail, which fits, shows every entry whole from the start with no chevron.
TEST(ScreenRoomInTheApp, TheNavigationReachesEveryEntryAndSaysWhenMoreLies) {
  struct Case {
    bool classic;
    int w, h;
    bool expanded;
    bool spotter = false;  // signed in as a spotter, whose report inbox the rail offers too
  };
  for (const Case c : {Case{false, 1280, 600, false}, Case{false, 1280, 600, true}, Case{true, 1280, 600, false},
                       Case{true, 1280, 600, true}, Case{false, 400, 600, false}, Case{true, 400, 600, false},
                       Case{false, 1280, 720, true, true}}) {
    const bool wide = isWideWindow(c.w, c.h);
    const std::string name = std::string("screen-room-nav-") + (c.classic ? "classic-" : "refreshed-") +
                             std::to_string(c.w) + "x" + std::to_string(c.h) + (c.expanded ? "-expanded" : "") +
                             (c.spotter ? "-spotter" : "");
    SCOPED_TRACE(name);
    testing::AppWindowSetup setup;
    if (c.spotter) setup.account = 4242;
    AppWindow win(c.w, c.h, c.classic, setup);
    if (c.spotter) {
      const HvSpotterSession& spotter = win.app->state().spotter();
      ASSERT_TRUE(win.world.until([&] { return spotter.standing() && spotter.account() && !spotter.refreshing(); }, 30000));
    }
    ASSERT_TRUE(win.ready());
    win.dismissArrivals();
    ASSERT_TRUE(sized(win, {c.w, c.h}));
    const std::string prefix = wide ? "rail/" : "drawer/";
    if (wide && c.expanded) {
      const int collapsed = win.app->shell().rail()->get_allocated_width();
      auto widening = [&] { return win.app->shell().rail()->get_allocated_width() > collapsed; };
      ASSERT_TRUE(testing::tapUntil(win, "rail/toggle", widening, 10000));
      ASSERT_TRUE(win.world.until([&] { return win.app->shell().rail()->get_allocated_width() >= HvRail::kExpanded; }, 10000));
    } else if (!wide) {
      Gtk::Widget* menu = nullptr;
      ASSERT_TRUE(win.world.until([&] { return (menu = testing::menuButton(*win.app->shell().screen())) != nullptr; }, 20000));
      testing::clickCentre(win.window, *menu);
      ASSERT_TRUE(win.world.until([&] { return win.app->shell().frame() && win.app->shell().frame()->drawerOpen(); }, 10000));
    }
    NavList list;
    ASSERT_TRUE(win.world.until(
        [&] {
          list = navList(win, prefix);
          return list.scroller && list.rows.size() >= 6 && tk::testing::laidOut(list.rows.back()) &&
                 (!c.spotter || tk::findByKey(win.window, "rail/reports"));
        },
        20000));
    win.world.advance(std::chrono::milliseconds(400));  // the rail's and the drawer's slide
    ASSERT_TRUE(win.nextFrame());
    auto adj = list.scroller->get_vadjustment();
    adj->set_value(adj->get_lower());
    ASSERT_TRUE(win.nextFrame());
    auto shot = win.shot();
    shot->save(name + "-start");
    bool cut = false;
    for (auto* row : list.rows) cut |= !list.whole(*row);
    if (wide) {
      EXPECT_EQ(cut, !c.classic) << (c.classic ? "the classic rail fits" : "the low window leaves entries below");
    }
    EXPECT_EQ(list.scroller->moreBelow(), cut);
    EXPECT_FALSE(list.scroller->moreAbove());
    // The refreshed list stands in from its edges: with nothing beyond, an edge is bare ground.
    if (!c.classic) {
      EXPECT_LT(cueAt(win, *shot, *list.scroller, false), 1.3) << "nothing above the start";
    }
    if (cut) {
      EXPECT_GE(cueAt(win, *shot, *list.scroller, true), 3.0) << "entries below with no sign of them";
    } else {
      EXPECT_LT(cueAt(win, *shot, *list.scroller, true), 1.3);
    }
    if (!cut) continue;

    // Scrolled to the end: the last entries whole, the chevron now at the top alone.
    adj->set_value(adj->get_upper() - adj->get_page_size());
    ASSERT_TRUE(win.nextFrame());
    shot = win.shot();
    shot->save(name + "-end");
    for (auto* row : {testing::rowOf(win, prefix, HvDestination::settings), list.rows.back()}) {
      ASSERT_NE(row, nullptr);
      EXPECT_TRUE(list.whole(*row)) << tk::semanticsOf(*row)->key;
    }
    EXPECT_FALSE(list.scroller->moreBelow());
    EXPECT_LT(cueAt(win, *shot, *list.scroller, true), 1.3) << "nothing lies below the end";
    EXPECT_GE(cueAt(win, *shot, *list.scroller, false), 3.0) << "entries above with no sign of them";
  }
}

// The window moved away from the screen's corner, so that its edges are not the screen's.
::testing::AssertionResult movedAway(AppWindow& win) {
  win.window.move(300, 200);
  auto at = [&] {
    int x = 0, y = 0;
    win.window.get_window()->get_origin(x, y);
    return x == 300 && y == 200;
  };
  if (!win.world.until(at, 10000)) return ::testing::AssertionFailure() << "the window did not move";
  return ::testing::AssertionSuccess();
}

// The keyed widget's tooltip, shown, lies inside the window and beside the widget (over or under
// it). The widget is looked up after each wait: a loaded machine may build its page again.
void expectTipInside(AppWindow& win, const std::string& key) {
  Gtk::Widget* shown = nullptr;
  Gtk::Window* tip = nullptr;
  for (int tries = 0; tries < 5; ++tries) {
    ASSERT_TRUE(win.nextFrame());
    shown = tk::findByKey(win.window, key);
    ASSERT_TRUE(tk::testing::laidOut(shown)) << key;
    ASSERT_TRUE(hvShowTooltip(*shown));
    tip = hvTooltipWindow(*shown);
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(win.world.until([&] { return tip->get_mapped() && tip->get_allocated_width() > 20; }, 10000));
    win.world.settle(50);
    if (tk::findByKey(win.window, key) == shown) break;
  }
  ASSERT_EQ(tk::findByKey(win.window, key), shown) << key << " was built again each time its tip showed";
  Gtk::Widget& w = *shown;
  int tx = 0, ty = 0, wx = 0, wy = 0, x = 0, y = 0;
  tip->get_window()->get_origin(tx, ty);
  win.window.get_window()->get_origin(wx, wy);
  w.translate_coordinates(win.window, 0, 0, x, y);
  const int tw = tip->get_allocated_width(), th = tip->get_allocated_height();
  const std::string where = "tip at " + std::to_string(tx - wx) + "," + std::to_string(ty - wy) + " " +
                            std::to_string(tw) + "x" + std::to_string(th) + " in the window";
  EXPECT_GE(tx, wx) << where;
  EXPECT_GE(ty, wy) << where;
  EXPECT_LE(tx + tw, wx + win.window.get_allocated_width()) << where;
  EXPECT_LE(ty + th, wy + win.window.get_allocated_height()) << where;
  EXPECT_LE(std::abs((ty - wy + th / 2) - (y + w.get_allocated_height() / 2)), w.get_allocated_height() / 2 + th + 8)
      << where << ", the widget at y " << y;
  hvHideTooltip(w);
}

// The collapsed rail's tooltips in a window away from the screen's corner: the first entry's, at
// the window's left edge, and the last one's, at its bottom once scrolled to, lie inside the
// window (not past its edge on the screen beyond), in both looks.
TEST(ScreenRoomInTheApp, TheRailsTooltipsLieInsideTheWindow) {
  for (const bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    AppWindow win(1280, 600, classic);
    ASSERT_TRUE(win.ready());
    win.dismissArrivals();
    ASSERT_TRUE(movedAway(win));
    ASSERT_TRUE(sized(win, {1280, 600}));
    NavList list;
    ASSERT_TRUE(win.world.until([&] { return (list = navList(win, "rail/")).scroller && list.rows.size() >= 6; }, 20000));
    Gtk::Widget* first = testing::rowOf(win, "rail/", HvDestination::conditions);
    Gtk::Widget* last = testing::rowOf(win, "rail/", HvDestination::settings);
    ASSERT_TRUE(first && last);
    for (auto* row : {first, last}) {
      SCOPED_TRACE(tk::semanticsOf(*row)->key);
      testing::scrolledTo(*row);
      expectTipInside(win, tk::semanticsOf(*row)->key);
    }
  }
}

// Signed in as a spotter, the profile's form (opened from the profile as the app wires it) has the
// "My reports" button at the window's right edge: its tooltip lies inside the window.
TEST(ScreenRoomInTheApp, TheMyReportsTooltipLiesInsideTheWindow) {
  for (const bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    AppWindow win(1280, 720, classic, {.account = 4242});
    const HvSpotterSession& spotter = win.app->state().spotter();
    ASSERT_TRUE(win.world.until([&] { return spotter.standing() && spotter.account() && !spotter.refreshing(); }, 30000));
    ASSERT_TRUE(win.ready());
    win.dismissArrivals();
    ASSERT_TRUE(movedAway(win));
    ASSERT_TRUE(sized(win, {1280, 720}));
    Gtk::Widget* screen = win.app->shell().screen();
    ASSERT_NE(screen, nullptr);
    auto* scope = HvSpotterScope::maybeOf(*screen);
    ASSERT_TRUE(scope && scope->openProfile);
    scope->openProfile(*screen);
    Gtk::Widget* inbox = nullptr;
    auto inboxShown = [&] { return tk::testing::laidOut(inbox = tk::findByKey(win.window, "spotter-inbox-button")); };
    // The profile loads before it offers Edit; a loaded machine is then slow to build the form.
    ASSERT_TRUE(testing::tapUntil(win, "profile-edit", inboxShown, 15000));
    ASSERT_EQ(hvTooltipText(*inbox).rfind("My reports", 0), 0u) << hvTooltipText(*inbox);
    // The form slides in over the profile: the button's place is read once it has come to rest.
    int x = 0, y = 0;
    auto atEdge = [&] {
      if (!inboxShown()) return false;
      inbox->translate_coordinates(win.window, 0, 0, x, y);
      return x + inbox->get_allocated_width() >= win.window.get_allocated_width() - 24;
    };
    EXPECT_TRUE(win.world.until(atEdge, 30000)) << "the button at the window's edge, not at " << x + inbox->get_allocated_width();
    win.world.settle();
    win.shot()->save(std::string("screen-room-my-reports-") + (classic ? "classic" : "refreshed"));
    // The form may have been built again while the picture waited for its frames.
    ASSERT_TRUE(win.world.until(inboxShown, 30000));
    expectTipInside(win, "spotter-inbox-button");
  }
}

}  // namespace screen_room_app
}  // namespace hv
