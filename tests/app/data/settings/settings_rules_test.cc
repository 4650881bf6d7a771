/*
 * Tests the decisions HvSettings makes about an alert: whether a place announces it and whether it
 * makes the tone. A test sets modes, types, mutes or quiet times, then asks shouldAnnounce,
 * shouldSound or hushed. The two answers are independent, since hushing stops the tone but not the
 * announcement. Life-safety alerts bypass those settings, except that turning the audible level
 * off silences their tone too. The settings read time from a manual clock and a zone set by hand,
 * so results do not depend on the machine.
 */
#include <gtest/gtest.h>

#include "app/data/settings/settings.h"
#include "app/data/settings/life_safety.h"

namespace hv {
namespace {

using namespace std::chrono;

// The rules accept this bare record as they do an HvAlert, so a case needs only the three fields
// that matter to it.
struct Alert {
  std::string event;
  std::optional<std::string> phenomena;
  std::optional<std::string> significance;
};

const Alert kTornadoWarning{"Tornado Warning", "TO", "W"};
const Alert kSevereWatch{"Severe Thunderstorm Watch", "SV", "A"};
const Alert kSevereWarning{"Severe Thunderstorm Warning", "SV", "W"};
const Alert kWinterWatch{"Winter Storm Watch", "WS", "A"};
const Alert kWinterWarning{"Winter Storm Warning", "WS", "W"};
const Alert kHeatAdvisory{"Heat Advisory", "HT", "Y"};
const Alert kFogAdvisory{"Dense Fog Advisory", "FG", "Y"};
// FG belongs to no alert type, so this watch shows how the rules treat an alert they cannot
// classify.
const Alert kFogWatch{"Odd Fog Watch", "FG", "A"};
const Alert kSpecial{"Special Weather Statement", std::nullopt, "S"};
const Alert kWindWarning{"High Wind Warning", "HW", "W"};

// sys_days counts in UTC, so the machine's own zone does not enter into it.
tk::TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi};
}

class Rules : public ::testing::Test {
 protected:
  void SetUp() override {
    HvLifeSafety::resetToBuiltIn();
    settings.setTimeZone(HvTimeZone::utc());
    // Noon lies outside the default quiet times of 22:00 to 07:00, so a test is hushed only if it
    // asks to be.
    clock.set(utc(2026, 6, 1, 12, 0));
  }
  tk::MemoryPreferenceStore store;
  tk::ManualClock clock;
  // Takes the store and the clock declared above, so it must come after them.
  HvSettings settings{&store, clock};
};

TEST_F(Rules, LifeSafetyPassesEverything) {
  // Each of these four settings would by itself hold back or hush an ordinary alert of this type.
  ASSERT_TRUE(settings.setMode(1, HvLocationMode::off));
  ASSERT_TRUE(settings.setMutedAt(1, {"TO"}));
  ASSERT_TRUE(settings.setType("tornado", false));
  ASSERT_TRUE(settings.setSilentMode(true));
  EXPECT_TRUE(settings.shouldAnnounce(kTornadoWarning, 1));
  EXPECT_FALSE(settings.hushes(kTornadoWarning));
  EXPECT_TRUE(settings.shouldSound(kTornadoWarning));
  // The audible level is the one setting that silences a life-safety tone.
  ASSERT_TRUE(settings.setAudibleLevel(HvAudibleLevel::off));
  EXPECT_FALSE(settings.shouldSound(kTornadoWarning));
}

TEST_F(Rules, AnnounceMatrix) {
  // One place for each mode, so the place number in a row selects the mode. Place 99 is left
  // without an entry to test the default.
  ASSERT_TRUE(settings.setMode(10, HvLocationMode::basic));
  ASSERT_TRUE(settings.setMode(20, HvLocationMode::advance));
  ASSERT_TRUE(settings.setMode(30, HvLocationMode::off));
  ASSERT_TRUE(settings.setType("winter", true, HvAlertLevel::warning));
  ASSERT_TRUE(settings.setType("special", true));
  ASSERT_TRUE(settings.setType("approach", true, HvAlertLevel::both));
  // Given in lower case while the alert carries HT, so the mute must ignore case.
  ASSERT_TRUE(settings.setMutedAt(20, {"ht"}));
  const Alert lightningNear{"Lightning nearby", std::nullopt, "W"};
  const Alert approachWatch{"Storm approaching", std::nullopt, "A"};  // matches no type by words
  struct Case {
    // A reference, which is why the two extra alerts above are named locals that outlive the
    // table.
    const Alert& alert;
    std::optional<HvPlaceId> place;
    bool announced;
  } cases[] = {
      {kSevereWatch, 10, false},          // basic: no watches, whatever the level
      {kSevereWarning, 10, true},
      {kSevereWatch, 20, true},           // advance + level both
      {kWinterWatch, 20, false},          // advance + level warning
      {kWinterWarning, 20, true},
      {kFogWatch, 20, true},              // no type: level both
      {kFogWatch, 10, false},
      {kSpecial, 10, false},              // advance-only type
      {kSpecial, 20, true},
      {kHeatAdvisory, 10, true},          // advisories pass at every level
      {kHeatAdvisory, 20, false},         // muted at 20
      {kHeatAdvisory, std::nullopt, true},  // no place: default mode, no mutes
      {kFogAdvisory, 30, false},          // off
      {kWindWarning, 99, true},           // no entry: default basic
      {lightningNear, 10, true},
      {approachWatch, 10, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings.shouldAnnounce(c.alert, c.place), c.announced)
        << c.alert.event << " at " << (c.place ? std::to_string(*c.place) : "none");
  }
  // A stored-off type is never announced (unless locked).
  ASSERT_TRUE(settings.setType("heat", false));
  EXPECT_FALSE(settings.shouldAnnounce(kHeatAdvisory, 10));
  // A lower-case code is still caught by the mute.
  const Alert lower{"Heat Advisory", "ht", "Y"};
  // The type is turned back on so that the mute at 20 is all that can stop the alert.
  ASSERT_TRUE(settings.setType("heat", true));
  EXPECT_FALSE(settings.shouldAnnounce(lower, 20));
}

