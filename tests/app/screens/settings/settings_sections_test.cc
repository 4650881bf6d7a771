// The sections of both looks, the appearance and chase-mode pages and the update row.
#include <fmt/format.h>

#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>

#include "app/data/alert_sound/alert_sound.h"
#include "app/data/chase/chase_mode.h"
#include "app/data/level2/gpu/level2_tier.h"
#include "app/data/spotter/spotter_session.h"
#include "app/screens/settings/appearance_screen.h"
#include "app/screens/settings/chase_mode_screen.h"
#include "app/screens/settings/classic_sections.h"
#include "app/screens/settings/place_sections.h"
#include "app/screens/settings/settings_texts.h"
#include "app/screens/settings/update_row.h"
#include "app/screens/settings/widgets/serial_gps/serial_gps_card.h"
#include "app/theme/text.h"
#include "tests/app/data/spotter/spotter_fixture.h"
#include "tests/app/screens/settings/settings_world.h"
#include "tests/app/state/alerts/stand_in_players.h"
#include "tests/support/atk_reading.h"
#include "tests/support/pump_until.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::SettingsWorld;
using testing::shows;
using testing::textOf;

// Gives null both when no widget has the key and when the widget is not a Surface. Callers that
// dereference the result rely on the row being drawn, so settle the world first.
tk::Surface* surface(SettingsWorld& world, const std::string& key) {
  return dynamic_cast<tk::Surface*>(world.byKey(key));
}

// A locked type has two switches that cannot be tapped and one that can. The test runs in both
// looks and both widths, since each combination is drawn by its own layout.
TEST(SettingsSections, ALockedTypeKeepsItsSwitchOnAndInertWhileItsSirenStillSwitches) {
  for (bool classic : {true, false}) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (classic ? "classic " : "refreshed ") << (wide ? "wide" : "narrow"));
      SettingsWorld world;
      world.show(classic, wide ? 1280 : 400, wide ? 720 : 800);
      world.console->open(HvSettingsSection::alerts);
      world.settle();
      auto& settings = world.w.settings;
      // The premise of the test: if tornado were not locked, the checks on inert switches would
      // mean nothing.
      ASSERT_TRUE(settings.typeLocked(*hvAlertTypeByKey("tornado")));
      // The looks name their controls differently. The classic keys put the control before the
      // type, the refreshed ones hang it behind the type's key with a slash.
      const std::string on = classic ? "settings-type-tornado" : "refresh-type-tornado/on";
      const std::string critical = classic ? "settings-critical-tornado" : "refresh-type-tornado/critical";
      const std::string siren = classic ? "settings-siren-tornado" : "refresh-type-tornado/tone";
      ASSERT_TRUE(surface(world, on));
      EXPECT_FALSE(surface(world, on)->tappable());
      EXPECT_FALSE(surface(world, critical)->tappable());
      // Inert must not read as off, so the switch still has to report itself checked.
      EXPECT_TRUE(tk::semanticsOf(*surface(world, critical))->checked.value_or(false));
      // The old value is kept and its opposite expected, so the test does not depend on the
      // default.
      const bool sound = settings.prefFor("tornado").sound;
      ASSERT_TRUE(world.tap(siren));
      EXPECT_EQ(settings.prefFor("tornado").sound, !sound);
      // The siren shares a row with the locked switch, and tapping it must not turn the type
      // itself off.
      EXPECT_TRUE(settings.prefFor("tornado").on);
      // An unlocked type's switch does switch (the refreshed conditions group opens first).
      if (!classic) {
        ASSERT_TRUE(world.tap("refresh-group-conditions"));
      }
      const bool heat = settings.prefFor("heat").on;
      ASSERT_TRUE(world.tap(classic ? "settings-type-heat" : "refresh-type-heat/on"));
      EXPECT_EQ(settings.prefFor("heat").on, !heat);
    }
  }
}

// The classic warning tone card says under its test button when no player could play the tone,
// and stops saying it once one does (the refreshed look's tone card is the notifications page's).
TEST(SettingsSections, TheClassicToneTestSaysWhenNoPlayerWorked) {
  testing::StandInPlayers players;  // PATH holds the stand-ins alone
  players.add("paplay", testing::StandInPlayers::Behaviour::fails);
  // The player state is shared by the whole process. It is cleared here so an earlier test's
  // result does not count, and again at the end for the tests that follow.
  HvAlertSound::resetForTests();
  HvAlertSound::setAssets(tk::Assets(std::filesystem::path(HV_SOURCE_DIR) / "assets"));
  SettingsWorld world;
  world.show(true, 1280, 720);
  world.console->open(HvSettingsSection::alerts);
  world.settle();
  // Being found is not enough, because the note may exist while hidden. Settling first lets a
  // finished attempt reach the page.
  auto noted = [&] {
    world.settle();
    auto* note = world.byKey("settings-tone-failed");
    return note && note->get_mapped();
  };
  EXPECT_FALSE(noted());
  ASSERT_TRUE(world.tap("settings-tone-test"));
  // The attempt ends some time after the tap, so the test pumps until the note appears, for at
  // most ten seconds.
  ASSERT_TRUE(testing::pumpUntil(noted, 10s));
  EXPECT_EQ(textOf(world.byKey("settings-tone-failed")), kNoTonePlayer);
  EXPECT_EQ(players.calls().size(), 1u);
  // Added again under the same name without the failing behaviour, so the next tap finds a player
  // that works.
  players.add("paplay");
  ASSERT_TRUE(world.tap("settings-tone-test"));
  ASSERT_TRUE(testing::pumpUntil([&] { return !noted(); }, 10s));
  // The calls add up over the test: one that failed and one that worked. Each tap therefore tried
  // the player once.
  EXPECT_EQ(players.calls().size(), 2u);
  HvAlertSound::resetForTests();
}

TEST(SettingsSections, ASwitchedOffTypeDimsItsControlsAndTheClassicRowLosesThem) {
  SettingsWorld world;
  // Set explicitly, so the first check does not depend on whether wind is on by default.
  world.w.settings.setType("wind", true);
  world.show(true, 1280, 720);
  EXPECT_TRUE(surface(world, "settings-critical-wind")->tappable());
  world.w.settings.setType("wind", false);
  world.settle();
  EXPECT_FALSE(surface(world, "settings-critical-wind")->tappable());
  EXPECT_FALSE(surface(world, "settings-siren-wind")->tappable());
  // The controls are dimmed to 0.35 but stay in place, so they can still be looked up by key while
  // inert.
  EXPECT_NEAR(world.byKey("settings-siren-wind")->get_opacity(), 0.35, 0.01);
  EXPECT_NEAR(world.byKey("settings-level-wind")->get_opacity(), 0.35, 0.01);
  // Types without codes have no level choice and no critical or siren toggle.
  EXPECT_FALSE(world.byKey("settings-level-approach"));
  EXPECT_FALSE(world.byKey("settings-critical-lightning"));
  // The critical toggle and the level choice are independent: this type has the first without the
  // second.
  EXPECT_TRUE(world.byKey("settings-critical-special"));
  EXPECT_FALSE(world.byKey("settings-level-special"));
}

