// The refreshed where map in a real window: where it opens, when the placed point changes
// (once per gesture, at once for its own moves), following the first fix once, the zoom range,
// the place card's states, the hail shortcut, relays and typed coordinates, and what it draws.
#include "app/screens/spotter/report/refresh/refresh_where_map.h"

#include "app/models/spotter_wizard/where_entry.h"
#include <gdk/gdk.h>

#include "tests/app/screens/spotter/report/where_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::giveFix;
using testing::pumpUntil;
using testing::ScriptedFix;
using testing::whereOptions;
using testing::WhereWindow;
using namespace std::chrono_literals;

using testing::kFix;
using testing::kTown;

const RefreshPalette& palette(bool dark = false) {
  return RefreshPalette::standard(RefreshPaletteName::halvane, dark ? HvBrightness::dark : HvBrightness::light);
}

struct Where {
  tk::ManualClock clock{tk::TimePoint{}};
  HvReportWizard wizard;
  ScriptedFix fix;
  int movedCalls = 0, directionCalls = 0;
  RefreshWhereMap* view = nullptr;
  std::unique_ptr<WhereWindow> win;

  explicit Where(HvReportWizard::Options o, int width = 400, int height = 800, bool wide = false,
                 bool withDirection = false, bool dark = false)
      : wizard(clock, std::move(o)) {
    testing::ensureGtk();
    std::function<void()> direction;
    if (withDirection) direction = [this] { ++directionCalls; };
    view = Gtk::make_managed<RefreshWhereMap>(palette(dark), wizard, nullptr, wide, [this] { ++movedCalls; },
                                              direction, WhereMapServices{.locate = fix.locateFor(wizard)});
    win = std::make_unique<WhereWindow>(view, width, height);
    EXPECT_TRUE(pumpUntil([&] { return view->placer().ready(); }, 20s)) << "the map never drew";
    win->settle();
  }
  tk::map::MapView& map() { return view->map(); }
  HvLatLng centre() { return {map().camera().center.lat, map().camera().center.lon}; }
};

void expectNear(const std::optional<HvLatLng>& got, HvLatLng want, double tol = 1e-9) {
  ASSERT_TRUE(got);
  EXPECT_NEAR(got->latitude, want.latitude, tol);
  EXPECT_NEAR(got->longitude, want.longitude, tol);
}

// With no radar view to start from, the map opens on the whole country and the instruction
// does not claim otherwise.
TEST(RefreshWhereMap, WithoutAStartPointOrAFixOpensOnTheCountryAndSaysToMoveTheMap) {
  Where w(whereOptions(HvReportMode::self, std::nullopt));
  EXPECT_DOUBLE_EQ(w.map().camera().zoom, 4);
  expectNear(w.centre(), kWhereDefaultCentre, 1e-9);
  EXPECT_EQ(w.win->text("wizard-where-instruction"), "Move the map until the crosshair sits on what was seen.");
}

TEST(RefreshWhereMap, WithoutAFixOpensOnTheRadarViewAndPlacesItsCentre) {
  Where w(whereOptions(HvReportMode::self, kTown));
  EXPECT_DOUBLE_EQ(w.map().camera().zoom, 10);
  expectNear(w.centre(), kTown, 1e-9);
  expectNear(w.wizard.eventPoint(), kTown);
  EXPECT_EQ(w.win->text("wizard-where-instruction"), "No location, so the map starts on your radar view.");
  EXPECT_EQ(w.win->text("wizard-where-card-title"), "Where the crosshair is");
  EXPECT_EQ(w.win->text("wizard-where-card-point"), "35.2226, -97.4395");
  EXPECT_EQ(w.win->text("wizard-where-card-status"), "No GPS fix. Sent as a map pin.");
  EXPECT_FALSE(w.win->find("wizard-where-fell-here"));
  EXPECT_FALSE(w.win->find("wizard-where-direction"));
  EXPECT_FALSE(w.view->entry());  // not wide

  // "Retry" asks once; a failed fix leaves the card as it was.
  w.win->tap("wizard-where-retry");
  EXPECT_EQ(w.fix.asked, 1);
  EXPECT_EQ(w.win->text("wizard-where-card-status"), "No GPS fix. Sent as a map pin.");
  EXPECT_FALSE(w.wizard.deviceFix());
}