TEST_F(Rules, SoundMatrix) {
  // The last argument is the sound flag; the empty ones leave the level and the critical flag as
  // they are.
  ASSERT_TRUE(settings.setType("wind", true, std::nullopt, std::nullopt, true));
  struct Case {
    HvAudibleLevel level;
    // The wind advisory row builds its alert in place. Braces extend that temporary's life to the
    // table's, but in a std::vector the copied row would refer to an alert already gone.
    const Alert& alert;
    bool sounds;
  } cases[] = {
      {HvAudibleLevel::warnings, kSevereWarning, true},
      {HvAudibleLevel::warnings, kSevereWatch, false},
      {HvAudibleLevel::watchesToo, kSevereWatch, true},
      {HvAudibleLevel::off, kSevereWarning, false},
      {HvAudibleLevel::watchesToo, kFogWatch, false},      // no type: never the tone
      {HvAudibleLevel::watchesToo, kHeatAdvisory, false},  // sound flag off by default
      {HvAudibleLevel::watchesToo, kWindWarning, true},
      {HvAudibleLevel::watchesToo, {"Wind Advisory", "WI", "Y"}, false},  // advisories never
  };
  for (const auto& c : cases) {
    // Set for each row, so the rows do not depend on their order.
    ASSERT_TRUE(settings.setAudibleLevel(c.level));
    EXPECT_EQ(settings.shouldSound(c.alert), c.sounds) << c.alert.event << " " << enumName(c.level);
  }
  // The sound flag decides, not the critical flag.
  ASSERT_TRUE(settings.setAudibleLevel(HvAudibleLevel::warnings));
  ASSERT_TRUE(settings.setType("wind", std::nullopt, std::nullopt, true, false));
  EXPECT_FALSE(settings.shouldSound(kWindWarning));
}

TEST(QuietTimes, Windows) {
  // Times are minutes after midnight: 1320 is 22:00 and 420 is 07:00. The start is inside and the
  // end is not, so 06:59 (419) is quiet and 07:00 is not. A start later than the end wraps past
  // midnight. Equal ends make an empty window, not a whole day.
  struct Case {
    HvQuietTimes window;
    int hour, minute;
    bool inside;
  } cases[] = {
      {{1320, 420}, 22, 0, true},  {{1320, 420}, 6, 59, true},  {{1320, 420}, 7, 0, false},
      {{1320, 420}, 21, 59, false}, {{1320, 420}, 0, 0, true},  {{480, 1020}, 8, 0, true},
      {{480, 1020}, 17, 0, false}, {{480, 1020}, 7, 59, false}, {{600, 600}, 10, 0, false},
      {{600, 600}, 3, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.window.contains({c.hour, c.minute}), c.inside)
        << c.window.start << "-" << c.window.end << " at " << c.hour << ":" << c.minute;
  }
}

TEST_F(Rules, QuietTimesHushOnlyTheTone) {
  ASSERT_TRUE(settings.setQuietTimesOn(true));
  clock.set(utc(2026, 6, 1, 23, 30));
  EXPECT_TRUE(settings.hushed());
  EXPECT_TRUE(settings.shouldAnnounce(kWindWarning, std::nullopt));
  // Wind has no sound by default, so without this flag the next check would pass whatever the
  // quiet times did.
  ASSERT_TRUE(settings.setType("wind", std::nullopt, std::nullopt, std::nullopt, true));
  EXPECT_FALSE(settings.shouldSound(kWindWarning));
  EXPECT_TRUE(settings.shouldSound(kTornadoWarning));  // life safety is never hushed
  ASSERT_TRUE(settings.setQuietTimesOn(false));
  EXPECT_TRUE(settings.shouldSound(kWindWarning));
  ASSERT_TRUE(settings.setQuietTimesOn(true));
  // Quiet times remain on, but an empty window never hushes. Silent mode below then hushes without
  // any window.
  ASSERT_TRUE(settings.setQuietTimes({600, 600}));
  EXPECT_FALSE(settings.hushed());
  ASSERT_TRUE(settings.setSilentMode(true));
  EXPECT_TRUE(settings.hushed());
}

