// The status sheet: which tab shows and what it says, end texts in the user's zone, the expanded
// height, flicks, the track's seek and the derived colours; then the sheet in a real window.
#include "app/screens/radar_map/menu_bar/map_status_sheet.h"

#include <gtest/gtest.h>

#include "app/models/alerts/list_clock.h"
#include "tests/app/screens/radar_map/menu_bar/menu_fixture.h"
#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/map/map_view.h"

namespace hv {
namespace {

using namespace std::chrono;

// 2025-05-07 20:00 UTC: 3 PM in Chicago.
const tk::TimePoint kNow = tk::TimePoint{sys_days{year{2025} / 5 / 7}} + hours(20);

// The zone is named outright, so the expected texts don't depend on the zone of the machine that
// runs the tests.
AlertClock chicago() { return {*HvTimeZone::named("America/Chicago"), false}; }

// Builds a warning whose only end time is the one passed in. The expires field is left unset, so a
// case that needs it sets it itself.
HvAlert alert(std::string event, std::optional<tk::TimePoint> ends, std::string area = "Douglas, NE") {
  HvAlert a;
  a.id = 7;
  a.event = std::move(event);
  a.significance = "W";
  a.ends = ends;
  a.area = std::move(area);
  return a;
}

TEST(StatusUntil, EndedLaterTodayAndTomorrowInTheUsersZone) {
  const auto ck = chicago();
  const auto ended = kNow - hours(1);
  EXPECT_EQ(statusUntil(alert("x", ended), kNow, ck), "Ended " + alertsClockPlain(ended, ck));
  // The boundary is inclusive: an end equal to now already reads "Ended", not "Until".
  EXPECT_EQ(statusUntil(alert("x", kNow), kNow, ck), "Ended " + alertsClockPlain(kNow, ck));
  // 11:30 PM in Chicago is the same local day though the UTC date has turned.
  const auto lateToday = kNow + hours(8) + minutes(30);
  // 20:00 UTC plus 8 h 30 min is 04:30 UTC on 8 May, which is 23:30 on 7 May at Chicago's UTC−5.
  // The text must therefore carry the plain clock, without "tomorrow".
  EXPECT_EQ(statusUntil(alert("x", lateToday), kNow, ck), "Until " + alertsClockPlain(lateToday, ck));
  // "Until " is six characters long, so position 6 means the clock time follows it directly.
  EXPECT_EQ(statusUntil(alert("x", lateToday), kNow, ck).value().find("11:30"), 6u);
  // 2 AM tomorrow.
  const auto tomorrow = kNow + hours(11);
  const auto t = statusUntil(alert("x", tomorrow), kNow, ck).value();
  EXPECT_EQ(t, "Until " + alertsWhen(tomorrow, kNow, ck));
  // A search with rfind limited to position 0 is a starts-with check; the clock part after the
  // prefix is covered by the comparison above. Here 07:00 UTC on 8 May is 2 AM local, past local
  // midnight.
  EXPECT_EQ(t.rfind("Until tomorrow ", 0), 0u) << t;
  // With neither ends nor expires there is no text at all, rather than an empty one.
  EXPECT_FALSE(statusUntil(alert("x", std::nullopt), kNow, ck));
  HvAlert expiring = alert("x", std::nullopt);
  // When ends is missing, expires stands in for it and is worded the same way.
  expiring.expires = lateToday;
  EXPECT_EQ(statusUntil(expiring, kNow, ck), "Until " + alertsClockPlain(lateToday, ck));
}

TEST(StatusTab, TheTabSaysWhereTheWarningsAre) {
  const auto ck = chicago();
  struct Case {
    std::size_t warnings, alerts;
    StatusTabKind kind;
    const char *title, *subtitle, *spoken;
  } cases[] = {
      {2, 5, StatusTabKind::amber, "2 warnings on this map", "None at your places",
       "2 warnings on this map. None at your places. Open the list."},
      {1, 1, StatusTabKind::amber, "1 warning on this map", "None at your places",
       "1 warning on this map. None at your places. Open the list."},
      {0, 3, StatusTabKind::quiet, "No warnings at your places", "3 alerts on this map",
       "No warnings at your places. 3 alerts on this map. Open the list."},
      {0, 1, StatusTabKind::quiet, "No warnings at your places", "1 alert on this map",
       "No warnings at your places. 1 alert on this map. Open the list."},
  };
  for (const auto& c : cases) {
    // Without a warned place the warning count decides the kind: above zero gives amber and leaves
    // the alert count out of the texts, while zero gives the quiet tab with the alert count as
    // subtitle.
    const auto tab = statusTabFor(std::nullopt, c.warnings, c.alerts, kNow, ck);
    EXPECT_EQ(tab.kind, c.kind);
    EXPECT_EQ(tab.title, c.title);
    EXPECT_EQ(tab.subtitle, c.subtitle);
    EXPECT_EQ(tab.spoken, c.spoken);
  }
  MapPlaceStatus home{.place = {.name = "Home"}, .warning = alert("Tornado Warning", kNow + hours(1))};
  const auto until = *statusUntil(*home.warning, kNow, ck);
  // A warned place wins over the counts: 2 and 5 are passed, yet neither shows up in the title,
  // subtitle or spoken text.
  auto tab = statusTabFor(home, 2, 5, kNow, ck);
  EXPECT_EQ(tab.kind, StatusTabKind::warning);
  EXPECT_EQ(tab.title, "Tornado Warning at Home");
  EXPECT_EQ(tab.subtitle, until + " \u00B7 tap for what to do");
  EXPECT_EQ(tab.spoken, "Tornado Warning at Home. " + until + ". Open for what to do.");
  // With the end time gone, the separator and the spoken sentence about it must vanish too,
  // leaving no stray dot or empty sentence.
  home.warning->ends.reset();
  tab = statusTabFor(home, 2, 5, kNow, ck);
  EXPECT_EQ(tab.subtitle, "tap for what to do");
  EXPECT_EQ(tab.spoken, "Tornado Warning at Home. Open for what to do.");
}

// Negative speeds are upward. The limit is strict, so exactly 120 either way does nothing. Upward
// expands the sheet for a warned place and otherwise opens the list; downward only collapses a
// sheet that is expanded.
TEST(StatusSheetRules, FlicksTrackHeightAndColours) {
  struct Flick {
    double v;
    bool warned, expanded;
    StatusFlick want;
  } flicks[] = {
      {-121, false, false, StatusFlick::openList}, {-121, true, false, StatusFlick::expand},
      {-120, true, false, StatusFlick::none},      {121, true, true, StatusFlick::collapse},
      {121, false, false, StatusFlick::none},      {120, true, true, StatusFlick::none},
  };
  for (auto f : flicks) EXPECT_EQ(statusFlick(f.v, f.warned, f.expanded), f.want) << f.v;

  EXPECT_EQ(statusTrackFrame(50, 100, 11), 6);  // 5.5 rounds up: not one frame at a time
  // Positions off either end of the track clamp to the first or last frame. The third argument is
  // the last frame's index, not the count.
  EXPECT_EQ(statusTrackFrame(-5, 100, 11), 0);
  EXPECT_EQ(statusTrackFrame(140, 100, 11), 11);
  // A last index of 0 means a single frame, so there is nothing to seek to and no frame is
  // returned.
  EXPECT_EQ(statusTrackFrame(30, 100, 0), std::nullopt);

  tk::testing::ensureGtk();
  EXPECT_DOUBLE_EQ(statusExpandedHeightFor(std::nullopt, 400, 1), 263);
  EXPECT_DOUBLE_EQ(statusExpandedHeightFor(alert("Flood Warning", kNow), 400, 1), 263);
  const double storm = statusExpandedHeightFor(alert("Severe Thunderstorm Warning", kNow), 400, 1);
  // A lower bound, 263 + 4 + 21 − 0.5 = 287.5, since the exact height depends on how the text
  // wraps.
  EXPECT_GE(storm, 263 + 4 + 15 * 1.4 - 0.5);
  // Narrower and larger text need more lines.
  EXPECT_GT(statusExpandedHeightFor(alert("Severe Thunderstorm Warning", kNow), 200, 1.5), storm);

  const auto& dark = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  const auto c = StatusSheetColors::of(dark);
  EXPECT_TRUE(testing::near(c.watchTab, Color(0xFF342D25), 1));
  EXPECT_TRUE(testing::near(c.watchButton, Color(0xFF4F3D21), 1));
  EXPECT_EQ(c.clearOn, Color(0xFF4ADE80));
}

// Stands in for the radar loop: it hands out whatever status the test sets and records calls
// without acting on them, so a seek doesn't move the index.
struct StepLoop final : RadarLoopDriver {
  RadarLoopStatus status{.playable = true, .open = true, .index = 2, .count = 12, .ready = 3};
  std::vector<int> seeks;
  int engaged = 0, toggles = 0;
  RadarLoopStatus loopStatus() const override { return status; }
  std::optional<std::string> replayNote() const override { return std::nullopt; }
  bool transportShown() const override { return true; }
  void engageLoop() override { ++engaged; }
  void toggleLoop() override { ++toggles; }
  void seekLoop(int frame) override { seeks.push_back(frame); }
};

TEST(MapStatusSheetWindow, TheQuietTabOpensTheListAndTheTrackSeeks) {
  testing::MenuWorld w;
  StepLoop loop;
  tk::map::MapView camera{w.clock};
  int lists = 0, expands = 0;
  MapSlotArgs args{.console = w.console, .camera = camera, .openList = [&] { ++lists; }};
  auto factory = statusSheetSlot({.loop = &loop, .expanded = [] { return false; }, .onExpand = [&] { ++expands; }});
  MapStatusSheet* sheet = nullptr;
  testing::ControlWindow win(testing::kDark, [&] {
    sheet = dynamic_cast<MapStatusSheet*>(factory(args));
    return sheet;
  }, 440, 300, 20, 20, 400.0);
  EXPECT_EQ(tk::semanticsOf(win.byKey("map-status/tab"))->label,
            "No warnings at your places. 0 alerts on this map. Open the list.");
  // The numbers come from the fake's status: 3 frames ready out of 12.
  EXPECT_EQ(tk::semanticsOf(win.byKey("map-status/time"))->label, "Radar time, Loading 3 of 12");
  win.click("map-status/tab");
  EXPECT_EQ(lists, 1);
  // Called directly, past the pointer handling: the upward flick takes the list count from 1 to 2,
  // and the downward one does nothing because the sheet is collapsed.
  sheet->flick(-300);
  sheet->flick(300);
  EXPECT_EQ(lists, 2);
  EXPECT_EQ(expands, 0);

  // An upward flick over the tab, as timed pointer events through GTK's own dispatch.
  {
    auto& tab = win.byKey("map-status/tab");
    GdkWindow* gw = tab.get_window()->gobj();
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gw)));
    int wx = 0, wy = 0;
    gdk_window_get_origin(gw, &wx, &wy);
    const auto a = tab.get_allocation();
    const double x = a.get_x() + 60, y = a.get_y() + a.get_height() / 2.0;
    auto send = [&](GdkEventType type, double dy, guint32 time) {
      GdkEvent* e = gdk_event_new(type);
      if (type == GDK_MOTION_NOTIFY) {
        // The event owns a reference to its window, which gdk_event_free drops, so one has to be
        // taken here.
        e->motion.window = GDK_WINDOW(g_object_ref(gw));
        e->motion.x = x, e->motion.y = y + dy, e->motion.x_root = wx + x, e->motion.y_root = wy + y + dy;
        e->motion.time = time;
        e->motion.state = GDK_BUTTON1_MASK;
      } else {
        e->button.window = GDK_WINDOW(g_object_ref(gw));
        e->button.button = 1;
        e->button.x = x, e->button.y = y + dy, e->button.x_root = wx + x, e->button.y_root = wy + y + dy;
        e->button.time = time;
      }
      // An event from gdk_event_new carries no device, and GTK's gestures need one to follow the
      // pointer sequence.
      gdk_event_set_device(e, pointer);
      gtk_main_do_event(e);
      gdk_event_free(e);
    };
    auto flick = [&](double step, guint32 start) {
      send(GDK_BUTTON_PRESS, 0, start);
      // Six steps of 15 px at 10 ms apart cover 90 px in 60 ms, about 1500 px per second. The
      // speed comes from these event times, not from how fast the test runs.
      for (int i = 1; i <= 6; ++i) send(GDK_MOTION_NOTIFY, step * i, start + 10 * i);
      send(GDK_BUTTON_RELEASE, step * 6, start + 70);
      testing::pump();
    };
    flick(15, 1000);
    EXPECT_EQ(lists, 2) << "a downward flick on the collapsed sheet does nothing";
    // Starts at 2000, after the first flick's release at 1070, so event times keep rising.
    flick(-15, 2000);
    EXPECT_EQ(lists, 3) << "an upward flick without a warned place opens the list";
  }

  auto& track = win.byKey("map-status/track");
  auto [x, y] = win.originOf(track);
  win.clickAt(x + track.get_allocated_width() * 3 / 4, y + track.get_allocated_height() / 2);
  ASSERT_EQ(loop.seeks.size(), 1u);
  EXPECT_EQ(loop.seeks[0], 8);  // round(0.75 × 11)
  // Seeking also engages the loop; the exact number of calls is left open.
  EXPECT_GE(loop.engaged, 1);

  // A loop of one frame: the track is full and deaf.
  loop.status = {.open = true, .count = 1, .ready = 1};
  // Changing the fake's status tells nobody, so the console's listeners are notified to make the
  // sheet read it again.
  w.console.notifyListeners();
  testing::pump();
  // Looked up again instead of reusing the earlier reference, in case the update replaced the
  // widget.
  auto& one = win.byKey("map-status/track");
  auto [ox, oy] = win.originOf(one);
  win.clickAt(ox + 5, oy + one.get_allocated_height() / 2);
  EXPECT_EQ(loop.seeks.size(), 1u);
}

}  // namespace
}  // namespace hv
