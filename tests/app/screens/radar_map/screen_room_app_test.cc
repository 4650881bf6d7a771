// Texts given the room they need on the running screens at a wide and a phone-sized window: the
// classic lightning subtitle and the receiver speeds of Settings › Delivery. A text shown in
// full is laid out at least as wide as it asks to be and lies inside the window. Pictures saved
// under build/test-output/<case>.
#include <gtest/gtest.h>

#include <string>

#include <gtkmm/scrolledwindow.h>

#include "app/widgets/destination.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/radar_map/shell_ways.h"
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

}  // namespace screen_room_app
}  // namespace hv