TEST(RefreshWhereMap, WithNoStartAndNoFixOpensOnTheWholeCountry) {
  Where w(whereOptions(HvReportMode::self, std::nullopt));
  EXPECT_DOUBLE_EQ(w.map().camera().zoom, 4);
  expectNear(w.centre(), {39.5, -98.35});
  expectNear(w.wizard.eventPoint(), {39.5, -98.35});
}

TEST(RefreshWhereMap, FollowsAFixOnlyWhileUntouched) {
  {
    Where w(whereOptions(HvReportMode::self, kTown));
    giveFix(w.wizard, kFix, 6.4);
    w.win->settle();
    EXPECT_GE(w.map().camera().zoom, 13);
    expectNear(w.centre(), kFix);
    expectNear(w.wizard.eventPoint(), kFix);
    EXPECT_EQ(w.win->text("wizard-where-card-status"), "Your GPS fix \u00b1 6 m. Direction worked out for you.");
    EXPECT_EQ(w.movedCalls, 0);  // the automatic move is not the spotter's
  }
  {
    Where w(whereOptions(HvReportMode::self, kTown));
    w.win->drag(w.map(), 60, 40, 2000);
    EXPECT_EQ(w.movedCalls, 1);
    const auto placed = w.wizard.eventPoint();
    const auto camera = w.centre();
    giveFix(w.wizard, kFix);
    w.win->settle();
    EXPECT_EQ(w.wizard.eventPoint(), placed);
    EXPECT_EQ(w.centre(), camera);
    EXPECT_DOUBLE_EQ(w.map().camera().zoom, 10);
    // The instruction no longer blames the missing fix once the spotter moved the map.
    EXPECT_EQ(w.win->text("wizard-where-instruction"), "Move the map until the crosshair sits on what was seen.");
  }
}

TEST(RefreshWhereMap, ADragPlacesThePointOnceAtItsEndOrItsFlingsEnd) {
  Where w(whereOptions(HvReportMode::self, kTown));
  int changes = 0;
  auto last = w.wizard.eventPoint();
  auto sub = w.wizard.listen([&] {
    if (w.wizard.eventPoint() != last) ++changes, last = w.wizard.eventPoint();
  });
  auto* marks = dynamic_cast<tk::map::PainterLayer*>(w.map().layerByKey("where-marks").get());
  ASSERT_NE(marks, nullptr);

  // During the drag the live centre follows the map and the marks are drawn again; the point stays.
  bool liveFollowed = true;
  w.win->drag(w.map(), -80, 50, 2000, [&] {
    const auto live = w.view->placer().liveCentre();
    liveFollowed = liveFollowed && live && std::fabs(live->latitude - w.centre().latitude) < 1e-12;
    EXPECT_EQ(changes, 0);
  });
  EXPECT_TRUE(liveFollowed);
  EXPECT_EQ(changes, 1);
  expectNear(w.wizard.eventPoint(), w.centre());

  // A fast drag hands over to a fling: nothing at the release, once when the fling stops.
  changes = 0;
  w.win->drag(w.map(), 200, 0, 100);
  EXPECT_EQ(changes, 0);
  ASSERT_TRUE(pumpUntil([&] { return changes > 0; }, 10s));
  w.win->settle();
  EXPECT_EQ(changes, 1);
  expectNear(w.wizard.eventPoint(), w.centre());
  EXPECT_EQ(w.movedCalls, 2);
  const int paintsBefore = marks->paints();
  w.win->drag(w.map(), 10, 10, 2000);
  w.win->settle();
  EXPECT_GT(marks->paints(), paintsBefore);
}

