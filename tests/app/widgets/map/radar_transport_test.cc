// The classic loop transport: what it reads off the loop's status, the order in which it drives
// the loop, and how it paints in both classic palettes.
#include "app/widgets/map/radar_transport.h"

#include "tests/app/widgets/map/loop_log.h"
#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::near;
using testing::pump;

using testing::kClassicDark;
using testing::kClassicLight;

using testing::at;
using testing::LoopLog;

// Checks the classic transport through a LoopLog, whose status the test sets and whose call list
// records what the transport asked of the loop. The clock function is tested alone. The other
// tests build a RadarTransport in a window, read back its slider, texts and semantics, click its
// parts by key, and sample painted pixels. Where a test changes the status or the note afterwards,
// it calls update() before it checks the result.
TEST(RadarTransport, ClockIsUtcHoursAndMinutes) {
  // 04:07 at five hours behind UTC is 09:07 UTC, so the hour is converted and both parts are
  // padded to two digits.
  EXPECT_EQ(transportClock(at(4, 7, "-05:00")), "09:07Z");
  EXPECT_EQ(transportClock(at(21, 5, "UTC")), "21:05Z");
  EXPECT_EQ(transportClock(std::nullopt), "");
}

// While the loop is closed its own index and ready count are ignored: index 3 of 12 with only 3
// ready still gives slider value 11 (count - 1), "Now" and the span text. Once open, index 2 with
// 3 of 12 ready gives value 2, the frame's clock and the loading text. With one frame or none,
// value and maximum are both 0, never -1, and the slider is disabled.
TEST(RadarTransport, ReadsTheLoopsStatus) {
  const auto frame = at(4, 7, "-05:00");
  struct Case {
    const char* what;
    RadarLoopStatus status;
    int value, max;
    bool enabled;
    const char* time;
    const char* span;
  } cases[] = {
      {"closed sits at the last frame, live",
       {.open = false, .index = 3, .count = 12, .ready = 3, .frameTime = frame, .atNewest = false, .spanMinutes = 55},
       11, 11, true, "Now", "LAST 55 MIN"},
      {"open and loading",
       {.open = true, .index = 2, .count = 12, .ready = 3, .frameTime = frame, .atNewest = false, .spanMinutes = 55},
       2, 11, true, "09:07Z", "LOADING 3/12…"},
      {"open, loaded, on the newest frame",
       {.open = true, .index = 11, .count = 12, .ready = 12, .frameTime = frame, .atNewest = true, .spanMinutes = 60},
       11, 11, true, "Now", "LAST 60 MIN"},
      {"one frame", {.open = true, .count = 1, .ready = 1, .frameTime = frame, .atNewest = true}, 0, 0, false, "Now",
       "LAST 0 MIN"},
      {"no frames", {.open = false, .count = 0}, 0, 0, false, "Now", "LAST 0 MIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopLog loop;
    loop.status = c.status;
    RadarTransport* t = nullptr;
    testing::ControlWindow win(kClassicDark, [&] { return t = Gtk::make_managed<RadarTransport>(loop, false); });
    EXPECT_EQ(t->sliderValue(), c.value);
    EXPECT_EQ(t->sliderMax(), c.max);
    EXPECT_EQ(t->sliderEnabled(), c.enabled);
    EXPECT_EQ(t->timeText(), c.time);
    EXPECT_EQ(t->spanText(), c.span);
    // The slider widget's own semantics have to agree with the transport's flag, so that assistive
    // tools see a disabled slider as disabled.
    EXPECT_EQ(tk::semanticsOf(win.byKey("radar-transport/slider"))->enabled, c.enabled);
  }
}

// Each command has to be preceded by its own "engage", so the log is compared as one ordered list.
// Clicks 2 px inside either end of the slider must land exactly on frames 0 and 11 of 12.
TEST(RadarTransport, EngagesTheLoopBeforePlayingOrSeeking) {
  LoopLog loop;
  loop.status = {.open = false, .count = 12, .ready = 12, .atNewest = true, .spanMinutes = 60};
  RadarTransport* t = nullptr;
  testing::ControlWindow win(kClassicLight, [&] { return t = Gtk::make_managed<RadarTransport>(loop, true); }, 500, 200,
                             20, 20, 420);
  auto& slider = win.byKey("radar-transport/slider");
  auto [sx, sy] = win.originOf(slider);
  const int mid = sy + slider.get_allocated_height() / 2;
  win.clickAt(sx + 2, mid);  // the first frame
  win.clickAt(sx + slider.get_allocated_width() - 2, mid);
  win.click("radar-transport/play");
  EXPECT_EQ(loop.calls, (std::vector<std::string>{"engage", "seek 0", "engage", "seek 11", "engage", "toggle"}));

  // With one frame the slider takes no seeks.
  loop.calls.clear();
  loop.status = {.open = true, .count = 1, .ready = 1, .atNewest = true};
  // The transport takes in the changed status here. Without this call the slider would still have
  // its twelve-frame range, and the click would seek.
  t->update();
  win.clickAt(sx + slider.get_allocated_width() - 2, mid);
  EXPECT_TRUE(loop.calls.empty());
}

TEST(RadarTransport, PaintsTheStripAndReplayNoteInBothPalettes) {
  for (const auto& look : {kClassicDark, kClassicLight}) {
    SCOPED_TRACE(look.name);
    LoopLog loop;
    // The frame is not the newest and all twelve are ready, so the label has to be that frame's
    // clock and not "Now" or the loading text.
    loop.status = {.open = true, .playing = true, .index = 5, .count = 12, .ready = 12,
                   .frameTime = at(21, 5, "UTC"), .atNewest = false, .spanMinutes = 60};
    RadarTransport* t = nullptr;
    testing::ControlWindow win(look, [&] { return t = Gtk::make_managed<RadarTransport>(loop, false); }, 500, 200, 20,
                               20, 420);
    const HvPalette& pal = *HvColors::current;
    // The height without a note, kept so that the note's extra line can be measured against it
    // below.
    const int plain = t->get_allocated_height();
    EXPECT_EQ(tk::semanticsOf(win.byKey("radar-transport/play"))->label, "Pause the radar loop");
    EXPECT_EQ(t->timeText(), "21:05Z");

    auto shot = win.snap();
    auto [x, y] = win.originOf(*t);
    EXPECT_TRUE(near(shot.at(x + 200, y), pal.neutral900, 3));  // the top line
    EXPECT_TRUE(near(shot.at(x + 4, y + 10), pal.surface, 3));
    auto [px, py] = win.originOf(win.byKey("radar-transport/play"));
    // The 22-px circle's ring at its left edge, accent600 while playing.
    EXPECT_TRUE(near(shot.at(px + 7, py + 20), pal.accent600, 60));

    loop.note = "Showing the radar as of 21:05Z. Return to live";
    loop.status.playing = false;
    t->update();
    // Lets GTK lay the window out again. The allocated height read below would otherwise still be
    // the one without the note.
    pump();
    EXPECT_EQ(t->replayText(), *loop.note);
    EXPECT_GT(t->get_allocated_height(), plain + 18);
    EXPECT_EQ(tk::semanticsOf(win.byKey("radar-transport/play"))->label, "Play the radar loop");
    EXPECT_EQ(tk::semanticsOf(win.byKey("radar-transport/play"))->checked, false);
  }
}

}  // namespace
}  // namespace hv
