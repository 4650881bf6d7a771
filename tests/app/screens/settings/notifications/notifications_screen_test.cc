// The notifications pages in a real window over the settings console, in both looks: the
// always-on panel, quiet times with the time picker, the storm-approach switch, the alert-type
// count and the per-place page.
#include "app/screens/settings/notifications/notifications_screen.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <gtkmm/spinbutton.h>

#include "app/data/alert_sound/alert_sound.h"
#include "app/screens/settings/notifications/time_picker_dialog.h"
#include "app/screens/settings/refresh_alert_types.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/state/alerts/stand_in_players.h"
#include "tests/app/widgets/alerts/alert_view_fixture.h"
#include "tests/support/atk_reading.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/platform/secure_store.h"

namespace hv {
namespace {

using testing::contains;
using testing::FeedWorld;
using testing::pump;
using testing::textsOf;

// Runs the notifications pages over real settings and alerts consoles and checks both directions:
// a click must reach the settings, and a change in the settings must reach the page. Each fixture
// test calls show(), which builds the consoles and then the window over them, and afterwards finds
// widgets by key, clicks them and reads texts, semantics or pixels. The page's ways out only count
// or record, so leaving for another page shows as a number or an entry. The serial ports are
// replaced by an empty list and a failing open, and the text and clock helpers are tested without
// a window.
struct NoSerialPorts : HvSerialPorts {
  HvSerialResult<std::vector<HvSerialPortChoice>> list() override { return {std::vector<HvSerialPortChoice>{}, {}}; }
  HvSerialResult<std::unique_ptr<HvSerialConnection>> open(const std::string&, int) override {
    // A result holds a value or an error text. No value with a text is a failed open, while list()
    // above succeeds with nothing in it.
    return {std::nullopt, "no such port"};
  }
};

// Expected both from lifeSafetyExplanation() for the built-in set and in the opened panel, so the
// helper and the page are held to the same words.
const char* kBuiltIn =
    "Life-safety warnings are always on. Tornado, severe thunderstorm, flash flood, extreme wind, hurricane, storm "
    "surge, tsunami, snow squall and dust storm warnings, and every emergency, reach every place, through quiet times "
    "and silent mode.";

// The members stand in the order they need each other: auth takes the store, device takes serial,
// and the console is made over all of them. They are destroyed in reverse, so the window goes
// before the consoles that its pages refer to.
struct Pages : ::testing::Test {
  FeedWorld w{testing::utc("2024-04-26T21:58:00Z"), false};
  tk::MemorySecureStore secrets;
  HvAuth auth{secrets, w.prefs, w.clock};
  HvSerialGps serial{std::make_unique<NoSerialPorts>(), w.clock};
  HvDeviceLocation device{serial, w.settings, w.clock};
  HvDiagnostics diagnostics{{.prefs = [this]() -> tk::PreferenceStore& { return w.prefs; }, .clock = &w.clock}};
  std::unique_ptr<AlertsConsole> alerts;
  std::unique_ptr<SettingsConsole> console;
  std::unique_ptr<Gtk::Window> window;
  // How often the page asked to add a place and to play the tone.
  int adds = 0, tones = 0;
  bool realTone = false;  // the alert sound's own test behind "Play the warning tone"
  // The id of each place the page asked to open, with the label it gave for the way back.
  std::vector<std::pair<std::int64_t, std::string>> opened;