TEST(RefreshWhereMap, ZoomButtonsKeepToThreeToNineteenAndWaitForTheMap) {
  Where w(whereOptions(HvReportMode::self, kTown));
  w.map().moveTo({kTown.latitude, kTown.longitude}, 3);
  w.win->tap("wizard-where-zoom-out");
  EXPECT_DOUBLE_EQ(w.map().camera().zoom, 3);
  w.win->tap("wizard-where-zoom-in");
  EXPECT_DOUBLE_EQ(w.map().camera().zoom, 4);
  w.map().moveTo({kTown.latitude, kTown.longitude}, 19);
  w.win->tap("wizard-where-zoom-in");
  EXPECT_DOUBLE_EQ(w.map().camera().zoom, 19);
  w.map().moveTo({kTown.latitude, kTown.longitude}, 1);
  EXPECT_DOUBLE_EQ(w.map().camera().zoom, 3);

  // Before its first frame the map takes no camera action.
  tk::ManualClock clock{tk::TimePoint{}};
  HvReportWizard wizard(clock, whereOptions(HvReportMode::self, kTown));
  WherePlacer unshown(wizard);
  unshown.zoomBy(1);
  unshown.typed(kFix);
  EXPECT_DOUBLE_EQ(unshown.map().camera().zoom, 10);
  expectNear(wizard.eventPoint(), kFix);  // the typed point is placed all the same
}

TEST(RefreshWhereMap, BackToMyLocationAsksForAFixFirst) {
  Where w(whereOptions(HvReportMode::self, kTown));
  w.win->drag(w.map(), 50, 0, 2000);
  w.fix.next = kFix;
  w.win->tap("wizard-where-my-location");
  ASSERT_TRUE(pumpUntil([&] { return w.wizard.deviceFix().has_value(); }));
  w.win->settle();
  EXPECT_EQ(w.fix.asked, 1);
  expectNear(w.centre(), kFix);
  EXPECT_DOUBLE_EQ(w.map().camera().zoom, 14);
  expectNear(w.wizard.eventPoint(), kFix);
}

TEST(RefreshWhereMap, HailFellHereWithinFifteenMetres) {
  const struct {
    double metres;
    bool offered;
  } cases[] = {{20, true}, {16, true}, {10, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metres);
    tk::ManualClock clock{tk::TimePoint{}};
    HvReportWizard wizard(clock, whereOptions(HvReportMode::self, kTown));
    wizard.setType(HvEventType::hail);
    giveFix(wizard, kFix);
    wizard.setEventPoint(destinationFrom(kFix, 90, c.metres));
    EXPECT_EQ(whereOffersFellHere(wizard), c.offered);
  }
  Where w(whereOptions(HvReportMode::self, kTown));
  w.wizard.setType(HvEventType::hail);
  giveFix(w.wizard, kFix);
  w.win->settle();
  w.win->drag(w.map(), 120, 0, 2000);
  w.win->settle();
  ASSERT_TRUE(w.win->find("wizard-where-fell-here"));
  w.win->tap("wizard-where-fell-here");
  expectNear(w.wizard.eventPoint(), kFix);
  EXPECT_GE(w.map().camera().zoom, 14);
  EXPECT_FALSE(w.win->find("wizard-where-fell-here"));
  EXPECT_EQ(w.win->text("wizard-where-instruction"), "Move the map until the crosshair sits on the hail.");
}

