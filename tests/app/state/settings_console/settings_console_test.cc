/*
 * Exercises the settings console end to end, with the alerts console, settings and places it reads
 * all living on one manual clock. A test changes w.settings or w.places, then asks the console for
 * its flag, texts or counts, so what is checked is how the console follows state it does not own.
 * open() has to come before any use of console or alerts, since both pointers are null until then.
 * Settings written before open() are there when the console is built, which the pruning tests
 * depend on. Tasks are driven to their end by run(), and time moves just when a test advances the
 * clock.
 */
#include "app/state/settings_console/settings_console.h"

#include <gtest/gtest.h>

#include "tests/app/state/settings_console/console_services.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::FeedWorld;
using testing::run;

// The settings destination over the alert feed of the in-process devserver, on a manual clock.
struct Console : ::testing::Test, testing::ConsoleServices {
  // Tests copy this count before a step and compare afterwards, so they do not depend on how many
  // notices earlier steps gave.
  int notices = 0;
  // A member of the derived struct, so it is destroyed before the console held in the
  // ConsoleServices base.
  tk::Subscription sub;

  // The console must exist before it can be listened to, so anything it announces while being
  // built is not counted.
  void open(std::vector<SavedLocation> places = {}) {
    makeConsole(places);
    sub = console->listen([this] { ++notices; });
  }
  // Also runs after a test that has disposed the console itself, so a second dispose has to be
  // harmless.
  void TearDown() override { disposeConsole(); }
};

TEST_F(Console, TheSavedFlagHoldsUntil2200MsAfterTheLastChangeAndDisposeSilencesIt) {
  open();
  EXPECT_FALSE(console->saved());
  w.settings.setClock24(true);
  EXPECT_TRUE(console->saved());
  w.clock.advance(2s);
  // The second change comes at 2.000 s and starts the wait afresh: the flag now ends at 2.000 +
  // 2.200 = 4.200 s, not at 2.200 s.
  w.settings.setClock24(false);
  w.clock.advance(2199ms);
  EXPECT_TRUE(console->saved());  // 4.199 s: the first change's timer did not clear it
  w.clock.advance(1ms);
  EXPECT_FALSE(console->saved());

  // Sets the flag again so that dispose happens while its timer is pending. Five seconds later the
  // flag is still set, which shows the timer no longer fires.
  w.settings.setClock24(true);
  const int before = notices;
  console->dispose();
  w.clock.advance(5s);
  EXPECT_TRUE(console->saved());
  EXPECT_EQ(notices, before);
  // A settings change after dispose must not reach the listener either.
  w.settings.setClock24(false);
  EXPECT_EQ(notices, before);
}

TEST_F(Console, LoadedPlacesPruneADeletedPlacesModeAndMutesButKeepTheDevicePlace) {
  const auto* wind = hvAlertTypeByKey("wind");
  ASSERT_TRUE(wind);
  // No saved place has id 7. Its mode and mute are written before the console opens, so the
  // settings hold leftovers by the time the list is read.
  w.settings.setMode(7, HvLocationMode::advance);
  w.settings.setTypeMutedAt(7, *wind, true);
  w.settings.setMode(SavedLocation::deviceId, HvLocationMode::off);
  open();
  // Not loaded yet: nothing pruned, but the pages still hear of it.
  ASSERT_FALSE(w.places.loaded());
  const int before = notices;
  w.places.load();  // the list is empty: place 7 is gone
  EXPECT_GT(notices, before);
  // With its own entry gone, place 7 falls back to the default mode.
  EXPECT_EQ(w.settings.modeFor(7), w.settings.defaultMode());
  EXPECT_TRUE(w.settings.mutedAt(7).empty());
  // The device place is missing from the saved list too, yet its mode stays: absence from the list
  // is no ground for pruning this id.
  EXPECT_EQ(w.settings.modeFor(SavedLocation::deviceId), HvLocationMode::off);
}

