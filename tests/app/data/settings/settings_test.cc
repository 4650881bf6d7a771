/*
 * Checks how HvSettings turns its state into one JSON text under hv.settings.v1 and back: exact
 * encoding, lenient reading, setters that notify and then write, and modes and mutes kept per
 * place. The tests build settings objects over an in-memory store, either directly or through
 * loaded(), which puts text in the store and then loads it. stored() reads the written text back,
 * and several tests remove the key before a call so that its return shows a write. The display
 * units, clock format and GPU sink are statics of HvSettings that outlive a test, so the fixture
 * resets them before each one.
 */
#include "app/data/settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/data/settings/life_safety.h"

namespace hv {
namespace {

// Compared as raw text, so the order of the types and of the four fields inside them matters as
// much as the values. A new type has to be added here and to the count of 12 in
// LenientReadingTable.
constexpr const char* kDefaultTypes =
    R"({"tornado":{"on":true,"level":"both","critical":true,"sound":true},)"
    R"("severe":{"on":true,"level":"both","critical":true,"sound":true},)"
    R"("flood":{"on":true,"level":"warning","critical":true,"sound":true},)"
    R"("tropical":{"on":true,"level":"both","critical":true,"sound":true},)"
    R"("lightning":{"on":true,"level":"warning","critical":false,"sound":false},)"
    R"("approach":{"on":true,"level":"warning","critical":false,"sound":false},)"
    R"("special":{"on":false,"level":"warning","critical":false,"sound":false},)"
    R"("wind":{"on":true,"level":"warning","critical":false,"sound":false},)"
    R"("heat":{"on":true,"level":"both","critical":false,"sound":false},)"
    R"("marine":{"on":false,"level":"warning","critical":false,"sound":false},)"
    R"("winter":{"on":false,"level":"both","critical":false,"sound":false},)"
    R"("fire":{"on":false,"level":"both","critical":false,"sound":false}})";

// googletest builds a new fixture for each test, so the store starts empty. Settings objects keep
// working on the store they were given by pointer and must not outlive it.
class Settings : public ::testing::Test {
 protected:
  // Without these resets a test would inherit the statics of the one before. The sink matters
  // most: FreshStoreLoadPublishesDefaultsWithoutWriting leaves one that refers to a local vector,
  // and a later load() would call into it after that vector is gone.
  void SetUp() override {
    HvLifeSafety::resetToBuiltIn();
    HvSettings::displayUnits = HvUnitSystem::auto_;
    HvSettings::displayClock24 = false;
    HvSettings::level2GpuSink = nullptr;
  }
  std::string stored() const { return store.getString("hv.settings.v1").value_or("<none>"); }
  // A settings instance loaded from the given stored text.
  std::unique_ptr<HvSettings> loaded(const std::string& text) {
    // The text has to be in the store before load() runs, since building the object alone reads
    // nothing that the tests rely on. A second call replaces the earlier text.
    store.setString("hv.settings.v1", text);
    auto s = std::make_unique<HvSettings>(&store);
    s->load();
    return s;
  }