TEST_F(Rules, QuietTimesFollowTheLocalZoneAcrossDaylightSaving) {
  ASSERT_TRUE(settings.setQuietTimesOn(true));  // 22:00 to 07:00
  auto chicago = HvTimeZone::named("America/Chicago");
  auto berlin = HvTimeZone::named("Europe/Berlin");
  // Either zone may be absent from the system's database, so both are checked before they are
  // dereferenced.
  ASSERT_TRUE(chicago && berlin);
  // The same 12:30 UTC falls on either side of 07:00 because the offset is taken for the instant
  // in question: 06:30 at six hours behind, 07:30 at five.
  struct Case {
    const HvTimeZone& zone;
    tk::TimePoint at;
    bool hushed;
  } cases[] = {
      {*chicago, utc(2026, 3, 7, 12, 30), true},    // 06:30 CST
      {*chicago, utc(2026, 3, 8, 12, 30), false},   // 07:30 CDT: the day the clocks went forward
      {*chicago, utc(2026, 11, 1, 12, 30), true},   // 06:30 CST after falling back
      {*chicago, utc(2026, 10, 31, 12, 30), false}, // 07:30 CDT
      {*chicago, utc(2026, 6, 2, 3, 0), true},      // 22:00 CDT the evening before
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    settings.setTimeZone(cases[i].zone);
    clock.set(cases[i].at);
    EXPECT_EQ(settings.hushed(), cases[i].hushed) << "case " << i;
  }
  // The same instant is night in Berlin and evening in Chicago.
  clock.set(utc(2026, 6, 1, 21, 30));  // 23:30 CEST, 16:30 CDT
  settings.setTimeZone(*berlin);
  EXPECT_TRUE(settings.hushed());
  settings.setTimeZone(*chicago);
  EXPECT_FALSE(settings.hushed());
}

TEST_F(Rules, EffectivePrefsAndMutes) {
  ASSERT_TRUE(settings.setType("heat", false));
  EXPECT_EQ(settings.enabledCount(), 7u);  // 8 on by default, heat now off
  // A locked type stored off reads as on; the stored entry stays as it was.
  auto doc = nlohmann::json::parse(R"({"types": {"tornado": {"on": false}}})");
  store.setString("hv.settings.v1", doc.dump());
  // A second instance loads the document just written, leaving the fixture's own settings as they
  // were.
  HvSettings s(&store, clock);
  s.load();
  // typePrefs gives the entry as stored, while prefFor gives the one in effect, where the lock
  // wins. Encoding writes the stored value, so the user's choice is not overwritten.
  EXPECT_FALSE(s.typePrefs().find("tornado")->on);
  EXPECT_TRUE(s.prefFor("tornado").on);
  EXPECT_NE(s.encode().find(R"("tornado":{"on":false)"), std::string::npos);
  // An unknown key is not an error; it gets a preference with everything on.
  EXPECT_EQ(s.prefFor("volcano"), (HvTypePref{true, HvAlertLevel::both, true, true}));

  const auto& winter = *hvAlertTypeByKey("winter");
  // With all of winter's codes muted, the type counts as muted. What may be sent leaves out SQ and
  // TO.
  ASSERT_TRUE(s.setMutedAt(5, {"WS", "WW", "IS", "BZ", "LE", "LB", "ZR", "SN", "BS", "SQ", "TO"}));
  EXPECT_TRUE(s.typeMutedAt(5, winter));
  EXPECT_EQ(s.sendableMutesAt(5), (HvCodeSet{"WS", "WW", "IS", "BZ", "LE", "LB", "ZR", "SN", "BS"}));
  // BS and SQ are no longer muted, and a partly muted type does not count as muted.
  ASSERT_TRUE(s.setMutedAt(5, {"WS", "WW", "IS", "BZ", "LE", "LB", "ZR", "SN"}));
  EXPECT_FALSE(s.typeMutedAt(5, winter));
  // TO is locked, so muting it does not make the tornado type read as muted.
  ASSERT_TRUE(s.setMutedAt(5, {"TO"}));
  EXPECT_FALSE(s.typeMutedAt(5, *hvAlertTypeByKey("tornado")));
  EXPECT_FALSE(s.typeMutedAt(5, *hvAlertTypeByKey("lightning")));
}

}  // namespace
}  // namespace hv