TEST(SettingsSections, RefreshedGroupSummariesCountLockedTypesAsOn) {
  SettingsWorld world;
  // Stored off, but locked: still counted as on.
  world.w.settings.setType("tornado", false);
  const char* conditions[] = {"wind", "heat", "marine", "winter", "fire"};
  // The index runs over the list above, so winter (3) and fire (4) are on and wind, heat and
  // marine are off. That gives the expected 2 on of 5.
  for (int i = 0; i < 5; ++i) world.w.settings.setType(conditions[i], i >= 3);
  world.show(false, 1280, 720);
  EXPECT_EQ(textOf(world.byKey("refresh-group-summary-lifeThreatening")), "4 types \u00b7 All on");
  EXPECT_EQ(textOf(world.byKey("refresh-group-summary-conditions")), "5 types \u00b7 2 on");
  // A single type takes the singular, and with one of one on the text reads all on.
  EXPECT_EQ(textOf(world.byKey("refresh-group-summary-stormTracking")), "1 type \u00b7 All on");
  for (auto* c : conditions) world.w.settings.setType(c, false);
  world.settle();
  EXPECT_EQ(textOf(world.byKey("refresh-group-summary-conditions")), "5 types \u00b7 All off");

  // Only the life-threatening group starts open; a tap opens another. Screen readers hear each
  // group's head as expanded or collapsed, not as selected.
  auto expanded = [&](const char* key) {
    auto* head = world.byKey(key);
    return head && testing::atkState(*head, ATK_STATE_EXPANDED);
  };
  EXPECT_TRUE(world.byKey("refresh-type-tornado"));
  EXPECT_FALSE(world.byKey("refresh-type-wind"));
  EXPECT_TRUE(expanded("refresh-group-lifeThreatening"));
  EXPECT_FALSE(expanded("refresh-group-conditions"));
  EXPECT_FALSE(testing::atkState(*world.byKey("refresh-group-conditions"), ATK_STATE_SELECTABLE));
  ASSERT_TRUE(world.tap("refresh-group-conditions"));
  EXPECT_TRUE(world.byKey("refresh-type-wind"));
  EXPECT_TRUE(expanded("refresh-group-conditions"));
  // The groups open and close on their own: closing this one must leave the other one open.
  ASSERT_TRUE(world.tap("refresh-group-lifeThreatening"));
  EXPECT_FALSE(world.byKey("refresh-type-tornado"));
  EXPECT_TRUE(world.byKey("refresh-type-wind"));
  EXPECT_FALSE(expanded("refresh-group-lifeThreatening"));
}

// A group row is read as expandable, open or closed, and its caret turns over 150 ms.
TEST(SettingsSections, RefreshedGroupRowsSayWhetherTheyAreOpenAndTurnTheirCaret) {
  SettingsWorld world;
  world.show(false, 1280, 720);
  // Checks that the row can be expanded at all before it reports whether it is open, because a
  // collapsed row and a plain one both lack the expanded state.
  auto expanded = [&](const char* key) {
    AtkStateSet* set = atk_object_ref_state_set(gtk_widget_get_accessible(world.byKey(key)->gobj()));
    EXPECT_TRUE(atk_state_set_contains_state(set, ATK_STATE_EXPANDABLE)) << key;
    const bool open = atk_state_set_contains_state(set, ATK_STATE_EXPANDED);
    // atk_object_ref_state_set hands over a reference, which has to be released here, after the
    // last read from the set.
    g_object_unref(set);
    return open;
  };
  EXPECT_TRUE(expanded("refresh-group-lifeThreatening"));
  EXPECT_FALSE(expanded("refresh-group-conditions"));
  // The caret is looked up on each call, so the angle comes from the widget in the tree at that
  // moment even if the tap redrew the row.
  auto turn = [&] {
    return dynamic_cast<tk::Surface*>(world.byKey("refresh-group-caret-conditions"))->rotation();
  };
  EXPECT_EQ(turn(), 0);
  // Created before the tap, so that the turn can be stepped by hand.
  tk::testing::Animated animated;
  ASSERT_TRUE(world.tap("refresh-group-conditions"));
  world.settle();
  EXPECT_TRUE(expanded("refresh-group-conditions"));
  // 60 of the 150 ms puts the caret partway. The margins of 0.1 on both sides rule out a caret
  // that has not started and one that jumped straight to the end.
  animated.advance(60);
  EXPECT_GT(turn(), 0.1);
  EXPECT_LT(turn(), G_PI - 0.1);
  animated.advance(300);
  // At rest the angle must be exactly half a turn, not merely close to it.
  EXPECT_DOUBLE_EQ(turn(), G_PI);
}

TEST(SettingsSections, ThePlaceCardListsMutedTypesInTableOrder) {
  SettingsWorld world({testing::underwood()});
  world.show(true, 1280, 720);
  auto& settings = world.w.settings;
  const auto place = testing::underwood();
  // Builds the card outside the screen. The box never gets a parent that would own it, so each
  // caller has to delete it, and the packed card goes with it.
  auto card = [&](bool compact) {
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->pack_start(*placeAlertCard(*world.console, place, compact, true), true, true);
    return box;
  };
  {
    auto* c = card(false);
    EXPECT_TRUE(shows(*c, "Never here: nothing muted"));
    delete c;
  }
  // Winter is muted before marine, yet the card is expected to say Marine, Winter. The order comes
  // from the table of types and not from the order of muting.
  settings.setTypeMutedAt(place.id, *hvAlertTypeByKey("winter"), true);
  settings.setTypeMutedAt(place.id, *hvAlertTypeByKey("marine"), true);
  for (bool compact : {false, true}) {
    auto* c = card(compact);
    EXPECT_TRUE(shows(*c, "Never here: Marine, Winter"));
    EXPECT_TRUE(shows(*c, world.console->modeNote(place)));
    delete c;
  }
  // With the place switched off, the card says so even though the two mutes are still stored.
  settings.setMode(place.id, HvLocationMode::off);
  auto* c = card(false);
  EXPECT_TRUE(shows(*c, "Silenced. Nothing is announced for this place"));
  delete c;
}

TEST(SettingsSections, TheMutesSheetSaysWhenTheAccountDidNotTakeAMuteAndShowsTheSetItHolds) {
  auto place = testing::underwood();
  SettingsWorld world({place});
  world.show(true, 400, 800);
  // Set after the world was given its own copy, so only the place handed to the card names an
  // account copy.
  place.remoteId = 91;  // an account copy that cannot be reached while signed out
  // The compact card is pushed as a page of its own, so the sheet it opens and the message about
  // the failed save have a navigator to appear in.
  world.navigator->push(placeAlertCard(*world.console, place, true, true));
  world.settle();
  ASSERT_TRUE(world.tap("settings-place-mutes-1"));
  auto* sheet = world.byKey("settings-mutes-sheet");
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(world.byKey("settings-mute-tornado"));  // locked types are never listed
  EXPECT_FALSE(world.byKey("settings-mute-approach"));  // nor types without codes
  ASSERT_TRUE(world.tap("settings-mute-wind"));
  // The refusal arrives later than the tap, so the message is waited for. The overlay is looked up
  // on each turn and may be null until then.
  ASSERT_TRUE(hv::testing::pumpUntil([&] {
    auto* overlay = tk::OverlayHost::of(*world.navigator);
    return overlay && overlay->snackBar();
  }, std::chrono::milliseconds(3000)));
  world.settle();
  auto* overlay = tk::OverlayHost::of(*world.navigator);
  EXPECT_TRUE(shows(*overlay->snackBar(), "Could not save that. Check the connection and try again."));
  // The failed save must not leave the mute behind in the local settings, where it would silence
  // warnings the account still sends.
  EXPECT_FALSE(world.w.settings.typeMutedAt(1, *hvAlertTypeByKey("wind")));
  // A missing checked state counts as checked here, so the line passes only when the row plainly
  // reports off.
  EXPECT_FALSE(tk::semanticsOf(*world.byKey("settings-mute-wind"))->checked.value_or(true));
}

// On a short window the sheet stops at 82 % of the height and its list scrolls below the head,
// so every type can still be reached.
TEST(SettingsSections, TheMutesSheetStopsAt82PercentOfTheWindowAndScrollsItsList) {
  auto place = testing::underwood();
  SettingsWorld world({place});
  world.show(true, 400, 500);
  world.navigator->push(placeAlertCard(*world.console, place, true, true));
  world.settle();
  ASSERT_TRUE(world.tap("settings-place-mutes-1"));
  world.settle();
  auto* sheet = world.byKey("settings-mutes-sheet");
  auto* list = dynamic_cast<Gtk::ScrolledWindow*>(world.byKey("settings-mutes-list"));
  ASSERT_TRUE(sheet && list);
  auto* overlay = tk::OverlayHost::of(*world.navigator);
  // GTK gives a widget that is not yet laid out a height of 1, which would meet the limit below
  // without testing it. Waiting for more than 100 rules that out.
  ASSERT_TRUE(hv::testing::pumpUntil([&] { return sheet->get_allocated_height() > 100; }));
  // For an overlay 500 high the limit is int(410) + 1 = 411. The extra pixel allows for rounding.
  EXPECT_LE(sheet->get_allocated_height(), int(overlay->get_allocated_height() * 0.82) + 1);
  auto adj = list->get_vadjustment();
  // The content must exceed the visible part by more than 50 pixels, so a difference of a few
  // pixels from rounding does not pass for a scrolling list.
  EXPECT_GT(adj->get_upper(), adj->get_page_size() + 50) << "the list scrolls";
  EXPECT_TRUE(testing::shows(*sheet, "Never tell me about")) << "the head stays above the list";
}