  tk::MemoryPreferenceStore store;
};

// Encodes an object that was never loaded, so the defaults must be in place from construction.
// With no port chosen, "serial_gps_port" is left out of the text instead of being written as null.
TEST_F(Settings, DefaultDocumentIsByteExact) {
  HvSettings s(&store);
  const std::string expected = std::string(R"({"types":)") + kDefaultTypes +
                               R"(,"modes":{},"place_mutes":{},"default_mode":"basic","audible":"warnings",)"
                               R"("quiet_times":{"on":false,"start":1320,"end":420},"silent_mode":false,)"
                               R"("units":"auto","clock_24":false,"theme":"system","palette":"halvane",)"
                               R"("contrast":"standard","classic_look":false,"location_sharing":false,)"
                               R"("serial_gps_enabled":false,"location_notices_seen":[],"serial_gps_baud":9600,)"
                               R"("level2_gpu":"automatic"})";
  EXPECT_EQ(s.encode(), expected);
}

// Three ordering rules meet here: mute codes are upper-cased but keep the order given (WI before
// HW), notices are sorted whatever order they were marked in, and an existing port is written just
// before the baud rate.
TEST_F(Settings, WrittenDocumentKeepsOrderSortsNoticesAndPlacesPort) {
  HvSettings s(&store);
  ASSERT_TRUE(s.setMode(-3, HvLocationMode::advance));
  ASSERT_TRUE(s.setMode(12, HvLocationMode::off));
  ASSERT_TRUE(s.setMutedAt(12, {"wi", "hw"}));
  // Marked in the reverse of the expected order, so writing them in the order of marking would
  // fail the check below.
  ASSERT_TRUE(s.markLocationNoticeSeen(HvLocationNotice::mapWithoutAlerts));
  ASSERT_TRUE(s.markLocationNoticeSeen(HvLocationNotice::alertsWithoutMap));
  ASSERT_TRUE(s.setSerialGps(4800, std::string("/dev/ttyUSB0")));
  const std::string doc = stored();
  EXPECT_NE(doc.find(R"("modes":{"-3":"advance","12":"off"},"place_mutes":{"12":["WI","HW"]},)"), std::string::npos) << doc;
  EXPECT_NE(doc.find(R"("location_notices_seen":["alertsWithoutMap","mapWithoutAlerts"],"serial_gps_port":"/dev/ttyUSB0",)"
                     R"("serial_gps_baud":4800,)"),
            std::string::npos)
      << doc;

  // A restart reads back the same document, entry order included.
  HvSettings again(&store);
  again.load();
  // Comparing the whole re-encoded text catches a key that is written but not read back, which
  // checks on single getters could miss.
  EXPECT_EQ(again.encode(), doc);
}

TEST_F(Settings, FreshStoreLoadPublishesDefaultsWithoutWriting) {
  // Both statics start away from their defaults, so the checks below pass only if load() sets them
  // even when the store holds nothing.
  HvSettings::displayUnits = HvUnitSystem::uk;
  HvSettings::displayClock24 = true;
  std::vector<Level2GpuSetting> handed;
  HvSettings::level2GpuSink = [&](Level2GpuSetting g) { handed.push_back(g); };
  HvSettings s(&store);
  int notices = 0;
  auto sub = s.listen([&] { ++notices; });
  s.load();
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(store.contains("hv.settings.v1"));
  EXPECT_EQ(HvSettings::displayUnits, HvUnitSystem::auto_);
  EXPECT_FALSE(HvSettings::displayClock24);
  // Comparing the whole vector also proves that the sink is called exactly once per load.
  EXPECT_EQ(handed, std::vector<Level2GpuSetting>{Level2GpuSetting::automatic});
}

// Each row is a document with something missing, mistyped or out of range. The rule is that a bad
// value costs only itself: the field falls back to its default, a bad list or map entry is
// skipped, and the rest is still read.
TEST_F(Settings, LenientReadingTable) {
  struct Case {
    const char* doc;
    std::function<void(const HvSettings&)> check;
  } cases[] = {
      {R"({"default_mode": "Advance"})", [](auto& s) { EXPECT_EQ(s.defaultMode(), HvLocationMode::basic); }},
      {R"({"default_mode": 3, "audible": "off"})",
       [](auto& s) {
         EXPECT_EQ(s.defaultMode(), HvLocationMode::basic);
         EXPECT_EQ(s.audibleLevel(), HvAudibleLevel::off);
       }},
      {R"({"modes": {"12": "advance", "x": "basic", "7": "loud", "8": null, "9": 2}})",
       [](auto& s) {
         // Of five entries only "12" survives: "x" is no whole number, "loud" is no mode, and null
         // and 2 are not strings. The size is checked because modeFor() answers with the default
         // for a dropped place and would hide a wrongly kept one.
         ASSERT_EQ(s.placeModes().size(), 1u);
         EXPECT_EQ(s.modeFor(12), HvLocationMode::advance);
       }},
      {R"({"place_mutes": {"3": ["to", 5, "sv"], "4": [], "x": ["FF"], "5": "FF"}})",
       [](auto& s) {
         // Place 3 loses the number 5 and has its codes upper-cased. Place 4 has an empty list,
         // "x" is no place number and 5 holds a string instead of a list, so none of them gets an
         // entry.
         EXPECT_EQ(s.mutedAt(3), (HvCodeSet{"TO", "SV"}));
         EXPECT_EQ(s.placeMutes().size(), 1u);
       }},
      {R"({"quiet_times": {"on": true, "start": 1440, "end": 60}})",
       [](auto& s) {
         // The switch and the times are read separately, so the switch stays on while the times
         // fall back. They fall back as a pair: 1440 is one past the last minute of a day, and the
         // valid end of 60 is dropped along with it.
         EXPECT_TRUE(s.quietTimesOn());
         EXPECT_EQ(s.quietTimes(), (HvQuietTimes{1320, 420}));
       }},
      {R"({"quiet_times": {"on": "true", "start": 480.9, "end": 1020}})",
       [](auto& s) {
         // The text "true" is not a boolean, so the switch keeps its default of off. The
         // fractional start is cut, not rounded: 480.9 becomes 480.
         EXPECT_FALSE(s.quietTimesOn());
         EXPECT_EQ(s.quietTimes(), (HvQuietTimes{480, 1020}));
       }},
      {R"({"quiet_times": {"on": true, "start": "8", "end": 1020}})",
       [](auto& s) { EXPECT_EQ(s.quietTimes(), (HvQuietTimes{1320, 420})); }},
      {R"({"serial_gps_baud": 19200.5})", [](auto& s) { EXPECT_EQ(s.serialGpsBaud(), 19200); }},
      {R"({"serial_gps_baud": 14400})", [](auto& s) { EXPECT_EQ(s.serialGpsBaud(), 9600); }},
      {R"({"serial_gps_baud": "19200"})", [](auto& s) { EXPECT_EQ(s.serialGpsBaud(), 9600); }},
      {R"({"location_sharing": true, "serial_gps_port": "/dev/ttyACM0"})",
       [](auto& s) { EXPECT_TRUE(s.serialGpsEnabled()); }},
      {R"({"location_sharing": true})", [](auto& s) { EXPECT_FALSE(s.serialGpsEnabled()); }},
      {R"({"location_sharing": true, "serial_gps_port": "/dev/ttyACM0", "serial_gps_enabled": false})",
       [](auto& s) { EXPECT_FALSE(s.serialGpsEnabled()); }},
      {R"({"serial_gps_port": 5, "location_sharing": "yes"})",
       [](auto& s) {
         // A port that is not a string leaves the optional empty, and "yes" does not count as
         // true.
         EXPECT_FALSE(s.serialGpsPort());
         EXPECT_FALSE(s.locationSharing());
       }},
      {R"({"location_notices_seen": ["alertsWithoutMap", 1, null]})",
       [](auto& s) { EXPECT_TRUE(s.sawLocationNotice(HvLocationNotice::alertsWithoutMap)); }},
      {R"({"level2_gpu": "forcedOff"})", [](auto& s) { EXPECT_EQ(s.level2Gpu(), Level2GpuSetting::forcedOff); }},
      {R"({"level2_gpu": "turbo"})", [](auto& s) { EXPECT_EQ(s.level2Gpu(), Level2GpuSetting::automatic); }},
      {R"({"types": {"heat": {"on": false, "level": 7}, "tornado": "off", "unknown": {"on": false}}})",
       [](auto& s) {
         // Fallback works per field inside a type: "on" is taken as false, while the level 7 is
         // ignored and stays at the default of both.
         EXPECT_EQ(*s.typePrefs().find("heat"), (HvTypePref{false, HvAlertLevel::both, false, false}));
         // A type whose value is not an object keeps its whole default entry, and a key outside
         // the table adds nothing, so the size stays at 12.
         EXPECT_TRUE(s.typePrefs().find("tornado")->on);
         EXPECT_EQ(s.typePrefs().size(), 12u);
       }},
      {R"({"clock_24": "yes", "classic_look": true, "theme": "dark", "palette": "dusk", "contrast": "high",
          "units": "metric", "silent_mode": 1})",
       [](auto& s) {
         EXPECT_FALSE(s.clock24());
         EXPECT_TRUE(s.classicLook());
         EXPECT_EQ(s.themeChoice(), HvThemeChoice::dark);
         EXPECT_EQ(s.palette(), RefreshPaletteName::dusk);
         EXPECT_EQ(s.contrast(), RefreshContrast::high);
         EXPECT_EQ(s.units(), HvUnitSystem::metric);
         EXPECT_FALSE(s.silentMode());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    // The temporary returned by loaded() lives until the end of this statement, so the reference
    // passed to check stays valid.
    c.check(*loaded(c.doc));
  }
}

TEST_F(Settings, OneMistypedKeyKeepsEveryOtherKey) {
  // An older build's document: no "level2_gpu", no "contrast", and one key of the wrong type.
  auto s = loaded(R"({"types": {"fire": {"on": true, "level": "warning", "critical": false, "sound": true}},)"
                  R"("modes": {"4": "off"}, "default_mode": "advance", "audible": 2, "units": "us",)"
                  R"("clock_24": true, "theme": "light", "quiet_times": {"on": true, "start": 60, "end": 120},)"
                  R"("silent_mode": true, "location_sharing": true, "serial_gps_port": "/dev/ttyS1",)"
                  R"("serial_gps_baud": 38400, "future_key": {"x": 1}})");
  EXPECT_EQ(s->typePrefs().find("fire")->on, true);
  EXPECT_EQ(s->modeFor(4), HvLocationMode::off);
  EXPECT_EQ(s->defaultMode(), HvLocationMode::advance);
  // The mistyped key: the number 2 is no level name, so this falls back to the default while its
  // neighbours keep their stored values.
  EXPECT_EQ(s->audibleLevel(), HvAudibleLevel::warnings);
  EXPECT_EQ(s->units(), HvUnitSystem::us);
  EXPECT_TRUE(s->clock24());
  EXPECT_EQ(s->themeChoice(), HvThemeChoice::light);
  EXPECT_EQ(s->quietTimes(), (HvQuietTimes{60, 120}));
  EXPECT_TRUE(s->silentMode());
  // The document has no "serial_gps_enabled", so the answer is derived: sharing is on and a port
  // is set, which together count as enabled. An explicit false would win, as the table above
  // shows.
  EXPECT_TRUE(s->serialGpsEnabled());
  EXPECT_EQ(s->serialGpsBaud(), 38400);
  EXPECT_EQ(s->contrast(), RefreshContrast::standard);
  EXPECT_EQ(HvSettings::displayUnits, HvUnitSystem::us);
  EXPECT_TRUE(HvSettings::displayClock24);
}

TEST_F(Settings, UnreadableDocumentIsKeptAsideOnFirstWrite) {
  // Two ways to be unreadable: text that does not parse, and valid JSON that is not an object.
  // Both are handled as a whole, unlike a single bad key.
  for (const char* bad : {"{not json", "[1, 2]"}) {
    SCOPED_TRACE(bad);
    tk::MemoryPreferenceStore fresh;
    fresh.setString("hv.settings.v1", bad);
    HvSettings s(&fresh);
    s.load();
    EXPECT_EQ(s.defaultMode(), HvLocationMode::basic);
    EXPECT_EQ(*fresh.getString("hv.settings.v1"), bad);  // loading never writes
    // The value must differ from the default, because setting an unchanged one writes nothing and
    // the old text would then not be copied aside either.
    ASSERT_TRUE(s.setClock24(true));
    EXPECT_EQ(*fresh.getString("hv.settings.v1.unreadable"), bad);
    EXPECT_NE(fresh.getString("hv.settings.v1")->find(R"("clock_24":true)"), std::string::npos);
  }
}

TEST_F(Settings, SettersWriteOnlyOnChangeAndNotifyFirst) {
  HvSettings s(&store);
  int notices = 0;
  std::string seenAtNotice;
  auto sub = s.listen([&] {
    ++notices;
    // Reads the store from inside the notification, which is how the test can see whether the
    // write has happened yet.
    seenAtNotice = stored();
  });
  EXPECT_TRUE(s.setUnits(HvUnitSystem::auto_));
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(store.contains("hv.settings.v1"));
  EXPECT_TRUE(s.setUnits(HvUnitSystem::metric));
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(seenAtNotice, "<none>");  // listeners hear before the write
  EXPECT_EQ(HvSettings::displayUnits, HvUnitSystem::metric);
  // Of these four calls only the first setLocationSharing() changes anything: the quiet times and
  // the baud rate equal the defaults, and the second sharing call repeats the first. So the count
  // goes from 1 to 2.
  EXPECT_TRUE(s.setQuietTimes({1320, 420}));
  EXPECT_TRUE(s.setSerialGps(9600));
  EXPECT_TRUE(s.setLocationSharing());
  EXPECT_TRUE(s.setLocationSharing());
  EXPECT_EQ(notices, 2);

  // A failing store fails the setter; memory and listeners already moved on.
  store.failWrites = true;
  // False means that the value was not saved, not that it was refused. A caller must not assume
  // the old value is still in force.
  EXPECT_FALSE(s.setClock24(true));
  EXPECT_TRUE(s.clock24());
  EXPECT_EQ(notices, 3);
}

TEST_F(Settings, SetModeAgainstDefault) {
  HvSettings s(&store);
  // With no entry for the place, asking for the mode it already gets from the default stores
  // nothing. After the default becomes advance, the same call does make an entry, because basic
  // now differs from it.
  EXPECT_TRUE(s.setMode(5, HvLocationMode::basic));
  EXPECT_FALSE(store.contains("hv.settings.v1"));
  EXPECT_TRUE(s.setDefaultMode(HvLocationMode::advance));
  EXPECT_TRUE(s.setMode(5, HvLocationMode::basic));
  EXPECT_EQ(s.placeModes().size(), 1u);
  EXPECT_EQ(s.modeFor(5), HvLocationMode::basic);
  EXPECT_EQ(s.modeFor(std::nullopt), HvLocationMode::advance);
}

TEST_F(Settings, SetTypeRespectsLockButAppliesOtherFields) {
  HvSettings s(&store);
  // Tornado is locked on, so the request to switch it off is dropped while level and sound still
  // change. The nullopt leaves "critical" as it was.
  ASSERT_TRUE(s.setType("tornado", false, HvAlertLevel::warning, std::nullopt, false));
  EXPECT_EQ(*s.typePrefs().find("tornado"), (HvTypePref{true, HvAlertLevel::warning, true, false}));
  EXPECT_NE(stored().find(R"("tornado":{"on":true,"level":"warning","critical":true,"sound":false})"), std::string::npos);
  ASSERT_TRUE(s.setType("heat", false));
  EXPECT_FALSE(s.typePrefs().find("heat")->on);
  // Not in the table: nothing happens.
  store.remove("hv.settings.v1");
  // An unknown key still returns true, so the result cannot be used to tell whether the type
  // exists.
  EXPECT_TRUE(s.setType("volcano", true));
  EXPECT_FALSE(store.contains("hv.settings.v1"));
  // Unchanged values still write.
  EXPECT_TRUE(s.setType("heat", false));
  EXPECT_TRUE(store.contains("hv.settings.v1"));
}

TEST_F(Settings, MutesPerPlaceAndPerType) {
  HvSettings s(&store);
  int notices = 0;
  auto sub = s.listen([&] { ++notices; });
  ASSERT_TRUE(s.setMutedAt(1, {"hw", "WI"}));
  EXPECT_EQ(notices, 1);
  // Compared as sets after upper-casing, so neither letter case nor order counts as a change.
  ASSERT_TRUE(s.setMutedAt(1, {"WI", "HW"}));  // the same set: nothing
  EXPECT_EQ(notices, 1);
  // An empty set removes the entry for the place instead of storing an empty list.
  ASSERT_TRUE(s.setMutedAt(1, {}));
  EXPECT_FALSE(s.placeMutes().contains(1));

  const auto& winter = *hvAlertTypeByKey("winter");
  ASSERT_TRUE(s.setTypeMutedAt(2, winter, true));
  // SQ is a life-safety code: never stored as muted by the type switch.
  EXPECT_EQ(s.mutedAt(2), (HvCodeSet{"WS", "WW", "IS", "BZ", "LE", "LB", "ZR", "SN", "BS"}));
  // The type counts as muted although SQ is missing from the stored codes, so the life-safety
  // codes are left out of this question too. Otherwise the switch could never read as on for
  // winter.
  EXPECT_TRUE(s.typeMutedAt(2, winter));
  ASSERT_TRUE(s.setTypeMutedAt(2, winter, false));
  EXPECT_FALSE(s.placeMutes().contains(2));

  const int before = notices;
  // Both calls return true and change nothing, which the unchanged notice count proves.
  EXPECT_TRUE(s.setTypeMutedAt(2, *hvAlertTypeByKey("tornado"), true));  // locked
  EXPECT_TRUE(s.setTypeMutedAt(2, *hvAlertTypeByKey("lightning"), true));  // no codes
  EXPECT_EQ(notices, before);
}

// "Wind and dust" and "Marine" both hold BW: unmuting one keeps the code the other still needs,
// and unmuting both clears it.
TEST_F(Settings, UnmutingKeepsCodesAnotherMutedTypeHolds) {
  HvSettings s(&store);
  const auto& wind = *hvAlertTypeByKey("wind");
  const auto& marine = *hvAlertTypeByKey("marine");
  ASSERT_TRUE(s.setTypeMutedAt(3, wind, true));
  ASSERT_TRUE(s.setTypeMutedAt(3, marine, true));
  ASSERT_TRUE(s.setTypeMutedAt(3, marine, false));
  EXPECT_FALSE(s.typeMutedAt(3, marine));
  EXPECT_TRUE(s.typeMutedAt(3, wind));
  const auto& kept = s.mutedAt(3);
  // Copied into a std::set so that the check does not depend on the order in which the codes are
  // kept. BW stays because wind is still fully muted.
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), (std::set<std::string>{"HW", "WI", "DU", "LW", "BW"}));

