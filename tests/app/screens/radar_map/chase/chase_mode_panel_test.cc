// The classic map header's chase controls and national count in real windows: chase mode with its
// switch-overs on a manual clock, the count from a radar console reading the devserver.
#include "app/screens/radar_map/chase/chase_mode_panel.h"

#include <gtest/gtest.h>

#include "app/data/feeds/obs_field/obs_field_feed.h"
#include "app/data/places/saved_locations.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tools/devserver/devserver.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/map/camera.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::pump;

// The state a test needs to drive an HvChaseMode without a server. The hooks read these fields
// when they are called, so a test can change signedIn, standing or refusal after the rig is built.
// They capture this, so the rig must stay where it was made. chase is declared last and so
// destroyed first, while the settings, places and clock it was given still exist.
struct ChaseRig {
  // Time moves only when a test advances this clock. A 5 s sleep on it does not end by waiting in
  // real time.
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  tk::MemoryPreferenceStore prefs;
  HvSettings settings{&prefs, clock};
  SavedLocations places{nullptr, &prefs};
  bool signedIn = true;
  // Empty means the standing is not known yet, which is a different case from false: false lets
  // sharing go ahead, empty makes the panel say it is still checking.
  std::optional<bool> standing = false;
  // Empty makes the share request answer without waiting on the clock.
  std::optional<tk::Duration> shareDelay;
  std::optional<std::string> refusal;  // the server refuses sharing with these words
  std::unique_ptr<HvChaseMode> chase;

  ChaseRig() {
    settings.load();
    places.load();
    HvChaseHooks hooks{[this] { return signedIn; },
                       [this] { return standing; },
                       [this](bool) -> tk::Task<HvShareResult> {
                         if (shareDelay) {
                           // While this waits, the coroutine still reaches the rig through the
                           // lambda's captured this. That capture lives in the lambda object, not
                           // in the coroutine's frame, so the hook must outlive the wait.
                           auto wait = tk::sleep(clock, *shareDelay);
                           co_await wait;
                         }
                         // Read after the wait, so a refusal set while the request is pending
                         // still counts.
                         if (refusal) co_return HvShareResult{HvShareResult::Kind::refused, refusal};
                         co_return HvShareResult{};
                       },
                       [](bool) -> tk::Task<std::optional<std::string>> { co_return std::nullopt; },
                       [this] { return places.deviceRadiusMi(); },
                       [this](int miles) { places.setRadius(SavedLocation::deviceId, miles); },
                       [](bool) {}};
    // Built only once settings and places are loaded, because its hooks read the device radius
    // from places.
    chase = std::make_unique<HvChaseMode>(settings, std::move(hooks), prefs, clock);
    chase->load();
  }
};

// A window holding the classic dark theme, an overlay host for sheets and dialogs, and an empty
// column for the widget under test. It keeps references into the rig, so the rig must be declared
// first and outlive it.
struct PanelWindow {
  Gtk::Window window;
  tk::OverlayHost* overlay = nullptr;
  Gtk::Box* content = nullptr;
  int signIns = 0, profiles = 0;

  PanelWindow(ChaseRig& rig, int width, bool withScope = true) {
    testing::ensureGtk();
    // The builder sets overlay and content. If it runs again, both point at new widgets, and the
    // new column starts without anything a test had packed into the old one.
    auto* host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::dark, .classic = true},
        [this, &rig, withScope](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
          overlay = Gtk::make_managed<tk::OverlayHost>(rig.clock);
          // Provided on the overlay host, above the content, so that widgets packed into the
          // column can find the chase mode. Without it they have no scope to read.
          if (withScope) tk::provide(*overlay, std::make_shared<HvChaseScope>(*rig.chase));
          content = tk::column(0);
          overlay->setContent(*content);
          return overlay;
        });
    window.set_default_size(width, 700);
    window.set_resizable(false);
    window.add(*host);
    window.show_all();
    pump();
  }
  // Hiding and pumping here lets pending events run while the window and the counters are still
  // alive, since members are destroyed only after this body.
  ~PanelWindow() {
    window.hide();
    pump();
  }
  ChaseModePanel* addPanel() {
    auto* panel = Gtk::make_managed<ChaseModePanel>([this] { ++signIns; }, [this] { ++profiles; });
    content->pack_start(*panel, false, false);
    // The window was shown before this panel was added, and GTK 3 widgets start hidden, so the
    // column has to be shown again.
    content->show_all();
    pump();
    return panel;
  }
  Gtk::Widget* find(const std::string& key) { return tk::findByKey(window, key); }
  // Reads the spoken label of the problem line. The result is empty both when the line is absent
  // and when it has no semantics, so tests for absence look up the key itself.
  std::string problem() {
    auto* w = find("chase-mode/problem");
    if (!w) return "";
    auto* s = tk::semanticsOf(*w);
    return s ? s->label : "";
  }
};

