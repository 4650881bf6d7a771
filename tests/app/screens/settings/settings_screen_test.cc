// The settings screen in its four layouts, in real windows of both looks.
#include "tests/app/screens/settings/settings_world.h"
#include "tests/support/atk_announcements.h"
#include "tests/support/atk_tree.h"

#include "app/data/chase/chase_mode.h"
#include <fmt/format.h>

#include <gtkmm/label.h>

#include "app/theme/text.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::near;
using testing::SettingsWorld;
using testing::Snapshot;

// One window size to try. `wide` is the expected answer, written by hand and not computed from the
// other two, so the test does not repeat the rule it checks.
struct Size {
  int width, height;
  bool wide;
};
// 900x600 is the smallest wide size. 1200x599 misses it by height alone and 899x800 by width
// alone, which shows that both limits must hold and that both are inclusive.
constexpr Size kSizes[] = {{1280, 720, true}, {900, 600, true}, {1200, 599, false}, {899, 800, false}, {400, 800, false}};

TEST(SettingsScreen, WideFrom900By600AndTheWideLayoutsShowAlertTypesWithNoneOpen) {
  for (bool classic : {true, false}) {
    for (const auto& size : kSizes) {
      SCOPED_TRACE(::testing::Message() << (classic ? "classic " : "refreshed ") << size.width << "x" << size.height);
      // A fresh world for each look and size, so neither the layout nor a section opened earlier
      // carries over.
      SettingsWorld world;
      world.show(classic, size.width, size.height);
      const auto want = classic ? (size.wide ? SettingsLayout::classicDesktop : SettingsLayout::classicPhone)
                                : (size.wide ? SettingsLayout::refreshWide : SettingsLayout::refreshPhone);
      EXPECT_EQ(world.screen->layout(), want);
      EXPECT_FALSE(world.console->section().has_value());
      auto* alertsRow = world.byKey("settings-row-alerts");
      ASSERT_TRUE(alertsRow);
      const auto* sem = tk::semanticsOf(*alertsRow);
      ASSERT_TRUE(sem);
      // A row that reports no selected state at all counts as unselected, which is what the narrow
      // layouts need to pass.
      EXPECT_EQ(sem->selected.value_or(false), size.wide);
      if (size.wide) {
        // The alert types body is shown while the console stays at the root.
        EXPECT_EQ(world.screen->shown(), HvSettingsSection::alerts);
        EXPECT_TRUE(world.byKey(classic ? "settings-type-row-tornado" : "refresh-type-tornado"));
        // The highlight is drawn behind the row; the account row beside it has none.
        Snapshot shot(*world.host);
        // The name carries look and size, for example settings-classic-1280x720, so the pictures
        // of one run do not overwrite each other.
        shot.save(fmt::format("settings-{}-{}x{}", classic ? "classic" : "refreshed", size.width, size.height));
        auto [ax, ay] = world.centreOf(*alertsRow);
        auto [bx, by] = world.centreOf(*world.byKey("settings-row-account"));
        const auto& p = RefreshTheme::of(*world.screen);
        // The classic accent is blended over the page background first, because the sampled pixel
        // holds the result of that blend. The refreshed container colour is compared as it is.
        const Color highlight = classic ? tk::alphaBlend(HvColors::accentRow(), HvColors::bg()) : p.primaryContainer;
        const Color plain = classic ? HvColors::bg() : p.surface;
        // Sampled just inside the row's start, where neither text nor glyph is drawn.
        const int start = 3 - alertsRow->get_allocated_width() / 2;
        // For a row 300 wide, start is 3 - 150 = -147 from the centre, so the pixel lies 3 inside
        // the row's left edge. The offset comes from the alerts row and is used for the account
        // row too, so it relies on both being equally wide.
        EXPECT_TRUE(near(shot.at(ax + start, ay), highlight, 3));
        EXPECT_TRUE(near(shot.at(bx + start, by), plain, 3));
      } else {
        EXPECT_FALSE(world.screen->shown().has_value());
        EXPECT_TRUE(world.byKey("settings-root"));
        Snapshot(*world.host).save(fmt::format("settings-{}-{}x{}", classic ? "classic" : "refreshed", size.width, size.height));
      }
    }
  }
}