  // A test may call this again for the other look once it has called TearDown() itself.
  void show(bool classic, bool byPlace = false) {
    testing::ensureGtk();
    // The settings console keeps to this alerts console, so it has to exist first.
    alerts = w.console();
    console = std::make_unique<SettingsConsole>(
        SettingsConsoleServices{*alerts, auth, device, serial, diagnostics, w.places, w.settings, nullptr, w.clock});
    window = std::make_unique<Gtk::Window>();
    // awaitInside() waits for exactly this size, so the two places must change together.
    window->set_default_size(800, 1000);
    window->move(0, 0);
    auto* host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic},
        [this, byPlace](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
          // An empty tone function leaves the button to the alert sound's own test, while the
          // other one only counts in tones. The choice is made when this builder runs, so realTone
          // has to be set before show().
          NotificationsScreenArgs args{*console, [this] { ++adds; },
                                       [this](Gtk::Widget&, const SavedLocation& p, const std::string& back) {
                                         opened.emplace_back(p.id, back);
                                       },
                                       realTone ? std::function<void()>() : std::function<void()>([this] { ++tones; })};
          // The chosen page is the navigator's bottom page, so a by-place test starts there
          // without clicking through the main page.
          auto* nav = Gtk::make_managed<tk::Navigator>(byPlace ? NotificationsByPlacePage::page(args)
                                                               : NotificationsScreen::page(args));
          auto* overlay = Gtk::make_managed<tk::OverlayHost>(w.clock);
          overlay->setContent(*nav);
          return overlay;
        });
    window->add(*host);
    window->show_all();
    settle();
  }
  void TearDown() override {
    // The window is hidden and the loop run while the consoles still live, so the widgets' pending
    // work finds them. The settings console goes before the alerts console it uses. One test calls
    // TearDown() itself and the framework calls it again, so hiding and disposing must bear a
    // second call.
    if (window) window->hide();
    pump();
    if (console) console->dispose();
    if (alerts) alerts->dispose();
  }
  // One change can set off a rebuild and then a layout, each in a later turn of the loop. This is
  // a fixed number of turns and not a wait for a result: work that takes real time, such as
  // another process, needs a polling wait.
  void settle() {
    for (int i = 0; i < 8; ++i) pump();
  }
  Gtk::Widget* find(std::string_view key) { return tk::findByKey(*window, key); }
  // Settles first, so a setting changed just before the call is already drawn. Without a key it
  // reads the whole window.
  std::vector<std::string> texts(std::string_view key = {}) {
    settle();
    return testing::textsUnder(*window, key);
  }
  // The click goes to a place in the window, so the layout must be at rest before it, and the page
  // must have answered after it. A failed assertion leaves only this helper, and the test goes on.
  void click(std::string_view key) {
    settle();
    Gtk::Widget* target = find(key);
    ASSERT_NE(target, nullptr) << key;
    testing::clickCentre(*window, *target);
    settle();
  }
  Gtk::SpinButton* spin(std::string_view key) { return dynamic_cast<Gtk::SpinButton*>(find(key)); }
  // The control read out as `label` under the widget keyed `under`.
  Gtk::Widget* spokenAs(std::string_view under, const std::string& label) {
    Gtk::Widget* found = nullptr;
    // Goes through parents before children and keeps the first match. Inside the lambda w is the
    // widget at hand and not the fixture's world.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (const auto* s = tk::semanticsOf(w); s && s->label == label && !found) found = &w;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    // Null when the root is missing as well as when nothing under it carries the label.
    if (auto* root = find(under)) walk(*root);
    return found;
  }
  // For controls that the tests know by their spoken label, such as the chips of the tone card.
  void tapSpoken(std::string_view under, const std::string& label) {
    settle();
    Gtk::Widget* target = spokenAs(under, label);
    ASSERT_NE(target, nullptr) << label;
    testing::clickCentre(*window, *target);
    settle();
  }
  // Lays the window out until each keyed widget's top and left half lie inside it: on a loaded machine the
  // window may not have its size, or a page just opened its place, after a few turns of the loop.
  void awaitInside(std::initializer_list<std::string_view> keys) {
    const bool inside = hv::testing::pumpUntil(
        [&] {
          pump();
          if (window->get_allocated_width() != 800 || window->get_allocated_height() != 1000) return false;
          for (auto key : keys) {
            auto* w = find(key);
            int x = -1, y = -1;
            // What must lie inside is the widget's first 60 px across and its upper half, where
            // pixelIn() reads. A row 60 px high at y 980 fails, as 980 + 30 is past 1000, while
            // one at y 900 passes with 930.
            if (!w || !w->get_mapped() || w->get_allocated_height() < 2 ||
                !w->translate_coordinates(*window, 0, 0, x, y) || x < 0 || y < 0 || x + 60 >= 800 ||
                y + w->get_allocated_height() / 2 >= 1000)
              return false;
          }
          return true;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(inside);
  }
  // A point inside `key`'s widget, `dx` in from its left edge and halfway down, in the snapshot.
  tk::Color pixelIn(const testing::Snapshot& snap, std::string_view key, int dx) {
    auto* w = find(key);
    // A missing widget gives colour 0 and no crash, so a check that two colours differ could pass
    // without it. awaitInside() beforehand makes sure that it is there.
    if (!w) return tk::Color(0u);
    int x = 0, y = 0;
    w->translate_coordinates(*window, 0, 0, x, y);
    return snap.at(x + dx, y + w->get_allocated_height() / 2);
  }
};

TEST(LifeSafetyText, ListsCapitalisesAndExplains) {
  EXPECT_EQ(lifeSafetyCap(""), "");
  EXPECT_EQ(lifeSafetyCap("x"), "X");
  // The last two items are joined by "and" without a comma before it, the earlier ones by commas.
  EXPECT_EQ(lifeSafetyList({}), "");
  EXPECT_EQ(lifeSafetyList({"a"}), "a");
  EXPECT_EQ(lifeSafetyList({"a", "b"}), "a and b");
  EXPECT_EQ(lifeSafetyList({"a", "b", "c"}), "a, b and c");
  EXPECT_EQ(lifeSafetyExplanation(HvLifeSafety::builtIn()), kBuiltIn);
  HvLifeSafety two = HvLifeSafety::builtIn();
  // The word both events end in is said once, in the plural, after the list, and only the first
  // name keeps its capital: "Tornado Warning" and "Flash Flood Warning" become "Tornado and flash
  // flood warnings".
  two.events = {"Tornado Warning", "Flash Flood Warning"};
  two.reason = "Set by the office";
  EXPECT_EQ(lifeSafetyExplanation(two),
            "Set by the office. Tornado and flash flood warnings, and every emergency, reach every place, through "
            "quiet times and silent mode.");
  // With no events there is nothing to list, so the general sentence takes the place of the names
  // and of the emergencies. The reason still leads.
  two.events.clear();
  EXPECT_EQ(lifeSafetyExplanation(two),
            "Set by the office. Life-safety warnings reach every place, through quiet times and silent mode.");
}

TEST_F(Pages, TheAlwaysOnPanelOpensOntoTheSetsExplanation) {
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    show(classic);
    EXPECT_TRUE(contains(texts(), "Notifications"));
    // The explanation is not merely hidden while closed: its widget is not in the tree.
    EXPECT_EQ(find("life-safety-help-body"), nullptr);
    click("life-safety-help-toggle");
    EXPECT_TRUE(contains(texts("life-safety-help-body"), kBuiltIn));
    awaitInside({"life-safety-help"});
    const auto snap = testing::Snapshot(*window);
    snap.save(std::string("notifications-") + (classic ? "classic" : "refreshed"));
    // The panel is drawn in the refreshed kit's card colour in both looks.
    auto* panel = find("life-safety-help");
    int px = 0, py = 0;
    panel->translate_coordinates(*window, 0, 0, px, py);
    // The card colour is blended over the surface first, because a snapshot holds only the mixed
    // result. The point lies 60 px in from the right edge and 8 px down.
    EXPECT_TRUE(testing::near(snap.at(px + panel->get_allocated_width() - 60, py + 8),
                              tk::alphaBlend(RefreshTheme::of(*panel).card, RefreshTheme::of(*panel).surface), 3));
    // Takes this look's window down before show() builds the next one over new consoles.
    TearDown();
  }
}

// The chevron turns half a turn and the explanation grows over 150 ms, and both go back.
TEST_F(Pages, TheAlwaysOnPanelTurnsItsChevronAndGrowsOver150Ms) {
  show(false);
  auto* chevron = dynamic_cast<tk::Surface*>(find("life-safety-help-chevron"));
  ASSERT_NE(chevron, nullptr);
  EXPECT_EQ(chevron->rotation(), 0);
  // Motion now goes by advance() and not by the time that passes, so it has to be in place before
  // the click that starts the turn.
  tk::testing::Animated motion;
  click("life-safety-help-toggle");
  auto* body = find("life-safety-help-body");
  ASSERT_NE(body, nullptr);
  // The parent is what grows and shrinks around the explanation, so the heights are measured on it
  // and not on the body.
  Gtk::Widget* fold = body->get_parent();
  motion.advance(75);
  settle();
  // Half a turn is pi. At 75 of the 150 ms the chevron must be clearly away from both ends, and
  // the margin of 0.2 leaves the easing curve free.
  EXPECT_GT(chevron->rotation(), 0.2);
  EXPECT_LT(chevron->rotation(), M_PI - 0.2);
  const int halfway = fold->get_allocated_height();
  // 75 + 100 is 175 ms, past the end of the 150, so the motion has finished and its end values can
  // be compared exactly.
  motion.advance(100);
  settle();
  EXPECT_DOUBLE_EQ(chevron->rotation(), M_PI);
  const int open = fold->get_allocated_height();
  EXPECT_GT(halfway, 1);
  EXPECT_LT(halfway, open - 10) << "the explanation appeared at once";
  EXPECT_GE(open, body->get_allocated_height());
  EXPECT_TRUE(testing::atkState(*find("life-safety-help-toggle"), ATK_STATE_EXPANDED));
  // And back: shrinking, then gone.
  click("life-safety-help-toggle");
  motion.advance(75);
  settle();
  // The body has to stay in the tree while it shrinks and may go only when the motion ends.
  ASSERT_NE(find("life-safety-help-body"), nullptr);
  EXPECT_LT(fold->get_allocated_height(), open - 10);
  EXPECT_GT(chevron->rotation(), 0.2);
  motion.advance(100);
  settle();
  EXPECT_EQ(find("life-safety-help-body"), nullptr);
  EXPECT_EQ(chevron->rotation(), 0);
  EXPECT_FALSE(testing::atkState(*find("life-safety-help-toggle"), ATK_STATE_EXPANDED));
  // Closed, the control still says that it can be opened, and it must not be read out as a check
  // box.
  EXPECT_TRUE(testing::atkState(*find("life-safety-help-toggle"), ATK_STATE_EXPANDABLE));
  EXPECT_FALSE(testing::atkState(*find("life-safety-help-toggle"), ATK_STATE_CHECKABLE));
}

// "Play the warning tone" says so under the button when no player could play it, and not when one
// did.
TEST_F(Pages, PlayingTheToneWithNoWorkingPlayerSaysSo) {
  testing::StandInPlayers players;  // PATH holds the stand-ins alone
  players.add("paplay", testing::StandInPlayers::Behaviour::fails);
  HvAlertSound::resetForTests();
  HvAlertSound::setAssets(tk::Assets(std::filesystem::path(HV_SOURCE_DIR) / "assets"));
  // Has to come before show(), where the page is given its tone function.
  realTone = true;
  show(false);
  auto noted = [&] {
    auto* note = find("refresh-tone-failed");
    return note && note->get_mapped();
  };
  EXPECT_FALSE(noted());
  click("refresh-tone-test");
  // The player is a process of its own and its failure arrives in its own time, so the note is
  // polled for.
  ASSERT_TRUE(w.until([&] { settle(); return noted(); }));
  EXPECT_TRUE(contains(texts("notifications-tone"), kNoTonePlayer));
  EXPECT_TRUE(contains(players.calls(), "paplay " + HvAlertSound::tonePath()->string()));
  // Added without a behaviour, this one works. The failing player stays in place, so the second
  // press has to get past it to a player that succeeds.
  players.add("pw-play");
  click("refresh-tone-test");
  ASSERT_TRUE(w.until([&] { settle(); return !noted(); }));
  // The count takes in both presses. It has its own wait, because the note can go before the last
  // call is in the log.
  ASSERT_TRUE(w.until([&] { return players.calls().size() == 3; }));
  HvAlertSound::resetForTests();
}

TEST_F(Pages, QuietTimesFollowTheClockSettingAndThePickerChangesOneEnd) {
  show(false);
  // The rows for the two ends exist only while quiet times are on.
  EXPECT_EQ(find("notifications-quiet-start"), nullptr);
  EXPECT_TRUE(contains(texts(), "A nightly window when only life-safety warnings make a sound"));
  click("notifications-quiet");
  EXPECT_TRUE(w.settings.quietTimesOn());
  EXPECT_TRUE(contains(texts(), "10:00 PM to 7:00 AM. Only life-safety warnings make a sound."));
  // Changed in the settings and not through the page, so the sentence has to follow by itself.
  w.settings.setClock24(true);
  EXPECT_TRUE(contains(texts(), "22:00 to 07:00. Only life-safety warnings make a sound."));

  // Cancel changes nothing.
  click("notifications-quiet-start");
  ASSERT_NE(find("time-picker"), nullptr);
  EXPECT_TRUE(contains(texts("time-picker"), "Quiet times start"));
  // A value that differs from the saved hour, so a cancel that saved it would show.
  spin("time-picker-hour")->set_value(5);
  click("time-picker-cancel");
  EXPECT_EQ(find("time-picker"), nullptr);
  // The ends are minutes after midnight: 22 * 60 = 1320, the 10:00 PM shown above.
  EXPECT_EQ(w.settings.quietTimes().start, 1320);

  // On the 24-hour clock the hour is taken as is.
  click("notifications-quiet-end");
  EXPECT_EQ(spin("time-picker-hour")->get_value_as_int(), 7);
  spin("time-picker-hour")->set_value(6);
  spin("time-picker-minute")->set_value(45);
  click("time-picker-ok");
  // The picker writes the end it was opened for and leaves the other at 1320.
  EXPECT_EQ(w.settings.quietTimes().start, 1320);
  EXPECT_EQ(w.settings.quietTimes().end, 6 * 60 + 45);

  // On the 12-hour clock: 10 PM shows as 10 with PM chosen; morning makes it 10:00.
  w.settings.setClock24(false);
  click("notifications-quiet-start");
  EXPECT_EQ(spin("time-picker-hour")->get_value_as_int(), 10);
  click("time-picker-am");
  click("time-picker-ok");
  // The hour still shows 10, and with morning chosen it is 10 * 60 = 600 and no longer 1320.
  EXPECT_EQ(w.settings.quietTimes().start, 600);

  click("notifications-quiet");
  EXPECT_FALSE(w.settings.quietTimesOn());
  EXPECT_EQ(find("notifications-quiet-end"), nullptr);
}

TEST_F(Pages, StormApproachingSwitchAndTheAlertTypeCount) {
  show(false);
  // All types go off before five go on, so the count does not hang on the defaults.
  for (const auto& t : hvAlertTypes()) w.settings.setType(t.key, false);
  int n = 0;
  for (const auto& t : hvAlertTypes()) {
    if (n++ < 5) w.settings.setType(t.key, true);
  }
  EXPECT_TRUE(contains(texts("notifications-alert-types"), "5 of 12 on"));
  // Read just before the click, so the test only asks that the switch turns the setting over,
  // whichever way it stood.
  const bool before = w.settings.prefFor("approach").on;
  EXPECT_TRUE(contains(texts(), "Storm approaching"));
  click("notifications-type-approach");
  EXPECT_NE(w.settings.prefFor("approach").on, before);
  click("notifications-alert-types");
  EXPECT_NE(find("alert-types-section"), nullptr);
}

TEST_F(Pages, WarningToneCardChoosesTheLevelAndPlaysTheTone) {
  // The part of the note that stays the same at every level. The cases hold only the sentence that
  // goes before it.
  const std::string rest =
      " A loud two-tone alarm, played when a warning arrives while Halvane is running. Choose which hazards sound "
      "under Alert types.";
  // Each level differs from the one before it, so every tap after the first has to change the
  // setting.
  const struct {
    const char* chip;
    HvAudibleLevel level;
    const char* description;
  } cases[] = {
      {"Off", HvAudibleLevel::off, "Never play the warning tone. Alerts use the normal sound."},
      {"With watches", HvAudibleLevel::watchesToo, "Watches for those types play the warning tone as well as warnings."},
      {"Warnings", HvAudibleLevel::warnings, "Warnings for the types marked with a siren play the warning tone."},
  };
  show(false);
  EXPECT_TRUE(contains(texts("notifications-tone"), "Warning tone"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    tapSpoken("notifications-tone", c.chip);
    EXPECT_EQ(w.settings.audibleLevel(), c.level);
    // Compared as a whole list: the note must be one text, with nothing of the earlier level left
    // beside it.
    EXPECT_EQ(texts("refresh-tone-note"), std::vector<std::string>{c.description + rest});
    // The chosen level is the one filled chip.
    const auto snap = testing::Snapshot(*window);
    const RefreshPalette& p = RefreshTheme::of(*find("notifications-tone"));
    for (const auto* other : {"Off", "Warnings", "With watches"}) {
      auto* chip = spokenAs("notifications-tone", other);
      ASSERT_NE(chip, nullptr);
      int x = 0, y = 0;
      chip->translate_coordinates(*window, 0, 0, x, y);
      // The chosen chip was just tapped and lies under the pointer, in its hover tint: the filled
      // one is the chip whose colour is nearer the primary than the container.
      const Color at = snap.at(x + chip->get_allocated_width() / 2, y + 3);
      // The largest difference of the three channels: colours that are 4, 10 and 2 apart have a
      // distance of 10.
      auto distance = [](Color a, Color b) {
        return std::max({std::abs(a.r() - b.r()), std::abs(a.g() - b.g()), std::abs(a.b() - b.b())});
      };
      if (std::string(other) == c.chip) {
        EXPECT_LT(distance(at, p.primary), distance(at, p.primaryContainer)) << other;
      } else {
        EXPECT_TRUE(testing::near(at, p.primaryContainer, 3)) << other;
      }
    }
  }
  testing::Snapshot(*window).save("notifications-tone-refreshed");
  // The test plays whatever the level.
  w.settings.setAudibleLevel(HvAudibleLevel::off);
  click("refresh-tone-test");
  // realTone is false here, so the press only counts. The level stays off, as playing the test
  // must not change it.
  EXPECT_EQ(tones, 1);
  EXPECT_EQ(w.settings.audibleLevel(), HvAudibleLevel::off);
}

TEST_F(Pages, AlertTypesPageOpensGroupsAndKeepsThemAcrossSettingsChanges) {
  // Heat and marine on, wind off: the conditions group then has some but not all of its types on.
  w.settings.setType("marine", true);
  w.settings.setType("heat", true);
  w.settings.setType("wind", false);
  // Counted from the settings, because the group's other types keep whatever default they have.
  auto conditionsOn = [this] {
    int k = 0;
    for (const auto& t : hvAlertTypes()) k += t.group == HvAlertGroup::conditions && w.settings.prefFor(t.key).on;
    return k;
  };
  show(false);
  click("notifications-alert-types");
  ASSERT_NE(find("alert-types-section"), nullptr);
  // A fresh start opens the life-threatening group alone.
  EXPECT_TRUE(contains(texts("refresh-group-summary-lifeThreatening"), "4 types \u00b7 All on"));
  EXPECT_NE(find("refresh-type-tornado"), nullptr);
  EXPECT_EQ(find("refresh-type-heat"), nullptr);
  // A copy, so it stays good while the page is redrawn, left and opened again below.
  const RefreshPalette p = RefreshTheme::of(*find("alert-types-section"));
  // With the first group open the conditions row lies below the window's edge (the page
  // scrolls): it is read by its state there, by its pixels once it is in view.
  awaitInside({"refresh-group-lifeThreatening"});
  {
    const auto snap = testing::Snapshot(*window);
    snap.save("notifications-alert-types-refreshed");
    // An open group's row is filled with this colour and a closed one's is not, which is how the
    // pixels tell the two apart.
    EXPECT_TRUE(testing::near(pixelIn(snap, "refresh-group-lifeThreatening", 6), p.primaryContainer, 3));
    ASSERT_NE(tk::semanticsOf(*find("refresh-group-conditions")), nullptr);
    EXPECT_EQ(tk::semanticsOf(*find("refresh-group-conditions"))->expanded, false);
  }
  // Closing one group and opening another: several may be open, any may be closed.
  click("refresh-group-lifeThreatening");
  EXPECT_EQ(find("refresh-type-tornado"), nullptr);
  click("refresh-group-conditions");
  ASSERT_NE(find("refresh-type-heat"), nullptr);
  // The critical switch is there only while its type is on, so it has to be gone once heat is
  // turned off below.
  EXPECT_NE(find("refresh-type-heat/critical"), nullptr);
  // A switch writes the settings; the page redraws from them with its groups as they were.
  click("refresh-type-heat/on");
  EXPECT_FALSE(w.settings.prefFor("heat").on);
  EXPECT_NE(find("refresh-type-heat"), nullptr);
  EXPECT_EQ(find("refresh-type-heat/critical"), nullptr);
  EXPECT_EQ(find("refresh-type-tornado"), nullptr);
  // Marine is still on and wind is off, so the group is partly on. The summary then gives the
  // number, where a full group says "All on".
  ASSERT_GT(conditionsOn(), 0);
  EXPECT_TRUE(contains(texts("refresh-group-summary-conditions"),
                       "5 types \u00b7 " + std::to_string(conditionsOn()) + " on"));
  // The conditions row can be checked by its pixels now, since closing the group above has moved
  // it up into view.
  awaitInside({"refresh-group-lifeThreatening", "refresh-group-conditions"});
  {
    const auto snap = testing::Snapshot(*window);
    EXPECT_TRUE(testing::near(pixelIn(snap, "refresh-group-conditions", 6), p.primaryContainer, 3));
    EXPECT_FALSE(testing::near(pixelIn(snap, "refresh-group-lifeThreatening", 6), p.primaryContainer, 3));
  }
  // Leaving the page forgets its groups.
  tk::Navigator::of(*find("alert-types-section"))->pop();
  settle();
  click("notifications-alert-types");
  EXPECT_NE(find("refresh-type-tornado"), nullptr);
  EXPECT_EQ(find("refresh-type-heat"), nullptr);
}

TEST_F(Pages, ByPlaceListsEachPlaceThenTheAddRow) {
  // The second argument makes the by-place page the first one. No place is saved yet, so the add
  // row has its wording for an empty list.
  show(false, true);
  EXPECT_EQ(texts("notifications-by-place/add")[0], "Add a place");
  EXPECT_TRUE(contains(texts("notifications-by-place/add"), "Save a place to choose what it is told about"));
  click("notifications-by-place/add");
  EXPECT_EQ(adds, 1);
  // Saved while the page is open, so the rows must appear without it being opened again. Their
  // keys end in the place's id.
  w.save({testing::underwood(), testing::neola()});
  settle();
  EXPECT_TRUE(contains(texts("notifications-by-place/1"), "Underwood"));
  EXPECT_TRUE(contains(texts("notifications-by-place/add"), "Add another place"));
  EXPECT_TRUE(contains(texts("notifications-by-place/add"), "Opens My Places"));
  click("notifications-by-place/2");
  // Asserted before the entry is read, since opened[0] of an empty vector is out of bounds.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (std::pair<std::int64_t, std::string>{2, "Back to Notifications by place"}));
}

TEST(TimePicker, TwelveHourClockMapping) {
  // Midnight and noon both show as 12, so the hour alone cannot tell them apart and AM or PM has
  // to go with it.
  EXPECT_EQ(twelveHourOf(0), 12);
  EXPECT_EQ(twelveHourOf(12), 12);
  EXPECT_EQ(twelveHourOf(22), 10);
  // The flag means PM. Twelve counts as 0 before the half day is added: 12 AM gives 0, 12 PM gives
  // 0 + 12 = 12 and 10 PM gives 10 + 12 = 22.
  EXPECT_EQ(hour24Of(12, false), 0);
  EXPECT_EQ(hour24Of(12, true), 12);
  EXPECT_EQ(hour24Of(10, true), 22);
}

}  // namespace
}  // namespace hv