TEST(RefreshWhereMap, RelayPlacesTheSpotterWhenAsked) {
  auto o = whereOptions(HvReportMode::relay, kTown);
  Where w(o, 400, 800);
  w.wizard.setObserver(HvWalkUpObserver{.name = "Dana"});
  w.win->settle();
  EXPECT_FALSE(w.win->find("wizard-where-my-location"));
  EXPECT_EQ(w.win->text("wizard-where-card-status"), "Place Dana too: choose Placing above.");
  const auto event = w.wizard.eventPoint();
  const auto camera = w.centre();
  w.win->tap("wizard-where-placing-spotter");
  EXPECT_EQ(w.wizard.placing(), HvPlacingPoint::spotter);
  EXPECT_EQ(w.centre(), camera);  // no spotter point yet: the map stays
  EXPECT_EQ(w.win->text("wizard-where-instruction"), "Move the map until the crosshair sits where Dana said they were.");
  EXPECT_EQ(w.win->text("wizard-where-card-title"), "Where Dana was");
  EXPECT_EQ(w.win->text("wizard-where-card-point"), "Not placed yet");
  w.win->drag(w.map(), 0, 90, 2000);
  w.win->settle();
  expectNear(w.wizard.relaySpotterPoint(), w.centre());
  EXPECT_EQ(w.wizard.eventPoint(), event);
  EXPECT_EQ(w.win->text("wizard-where-card-status"), "Spotter position relayed by voice.");
  // Back to the event: the map goes to it at the same zoom.
  w.win->tap("wizard-where-placing-event");
  expectNear(w.centre(), *event);
  // A fix never moves a relay's map.
  giveFix(w.wizard, kFix);
  w.win->settle();
  expectNear(w.centre(), *event);
}

TEST(RefreshWhereMap, TypedCoordinatesOnWideLayouts) {
  Where w(whereOptions(HvReportMode::self, kTown), 1280, 720, true);
  ASSERT_TRUE(pumpUntil([&] { return w.view->entry() && w.view->entry()->get_mapped(); }));
  auto* e = w.view->entry();
  EXPECT_EQ(e->latitude().get_text(), "35.2226");
  e->longitude().set_text("35.2201, -97.4389");
  e->latitude().set_text("");
  e->submit();
  w.win->settle();
  expectNear(w.wizard.eventPoint(), {35.2201, -97.4389});
  expectNear(w.centre(), {35.2201, -97.4389});
  EXPECT_GE(w.map().camera().zoom, 13);
  EXPECT_EQ(e->latitude().get_text(), "35.2201");
  EXPECT_EQ(e->longitude().get_text(), "-97.4389");
  EXPECT_EQ(w.movedCalls, 1);

  e->latitude().set_text("-91");
  e->longitude().set_text("abc");
  e->submit();
  w.win->settle();
  EXPECT_EQ(w.win->text("wizard-where-error"), "Enter both, in decimal degrees: 35.2201 and -97.4389.");
  expectNear(w.wizard.eventPoint(), {35.2201, -97.4389});  // nothing placed, nothing moved

  // While a field has the focus its text is not overwritten by a change of the point.
  e->latitude().grab_focus();
  e->latitude().set_text("41.");
  w.wizard.setEventPoint(HvLatLng{36, -98});
  EXPECT_EQ(e->latitude().get_text(), "41.");
}

