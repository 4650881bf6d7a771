// The refreshed where step in a real window: the direction-and-distance entry against a real
// wizard, its preview map, and the way to the where map and back.
#include "app/screens/spotter/report/refresh/refresh_where_step.h"

#include <GeographicLib/Geodesic.hpp>

#include "app/screens/spotter/report/refresh/refresh_parts.h"
#include "tests/app/screens/spotter/report/where_fixture.h"
#include "tests/support/atk_announcements.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {
using testing::kFix;
using testing::kTown;

using testing::giveFix;
using testing::pumpUntil;
using testing::whereOptions;
using testing::WhereWindow;
using namespace std::chrono_literals;

// The fix lies about 3.9 km south of the town, so a point placed from the fix cannot be mistaken
// for one placed from the town.
const HvLatLng kStepTown{35.2226, -97.4395};
const HvLatLng kStepFix{35.1872, -97.4447};

// One where step in its own window. The member order matters: the wizard is built from the clock,
// so the clock comes first, and the window is declared last so that it is destroyed before the
// wizard the step works on.
struct Step {
  tk::ManualClock clock{tk::TimePoint{}};
  HvReportWizard wizard;
  RefreshWhereStep* view = nullptr;
  std::unique_ptr<WhereWindow> win;

  // The callback runs after the wizard exists but before the step is built, so whatever it sets (a
  // fix, an event type, a placed point) is there at the step's first look. A test that wants to
  // see a change arrive must make it after construction instead, as the test without a fix does.
  explicit Step(HvReportWizard::Options o, std::function<void(HvReportWizard&)> before = {}) : wizard(clock, std::move(o)) {
    if (before) before(wizard);
    testing::ensureGtk();
    view = Gtk::make_managed<RefreshWhereStep>(
        RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::light), wizard, nullptr, false,
        tk::Insets{20, 8, 20, 24});
    win = std::make_unique<WhereWindow>(view, 400, 800);
    win->settle();
  }
  // A missing key records a failure but does not stop the test, and null comes back. The helpers
  // distance() and enabled() read through the result at once, so use them only for keys that are
  // on screen.
  const tk::Semantics* sem(std::string_view key) {
    auto* w = win->find(key);
    EXPECT_NE(w, nullptr) << key;
    return w ? tk::semanticsOf(*w) : nullptr;
  }
  // Walks the direction table, so the result is in table order. Comparing it with a one-element
  // list therefore also proves that no second direction is selected, and a tile whose selected
  // state is unset counts as not selected.
  std::vector<std::string> selectedDirections() {
    std::vector<std::string> out;
    for (const auto& d : kWhereDirections) {
      const auto* s = sem("wizard-where-dir-" + std::string(d.abbreviation));
      if (s && s->selected.value_or(false)) out.emplace_back(d.abbreviation);
    }
    return out;
  }
  std::string distance() { return sem("wizard-where-distance-value")->label; }
  bool enabled(std::string_view key) { return sem(key)->enabled; }
};

// Solves the inverse geodesic on the WGS84 ellipsoid: the result is in metres, and the azimuth is
// the heading at a towards b in degrees clockwise from north. GeographicLib gives it between -180
// and 180, so due west would read as -90, not 270.
GeographicLib::Math::real metresBetween(HvLatLng a, HvLatLng b, double* azimuth = nullptr) {
  double s = 0, a1 = 0, a2 = 0;
  GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, s, a1, a2);
  if (azimuth) *azimuth = a1;
  return s;
}