// The master switch and the six features listed here. A new feature has to be added by hand, or
// the tests that loop over these keys will not cover it.
std::vector<std::string> switchKeys() {
  std::vector<std::string> keys{"chase-mode/master"};
  for (auto f : {HvChaseFeature::position, HvChaseFeature::advance, HvChaseFeature::audible, HvChaseFeature::awake,
                 HvChaseFeature::distance, HvChaseFeature::locate}) {
    keys.push_back(ChaseModePanel::featureKey(f));
  }
  return keys;
}

TEST(ChaseModePanel, ASwitchOverDisablesEverySwitchUntilItEnds) {
  ChaseRig rig;
  rig.shareDelay = 5s;  // the switch-over waits on the share request
  // Position is wanted before activation, so that turning the master on has a share request to
  // make and therefore something to wait for.
  testing::run(rig.chase->setWanted(HvChaseFeature::position, true));
  PanelWindow w(rig, 500);
  w.addPanel();
  for (const auto& k : switchKeys()) {
    ASSERT_NE(w.find(k), nullptr) << k;
    EXPECT_TRUE(w.find(k)->is_sensitive()) << k;
  }
  // The master switch's own tap starts the switch-over and is rebuilt under it.
  static_cast<tk::Surface*>(w.find("chase-mode/master"))->activate();
  ASSERT_TRUE(testing::pumpUntil([&] { return rig.chase->busy(); }));
  pump();
  // Each pass looks the switches up again, because a rebuild replaces the widgets and a pointer
  // kept from before it could dangle.
  for (const auto& k : switchKeys()) EXPECT_FALSE(w.find(k)->is_sensitive()) << k;
  rig.clock.advance(5s);
  ASSERT_TRUE(testing::pumpUntil([&] { return !rig.chase->busy(); }));
  pump();
  EXPECT_TRUE(rig.chase->active());
  for (const auto& k : switchKeys()) EXPECT_TRUE(w.find(k)->is_sensitive()) << k;
}

// Each case has its own rig and window, so no message or refusal carries over from the one before.
TEST(ChaseModePanel, ThePositionProblemFollowsTheGate) {
  {
    SCOPED_TRACE("signed out");
    ChaseRig rig;
    rig.signedIn = false;
    testing::run(rig.chase->setWanted(HvChaseFeature::position, true));
    PanelWindow w(rig, 500);
    w.addPanel();
    EXPECT_EQ(w.problem(), "Sign in to share your position. Only signed-in spotters appear on the map.");
    ASSERT_NE(w.find("chase-mode/sign-in"), nullptr);
    static_cast<tk::Surface*>(w.find("chase-mode/sign-in"))->activate();
    EXPECT_EQ(w.signIns, 1);
  }
  {
    SCOPED_TRACE("standing unknown");
    ChaseRig rig;
    rig.standing.reset();
    testing::run(rig.chase->setWanted(HvChaseFeature::position, true));
    PanelWindow w(rig, 500);
    w.addPanel();
    EXPECT_EQ(w.problem(), "Checking your spotter standing.");
    EXPECT_EQ(w.find("chase-mode/sign-in"), nullptr);
    EXPECT_EQ(w.find("chase-mode/profile"), nullptr);
  }
  {
    SCOPED_TRACE("ready without a message, and not wanted");
    ChaseRig rig;
    testing::run(rig.chase->setWanted(HvChaseFeature::position, true));
    PanelWindow w(rig, 500);
    w.addPanel();
    EXPECT_EQ(w.find("chase-mode/problem"), nullptr);
    // Being signed out gave the sign-in message in the first case. Once position is not wanted,
    // the same state must show nothing.
    testing::run(rig.chase->setWanted(HvChaseFeature::position, false));
    rig.signedIn = false;
    pump();
    EXPECT_EQ(w.find("chase-mode/problem"), nullptr);
  }
  {
    SCOPED_TRACE("refused by the server");
    ChaseRig rig;
    rig.refusal = "Position sharing is off in your spotter profile.";
    testing::run(rig.chase->setWanted(HvChaseFeature::position, true));
    PanelWindow w(rig, 500);
    w.addPanel();
    // The refusal appears only now: activation calls the share hook, which answers refused, so
    // position stays unapplied and the chase mode keeps the server's words as its message.
    testing::run(rig.chase->setActive(true));
    pump();
    ASSERT_FALSE(rig.chase->applied(HvChaseFeature::position));
    ASSERT_TRUE(rig.chase->message());
    EXPECT_EQ(w.problem(), *rig.chase->message());
    ASSERT_NE(w.find("chase-mode/profile"), nullptr);
    static_cast<tk::Surface*>(w.find("chase-mode/profile"))->activate();
    EXPECT_EQ(w.profiles, 1);
  }
}