TEST_F(Console, BeforeLoadingAPlacesNoticePrunesNothing) {
  // The same leftover as in the test above, but here the list is never read. An unread list looks
  // empty, and pruning by it would wipe the modes of places that still exist.
  w.settings.setMode(7, HvLocationMode::advance);
  open();
  ASSERT_FALSE(w.places.loaded());
  const int before = notices;
  w.places.dropAccountCopies();  // a places notice before the list was read
  EXPECT_GT(notices, before);
  EXPECT_EQ(w.settings.modeFor(7), HvLocationMode::advance);
}

TEST_F(Console, FreshInstallTexts) {
  open();
  EXPECT_EQ(console->rootSubtitle(), "0 places · 8 alert types on");
  // The 8 types of the subtitle again, here out of the 12 there are.
  EXPECT_EQ(console->meta(HvSettingsSection::alerts), "8/12");
  EXPECT_EQ(console->meta(HvSettingsSection::delivery), "Basic");
  EXPECT_EQ(console->meta(HvSettingsSection::units), "Automatic");
  EXPECT_EQ(console->meta(HvSettingsSection::account), "signed out");
  EXPECT_EQ(console->meta(HvSettingsSection::data), "");

  // This place is not saved. The note is worked out from the place passed in and the settings
  // under its id, and without a mode of its own it follows the Basic default.
  const auto home = testing::underwood();
  EXPECT_EQ(console->modeNote(home), "Warnings, advisories and approaching storms · 7 types active here");
  // Advance mode counts 8 active types where the basic note above counted 7.
  w.settings.setMode(SavedLocation::deviceId, HvLocationMode::advance);
  const auto here = SavedLocation::device({41.3, -95.7});
  EXPECT_EQ(console->modeNote(here),
            "Watches, warnings and storm tracking, with your direction of travel · 8 types active here");
  w.settings.setMode(home.id, HvLocationMode::off);
  EXPECT_EQ(console->modeNote(home), "Silenced. Nothing is announced for this place");

  // With every tracking and advance-only type off.
  w.settings.setMode(home.id, HvLocationMode::advance);
  // Taking these types away changes the wording of both modes: advance adds a remark in brackets,
  // and basic loses "approaching storms".
  for (const auto& t : hvAlertTypes()) {
    if (t.group == HvAlertGroup::stormTracking || t.group == HvAlertGroup::advanceOnly) w.settings.setType(t.key, false);
  }
  const auto note = console->modeNote(home);
  // Searched for rather than compared whole, because the number of active types that follows is
  // not what is tested.
  EXPECT_NE(note.find("Watches, warnings and storm tracking (no tracking types on) · "), std::string::npos) << note;
  EXPECT_EQ(note.find("direction of travel"), std::string::npos);

  w.settings.setMode(home.id, HvLocationMode::basic);
  // rfind with position 0 can match just at the start, so this is a prefix test that leaves the
  // count open.
  EXPECT_EQ(console->modeNote(home).rfind("Warnings and advisories, on issue · ", 0), 0u);
}

TEST_F(Console, RootSubtitleCountsPlacesInTheSingularForOne) {
  open({testing::underwood()});
  EXPECT_EQ(console->rootSubtitle().rfind("1 place · ", 0), 0u);
  // Saved after the console was built: the subtitle follows the places without a new open().
  w.save({testing::underwood(), testing::neola()});
  EXPECT_EQ(console->rootSubtitle().rfind("2 places · ", 0), 0u);
}