TEST(SettingsSections, WithTheDevicePlaceWatchedDeliveryShowsItsCardOrTheGivenNotificationsBody) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    std::vector<std::int64_t> asked;
    SettingsScreenParts parts;
    // Records the place it is asked for and returns a widget with a key, so the test can tell both
    // that the builder ran and that its result was put on the page.
    parts.placeAlerts = [&](SettingsConsole&, const SavedLocation& place) -> Gtk::Widget* {
      asked.push_back(place.id);
      auto* w = Gtk::make_managed<Gtk::Label>("place alerts");
      tk::setKey(*w, "given-place-alerts");
      return w;
    };
    SettingsWorld world({}, true);
    world.fixAt("4123.000");
    // The fix takes a while to come through, and the device place has no card before the console
    // holds a position.
    ASSERT_TRUE(world.w.until([&] { return world.console->livePosition().has_value(); }));
    world.show(classic, 1280, 720, parts);
    world.console->open(HvSettingsSection::delivery);
    world.settle();
    if (classic) {
      // The key ends in the place's id, and the id is negative, which explains the two hyphens in
      // a row.
      EXPECT_TRUE(world.byKey("settings-place-card--2147483647"));
      // The classic look draws its own card and must not call the given builder at all.
      EXPECT_TRUE(asked.empty());
    } else {
      EXPECT_TRUE(world.byKey("given-place-alerts"));
      ASSERT_FALSE(asked.empty());
      // The section may be built more than once, so the last request is checked and not their
      // number.
      EXPECT_EQ(asked.back(), SavedLocation::deviceId);
    }
  }
}

// The classic Delivery section, with the application's receiver card, at a phone's width and a
// narrow desktop's: every row
// lies inside the window, and the parts of one row stand side by side without covering each
// other.
TEST(SettingsSections, ClassicDeliveryRowsStayInsideTheWindowAndApart) {
  for (const auto& size : {std::pair{400, 800}, std::pair{900, 600}}) {
    const int width = size.first, height = size.second;  // a lambda below captures width
    SCOPED_TRACE(::testing::Message() << width << " x " << height);
    SettingsWorld world({}, true);
    world.fixAt("4123.000");
    ASSERT_TRUE(world.w.until([&] { return world.console->livePosition().has_value(); }));
    SettingsScreenParts parts;  // the application's receiver card
    parts.gpsReceiver = [](SettingsConsole& c, bool compact, bool) { return buildSerialGpsCard(c, compact); };
    world.show(true, width, height, parts);
    world.console->open(HvSettingsSection::delivery);
    world.settle();
    // GTK widens a window whose content needs more room. The check on the right edge compares with
    // the requested width, so this line first shows that the window kept it.
    EXPECT_EQ(world.win->get_allocated_width(), width) << "the section's rows widened the window";
    // The section holding the place card, once it is laid out.
    Gtk::Widget* section = nullptr;
    // The page is redrawn while it settles, so card and section are looked up again on each turn
    // instead of keeping a pointer that may have been replaced.
    ASSERT_TRUE(testing::pumpUntil([&] {
      world.settle();
      Gtk::Widget* card = world.byKey("settings-place-card--2147483647");
      section = card ? card->get_parent() : nullptr;
      return section && section->get_mapped() && section->get_allocated_width() > 1;
    }, 20s));
    int checked = 0;
    // Goes down the tree and checks two things: that each mapped widget lies between the window's
    // edges, and that the children of a horizontal box do not overlap.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      // An unmapped widget, or one still at GTK's initial width of 1, has no meaningful place yet.
      // Nothing below it is checked either.
      if (!w.get_mapped() || w.get_allocated_width() <= 1) return;
      int x = 0, y = 0;
      // Allocations are relative to an outer widget, so the place is translated into the window
      // before it is compared with the window's width.
      w.translate_coordinates(*world.win, 0, 0, x, y);
      EXPECT_LE(x + w.get_allocated_width(), width) << G_OBJECT_TYPE_NAME(w.gobj()) << " " << textOf(&w) << " passes the right edge";
      EXPECT_GE(x, 0) << G_OBJECT_TYPE_NAME(w.gobj()) << " " << textOf(&w);
      ++checked;
      if (auto* box = dynamic_cast<Gtk::Box*>(&w); box && box->get_orientation() == Gtk::ORIENTATION_HORIZONTAL) {
        // A row that wraps starts each line again at its start, below the line before.
        int lastEnd = -1, lastBottom = -1;
        for (auto* child : box->get_children()) {
          if (!child->get_mapped() || child->get_allocated_width() <= 0) continue;
          const auto a = child->get_allocation();
          // Example: the first line reaches down to 20 and the next child starts at 24. As 24 >=
          // 20 it begins a new line, so the end is forgotten and the child may start at the left
          // again.
          if (a.get_y() >= lastBottom && lastBottom >= 0) lastEnd = -1;
          EXPECT_GE(a.get_x(), lastEnd) << textOf(child) << " covers what stands before it";
          lastEnd = a.get_x() + a.get_width();
          // The lowest edge so far is kept and not the last child's, because a short child beside
          // a tall one must not make the next one look like a new line.
          lastBottom = std::max(lastBottom, a.get_y() + a.get_height());
        }
      }
      // What scrolls sideways is clipped to its scroller, which is checked itself.
      if (dynamic_cast<Gtk::ScrolledWindow*>(&w)) return;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    walk(*section);
    // Guards against an empty pass: a walk that stopped early would have found no fault simply
    // because it looked at almost nothing.
    EXPECT_GT(checked, 20);
  }
}

// The receiver card's parts stand clear of the lines between them, in either look at a desktop's
// and a phone's size: the band just above the line under the header holds no ink (the last line
// of the header's words once ran through that line, cut at its foot).
TEST(SettingsSections, TheReceiverCardKeepsItsWordsClearOfItsLines) {
  for (bool classic : {true, false}) {
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{400, 800}}) {
      SCOPED_TRACE(::testing::Message() << (classic ? "classic " : "refreshed ") << width << " x " << height);
      SettingsScreenParts parts;
      // The real receiver card is used in both looks. Its third argument, the look, is not needed
      // by the builder and is dropped.
      parts.gpsReceiver = [](SettingsConsole& c, bool compact, bool) { return buildSerialGpsCard(c, compact); };
      SettingsWorld world;
      world.show(classic, width, height, parts);
      world.console->open(HvSettingsSection::delivery);
      ASSERT_TRUE(testing::pumpUntil([&] {
        world.settle();
        auto* header = world.byKey("serial-gps-header");
        return header && header->get_mapped();
      }, 20s));
      world.settle();
      // The group's cell that holds the header: the first ancestor that is one of several stacked parts.
      Gtk::Widget* cell = world.byKey("serial-gps-header");
      // True for the first child of a vertical box with at least four children. The header sits
      // deeper than that, so its ancestors are climbed until one fits.
      auto stacked = [](Gtk::Widget* w) {
        auto* box = dynamic_cast<Gtk::Box*>(w->get_parent());
        return box && box->get_orientation() == Gtk::ORIENTATION_VERTICAL && box->get_children().size() >= 4 &&
               box->get_children().front() == w;
      };
      while (cell && !stacked(cell)) cell = cell->get_parent();
      // The climb ends in null when no ancestor fits, for example after the card was arranged
      // differently. The test then stops here instead of measuring nothing.
      ASSERT_TRUE(cell);
      int x = 0, y = 0;
      cell->translate_coordinates(*world.win, 0, 0, x, y);
      const int bottom = y + cell->get_allocated_height();  // its line is the last row
      const testing::Snapshot shot(*world.win);
      shot.save(std::string("settings-receiver-") + (classic ? "classic-" : "refreshed-") + std::to_string(width));
      // The reference colour comes from two pixels inside the left edge, where the band is
      // expected to be empty, so no theme colour has to be named for either look.
      const tk::Color ground = shot.at(x + 2, bottom - 3);
      // With y = 100 and a height of 60, bottom is 160 and the line lies on row 159. Rows 156 to
      // 158 are scanned, and the line itself is left out.
      for (int row = bottom - 4; row <= bottom - 2; ++row) {
        // Two pixels are left out at each side, so the card's own edge does not count as ink.
        for (int column = x + 2; column < x + cell->get_allocated_width() - 2; ++column)
          ASSERT_TRUE(testing::near(shot.at(column, row), ground, 16)) << "ink at (" << column - x << ", " << row - y << ")";
      }
    }
  }
}