  ASSERT_TRUE(s.setTypeMutedAt(3, marine, true));
  ASSERT_TRUE(s.setTypeMutedAt(3, wind, false));
  EXPECT_TRUE(s.typeMutedAt(3, marine));
  // The same in reverse: marine still needs BW, while HW goes because marine does not hold it.
  EXPECT_TRUE(std::ranges::find(s.mutedAt(3), std::string("BW")) != s.mutedAt(3).end());
  EXPECT_TRUE(std::ranges::find(s.mutedAt(3), std::string("HW")) == s.mutedAt(3).end());

  // A type that is not fully muted does not hold its codes: BW goes with the last muted holder.
  ASSERT_TRUE(s.setTypeMutedAt(3, marine, false));
  EXPECT_FALSE(s.placeMutes().contains(3));
}

TEST_F(Settings, PruneKeepsStaleMutesWhenModesAreClean) {
  HvSettings s(&store);
  ASSERT_TRUE(s.setMode(1, HvLocationMode::off));
  ASSERT_TRUE(s.setMutedAt(9, {"FW"}));
  store.remove("hv.settings.v1");
  // Every stored mode belongs to place 1, so there is nothing to prune among the modes and the
  // call stops there: the mute of place 9 stays and nothing is written. Once place 2 has a stale
  // mode, the next call clears both.
  EXPECT_TRUE(s.pruneTo({1}));
  EXPECT_FALSE(store.contains("hv.settings.v1"));
  EXPECT_TRUE(s.placeMutes().contains(9));
  ASSERT_TRUE(s.setMode(2, HvLocationMode::advance));
  EXPECT_TRUE(s.pruneTo({1}));
  EXPECT_FALSE(s.placeModes().contains(2));
  EXPECT_FALSE(s.placeMutes().contains(9));
}