// Each typed-coordinate field stands under its name; a click in it gives it the keyboard.
TEST(RefreshWhereMap, CoordinateFieldsUnderTheirNames) {
  Where w(whereOptions(HvReportMode::self, kTown), 1280, 720, true);
  ASSERT_TRUE(pumpUntil([&] { return w.view->entry() && w.view->entry()->get_mapped(); }));
  w.win->settle();
  auto* e = w.view->entry();
  const struct {
    const char* key;
    const char* name;
    Gtk::Entry& field;
  } fields[] = {{"wizard-where-lat-label", "Latitude", e->latitude()},
                {"wizard-where-lon-label", "Longitude", e->longitude()}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(w.win->text(f.key), f.name);
    int lx = 0, ly = 0, fx = 0, fy = 0;
    w.win->find(f.key)->translate_coordinates(w.win->window, 0, 0, lx, ly);
    f.field.translate_coordinates(w.win->window, 0, 0, fx, fy);
    EXPECT_EQ(lx, fx);
    EXPECT_EQ(fy - (ly + w.win->find(f.key)->get_allocated_height()), 4);
    EXPECT_EQ(f.field.get_allocated_width(), 150);
    // A press and release from the window system at the field's middle.
    int cx = 0, cy = 0;
    f.field.translate_coordinates(w.win->window, f.field.get_allocated_width() / 2,
                                  f.field.get_allocated_height() / 2, cx, cy);
    w.win->window.present();
    auto gdkw = w.win->window.get_window();
    ASSERT_TRUE(pumpUntil([&] { return gdk_window_is_viewable(gdkw->gobj()); }));
    gdk_test_simulate_button(gdkw->gobj(), cx, cy, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(gdkw->gobj(), cx, cy, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    EXPECT_TRUE(pumpUntil([&] { return f.field.is_focus(); }, 5s)) << "a click does not reach the field";
  }
}

// The two placing chips share a line while there is room, and wrap when a long name leaves none.
TEST(RefreshWhereMap, RelayPlacingChipsWrap) {
  for (int width : {1280, 320}) {
    SCOPED_TRACE(width);
    Where w(whereOptions(HvReportMode::relay, kTown), width, 720);
    w.wizard.setObserver(HvWalkUpObserver{.name = "Dana Featherstonehaugh-Whitcombe"});
    w.win->settle();
    auto* event = w.win->find("wizard-where-placing-event");
    auto* spotter = w.win->find("wizard-where-placing-spotter");
    ASSERT_TRUE(event && spotter);
    int ex = 0, ey = 0, sx = 0, sy = 0;
    event->translate_coordinates(w.win->window, 0, 0, ex, ey);
    spotter->translate_coordinates(w.win->window, 0, 0, sx, sy);
    if (width == 1280) {
      EXPECT_EQ(sy, ey);
      EXPECT_EQ(sx, ex + event->get_allocated_width() + 8);
    } else {
      EXPECT_EQ(sy, ey + event->get_allocated_height() + 8);
      EXPECT_EQ(sx, ex);
      EXPECT_LE(sx + spotter->get_allocated_width(), width - 20);
    }
  }
}

TEST(RefreshWhereMap, ShortWideLayoutsHaveNoEntry) {
  Where w(whereOptions(HvReportMode::self, kTown), 1200, 400, true);
  w.win->settle();
  ASSERT_TRUE(w.view->entry());
  EXPECT_FALSE(w.view->entry()->get_visible());
}

TEST(RefreshWhereMap, CrosshairAndMarksInBothBrightnesses) {
  const struct {
    int width, height;
    bool dark;
  } cases[] = {{400, 800, false}, {400, 800, true}, {1280, 720, false}, {1280, 720, true}};
  for (const auto& k : cases) {
    const bool dark = k.dark;
    SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height << (dark ? " dark" : " light"));
    Where w(whereOptions(HvReportMode::self, kTown), k.width, k.height, false, false, dark);
    giveFix(w.wizard, kFix);
    w.win->settle();
    // Move away from the fix so that the dot and the dashed line show.
    w.win->drag(w.map(), 0, -200, 2000);
    w.win->settle();
    testing::Snapshot shot(*w.view);
    const auto& p = palette(dark);
    tk::map::MapView& map = w.map();
    // The map fills the view's width and starts at its top in an own report.
    const int mx = int(map.camera().width / 2), my = int(map.camera().height / 2);
    // The crosshair's dot is ink; its ring's halo is clear of the map's background.
    EXPECT_TRUE(testing::near(shot.at(mx, my), p.onSurface, 24));
    // The fix's dot, carried 200 px up with the map, in the primary colour.
    EXPECT_TRUE(testing::near(shot.at(mx, my - 200), p.primary, 24));
    // Midway, the dashed line or the map: sampled along the line some pixel carries the line's ink.
    bool lineSeen = false;
    const tk::Color bg(p.mapBackdrop);
    for (int y = my - 170; y < my - 40; ++y) {
      const tk::Color c = shot.at(mx, y);
      if (!testing::near(c, bg, 6)) lineSeen = true;
    }
    EXPECT_TRUE(lineSeen);
    shot.save("refresh-where-map-" + std::to_string(k.width) + (dark ? "-dark" : "-light"));
  }
}

}  // namespace
}  // namespace hv