TEST(SettingsSections, OutlookThresholdChoicesTakeAStoredMinimumInOrder) {
  // Without a stored minimum the list is the kind's own fixed set of choices.
  EXPECT_EQ(outlookThresholdChoices("tornado", std::nullopt), (std::vector<int>{0, 2, 5, 10, 15, 30}));
  // 20 is not among the usual choices for hail, so it is slipped in between 15 and 30. Otherwise
  // the stored value would have no choice to show it.
  EXPECT_EQ(outlookThresholdChoices("hail", 20), (std::vector<int>{0, 5, 15, 20, 30, 45}));
  // 15 is already a choice, so it must not appear a second time.
  EXPECT_EQ(outlookThresholdChoices("wind", 15), (std::vector<int>{0, 5, 15, 30, 45}));
}

TEST(SettingsSections, SunriseAndOutlookSectionsDimWhatIsNotLiveAndSayWhenASaveIsRefused) {
  const auto place = testing::underwood();
  SettingsWorld world({place});
  world.show(true, 400, 800);
  // Both sections go on one scrolled page, as they are too long for the window together. They are
  // built directly, without walking through the settings.
  auto* page = tk::column(8);
  page->pack_start(*placeSkySection(*world.console, place, true, nullptr), false, false);
  page->pack_start(*placeOutlookSection(*world.console, place, true, nullptr), false, false);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->add(*page);
  world.navigator->push(scroller);
  world.settle();
  // Neither sunrise nor sunset: the product and score choices are dimmed and deaf; push and email
  // are dimmed but still switch.
  EXPECT_NEAR(world.byKey("sky-product-1")->get_opacity(), 0.35, 0.01);
  // The number after the key is the place's id and the one after the slash is the choice's
  // position, counted from zero.
  EXPECT_FALSE(surface(world, "sky-product-1/0")->tappable());
  EXPECT_FALSE(surface(world, "sky-score-1/1")->tappable());
  EXPECT_TRUE(surface(world, "sky-push-1")->tappable());
  // No day chosen: the level choice is deaf, the thresholds are not.
  EXPECT_FALSE(surface(world, "outlook-level-1/0")->tappable());
  EXPECT_TRUE(surface(world, "outlook-hail-1/2")->tappable());
  // A local place has no account copy: the save is refused and said so.
  ASSERT_TRUE(world.tap("sky-sunrise-1"));
  auto* overlay = tk::OverlayHost::of(*world.navigator);
  // The refusal comes after the tap and not within it, so the test waits for the message, with a
  // generous limit.
  ASSERT_TRUE(hv::testing::pumpUntil([&] { return overlay->snackBar() != nullptr; }, 60000ms));
  EXPECT_TRUE(shows(*overlay->snackBar(), "Could not save that. Check the connection and try again."));
}

TEST(SettingsSections, TheDeliverySectionTakesTheGivenReceiverCard) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    std::vector<std::pair<bool, bool>> asked;
    SettingsScreenParts parts;
    // Notes the two flags it was called with. The second must say which look is drawn, because one
    // builder serves both.
    parts.gpsReceiver = [&](SettingsConsole&, bool compact, bool look) -> Gtk::Widget* {
      asked.push_back({compact, look});
      auto* w = Gtk::make_managed<Gtk::Label>("receiver");
      tk::setKey(*w, "given-receiver");
      return w;
    };
    SettingsWorld world;
    world.show(classic, 400, 800, parts);
    world.console->open(HvSettingsSection::delivery);
    world.settle();
    EXPECT_TRUE(world.byKey("given-receiver"));
    EXPECT_FALSE(world.byKey("settings-gps-receiver"));
    ASSERT_FALSE(asked.empty());
    // The builder's last flag is true in the classic look and false in the refreshed one. Swapping
    // the two flags would draw the card for the wrong look.
    EXPECT_EQ(asked.back().second, classic);
    // Without a device place the section ends with the tracking row and the receiver.
    EXPECT_FALSE(world.byKey("settings-place-card--2147483647"));
  }
  // A second world without a given card, to show that the section then falls back to a box of its
  // own.
  SettingsWorld world;
  world.show(true, 400, 800);
  world.console->open(HvSettingsSection::delivery);
  world.settle();
  EXPECT_TRUE(world.byKey("settings-gps-receiver"));  // the default titled box
}

// The receiver card rescans the ports whenever a new one is drawn, and the screen draws itself
// anew on every notice: a rescan that finds nothing new must not start the next round.
TEST(SettingsSections, TheReceiverCardSettlesInTheScreenAndStillShowsANewPort) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    SettingsScreenParts parts;
    parts.gpsReceiver = [](SettingsConsole& c, bool compact, bool) { return buildSerialGpsCard(c, compact); };
    SettingsWorld world;
    world.show(classic, 400, 800, parts);
    world.console->open(HvSettingsSection::delivery);
    ASSERT_TRUE(testing::pumpUntil([&] {
      world.settle();
      auto* pill = world.byKey("serial-gps-pill");
      return pill && pill->get_mapped();
    }, 20s));
    // Taken once the card is shown, so the builds needed to open the section do not count.
    const int builds = world.screen->builds();
    // If an unchanged rescan gave notice, each round would draw a new card, which would rescan
    // again, and the count would keep growing over these five rounds.
    for (int i = 0; i < 5; ++i) world.settle();
    EXPECT_EQ(world.screen->builds(), builds) << "the screen keeps drawing itself anew";
    EXPECT_TRUE(world.byKey("serial-gps-no-ports"));
    // Only the list behind the scan changes here. Nothing tells the card about it, so the new port
    // can appear only through the tap on rescan.
    world.ports->listed = {{"/dev/ttyUSB3", "ttyUSB3", "Acme Ltd", "Acme GNSS receiver", true}};
    ASSERT_TRUE(world.tap("serial-gps-rescan"));
    EXPECT_TRUE(world.byKey("serial-gps-port:/dev/ttyUSB3"));
    EXPECT_FALSE(world.byKey("serial-gps-no-ports"));
  }
}

TEST(SettingsSections, TheClockNoteDrawsTheSampleTimeInTheChosenClock) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    SettingsWorld world;
    world.show(classic, 1280, 720);
    world.console->open(HvSettingsSection::units);
    world.settle();
    auto& screen = *world.byKey("settings-screen");
    EXPECT_TRUE(shows(screen, "Times are drawn as 7:24 PM"));
    world.w.settings.setClock24(true);
    world.settle();
    EXPECT_TRUE(shows(screen, "Times are drawn as 19:24"));
    // The old sample must be gone, since a second note added beside the first would pass the check
    // above.
    EXPECT_FALSE(shows(screen, "Times are drawn as 7:24 PM"));
  }
}