TEST_F(Console, CountLinesAndPlaceMetaCountAnAlertAtTwoPlacesOnce) {
  open({testing::underwood(), testing::neola(), testing::omaha()});
  const auto* tornado = hvAlertTypeByKey("tornado");
  ASSERT_TRUE(tornado);
  // Before the first load the line must not claim that nothing is in effect.
  EXPECT_EQ(console->countLine(*tornado), "checking");
  run(alerts->start());
  EXPECT_EQ(console->countLine(*tornado), "none in effect");
  // Moving the clock brings the warning into the scenario, and the refresh then fetches it.
  w.clock.advance(60s);  // the scenario's tornado warning, for Underwood and Neola
  run(alerts->refresh());
  // One warning covering two of the places counts as 1, not 2.
  EXPECT_EQ(console->inEffect(*tornado), 1);
  EXPECT_EQ(console->countLine(*tornado), "1 in effect now");
  // Types without a count of alerts in effect get a fixed text instead.
  EXPECT_EQ(console->countLine(*hvAlertTypeByKey("approach")), "sent as a push");
  EXPECT_EQ(console->countLine(*hvAlertTypeByKey("lightning")), "not raised yet");
  EXPECT_EQ(console->inEffect(*hvAlertTypeByKey("lightning")), 0);
  EXPECT_EQ(console->placeMeta(testing::underwood()), "8 mi radius · 1 alert in effect");
  // The shared warning shows up in Underwood's line and not again here, so the lines of the places
  // add up to the one alert.
  EXPECT_EQ(console->placeMeta(testing::neola()), "8 mi radius · nothing in effect");
  EXPECT_EQ(console->placeMeta(SavedLocation::device({41.3, -95.7})),
            "Watched as well as your places · nothing in effect");
}

TEST_F(Console, AccountSideQueriesAreEmptyWhileSignedOutOrForALocalPlace) {
  open({testing::underwood()});
  auto place = testing::underwood();
  EXPECT_EQ(console->lightningRangeFor(place), (std::pair<std::optional<int>, bool>{std::nullopt, false}));
  // With an account id the place is no longer local, so the answers below are empty because of the
  // missing sign-in alone.
  place.remoteId = 91;
  EXPECT_FALSE(console->skyShownFor(place));  // signed out
  EXPECT_FALSE(console->outlookShownFor(place));
  EXPECT_EQ(console->stormCenterFor(place).first, std::nullopt);
}

TEST_F(Console, OpenAndBackMoveBetweenTheRootAndASection) {
  open();
  console->open(HvSettingsSection::delivery);
  EXPECT_EQ(console->section(), HvSettingsSection::delivery);
  console->back();
  // The root is the empty optional, not a section of its own.
  EXPECT_FALSE(console->section());
  EXPECT_EQ(texts(HvSettingsSection::units).shortLabel, "Display");
  EXPECT_EQ(console->subtitleOf(HvSettingsSection::account), "");
  EXPECT_EQ(console->noteOf(HvSettingsSection::data), "Sources, credits and storage");
}

TEST_F(Console, MutingATypeAtALocalPlaceChangesTheSettingsAndShowsSaved) {
  open({testing::underwood()});
  const auto* wind = hvAlertTypeByKey("wind");
  run(console->setPlaceMute(testing::underwood(), *wind, true));
  // Id 1 is the id of testing::underwood(), under which the mute is stored.
  EXPECT_TRUE(w.settings.typeMutedAt(1, *wind));
  EXPECT_TRUE(console->saved());
}

TEST_F(Console, AMuteTheAccountDoesNotTakeAnswersFalseAndPutsTheConfirmedSetBack) {
  open({testing::underwood()});
  const auto* wind = hvAlertTypeByKey("wind");
  auto place = testing::underwood();
  place.remoteId = 91;  // an account copy, but no account to reach while signed out
  EXPECT_FALSE(run(console->setPlaceMute(place, *wind, true)));
  EXPECT_FALSE(w.settings.typeMutedAt(1, *wind));
  // The whole set is checked besides the one type, so the failed mute leaves no other entry
  // behind.
  EXPECT_TRUE(w.settings.mutedAt(1).empty());
  // Same id and type, but without a remoteId there is no account to ask, and the mute holds.
  EXPECT_TRUE(run(console->setPlaceMute(testing::underwood(), *wind, true)));  // a local place: kept
  EXPECT_TRUE(w.settings.typeMutedAt(1, *wind));
}

}  // namespace
}  // namespace hv