// The alert types a wide window shows by default belong to the layout, not to the console.
// Narrowing therefore falls back to the root, while a section really opened is held by the console
// and outlives the change.
TEST(SettingsScreen, NarrowingAWideWindowWithNoneOpenShowsTheRootAndTheOpenSectionSurvivesALayoutChange) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    SettingsWorld world;
    world.show(classic, 1280, 720);
    ASSERT_EQ(world.screen->shown(), HvSettingsSection::alerts);
    world.resize(400, 800);
    EXPECT_FALSE(world.screen->shown().has_value());
    EXPECT_TRUE(world.byKey("settings-root"));
    EXPECT_FALSE(world.byKey(classic ? "settings-type-row-tornado" : "refresh-type-tornado"));

    // The tap in the narrow layout writes the section into the console, which is what the wide
    // layout must pick up after the next resize.
    ASSERT_TRUE(world.tap("settings-row-units"));
    EXPECT_EQ(world.console->section(), HvSettingsSection::units);
    world.resize(1280, 720);
    EXPECT_EQ(world.screen->shown(), HvSettingsSection::units);
    // The highlighted row has to move with the open section and not stay on the default alerts
    // row.
    EXPECT_TRUE(tk::semanticsOf(*world.byKey("settings-row-units"))->selected.value_or(false));
  }
}

// back() returns whether the screen took the gesture. False leaves it to whatever else listens, so
// the screen may return true only when it really closes a section.
TEST(SettingsScreen, TheBackGestureInANarrowSectionReturnsToTheRootAndIsNotTakenElsewhere) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    SettingsWorld world;
    world.show(classic, 400, 800);
    EXPECT_FALSE(world.back->back());  // at the root the screen takes nothing
    // Opened through the console and not by a tap, so the test depends on the section state alone
    // and not on the row.
    world.console->open(HvSettingsSection::delivery);
    world.settle();
    // The section's back button says where it leads, to the eye and to a screen reader.
    auto* backButton = world.byKey("settings-back");
    ASSERT_TRUE(backButton);
    EXPECT_EQ(tk::semanticsOf(*backButton)->label, "Back to settings");
    EXPECT_TRUE(world.back->back());
    // The widgets follow the console only after the redraw, so the root is looked up after
    // settling.
    world.settle();
    EXPECT_FALSE(world.console->section().has_value());
    EXPECT_TRUE(world.byKey("settings-root"));

    // The wide layouts keep the section list beside the section: the gesture is not theirs.
    world.resize(1280, 720);
    world.console->open(HvSettingsSection::delivery);
    world.settle();
    EXPECT_FALSE(world.back->back());
    // A refused gesture must also leave the section alone. The false result by itself would not
    // show that.
    EXPECT_EQ(world.console->section(), HvSettingsSection::delivery);
  }
}

TEST(SettingsScreen, ClassicHeaderSubtitlesAndTheDisplayLabelOfUnits) {
  SettingsWorld world;
  world.show(true, 400, 800);
  // The world is made without saved places, hence the zero.
  EXPECT_EQ(testing::textOf(world.byKey("settings-subtitle")), "0 places \u00b7 8 alert types on");
  world.console->open(HvSettingsSection::account);
  world.settle();
  EXPECT_EQ(testing::textOf(world.byKey("settings-title")), "Account");
  EXPECT_FALSE(world.byKey("settings-subtitle"));  // the account subtitle is empty

  // The row list stands beside the open section only in the wide layouts, so the window is widened
  // before the row and the section's heading are read together.
  world.resize(1280, 720);
  world.console->open(HvSettingsSection::units);
  world.settle();
  // textOf joins the texts of the labels under a widget with a bar, here the row's label and its
  // current value.
  EXPECT_EQ(testing::textOf(world.byKey("settings-row-units")), "Display|Automatic");  // label and meta
  // The row is labelled with the short name, while the longer one appears elsewhere on the screen.
  EXPECT_TRUE(testing::shows(*world.byKey("settings-screen"), "Units and display"));
}