TEST(SettingsSections, GpuAlwaysOverARefusingProbeAddsTheRedLine) {
  // The tier session is one object for the whole process, so the verdict recorded below is shared
  // by both rounds of the loop.
  auto& tier = Level2TierSession::instance();
  Level2GpuVerdict refused;
  refused.at = tk::TimePoint(std::chrono::seconds(1'765'000'000));
  refused.compiled = true;
  // The verdict says that the shaders compiled but that the GPU took 40 ms against 30 ms on the
  // CPU, so the refusal rests on speed and not on a failed build.
  refused.gpu = std::chrono::microseconds(40000);
  refused.cpu = std::chrono::microseconds(30000);
  tier.recordVerdict(refused);
  // The sink is static and outlives this test. It is kept here and put back at the end, because
  // the replacement refers to a local name.
  const auto sink = HvSettings::level2GpuSink;
  // Passes each change of the setting on to the tier. Without it the tier would not learn of the
  // forced choice and would have no warning to give.
  HvSettings::level2GpuSink = [&tier](Level2GpuSetting s) { tier.setSetting(s); };
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    SettingsWorld world;
    world.show(classic, 1280, 720);
    world.console->open(HvSettingsSection::units);
    world.settle();
    EXPECT_FALSE(world.byKey("settings-gpu-warning"));
    world.w.settings.setLevel2Gpu(Level2GpuSetting::forcedOn);
    world.settle();
    auto* warning = world.byKey("settings-gpu-warning");
    ASSERT_TRUE(warning);
    // The line may hold more than the warning, so the tier's text is searched for within it and
    // not compared as a whole.
    EXPECT_EQ(textOf(warning).find(*tier.choice().warning()) != std::string::npos, true);
    if (classic) {
      EXPECT_EQ(dynamic_cast<tk::Text*>(warning)->style().color, HvColors::palette().warningInk);
    }
    world.w.settings.setLevel2Gpu(Level2GpuSetting::forcedOff);
    world.settle();
    EXPECT_FALSE(world.byKey("settings-gpu-warning"));
    // Back to automatic through the sink, so that the shared tier starts the next look without a
    // forced choice.
    world.w.settings.setLevel2Gpu(Level2GpuSetting::automatic);
  }
  HvSettings::level2GpuSink = sink;
}

TEST(SettingsSections, DiagnosticsNotesFollowTheSwitchAndTheErrorReportingClient) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    {
      SettingsWorld world;
      world.show(classic, 1280, 720, {.errorReporting = [] { return true; }});
      world.console->open(HvSettingsSection::data);
      world.settle();
      // The choice is made explicitly, so the note for the switched-on state is checked whatever
      // the default is.
      world.diagnostics.setChoice(true);
      world.settle();
      auto& screen = *world.byKey("settings-screen");
      EXPECT_TRUE(shows(screen, "Crash and problem reports carry a random id made on this device, so they can be read "
                                "together"));
      ASSERT_TRUE(world.tap("settings-diagnostics-toggle"));
      EXPECT_FALSE(world.diagnostics.on());
      EXPECT_TRUE(shows(screen, "Off. Crash reports are still sent, without the id"));
      EXPECT_TRUE(world.byKey("settings-report-problem"));
      EXPECT_FALSE(world.byKey("settings-app-version"));  // no update checker: no update row
    }
    // The same section with no error reporting given. The switch and the problem report both
    // disappear, while the licences row stays.
    SettingsWorld world;
    world.show(classic, 1280, 720);
    world.console->open(HvSettingsSection::data);
    world.settle();
    EXPECT_FALSE(world.byKey("settings-diagnostics-toggle"));
    EXPECT_FALSE(world.byKey("settings-report-problem"));
    EXPECT_TRUE(world.byKey("settings-licences"));
  }
}

TEST(SettingsSections, UpdateRowTexts) {
  struct Case {
    const char* what;
    HvUpdateRowState state;
    const char *title, *subtitle;
  };
  // The cases fix an order of precedence: an offer comes before a failed check, a failed check
  // before up to date, and with no check made yet the row says it is checking.
  const Case cases[] = {
      {"before the first check", {.version = "1.4.0"}, "Halvane 1.4.0", "Checking for updates"},
      {"up to date", {.version = "1.4.0", .checked = true}, "Halvane 1.4.0", "Up to date"},
      {"failed", {.version = "1.4.0", .checked = true, .failed = true}, "Halvane 1.4.0",
       "Could not check for updates. Tap to try again."},
      {"offered", {.version = "1.4.0", .offeredVersion = "1.5.0", .checked = true}, "Update available: 1.5.0",
       "You have 1.4.0. Opens the download page; replace this AppImage with the new one."},
      {"a failed check keeps the offer",
       {.version = "1.4.0", .offeredVersion = "1.5.0", .checked = true, .failed = true}, "Update available: 1.5.0",
       "You have 1.4.0. Opens the download page; replace this AppImage with the new one."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [title, subtitle] = hvUpdateRowText(c.state);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(subtitle, c.subtitle);
  }
}

// The checker as the row reads it, failing its next check while it holds an offer.
struct FakeChecker {
  // Has only the two fields the row reads from an offer.
  struct Offer {
    std::string version, downloadPage;
  };
  std::string version_ = "1.4.0";
  std::optional<Offer> offered_;
  // Empty until the first check. The row tells "not yet checked" from the later states by whether
  // this holds a value.
  std::optional<tk::TimePoint> last_;
  bool failed_ = false;
  int checks = 0;
  const std::string& version() const { return version_; }
  const std::optional<Offer>& offered() const { return offered_; }
  std::optional<tk::TimePoint> lastChecked() const { return last_; }
  bool failed() const { return failed_; }
  tk::Notifier changed_;
  tk::Notifier& changed() { return changed_; }
  // Fails at once and leaves any offer alone. The fields are set before the notice goes out,
  // because listeners read them when they hear it.
  tk::Task<void> check() {
    ++checks;
    failed_ = true;
    // The time itself does not matter here, only that there is one.
    last_ = tk::TimePoint{};
    changed_.notify();
    co_return;
  }
};

TEST(SettingsSections, TheUpdateRowChecksOnATapAndAFailedCheckKeepsTheOffer) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    // Declared before the world, so it is still there while the page that reads it is taken down.
    FakeChecker checker;
    SettingsWorld world;
    world.show(classic, 1280, 720, {.updates = hvUpdateSourceOf(checker)});
    world.console->open(HvSettingsSection::data);
    world.settle();
    EXPECT_TRUE(shows(*world.byKey("settings-app-version"), "Checking for updates"));
    ASSERT_TRUE(world.tap("settings-app-version"));
    // Counts the calls to show that the tap started exactly one check and that drawing the row had
    // started none.
    EXPECT_EQ(checker.checks, 1);
    world.settle();  // the page follows the checker's notice
    EXPECT_TRUE(shows(*world.byKey("settings-app-version"), "Could not check for updates. Tap to try again."));

    // The offer is added while failed_ is still true from the tap, so the row has to choose
    // between the two.
    checker.offered_ = FakeChecker::Offer{"1.5.0", "https://example.test/download"};
    checker.changed_.notify();
    world.settle();
    EXPECT_TRUE(shows(*world.byKey("settings-app-version"), "Update available: 1.5.0"));
    EXPECT_TRUE(checker.failed_);
    if (classic) {
      // Its glyph, the title over the subtitle, and no chevron after them.
      int glyphs = 0;
      std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        // The comparison yields 1 for an icon glyph and 0 for other widgets, so the sum counts the
        // glyphs in the row.
        glyphs += dynamic_cast<tk::IconGlyph*>(&w) != nullptr;
        if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
          for (auto* child : c->get_children()) walk(*child);
        }
      };
      walk(*world.byKey("settings-app-version"));
      EXPECT_EQ(glyphs, 1);
    }
  }
}

TEST(SettingsSections, OutboxSubtitleParts) {
  struct Case {
    HvOutboxCounts counts;
    const char* want;
  };
  // The three counts are waiting, no longer retried and not sent. A count of zero drops its part,
  // the verb follows the number, and three zeros give a sentence of their own.
  const Case cases[] = {
      {{}, "Reports saved on this phone until they send. Nothing is waiting."},
      {{2, 1, 3}, "2 waiting to send, 1 has stopped retrying, 3 were not sent"},
      {{1, 1, 2}, "1 report waiting to send, 1 has stopped retrying, 2 were not sent"},
      {{0, 0, 1}, "1 was not sent"},
      {{0, 0, 4}, "4 were not sent"},
      {{3, 2, 0}, "3 waiting to send, 2 have stopped retrying"},
  };
  for (const auto& c : cases) EXPECT_EQ(hvOutboxSubtitle(c.counts), c.want);
}