TEST(RefreshWhereStep, FirstVisitWithAFixOffersDirectionAndDistance) {
  Step s(whereOptions(HvReportMode::self, kStepTown), [](HvReportWizard& w) { giveFix(w, kStepFix); });
  ASSERT_TRUE(s.view->preview());
  EXPECT_FALSE(s.view->whereMap());
  EXPECT_TRUE(s.selectedDirections().empty());
  EXPECT_EQ(s.distance(), "1 miles");
  // The entry offers 1 mile from the start, but a distance alone is no place: the wizard has no
  // event point until a direction is chosen too.
  EXPECT_FALSE(s.wizard.eventPoint());
  EXPECT_EQ(s.sem("wizard-where-preview")->label, "Map showing your position. Pick a direction to place the event.");
  EXPECT_FALSE(s.win->find("wizard-where-here"));  // only for hail
  EXPECT_EQ(s.win->text("wizard-where-preview-tag"), "GPS \u00b1 8 m");

  // Changing the distance before a direction places nothing.
  s.win->tap("wizard-where-distance-plus");
  EXPECT_FALSE(s.wizard.eventPoint());
  EXPECT_EQ(s.distance(), "1.5 miles");

  // The direction takes up the distance already set, 1.5 miles, and the next plus moves the placed
  // point on to 2.
  s.win->tap("wizard-where-dir-E");
  s.win->tap("wizard-where-distance-plus");
  EXPECT_EQ(s.distance(), "2 miles");
  EXPECT_EQ(s.selectedDirections(), std::vector<std::string>{"E"});
  double azimuth = 0;
  // 2 miles at 1609.344 m each are 3218.688 m, measured from the fix and not from the town. The
  // tolerance is a millimetre.
  EXPECT_NEAR(metresBetween(kStepFix, *s.wizard.eventPoint(), &azimuth), 3218.688, 1e-3);
  EXPECT_NEAR(azimuth, 90, 1e-6);
  EXPECT_EQ(s.sem("wizard-where-preview")->label, "Map showing your position and the event about 2 miles to the east");
  // The preview fits both ends once it has drawn.
  ASSERT_TRUE(pumpUntil([&] { return s.view->preview()->ready(); }, 20s));
  // Ready only says that the map can draw; the camera is read after the window has settled.
  s.win->settle();
  const auto& cam = s.view->preview()->map().camera();
  const auto you = cam.project({kStepFix.latitude, kStepFix.longitude});
  const auto event = cam.project({s.wizard.eventPoint()->latitude, s.wizard.eventPoint()->longitude});
  // With the event due east, the width is what limits the fit: the fix lands 48 px from the left
  // edge and the event 48 px from the right.
  EXPECT_NEAR(you.x, 48, 1);
  EXPECT_NEAR(event.x, cam.width - 48, 1);
  // However close the two ends are, the fit must not zoom in past 14.
  EXPECT_LE(cam.zoom, 14);
}

TEST(RefreshWhereStep, AFailedLeaveMarksEveryDirectionUntilOneIsChosen) {
  Step s(whereOptions(HvReportMode::self, kStepTown), [](HvReportWizard& w) { giveFix(w, kStepFix); });
  // Counts the tiles that show the error border. A tile that is not found adds nothing, so the 8
  // expected below also proves that every direction has its tile.
  auto errors = [&] {
    int n = 0;
    for (const auto& d : kWhereDirections) {
      auto* tile = s.win->find<RefreshChoiceTile>("wizard-where-dir-" + std::string(d.abbreviation));
      n += tile && tile->showsErrorBorder();
    }
    return n;
  };
  EXPECT_EQ(errors(), 0);
  // Marks the step as attempted on the wizard itself, without pressing any button; the view has to
  // pick the change up on its own.
  s.wizard.markAttempted(HvReportStep::where);
  s.win->settle();
  EXPECT_EQ(errors(), 8);
  // One choice answers the question, so the border goes from all eight tiles and not just from the
  // one tapped.
  s.win->tap("wizard-where-dir-W");
  EXPECT_EQ(errors(), 0);
}

TEST(RefreshWhereStep, LimitsOfTheStepper) {
  Step s(whereOptions(HvReportMode::self, kStepTown), [](HvReportWizard& w) { giveFix(w, kStepFix); });
  // One step down from the opening 1 mile is already the least distance, 0.5.
  s.win->tap("wizard-where-distance-minus");
  EXPECT_EQ(s.distance(), "0.5 miles");
  EXPECT_FALSE(s.enabled("wizard-where-distance-minus"));
  // From 0.5 to 25 in half miles takes 49 presses, so 60 go well past the limit and show that the
  // extra ones change nothing.
  for (int i = 0; i < 60; ++i) s.win->tap("wizard-where-distance-plus");
  EXPECT_EQ(s.distance(), "25 miles");
  EXPECT_FALSE(s.enabled("wizard-where-distance-plus"));
  EXPECT_TRUE(s.enabled("wizard-where-distance-minus"));
}