TEST(SettingsScreen, TheSavedMarkIsDrawnUntil2200MsAfterTheLastChange) {
  for (bool classic : {true, false}) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (classic ? "classic " : "refreshed ") << (wide ? "wide" : "narrow"));
      SettingsWorld world;
      world.show(classic, wide ? 1280 : 400, wide ? 720 : 800);
      // Returns the colour drawn where the check glyph belongs. The mark keeps its place while it
      // is not shown, so the same spot can be read before, during and after.
      auto sample = [&] {
        auto* mark = world.byKey("settings-saved");
        EXPECT_TRUE(mark);
        // A lambda that returns a value cannot use ASSERT_TRUE, so a missing mark is recorded
        // above and a dummy colour is returned to avoid the null pointer.
        if (!mark) return Color(0);
        Snapshot shot(*world.host);
        auto [x, y] = world.centreOf(*mark);
        // The check glyph sits at the mark's start.
        int gx = 0, gy = 0;
        // The offset runs from the mark's left edge, 7 pixels in the classic look and 14 in the
        // refreshed one, at half its height.
        mark->translate_coordinates(*world.host, classic ? 7 : 14, mark->get_allocated_height() / 2, gx, gy);
        (void)x, (void)y;
        return shot.at(gx, gy);
      };
      const Color ground = sample();
      world.w.settings.setClock24(true);
      world.settle();
      const Color on = sample();
      EXPECT_FALSE(near(on, ground, 20)) << "the saved mark is not drawn";
      // The second change comes at 2000 ms and the next sample at 2000 + 2199 = 4199 ms after the
      // first. A timer still counting from the first change would have removed the mark by then.
      world.w.clock.advance(2s);
      world.w.settings.setClock24(false);  // a second change restarts the 2200 ms
      world.w.clock.advance(2199ms);
      world.settle();
      EXPECT_TRUE(near(sample(), on, 3));
      // This last millisecond completes 2200 ms from the second change, so the limit itself
      // already counts as over.
      world.w.clock.advance(1ms);
      world.settle();
      EXPECT_TRUE(near(sample(), ground, 3));
    }
  }
}

TEST(SettingsScreen, TheSavedMarkFadesInAndOutOver150Ms) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    SettingsWorld world;
    world.show(classic, 400, 800);
    // The fade is stepped by this object, while the 2200 ms run on the world's clock. Advancing
    // one does not move the other, so the two spans can be tested apart.
    tk::testing::Animated animated;
    auto opacity = [&] { return world.byKey("settings-saved")->get_opacity(); };
    EXPECT_EQ(opacity(), 0.0);
    world.w.settings.setClock24(true);
    world.settle();
    // The change has been noticed but the fade has not been advanced yet, so the mark must still
    // be mostly transparent.
    EXPECT_LT(opacity(), 0.5);
    // 200 ms lies past the 150 ms of the fade, so the end value can be checked without hitting its
    // last frame exactly.
    animated.advance(200);
    EXPECT_NEAR(opacity(), 1.0, 0.01);
    world.w.clock.advance(2200ms);
    world.settle();
    // The time is up, but the mark must start fading from full and not vanish at once.
    EXPECT_GT(opacity(), 0.5);
    animated.advance(200);
    EXPECT_NEAR(opacity(), 0.0, 0.01);
  }
}

// Screen readers hear the refreshed chip once as it appears, and nothing of it while it only
// keeps its place.
TEST(SettingsScreen, TheRefreshedSavedChipIsReadOutAsItAppearsAndHiddenWhileNotShown) {
  SettingsWorld world;
  world.show(false, 400, 800);
  // Made after the first drawing, so it gathers only what is announced from here on. take() also
  // empties it, so each check below sees only what is new.
  testing::Heard heard;
  // Counts the name in the accessible tree, which is what a reader finds when it browses. The
  // announcements in `heard` are a separate channel, and the chip must behave in both.
  auto heardOfChip = [&] {
    const auto names = testing::atkNamesHeard(GTK_WIDGET(world.host->gobj()));
    return std::count(names.begin(), names.end(), "Saved");
  };
  EXPECT_EQ(heardOfChip(), 0) << "hidden while not shown";
  world.w.settings.setClock24(true);
  world.settle();
  EXPECT_EQ(heard.take(), std::vector<std::string>{"Saved"});
  // At least one and not exactly one, since more than one accessible object may carry the name.
  EXPECT_GE(heardOfChip(), 1);
  world.w.settings.setClock24(false);  // a second change while shown is not read out again
  world.settle();
  EXPECT_TRUE(heard.take().empty());
  world.w.clock.advance(2200ms);
  world.settle();
  EXPECT_EQ(heardOfChip(), 0);
  EXPECT_TRUE(heard.take().empty());
}