TEST(SettingsSections, SigningOutWaitsForTheSpotterMapAtMostTenSecondsAndNeverFails) {
  tk::ManualClock clock;
  struct Case {
    const char* what;
    std::function<tk::Task<void>()> leave;
    // Zero means done without moving the clock. Otherwise the wait must end at exactly this time
    // and not a millisecond earlier.
    tk::Duration doneBy;
  };
  const Case cases[] = {
      {"answers at once", []() -> tk::Task<void> { co_return; }, 0s},
      {"hangs: given up at ten seconds",
       [&clock]() -> tk::Task<void> {
         // An hour is far beyond the limit, so only giving up can end the wait in time.
         auto wait = tk::sleep(clock, 1h);
         co_await wait;
       },
       10s},
      {"throws", []() -> tk::Task<void> {
         throw std::runtime_error("beacon gone");
         // Never reached, but it makes the lambda a coroutine. The exception then comes out when
         // the task is awaited and not when the lambda is called.
         co_return;
       },
       0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool done = false;
    // Everything is passed as a parameter and nothing captured. Parameters are copied into the
    // coroutine's frame, whereas the lambda object itself is gone at the end of this statement
    // while the coroutine still runs.
    [](std::function<tk::Task<void>()> leave, tk::Clock* clock, bool* done) -> tk::Task<void> {
      auto waiting = hvLeaveMapThenWait(std::move(leave), *clock);
      co_await waiting;
      *done = true;
    }(c.leave, &clock, &done).detach("sign out test");
    testing::pump();
    if (c.doneBy > 0s) {
      // For the ten-second case this stops at 9999 ms, where the wait must still be going on. The
      // last millisecond below ends it.
      clock.advance(c.doneBy - 1ms);
      testing::pump();
      EXPECT_FALSE(done);
      clock.advance(1ms);
      testing::pump();
    }
    EXPECT_TRUE(done);
  }
  // The hung step given up on runs on, detached: let its wait end, or its coroutines are never
  // freed.
  clock.advance(1h);
  // Advancing the clock only makes the sleep due. The pump lets the waiting coroutine resume and
  // finish.
  testing::pump();
}

TEST(SettingsSections, SignedOutTheAccountSectionHasOnlyTheAccountRow) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    SettingsWorld world;
    // One report is waiting, so a missing outbox row is due to being signed out and not to an
    // empty outbox.
    world.show(classic, 1280, 720, {.outbox = [] { return std::optional<HvOutboxCounts>(HvOutboxCounts{1, 0, 0}); }});
    world.console->open(HvSettingsSection::account);
    world.settle();
    EXPECT_TRUE(shows(*world.byKey("settings-screen"), "Not signed in"));
    EXPECT_TRUE(world.byKey("settings-sign-in"));
    EXPECT_FALSE(world.byKey("settings-spotter-outbox"));
    EXPECT_FALSE(world.byKey("settings-delete-account"));
    EXPECT_FALSE(world.byKey("settings-spotter-profile"));
    if (classic) {  // the note in the note colour while no failure is held
      auto* note = dynamic_cast<tk::Text*>(world.byKey("settings-account-note"));
      ASSERT_TRUE(note);
      // Compared with the note style and not with a fixed colour, so a change of that style does
      // not break the test.
      EXPECT_EQ(note->style().color, HvText::note().color);
    }
  }
}

// Signed in, the account section's profile row opens the spotter profile page in either look.
TEST(SettingsSections, TheProfileRowOpensTheSpotterProfile) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    SettingsWorld world;
    // Set anew for each look, because each world has its own server address. The variable lasts
    // for the whole process and is removed after the loop.
    g_setenv("HV_API_BASE", world.w.ds.addresses().api.c_str(), TRUE);
    ASSERT_TRUE(testing::run(world.secrets.store(authkeys::kAccessToken, tk::Secret("token-1"))).ok());
    // The expiry is an hour ahead on the world's clock, so the token counts as valid. Both values
    // must be stored before load() reads them.
    ASSERT_TRUE(testing::run(world.secrets.store(authkeys::kExpiresAt,
                                                 tk::Secret(formatLocalExpiry(world.w.clock.now() + std::chrono::hours(1)))))
                    .ok());
    testing::run(world.auth.load());
    world.show(classic, 1280, 720);
    world.console->open(HvSettingsSection::account);
    world.settle();
    ASSERT_TRUE(world.tap("settings-spotter-profile"));
    EXPECT_EQ(world.navigator->depth(), 2u);
    EXPECT_TRUE(world.byKey("spotter-profile-page"));
    // Each look has its own form inside the same page, so the key of the form shows which look was
    // drawn.
    EXPECT_TRUE(world.byKey(classic ? "spotter-profile-form" : "spotter-profile-refresh"));
  }
  g_unsetenv("HV_API_BASE");
}

// The account's tokens in the secret store, read as a start would.
void signInAs(SettingsWorld& world, int account) {
  // The tokens come from the world's own sign-in service and are tied to the account number, so
  // different numbers act as different accounts.
  auto tokens = world.w.ds.signIn().mint(account);
  for (const auto& [key, value] : {std::pair{authkeys::kAccessToken, tokens["access_token"].get<std::string>()},
                                   std::pair{authkeys::kRefreshToken, tokens["refresh_token"].get<std::string>()},
                                   std::pair{authkeys::kExpiresAt, formatLocalExpiry(world.w.clock.now() + 1h)}}) {
    // A failed assertion returns from this helper only and not from the test. The load below is
    // then skipped, and the account stays signed out.
    ASSERT_TRUE(testing::run(world.secrets.store(key, tk::Secret(value))).ok());
  }
  testing::run(world.auth.load());
}

// A signed-in spotter with an outbox of its own, and the account deletion page open at its last
// step, the confirmation typed: what each deletion test starts from.
struct SpotterDeletion {
  // The session is built from the world's auth and device, the photo folder and the store, so it
  // is declared after them and destroyed before them.
  SettingsWorld world;
  testing::PhotoDir photos;
  tk::MemoryPreferenceStore outboxPrefs;
  std::unique_ptr<HvSpotterSession> session;
  // Points into the page and is owned by it. It is set by typeTheConfirmation() and must not be
  // used once the window is gone.
  Gtk::Entry* typed = nullptr;

  SpotterDeletion() {
    // Set before the session is made and left in place until the destructor, so the pages opened
    // later reach the world's server too.
    g_setenv("HV_API_BASE", world.w.ds.addresses().api.c_str(), TRUE);
    session = std::make_unique<HvSpotterSession>(
        world.auth, world.device, false, outboxPrefs,
        HvSpotterSession::Options{.api = {.base = world.w.ds.addresses().api, .photos = photos.dir},
                                  .queue = {.sendLock = photos.dir.parent_path() / "send.lock"},
                                  .clock = &world.w.clock});
  }
  ~SpotterDeletion() {
    // The window goes first, because its pages were given a plain pointer to the session. Only
    // then is the session shut down.
    world.win.reset();
    session->dispose();
    g_unsetenv("HV_API_BASE");
  }
  // Returns false if the session does not learn the account's standing in time. It also waits for
  // the refresh to end, so no request of its own is still running when the test goes on.
  bool signIn(int account) {
    signInAs(world, account);
    return testing::pumpUntil([&] { return session->standing() && !session->refreshing(); });
  }
  // The page shown with the session above it, walked to the typed confirmation.
  void typeTheConfirmation() {
    world.show(false, 1280, 720, {}, [&](Gtk::Widget& frame) {
      // The scope is provided above the settings, where the deletion page looks for the session
      // whose outbox it has to forget.
      auto scope = std::make_shared<HvSpotterScope>();
      scope->session = session.get();
      tk::provide(frame, scope);
    });
    world.console->open(HvSettingsSection::account);
    world.settle();
    ASSERT_TRUE(world.tap("settings-delete-account"));
    typed = dynamic_cast<Gtk::Entry*>(world.byKey("delete-account-typed"));
    ASSERT_TRUE(typed);
    ASSERT_TRUE(world.tap("delete-account-confirm"));  // signs in again in the stand-in browser
    // The entry stays insensitive until the second sign-in is done, so typing has to wait for it.
    ASSERT_TRUE(testing::pumpUntil([&] { return typed->get_sensitive(); }, 20s));
    typed->set_text("DELETE");
    world.settle();
  }
};