TEST(ChaseModePanel, WithoutAScopeTheButtonAndPanelTakeNoSpace) {
  ChaseRig rig;
  PanelWindow w(rig, 500, false);
  auto* panel = w.addPanel();
  auto* button = Gtk::make_managed<ChaseModeButton>(true, [](Gtk::Widget&) {});
  w.content->pack_start(*button, false, false);
  w.content->show_all();
  pump();
  // GTK allocates at least 1 px even to a widget that asks for nothing, so 1 is what an empty
  // panel measures.
  EXPECT_EQ(panel->get_allocated_height(), 1);
  EXPECT_EQ(w.find("chase-mode-button"), nullptr);
  EXPECT_EQ(w.find("chase-mode/master"), nullptr);
}

TEST(ChaseModePanel, A699PixelWindowOpensASheetAnd700ADialog) {
  for (int width : {699, 700}) {
    SCOPED_TRACE(width);
    ChaseRig rig;
    PanelWindow w(rig, width);
    RadarConsole console{"http://127.0.0.1:9", rig.clock};
    auto* button = Gtk::make_managed<ChaseModeButton>(true, openChaseSheetFor(console, nullptr));
    w.content->pack_start(*button, false, false);
    w.content->show_all();
    pump();
    // The two widths differ by one pixel, so the breakpoint is tested only if the window really
    // got the width it asked for.
    ASSERT_EQ(w.window.get_allocated_width(), width);
    auto* b = w.find("chase-mode-button");
    ASSERT_NE(b, nullptr);
    static_cast<tk::Surface*>(b)->activate();
    pump();
    EXPECT_EQ(w.find("chase-mode/sheet") != nullptr, width < 700);
    EXPECT_EQ(w.find("chase-mode/dialog") != nullptr, width >= 700);
    EXPECT_NE(w.find("chase-mode/master"), nullptr);
    if (width >= 700) EXPECT_LE(w.find("chase-mode/dialog")->get_allocated_width(), 460);
  }
}

// The profile opens as the page under the panel's layer: the panel is closed before it opens, as
// it is before signing in, or it would stay over the profile.
TEST(ChaseModePanel, OpeningTheProfileClosesTheSheetOrDialogFirst) {
  // One width on each side of the 700 px breakpoint, so both the sheet and the dialog are closed
  // once.
  for (int width : {500, 800}) {
    SCOPED_TRACE(width);
    ChaseRig rig;
    rig.refusal = "Position sharing is off in your spotter profile.";
    testing::run(rig.chase->setWanted(HvChaseFeature::position, true));
    testing::run(rig.chase->setActive(true));
    PanelWindow w(rig, width);
    RadarConsole console{"http://127.0.0.1:9", rig.clock};
    int opened = 0;
    // Starts at a value other than 0, so the check below cannot pass if the callback never runs.
    std::size_t layersWhenOpened = 99;
    auto* button = Gtk::make_managed<ChaseModeButton>(true, openChaseSheetFor(console, [&] {
                                                        ++opened;
                                                        // Counted inside the callback, because after the
                                                        // pump the layer would be gone whichever of the two
                                                        // came first.
                                                        layersWhenOpened = w.overlay->modalCount();
                                                      }));
    w.content->pack_start(*button, false, false);
    w.content->show_all();
    pump();
    static_cast<tk::Surface*>(w.find("chase-mode-button"))->activate();
    pump();
    ASSERT_EQ(w.overlay->modalCount(), 1u);
    ASSERT_NE(w.find(width >= 700 ? "chase-mode/dialog" : "chase-mode/sheet"), nullptr);
    auto* profile = w.find("chase-mode/profile");
    ASSERT_NE(profile, nullptr);
    static_cast<tk::Surface*>(profile)->activate();
    pump();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(layersWhenOpened, 0u);
    EXPECT_EQ(w.overlay->modalCount(), 0u);
    EXPECT_EQ(w.find("chase-mode/panel"), nullptr);
  }
}