TEST_F(Settings, ChaseRaiseAndRestore) {
  HvSettings s(&store);
  ASSERT_TRUE(s.setMode(1, HvLocationMode::off));
  ASSERT_TRUE(s.setMode(2, HvLocationMode::advance));
  // Place 3 can get an explicit basic entry only while the default is something else, so the
  // default is switched to advance for that one call and then back.
  ASSERT_TRUE(s.setDefaultMode(HvLocationMode::advance));
  ASSERT_TRUE(s.setMode(3, HvLocationMode::basic));
  ASSERT_TRUE(s.setDefaultMode(HvLocationMode::basic));
  const HvModeSnapshot before = s.modeSnapshot();
  // The snapshot survives its JSON form (chase mode keeps it in its own document).
  ASSERT_EQ(HvModeSnapshot::fromJson(nlohmann::json::parse(before.toJson().dump())), before);

  // Raises the default as well as explicit basic entries. Off is left alone, so a place that was
  // silenced does not start alerting.
  ASSERT_TRUE(s.raiseBasicToAdvance());
  EXPECT_EQ(s.defaultMode(), HvLocationMode::advance);
  EXPECT_EQ(s.modeFor(3), HvLocationMode::advance);
  EXPECT_EQ(s.modeFor(1), HvLocationMode::off);
  ASSERT_TRUE(s.setMode(4, HvLocationMode::advance));  // added while chasing

  ASSERT_TRUE(s.restoreModes(before));
  EXPECT_EQ(s.defaultMode(), HvLocationMode::basic);
  EXPECT_EQ(s.modeFor(3), HvLocationMode::basic);
  EXPECT_EQ(s.modeFor(2), HvLocationMode::advance);
  EXPECT_EQ(s.modeFor(1), HvLocationMode::off);
  EXPECT_FALSE(s.placeModes().contains(4));

  store.remove("hv.settings.v1");
  EXPECT_TRUE(s.raiseBasicToAdvance());
  EXPECT_TRUE(s.raiseBasicToAdvance());  // nothing basic left: no write the second time
  store.remove("hv.settings.v1");
  EXPECT_TRUE(s.raiseBasicToAdvance());
  // The key was removed after the modes had been raised, so its absence shows that one more raise
  // changed nothing and wrote nothing.
  EXPECT_FALSE(store.contains("hv.settings.v1"));
}