// Screen readers reach the distance through ATK: the pill names the value with its unit, says
// what it counts, and reads out a value reached by the buttons; a press at a limit says nothing.
TEST(RefreshWhereStep, TheDistanceIsReadOutThroughAtk) {
  for (const bool metric : {false, true}) {
    SCOPED_TRACE(metric ? "km" : "miles");
    Step s(whereOptions(HvReportMode::self, kStepTown, metric), [](HvReportWizard& w) { giveFix(w, kStepFix); });
    const std::string unit = metric ? " km" : " miles";
    // Looks the pill up on each call instead of keeping a pointer, so the checks after the taps
    // read whatever widget is shown then.
    auto pill = [&] { return gtk_widget_get_accessible(s.win->find("wizard-where-distance-value")->gobj()); };
    EXPECT_STREQ(atk_object_get_name(pill()), ("1" + unit).c_str());
    EXPECT_STREQ(atk_object_get_description(pill()), "How far");
    EXPECT_EQ(atk_object_get_role(pill()), ATK_ROLE_STATUSBAR);
    // Listening starts only once the window is up, so nothing said while it was being built gets
    // into the list.
    testing::Heard heard;
    s.win->tap("wizard-where-distance-plus");
    s.win->tap("wizard-where-distance-plus");
    s.win->tap("wizard-where-distance-minus");
    // The whole list is compared, so a value read out twice would fail as well as a missing one.
    // Taking the list also empties it: the next comparison holds only what was said after this
    // one.
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"1.5" + unit, "2" + unit, "1.5" + unit}));
    EXPECT_STREQ(atk_object_get_name(pill()), ("1.5" + unit).c_str());
    s.win->tap("wizard-where-distance-minus");
    s.win->tap("wizard-where-distance-minus");
    s.win->tap("wizard-where-distance-minus");  // already at the least
    // Three presses but two announcements: 1.5 goes to 1, then to 0.5, and the third press has
    // nowhere to go.
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"1" + unit, "0.5" + unit}));
  }
}

TEST(RefreshWhereStep, ReentryShowsWhatWasPlaced) {
  {
    // 3.2 miles to the north-east-by-north: the nearest of the eight and the nearest half mile.
    Step s(whereOptions(HvReportMode::self, kStepTown), [](HvReportWizard& w) {
      giveFix(w, kStepFix);
      // A bearing of 40 is 5 degrees from north-east and 40 from north, so NE is shown. 3.2 miles
      // is 0.2 from 3 and 0.3 from 3.5, so 3 is shown.
      w.setEventPoint(destinationFrom(kStepFix, 40, 3.2 * 1609.344));
    });
    EXPECT_EQ(s.selectedDirections(), std::vector<std::string>{"NE"});
    EXPECT_EQ(s.distance(), "3 miles");
  }
  {
    Step s(whereOptions(HvReportMode::self, kStepTown), [](HvReportWizard& w) {
      giveFix(w, kStepFix);
      // A point exactly on the fix has no direction from it, so no tile is selected. The distance
      // shows 0, below the stepper's usual least of 0.5, and both buttons are off.
      w.setEventPoint(kStepFix);
    });
    EXPECT_TRUE(s.selectedDirections().empty());
    EXPECT_EQ(s.distance(), "0 miles");
    EXPECT_FALSE(s.enabled("wizard-where-distance-minus"));
    EXPECT_FALSE(s.enabled("wizard-where-distance-plus"));
    EXPECT_EQ(s.sem("wizard-where-preview")->label, "Map showing the event at your position.");
  }
}

TEST(RefreshWhereStep, HailFellHereTurnsOnAndOff) {
  Step s(whereOptions(HvReportMode::self, kStepTown), [](HvReportWizard& w) {
    giveFix(w, kStepFix);
    w.setType(HvEventType::hail);
  });
  // With no direction: on places the fix, off clears it.
  s.win->tap("wizard-where-here");
  // The point is held as an optional, so this fails both for a wrong place and for no place at
  // all.
  EXPECT_EQ(s.wizard.eventPoint(), kStepFix);
  EXPECT_EQ(s.sem("wizard-where-here")->label, "It fell here, where I am. Chosen");
  s.win->tap("wizard-where-here");
  EXPECT_FALSE(s.wizard.eventPoint());
  // With SW at 2: off again puts the point back 2 miles to the south-west.
  s.win->tap("wizard-where-dir-SW");
  // Two presses take the distance from 1 through 1.5 to 2 miles.
  s.win->tap("wizard-where-distance-plus");
  s.win->tap("wizard-where-distance-plus");
  const auto placed = s.wizard.eventPoint();
  s.win->tap("wizard-where-here");
  EXPECT_EQ(s.wizard.eventPoint(), kStepFix);
  EXPECT_TRUE(s.selectedDirections().empty());
  s.win->tap("wizard-where-here");
  // The comparison is exact: turning the button off must bring back the very same coordinates
  // along with the direction and the distance, not something close to them.
  EXPECT_EQ(s.wizard.eventPoint(), placed);
  EXPECT_EQ(s.selectedDirections(), std::vector<std::string>{"SW"});
  EXPECT_EQ(s.distance(), "2 miles");
}