TEST(ActiveCountChip, GroupsOfThreeDigits) {
  // The cases cover both sides of the first separator, 999 and 1000, a full leading group that
  // must not start with a comma, and a number with two separators.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(groupedCount(n), text) << n;
}

TEST(ActiveCountChip, ReadsTheConsoleAndTurnsAmberWhenTheFeedFails) {
  ChaseRig rig;
  devserver::Devserver ds({.clock = &rig.clock});
  ds.faults().set("/stats/summary", {.body = R"({"alerts":{"active":1234567}})", .count = 100});
  tk::MemoryPreferenceStore mapPrefs;
  RadarConsole console(ds.addresses().api, rig.clock, &mapPrefs);
  PanelWindow w(rig, 900);
  auto* wide = Gtk::make_managed<ActiveCountChip>(console, true);
  auto* narrow = Gtk::make_managed<ActiveCountChip>(console, false);
  w.content->pack_start(*wide, false, false);
  w.content->pack_start(*narrow, false, false);
  w.content->show_all();
  pump();
  EXPECT_EQ(wide->text(), "active alerts");
  EXPECT_EQ(narrow->text(), "active");
  // No count has arrived yet, so the visible text is the noun alone and only the spoken text says
  // it is loading.
  EXPECT_EQ(wide->spoken(), "Active alerts nationally, loading");

  testing::run(console.open());
  console.onCameraChanged(tk::map::Camera{{41.2, -95.9}, 6, 1280, 720});
  // The console waits for the camera to rest before it asks for alerts, and on a manual clock that
  // quiet time has to be advanced by hand.
  rig.clock.advance(RadarConsole::kCameraQuiet);
  ASSERT_TRUE(testing::pumpUntil([&] { return console.nationalCount() && console.alertsLoaded(); }));
  EXPECT_EQ(wide->text(), "1,234,567 active alerts");
  EXPECT_EQ(narrow->text(), "1,234,567 active");
  EXPECT_EQ(wide->spoken(), "1234567 active alerts nationally");
  EXPECT_EQ(wide->dot(), HvColors::accent());

  // Only the alerts request fails. The summary still answers, so the chips keep the count
  // 1,234,567 and add that the feed is stale.
  ds.faults().set("/alerts/in-bounds", {.status = 500});
  testing::run(console.refresh());
  ASSERT_TRUE(console.alertsStale());
  EXPECT_EQ(wide->spoken(), "1234567 active alerts nationally, feed stale");
  EXPECT_EQ(wide->dot(), tk::Color(0xFFE79C3C));
  pump();
  auto snap = testing::Snapshot(*wide);
  // The dot sits after the 10-px padding, centred in the chip's height, and glows in its colour:
  // just off its edge the pill takes on its red, fading further out.
  const int mid = wide->get_allocated_height() / 2;
  EXPECT_TRUE(testing::near(snap.at(13, mid), tk::Color(0xFFE79C3C), 30));
  const auto red = [&](int x, int y) { return (snap.at(x, y).argb >> 16) & 0xFF; };
  // The glow is measured as a drop in red: 5 px above the dot's centre against the chip's top
  // edge, then 2 px left of the dot's start at x = 10 against 8 px left of it. The margin of 12
  // keeps small rendering differences from passing as a glow.
  EXPECT_GT(red(13, mid - 5), red(13, 1) + 12);
  EXPECT_GT(red(8, mid), red(2, mid) + 12);
}

}  // namespace
}  // namespace hv