// Deleting the account from its page forgets the spotter side with the session the page finds
// above it: the outbox with a relayed observer's contact details, the refusals, the photo uploads
// and every photo copy; the next account to sign in here files none of it.
TEST(SettingsSections, DeletingTheAccountForgetsTheSpotterOutboxAndItsPhotos) {
  namespace fs = std::filesystem;
  SpotterDeletion d;
  // References, not a structured binding: clang 14 cannot capture a binding in a lambda.
  auto& world = d.world;
  auto& photos = d.photos;
  auto& outboxPrefs = d.outboxPrefs;
  auto& session = d.session;
  auto& ds = world.w.ds;
  ASSERT_TRUE(d.signIn(4242));
  // The queue belongs to the session and stays the same object across the change of account, so
  // this reference serves to the end of the test.
  auto& outbox = session->queue();
  // Fills in all the observer's contact fields and a photo, so that there is something personal to
  // be left behind. The two drafts below are copies with their own key and photo.
  HvSpotterDraft relayed;
  relayed.eventType = HvEventType::hail;
  relayed.occurredAt = world.w.clock.now();
  relayed.submissionKey = "relayed";
  relayed.observerName = "Ann Lee";
  relayed.observerPhone = "405-555-0100";
  relayed.observerEmail = "ann@example.test";
  relayed.photoPath = photos.jpeg("relayed.jpg");
  ASSERT_TRUE(testing::run(outbox.add(relayed, HvSendFailure::serverError)));  // waits a minute
  auto refused = relayed;
  refused.submissionKey = "refused";
  refused.photoPath = photos.jpeg("refused.jpg");
  // The second kind of leftover: a report the server turned down, kept so that it can be shown.
  testing::run(outbox.keepRefused(refused, "No.", "bad"));
  auto filed = relayed;
  filed.submissionKey = "filed";
  filed.photoPath = photos.jpeg("filed.jpg");
  // The server answers photo uploads for this report with 503, so the photo of a report already
  // filed stays queued. This is the third kind of leftover.
  ds.faults().set("/spotter/reports/r-filed/photos", {.status = 503});
  testing::run(outbox.attachPhotos(filed, "r-filed", *world.auth.currentAccessToken()));
  ASSERT_EQ(outbox.photosWaiting().size(), 1u);
  // A file that no queue entry mentions. Emptying the folder must reach it too, not only the
  // photos listed in the outbox.
  photos.jpeg("sent-earlier.jpg");

  // The helper's assertions end only the helper, so they are turned into a stop of this test here.
  ASSERT_NO_FATAL_FAILURE(d.typeTheConfirmation());
  ASSERT_TRUE(world.tap("delete-account-submit"));
  ASSERT_TRUE(testing::pumpUntil([&] { return !world.auth.signedIn(); }));

  EXPECT_TRUE(outbox.waiting().empty());
  EXPECT_TRUE(outbox.refusals().empty());
  EXPECT_TRUE(outbox.photosWaiting().empty());
  // The lists above are the session's memory. The store is checked as well, since a key left there
  // would come back at the next start.
  for (const char* key : {outboxkeys::kOutbox, outboxkeys::kDelivery, outboxkeys::kRefused, outboxkeys::kPhotos}) {
    EXPECT_FALSE(outboxPrefs.contains(key)) << key;
  }
  EXPECT_TRUE(fs::is_empty(photos.dir));

  // Counts the posts to the reports path and what lies below it, so photo uploads are included.
  const auto filings = [&] {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.method == "POST" && r.path.starts_with("/spotter/reports");
    return n;
  };
  // The failed photo upload above may already count, so the later number is compared with this one
  // and not with zero.
  const int before = filings();
  ASSERT_TRUE(d.signIn(4343));
  world.w.clock.advance(2min);  // past any back-off the old reports had
  world.settle();
  // Asks for a send directly, so the result does not depend on a timer having fired.
  EXPECT_EQ(testing::run(outbox.flush()), 0);
  EXPECT_EQ(filings(), before);
  EXPECT_TRUE(outbox.waiting().empty());
}

// The account is deleted while the outbox cannot be written: the page does not say all of it
// went. It stays, says the report and the relayed observer's contacts are still on this computer,
// and says so again once they are removed at the next chance.
TEST(SettingsSections, ADeletionThatCouldNotClearTheOutboxSaysWhatIsLeftHere) {
  SpotterDeletion d;
  auto& world = d.world;
  auto& outboxPrefs = d.outboxPrefs;
  auto& session = d.session;
  ASSERT_TRUE(d.signIn(4242));
  HvSpotterDraft relayed;
  relayed.eventType = HvEventType::hail;
  relayed.occurredAt = world.w.clock.now();
  relayed.submissionKey = "relayed";
  relayed.observerName = "Ann Lee";
  relayed.observerPhone = "405-555-0100";
  // Written while the store still works. The write failure is switched on only later, so the
  // report is really on disk when the deletion tries to remove it.
  ASSERT_TRUE(testing::run(session->queue().add(relayed, HvSendFailure::serverError)));

  ASSERT_NO_FATAL_FAILURE(d.typeTheConfirmation());
  outboxPrefs.failWrites = true;
  ASSERT_TRUE(world.tap("delete-account-submit"));
  // Waits for both, since signing out and drawing the text about what is left need not happen in
  // the same turn.
  ASSERT_TRUE(testing::pumpUntil([&] { return !world.auth.signedIn() && world.byKey("delete-account-left"); }));

  const std::string left = textOf(world.byKey("delete-account-left"));
  EXPECT_TRUE(left.starts_with("Your account has been deleted.")) << left;
  EXPECT_NE(left.find(" Its unsent spotter report is still stored on this computer"), std::string::npos) << left;
  EXPECT_NE(left.find("a relayed observer's phone number or email"), std::string::npos) << left;
  EXPECT_TRUE(left.ends_with("at the latest when it next starts.")) << left;
  // The account itself is gone, so what is left behind is told as a remark and not as a failed
  // deletion.
  EXPECT_FALSE(world.byKey("delete-account-error"));
  EXPECT_TRUE(outboxPrefs.contains(outboxkeys::kOutbox)) << "the write failed";
  EXPECT_TRUE(session->queue().waiting().empty()) << "nor shown nor sent meanwhile";

  // With the store working again, the 60 seconds on the world's clock bring on the next attempt to
  // clear it. The open page must then change its text by itself.
  outboxPrefs.failWrites = false;
  world.w.clock.advance(60s);
  ASSERT_TRUE(testing::pumpUntil([&] { return !outboxPrefs.contains(outboxkeys::kOutbox); }));
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return textOf(world.byKey("delete-account-left")).find("now removed from this computer") != std::string::npos; }));
}

// ---- Appearance ----

TEST(SettingsSections, FivePaletteCardsAndHarborIsStoredAndShownOnTheMenu) {
  SettingsWorld world;
  world.show(false, 400, 800);
  ASSERT_TRUE(world.tap("settings-row-appearance"));
  ASSERT_EQ(world.navigator->depth(), 2u);
  // Cards are counted by the start of their key, so a sixth palette would fail here even though
  // the rest of the test would not notice it.
  EXPECT_EQ(tk::findAllWithKeyPrefix(*world.win, "appearance-palette-").size(), 5u);
  EXPECT_TRUE(tk::semanticsOf(*world.byKey("appearance-palette-halvane"))->selected.value_or(false));
  ASSERT_TRUE(world.tap("appearance-palette-harbor"));
  EXPECT_EQ(world.w.settings.palette(), RefreshPaletteName::harbor);
  EXPECT_TRUE(tk::semanticsOf(*world.byKey("appearance-palette-harbor"))->selected.value_or(false));
  // Choosing one card must also release the other, so that no two are read out as selected.
  EXPECT_FALSE(tk::semanticsOf(*world.byKey("appearance-palette-halvane"))->selected.value_or(false));
  // The chosen card's fill is the container colour of the palette in effect.
  testing::Snapshot shot(*world.host);
  auto* card = world.byKey("appearance-palette-harbor");
  int x = 0, y = 0;
  // The pixel lies four inside the right edge at half the card's height.
  card->translate_coordinates(*world.host, card->get_allocated_width() - 4, card->get_allocated_height() / 2, x, y);
  // The expected colour is read from the theme at the card after the tap, so it belongs to the new
  // palette and not to the one the page opened with.
  EXPECT_TRUE(testing::near(shot.at(x, y), RefreshTheme::of(*card).primaryContainer, 3));
  // Back on the menu, the row has to name the new palette without being opened again.
  world.navigator->pop();
  world.settle();
  EXPECT_TRUE(shows(*world.byKey("settings-row-appearance"), "Harbor"));
}

