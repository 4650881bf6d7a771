// The refreshed loop transport: its label by the loop's state, the slider at one frame or a
// closed loop, and its look on the dark and light palettes.
#include "app/widgets/map/shell_transport.h"

#include "app/data/settings/settings.h"

#include "tests/app/widgets/map/loop_log.h"
#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::at;
using testing::LoopLog;
using testing::near;

// Checks the refreshed transport in three steps: its label as a plain function of status, clock
// style and zone, then the widget following the published clock setting, then its slider, colours
// and commands in a window. A LoopLog stands in for the loop, so a test sets the status, calls
// update() and reads the result or the recorded calls. The closed case has a past frame and only 3
// of 12 ready yet reads "Now", so being closed outranks both. A past frame without a time gives an
// empty label.
TEST(ShellTransport, LabelByLoopState) {
  const auto zone = *HvTimeZone::named("-05:00");
  const auto frame = at(4, 7, "-05:00");
  struct Case {
    const char* what;
    RadarLoopStatus s;
    bool clock24;
    const char* want;
  } cases[] = {
      {"loading", {.open = true, .index = 2, .count = 12, .ready = 3, .frameTime = frame, .atNewest = false}, true,
       "Loading 3 of 12"},
      {"newest", {.open = true, .index = 11, .count = 12, .ready = 12, .frameTime = frame, .atNewest = true}, true, "Now"},
      {"closed", {.open = false, .index = 2, .count = 12, .ready = 3, .frameTime = frame, .atNewest = false}, true, "Now"},
      {"past frame, 24-hour", {.open = true, .index = 2, .count = 12, .ready = 12, .frameTime = frame, .atNewest = false},
       true, "04:07"},
      {"past frame, 12-hour", {.open = true, .index = 2, .count = 12, .ready = 12, .frameTime = frame, .atNewest = false},
       false, "4:07 AM"},
      {"no frame time", {.open = true, .index = 2, .count = 12, .ready = 12, .atNewest = false}, true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shellTransportLabel(c.s, c.clock24, zone), c.want) << c.what;
}

// Told no clock of its own (as the map places it), the transport reads the one the settings
// publish, at every update.
TEST(ShellTransport, WithoutAClockOfItsOwnItFollowsTheSettings) {
  tk::MemoryPreferenceStore prefs;
  HvSettings settings(&prefs);
  // displayClock24 is static and so outlives this test's settings object. The value found here is
  // put back at the end, or later tests in the same process would start with another clock.
  const bool before = HvSettings::displayClock24;
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  LoopLog loop;
  loop.status = {.open = true, .index = 2, .count = 12, .ready = 12, .frameTime = at(4, 7, "-05:00"), .atNewest = false};
  ShellTransport* t = nullptr;
  testing::ControlWindow win(testing::kDark, [&] {
    // The nullopt is what makes the transport look to the settings for its clock. The zone is
    // still given, so the expected 4:07 does not depend on the machine's own zone.
    return t = Gtk::make_managed<ShellTransport>(p, loop, std::nullopt, *HvTimeZone::named("-05:00"));
  }, 700, 200, 20, 20, 552);
  for (const bool on : {true, false}) {
    // Both values are tried in turn on the same widget, so a clock read just once, when it was
    // built, would fail the second pass.
    settings.setClock24(on);
    t->update();
    EXPECT_EQ(t->label(), on ? "04:07" : "4:07 AM");
  }
  settings.setClock24(before);
}

// Starts with a single frame, where the slider is fixed at 0 of 0 and disabled, then goes to a
// closed loop of twelve, where it is enabled and stands at the last frame, 11. The same widget is
// kept throughout, so update() has to bring the slider, note and play label along.
TEST(ShellTransport, SliderAndLookOnBothPalettes) {
  for (const auto& look : {testing::kDark, testing::kLight}) {
    SCOPED_TRACE(look.name);
    const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane,
                                             look.choice == HvThemeChoice::dark ? HvBrightness::dark : HvBrightness::light);
    LoopLog loop;
    loop.status = {.open = true, .playing = true, .count = 1, .ready = 1, .atNewest = true};
    ShellTransport* t = nullptr;
    testing::ControlWindow win(look, [&] { return t = Gtk::make_managed<ShellTransport>(p, loop, true); }, 700, 200, 20,
                               20, 552);
    EXPECT_EQ(t->sliderValue(), 0);
    EXPECT_EQ(t->sliderMax(), 0);
    EXPECT_FALSE(t->sliderEnabled());
    EXPECT_EQ(t->label(), "Now");
    EXPECT_EQ(tk::semanticsOf(win.byKey("shell-transport/play"))->label, "Pause radar loop");

    auto shot = win.snap();
    // The sample lies 16 px above the middle of the button. With a radius of 20 that is 4 px
    // inside the circle's edge.
    auto [px, py] = win.originOf(win.byKey("shell-transport/play"));
    // Inside the 40-px circle, clear of the glyph: the palette's primary.
    EXPECT_TRUE(near(shot.at(px + 22, py + 22 - 16), p.primary, 4));

    // The index is left unset here, so the 11 expected below comes from count - 1 and not from the
    // loop's position.
    loop.status = {.open = false, .count = 12, .ready = 12, .atNewest = true};
    loop.note = "Showing 21:05. Back to live";
    t->update();
    testing::pump();
    EXPECT_EQ(t->sliderValue(), 11);
    EXPECT_TRUE(t->sliderEnabled());
    EXPECT_EQ(t->noteText(), *loop.note);
    EXPECT_EQ(tk::semanticsOf(win.byKey("shell-transport/play"))->label, "Play radar loop");
    win.click("shell-transport/play");
    // The loop is closed, so it has to be engaged before it is toggled. The log holds just these
    // two calls, which also shows that update() sends the loop no commands.
    EXPECT_EQ(loop.calls, (std::vector<std::string>{"engage", "toggle"}));
  }
}

}  // namespace
}  // namespace hv