// The hail button stands 12 px under the distance it answers; the list's other gaps are 20.
TEST(RefreshWhereStep, HailButtonTwelveUnderTheDistance) {
  Step s(whereOptions(HvReportMode::self, kTown), [](HvReportWizard& w) {
    giveFix(w, kFix);
    w.setType(HvEventType::hail);
  });
  // Measures in the window's coordinates, so widgets with different parents can be compared. The
  // positions hold only after layout, which the settle in Step's constructor has already run.
  auto top = [&](std::string_view key) {
    int x = 0, y = 0;
    s.win->find(key)->translate_coordinates(s.win->window, 0, 0, x, y);
    return y;
  };
  auto bottom = [&](std::string_view key) { return top(key) + s.win->find(key)->get_allocated_height(); };
  EXPECT_EQ(top("wizard-where-here") - bottom("wizard-where-how-far"), 12);
  EXPECT_EQ(top("wizard-where-drop-pin") - bottom("wizard-where-here"), 20);
  EXPECT_EQ(top("wizard-where-how-far") - bottom("wizard-where-which-way"), 20);
}

TEST(RefreshWhereStep, MetricUnitsAreKilometres) {
  Step s(whereOptions(HvReportMode::self, kStepTown, true), [](HvReportWizard& w) { giveFix(w, kStepFix); });
  EXPECT_EQ(s.distance(), "1 km");
  s.win->tap("wizard-where-dir-N");
  // The same opening number means another length here: 1 is 1000 m, where in miles it would be
  // 1609.344 m.
  EXPECT_NEAR(metresBetween(kStepFix, *s.wizard.eventPoint()), 1000, 1e-3);
}

TEST(RefreshWhereStep, PinThenBackToDirectionKeepsThePointUntilChanged) {
  Step s(whereOptions(HvReportMode::self, kStepTown), [](HvReportWizard& w) { giveFix(w, kStepFix); });
  // The tap swaps the preview for the where map, which is why the map is fetched only after it.
  s.win->tap("wizard-where-drop-pin");
  ASSERT_TRUE(s.view->whereMap());
  auto& map = s.view->whereMap()->map();
  // The drag must wait for the placer to be ready; before that there is no guarantee that moving
  // the map places a point.
  ASSERT_TRUE(pumpUntil([&] { return s.view->whereMap()->placer().ready(); }, 20s));
  s.win->settle();
  s.win->drag(map, 90, -60, 2000);
  s.win->settle();
  EXPECT_TRUE(s.view->pinChosen());
  // Kept to compare with after the switch: going back to the entry must not move the point, even
  // though the entry can only show the nearest direction and half mile.
  const auto placed = s.wizard.eventPoint();
  ASSERT_TRUE(placed);
  s.win->tap("wizard-where-direction");
  ASSERT_TRUE(s.view->preview());
  EXPECT_EQ(s.wizard.eventPoint(), placed);
  const auto offset = s.wizard.eventOffset();
  ASSERT_TRUE(offset);
  // Where the drag ends is not a round bearing known beforehand, so the expected tile is worked
  // out from the wizard's own offset.
  EXPECT_EQ(s.selectedDirections(),
            std::vector<std::string>{std::string(kWhereDirections[hvNearestWhereDirection(offset->bearingDeg)].abbreviation)});
  // Only an actual change in the entry places the point anew, and that replaces the one dropped on
  // the map.
  s.win->tap("wizard-where-distance-plus");
  EXPECT_NE(s.wizard.eventPoint(), placed);
}

TEST(RefreshWhereStep, WithoutAFixTheMapShowsUntilOneArrives) {
  // No callback here: the step must start without a fix, so that the fix below arrives while the
  // map is already showing.
  Step s(whereOptions(HvReportMode::self, kStepTown));
  ASSERT_TRUE(s.view->whereMap());
  ASSERT_TRUE(pumpUntil([&] { return s.view->whereMap()->placer().ready(); }, 20s));
  giveFix(s.wizard, kStepFix);
  s.win->settle();
  // The untouched map followed the fix, then the entry came, with nothing chosen yet.
  ASSERT_TRUE(s.view->preview());
  // The point sits on the fix because the map followed it, not because the user chose a direction,
  // so no tile may be selected.
  EXPECT_EQ(s.wizard.eventPoint(), kStepFix);
  EXPECT_TRUE(s.selectedDirections().empty());

  // In relay mode a fix must not bring up the entry: the map stays, although the same fix switched
  // the view above.
  Step relay(whereOptions(HvReportMode::relay, kStepTown));
  giveFix(relay.wizard, kStepFix);
  relay.win->settle();
  EXPECT_TRUE(relay.view->whereMap());
  EXPECT_FALSE(relay.view->preview());
}

}  // namespace
}  // namespace hv