// A chase mode in reach brings the chase row; its value follows chase mode.
struct ChaseRig {
  // The order of these members matters: the settings keep a pointer to the store, and chase mode
  // and its scope are built from the members before them. Destruction runs the other way round.
  tk::MemoryPreferenceStore prefs;
  HvSettings settings{&prefs};
  // The callbacks answer at once with empty, false or zero results, so chase mode can be built
  // with no service behind it.
  HvChaseMode chase{settings,
                    {[] { return false; }, [] { return std::optional<bool>(); },
                     [](bool) -> tk::Task<HvShareResult> { co_return HvShareResult{}; },
                     [](bool) -> tk::Task<std::optional<std::string>> { co_return std::nullopt; }, [] { return 0; },
                     [](int) {}, [](bool) {}},
                    prefs};
  std::shared_ptr<HvChaseScope> scope = std::make_shared<HvChaseScope>(chase);
};

TEST(SettingsScreen, TheRefreshedMenuHasAChaseRowOnlyWithChaseModeInReach) {
  {
    SettingsWorld world;
    world.show(false, 400, 800);
    EXPECT_FALSE(world.byKey("settings-row-chase"));
    EXPECT_FALSE(testing::shows(*world.host, "Chase mode"));
    EXPECT_TRUE(world.byKey("settings-row-appearance"));
  }
  // Declared before the world, so it is destroyed after the widgets that read chase mode.
  ChaseRig rig;
  SettingsWorld world;
  // The hook gets the top widget and provides the scope there, so the settings row and the page it
  // opens can both find it.
  world.show(false, 400, 800, {}, [&](Gtk::Widget& top) { tk::provide(top, rig.scope); });
  auto* row = world.byKey("settings-row-chase");
  ASSERT_TRUE(row);
  EXPECT_TRUE(testing::shows(*row, "Off"));
  ASSERT_TRUE(world.tap("settings-row-chase"));
  // Two pages: the settings screen and the chase page on top of it.
  EXPECT_EQ(world.navigator->depth(), 2u);
  EXPECT_TRUE(world.byKey("refresh-chase/master"));
}

TEST(SettingsScreen, TheRefreshedAccountRowNamesTheAccountOrAsksToSignIn) {
  SettingsWorld world;
  world.show(false, 400, 800);
  EXPECT_TRUE(testing::shows(*world.byKey("settings-row-account"), "Sign in"));
  EXPECT_TRUE(testing::shows(*world.byKey("settings-row-account"), "Create an account or sign in"));
}

TEST(SettingsScreen, TheNotificationsRowUsesTheGivenOpenerAndItsPlacesActionGoesToLocations) {
  SettingsWorld world;
  int opened = 0;
  std::function<void()> showPlaces;
  SettingsScreenParts parts;
  // The opener keeps the places action instead of running it, so the test can call it later, when
  // another page stands on top.
  parts.openNotifications = [&](Gtk::Widget&, SettingsConsole& c, std::function<void()> places) {
    EXPECT_EQ(&c, world.console.get());
    ++opened;
    showPlaces = std::move(places);
  };
  world.show(false, 400, 800, parts);
  ASSERT_TRUE(world.tap("settings-row-notifications"));
  EXPECT_EQ(opened, 1);
  // Raises the depth to two. The depth of one after the action then proves that it closes what
  // lies above the settings as well as changing the destination.
  world.navigator->push(Gtk::make_managed<Gtk::Label>("above"));
  ASSERT_TRUE(showPlaces);
  showPlaces();
  world.settle();
  EXPECT_EQ(world.navigator->depth(), 1u);
  EXPECT_EQ(world.nav.destination(), HvDestination::locations);
}

}  // namespace
}  // namespace hv