TEST_F(Settings, ModeSnapshotReading) {
  // Without a readable default mode there is no snapshot at all: a missing key and the wrongly
  // cased "Basic" both give an empty result.
  EXPECT_FALSE(HvModeSnapshot::fromJson(nlohmann::json::parse(R"({"modes": {}})")));
  EXPECT_FALSE(HvModeSnapshot::fromJson(nlohmann::json::parse(R"({"default_mode": "Basic"})")));
  auto s = HvModeSnapshot::fromJson(
      nlohmann::json::parse(R"({"default_mode": "off", "modes": {"-2": "basic", "1.5": "off", "3": "x"}})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->defaultMode, HvLocationMode::off);
  // Bad entries are dropped one by one: "1.5" is no whole number and "x" is no mode. Negative
  // place numbers such as -2 are valid.
  ASSERT_EQ(s->modes.size(), 1u);
  EXPECT_EQ(*s->modes.find(-2), HvLocationMode::basic);
}

TEST_F(Settings, ClockText) {
  // The rows sit on the edges of the 12-hour form: hour 0 shows as 12 AM and hour 12 as 12 PM. The
  // hour is padded with a zero only in the 24-hour form.
  struct Case {
    HvTimeOfDay t;
    const char* h12;
    const char* h24;
  } cases[] = {
      {{0, 5}, "12:05 AM", "00:05"}, {{12, 0}, "12:00 PM", "12:00"}, {{7, 5}, "7:05 AM", "07:05"},
      {{19, 30}, "7:30 PM", "19:30"}, {{23, 59}, "11:59 PM", "23:59"},
  };
  for (const auto& c : cases) {
    HvSettings::displayClock24 = false;
    EXPECT_EQ(hvClock(c.t), c.h12);
    HvSettings::displayClock24 = true;
    EXPECT_EQ(hvClock(c.t), c.h24);
  }
}

}  // namespace
}  // namespace hv
