// The sheets' gestures as sequences of drags and taps, with the heights of the layouts' tables.
#include "app/screens/radar_map/sheet_states.h"

#include <gtest/gtest.h>
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

TEST(PhoneSheetState, DragsSnapTapsCycleAndAWobbleIsATap) {
  PhoneSheetState s;
  s.setStops(sheetStops(750, 38, 800));  // 38, 386, 654
  ASSERT_EQ(s.stops().size(), 3u);
  EXPECT_EQ(s.height(), 38);

  // 5 px in all is a tap: on to the next stop.
  s.dragStart();
  s.dragUpdate(-3);
  s.dragUpdate(2);
  s.dragEnd();
  EXPECT_EQ(s.index(), 1);

  // A real drag follows the pointer within [first, top] and snaps to the nearest stop.
  s.dragStart();
  s.dragUpdate(-200);
  EXPECT_EQ(s.height(), 586);
  s.dragUpdate(-500);
  EXPECT_EQ(s.height(), 654);  // not past the top stop
  s.dragUpdate(400);
  s.dragEnd();
  EXPECT_EQ(s.index(), 1);  // released at 254: nearer 386 than 38

  s.tap();
  EXPECT_EQ(s.index(), 2);
  s.tap();
  EXPECT_EQ(s.index(), 0);  // wraps from the last stop
  s.raiseFull();
  EXPECT_EQ(s.index(), 2);

  // A resize that removes stops clamps the resting index onto the new list.
  s.setStops(sheetStops(100, 38, 120));  // 38 only
  EXPECT_EQ(s.index(), 0);
  s.tap();
  EXPECT_EQ(s.height(), 38);  // one stop: a tap leaves it collapsed
}

TEST(PhoneSheetState, ANewAlertCollapsesTheListOnce) {
  PhoneSheetState s;
  s.setStops({38, 386, 654});
  s.raiseFull();
  s.showAlert("A");
  EXPECT_EQ(s.index(), 0);
  s.raiseFull();
  s.showAlert("A");
  EXPECT_EQ(s.index(), 2);
  s.showAlert(std::nullopt);
  s.showAlert("A");
  EXPECT_EQ(s.index(), 0);
}

TEST(ListSheetState, TapsAndReleasesAt400By800) {
  const auto l = listHeights(800);  // full 704, half 415
  ListSheetState s;
  s.tap();
  EXPECT_EQ(s.state(), ListSheet::half);
  s.tap();
  EXPECT_EQ(s.state(), ListSheet::full);
  EXPECT_NEAR(s.height(l), 704, 1e-9);

  struct Case {
    double dy;  // from full, downwards positive
    ListSheet want;
  } cases[] = {{704 - 330, ListSheet::half}, {704 - 320, ListSheet::closed}, {704 - 559.5, ListSheet::full},
               {704 - 559, ListSheet::half}, {-100, ListSheet::full}};
  for (const auto& c : cases) {
    s.set(ListSheet::full);
    s.dragStart(l);
    s.dragUpdate(c.dy, l);
    s.dragEnd(l);
    EXPECT_EQ(s.state(), c.want) << 704 - c.dy;
    EXPECT_FALSE(s.dragging());
  }

  // 450 high: one open height, so a tap on half keeps the height.
  const auto low = listHeights(450);
  s.set(ListSheet::half);
  const double before = s.height(low);
  s.tap();
  EXPECT_EQ(s.height(low), before);
}

}  // namespace
}  // namespace hv