TEST(SettingsSections, BothUnitsSectionsOpenTheAppearancePage) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    SettingsWorld world;
    world.show(classic, 1280, 720);
    world.console->open(HvSettingsSection::units);
    world.settle();
    // The classic text adds where the palette applies, since that look does not use it itself.
    EXPECT_TRUE(shows(*world.byKey("settings-screen"), classic ? "Halvane, for screens in the new look" : "Halvane"));
    ASSERT_TRUE(world.tap("settings-appearance"));
    EXPECT_EQ(world.navigator->depth(), 2u);
    EXPECT_TRUE(world.byKey("appearance-palette-graphite"));
  }
}

TEST(SettingsSections, TheAppearanceThemeNoteNamesTheBrightnessOrTheChoice) {
  EXPECT_EQ(appearanceThemeNote(HvThemeChoice::system, HvBrightness::dark), "Follows this device, which is dark now.");
  EXPECT_EQ(appearanceThemeNote(HvThemeChoice::system, HvBrightness::light), "Follows this device, which is light now.");
  // The device is dark here on purpose: a fixed choice must not mention the device's brightness.
  EXPECT_EQ(appearanceThemeNote(HvThemeChoice::light, HvBrightness::dark), "Light, whatever the device says.");
}

// ---- Chase mode ----

struct ChaseWorld {
  // A fixed start at ten o'clock, from which the turn-off time below is worked out.
  tk::ManualClock clock{*parseIso8601("2024-05-01T10:00:00")};  // local time
  tk::MemoryPreferenceStore prefs;
  HvSettings settings{&prefs, clock};
  // Empty means the wake lock answers at once. Set it before the switch is tapped, as it is read
  // when the callback runs.
  std::optional<tk::Duration> wakeDelay;  // the wake lock answers after this
  HvChaseMode chase{settings,
                    {[] { return false; }, [] { return std::optional<bool>(); },
                     [](bool) -> tk::Task<HvShareResult> { co_return HvShareResult{}; },
                     [this](bool) -> tk::Task<std::optional<std::string>> {
                       // The sleep runs on this world's clock, so the change stays unfinished
                       // until the test advances it. That holds chase mode busy for as long as
                       // needed.
                       if (wakeDelay) {
                         auto wait = tk::sleep(clock, *wakeDelay);
                         co_await wait;
                       }
                       co_return std::nullopt;
                     },
                     [] { return 0; },
                     [](int) {}, [](bool) {}},
                    prefs,
                    clock};
  std::shared_ptr<HvChaseScope> scope = std::make_shared<HvChaseScope>(chase);
  Gtk::Window win;
  int signIns = 0;

  ChaseWorld() {
    testing::ensureGtk();
    settings.load();
    // Loaded after the settings it is built on, and before the page is made, so the page starts
    // from the loaded state.
    chase.load();
    auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::light},
                                                [this](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
                                                  // The sign-in action only counts its calls, so the
                                                  // tests need no real sign-in.
                                                  auto* page = chaseModeScreen([this](Gtk::Widget&) { ++signIns; });
                                                  auto* nav = Gtk::make_managed<tk::Navigator>(page);
                                                  // Provided on the navigator, so the page inside it
                                                  // and the pages pushed later find the same chase
                                                  // mode.
                                                  tk::provide(*nav, scope);
                                                  return nav;
                                                });
    // Moved off the visible screen, so the window does not get in the way while the tests run.
    win.move(-4000, 0);
    win.set_default_size(420, 1400);
    win.add(*host);
    win.show_all();
    settle();
  }
  void settle() {
    // One pass may cause further work such as a redraw, so several are run before the page is
    // read.
    for (int i = 0; i < 4; ++i) testing::pump();
  }
  // Looked up anew on each call and null when the key is missing, so do not keep the result across
  // a redraw.
  tk::Surface* at(const std::string& key) { return dynamic_cast<tk::Surface*>(tk::findByKey(win, key)); }
};

TEST(ChaseModeScreen, SignedOutTheBannerAsksToSignInUnderSharePosition) {
  ChaseWorld world;
  // The banner depends on this gate, so it is checked first to tell a wrong state from a wrong
  // drawing.
  ASSERT_EQ(world.chase.positionGate(), HvChasePositionGate::signedOut);
  auto* banner = tk::findByKey(world.win, "refresh-chase/banner");
  ASSERT_TRUE(banner);
  EXPECT_TRUE(shows(*banner, "Sign in to share your position. Only signed-in spotters appear on the map."));
  world.at("refresh-chase/sign-in")->activate();
  EXPECT_EQ(world.signIns, 1);
  // Unwanting the position removes the banner.
  world.at("refresh-chase/position")->activate();
  world.settle();
  EXPECT_FALSE(world.chase.wants(HvChaseFeature::position));
  EXPECT_FALSE(tk::findByKey(world.win, "refresh-chase/banner"));
}

TEST(ChaseModeScreen, OnForFourHoursAtTenItTurnsOffAtTwo) {
  ChaseWorld world;
  // Set before the switch is turned on, so the turn-off time is worked out with four hours from
  // the start.
  testing::run(world.chase.setAutoOff(HvChaseAutoOff::h4));
  world.at("refresh-chase/master")->activate();
  // Being active is not enough: the page stays inert while the change is applied, so the end of
  // that is awaited too.
  ASSERT_TRUE(hv::testing::pumpUntil([&] { return world.chase.active() && !world.chase.busy(); }, 60000ms));
  world.settle();
  // 10:00 plus four hours is 14:00. The time is formatted by hvClock and not written out, so the
  // expected text uses the application's own clock format.
  EXPECT_EQ(textOf(tk::findByKey(world.win, "refresh-chase/auto-off-note")),
            std::string("Turns off at ") + hvClock(HvTimeOfDay{14, 0}) +
                ". Frequent location updates use battery and data. This keeps chase mode from being left on by "
                "accident.");
  EXPECT_TRUE(shows(world.win, "Chase mode is on. Turning it off restores your previous settings."));
  EXPECT_TRUE(shows(*tk::findByKey(world.win, "refresh-chase/master"),
                    "One tap turns on everything below that you leave checked. Each one stays adjustable on its own."));
}

TEST(ChaseModeScreen, WhileAChangeIsAppliedThePageIsInert) {
  ChaseWorld world;
  // Nothing moves this clock until the advance below, so the page can be looked at while the
  // change is under way.
  world.wakeDelay = 30s;
  world.at("refresh-chase/master")->activate();
  ASSERT_TRUE(hv::testing::pumpUntil([&] { return world.chase.busy(); }, 60000ms));
  world.settle();
  // Fails only if the switch can be tapped and also reports itself enabled. Either sign of being
  // inert is enough.
  EXPECT_FALSE(world.at("refresh-chase/master")->tappable() &&
               tk::semanticsOf(*world.at("refresh-chase/master"))->enabled);
  EXPECT_FALSE(world.at("refresh-chase/advance")->tappable());
  EXPECT_FALSE(tk::findByKey(world.win, "refresh-chase/auto-off")->is_sensitive());
  // Exactly the delay set above: the wake lock answers and the change can finish.
  world.clock.advance(30s);
  ASSERT_TRUE(hv::testing::pumpUntil([&] { return !world.chase.busy(); }, 60000ms));
  world.settle();
  // The controls must come back by themselves once the change is done, without the page being
  // opened again.
  EXPECT_TRUE(world.at("refresh-chase/advance")->tappable());
}

}  // namespace
}  // namespace hv
