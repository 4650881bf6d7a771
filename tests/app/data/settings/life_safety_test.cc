/*
 * Checks the set of warnings that ordinary settings cannot turn off: how it matches an alert,
 * which types and codes it locks, and how it is read from JSON. The set in force is shared by the
 * whole process. fromJson only builds a set, while adoptJson also puts it in force and saves it,
 * and restore brings a saved one back after a reset.
 */
#include "app/data/settings/life_safety.h"

#include <gtest/gtest.h>

#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using nlohmann::json;

class LifeSafety : public ::testing::Test {
 protected:
  // Resetting on both sides keeps a set adopted elsewhere out of this test, and this test's set
  // out of later ones.
  void SetUp() override { HvLifeSafety::resetToBuiltIn(); }
  void TearDown() override { HvLifeSafety::resetToBuiltIn(); }
};

TEST_F(LifeSafety, BuiltInCovers) {
  const auto set = HvLifeSafety::current();
  using O = std::optional<std::string_view>;
  // A code outranks the name: TO with W is covered, TO with A is not, and WS with W is not even
  // when the event says "Tornado Warning". If the significance is missing, the name must be a
  // listed one. Without any code the name decides alone, trimmed and without regard to case. An
  // emergency in the name is covered whatever its codes, as the FG row shows.
  struct Case {
    O event, phen, sig;
    bool covered;
  } cases[] = {
      {"Tornado Warning", "TO", "W", true},
      {"Tornado Watch", "TO", "A", false},
      {"Tornado Warning", "TO", std::nullopt, true},
      {"Odd Tornado Thing", "TO", std::nullopt, false},
      {"tornado warning", std::nullopt, std::nullopt, true},
      {"  Tornado Warning ", std::nullopt, std::nullopt, true},
      {"Blizzard Warning", std::nullopt, std::nullopt, false},
      {"Flash Flood Emergency", "FG", "S", true},
      {"Tornado Warning", "WS", "W", false},
      {"Winter Storm Warning", " ws ", "w", false},
      {std::nullopt, " to ", " w ", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set->covers(c.event, c.phen, c.sig), c.covered)
        << c.event.value_or("-") << " " << c.phen.value_or("-") << " " << c.sig.value_or("-");
  }
}

TEST_F(LifeSafety, LockedTypesAndMutableCodes) {
  const auto set = HvLifeSafety::current();
  for (const auto& t : hvAlertTypes()) {
    const bool expected = t.key == "tornado" || t.key == "severe" || t.key == "flood" || t.key == "tropical";
    EXPECT_EQ(set->locksType(t), expected) << t.key;
  }
  // Locked codes are found without regard to case, and those that remain keep their spelling and
  // order.
  EXPECT_EQ(set->withoutLocked({"FF", "fa", "WS"}), (std::vector<std::string>{"fa", "WS"}));
  EXPECT_EQ(set->withoutLocked({"to", "Sv"}), std::vector<std::string>{});
}

TEST_F(LifeSafety, FromJsonForms) {
  EXPECT_FALSE(HvLifeSafety::fromJson(json::array()));
  // An object with nothing in it is refused outright, even though a usable events list stands
  // beside it.
  EXPECT_FALSE(HvLifeSafety::fromJson(json::parse(
      R"({"life_safety": {"phenomena": [], "events": []}, "life_safety_events": ["Tornado Warning"]})")));

  // Codes are trimmed and put in upper case, and the number and the empty string are dropped. "no"
  // is not a boolean, so emergencies stays on, and a blank reason gives way to the default.
  auto full = HvLifeSafety::fromJson(json::parse(
      R"({"life_safety": {"phenomena": [" sv ", "to", 3, ""], "significance": " w ", "emergencies": "no",
          "events": ["Tornado Warning"], "reason": "  "}})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->phenomena, (std::set<std::string>{"SV", "TO"}));
  EXPECT_EQ(full->significance, "W");
  EXPECT_TRUE(full->emergencies);
  EXPECT_EQ(full->reason, "Life-safety warnings are always on");
  EXPECT_EQ(full->toJson().dump(),
            R"({"phenomena":["SV","TO"],"significance":"W","emergencies":true,"events":["Tornado Warning"],)"
            R"("reason":"Life-safety warnings are always on"})");

  auto noEmergencies = HvLifeSafety::fromJson(
      json::parse(R"({"life_safety": {"phenomena": ["TO"], "emergencies": false}})"));
  ASSERT_TRUE(noEmergencies);
  EXPECT_FALSE(noEmergencies->emergencies);
  // XX is not in the set, so only the word "Emergency" could cover this alert, and that rule is
  // off here.
  EXPECT_FALSE(noEmergencies->covers("Tornado Emergency", "XX", std::nullopt));

  // With only event names, the emergency rule is derived from them: on if a listed name is an
  // emergency, otherwise off. The codes come from the built-in set.
  auto withEmergency = HvLifeSafety::fromJson(
      json::parse(R"({"life_safety_events": ["Tornado Warning", "Tornado Emergency"]})"));
  ASSERT_TRUE(withEmergency);
  EXPECT_TRUE(withEmergency->emergencies);
  EXPECT_EQ(withEmergency->phenomena, HvLifeSafety::builtIn().phenomena);
  auto without = HvLifeSafety::fromJson(json::parse(R"({"life_safety_events": ["Tornado Warning"]})"));
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->emergencies);
  auto lowerCase = HvLifeSafety::fromJson(json::parse(R"({"life_safety_events": ["tornado emergency"]})"));
  EXPECT_FALSE(lowerCase->emergencies);  // the events-only form compares with case
}

TEST_F(LifeSafety, AdoptSavesAndRestoreReadsBack) {
  tk::MemoryPreferenceStore store;
  // An empty events list is accepted here because there is a code; only both being empty is
  // refused.
  HvLifeSafety::adoptJson(json::parse(R"({"life_safety": {"phenomena": ["TO"], "events": []}})"), &store);
  EXPECT_EQ(HvLifeSafety::current()->phenomena, std::set<std::string>{"TO"});
  EXPECT_EQ(*store.getString("hv.life_safety.v1"),
            R"({"life_safety":{"phenomena":["TO"],"significance":"W","emergencies":true,"events":[],)"
            R"("reason":"Life-safety warnings are always on"}})");

  // Without this reset the check would pass on the set already in force, whether or not restore
  // read anything.
  HvLifeSafety::resetToBuiltIn();
  HvLifeSafety::restore(store);
  EXPECT_EQ(HvLifeSafety::current()->phenomena, std::set<std::string>{"TO"});

  // Unusable input changes nothing.
  HvLifeSafety::adoptJson(json::parse(R"({"other": 1})"), &store);
  EXPECT_EQ(HvLifeSafety::current()->phenomena, std::set<std::string>{"TO"});
  store.setString("hv.life_safety.v1", "{not json");
  HvLifeSafety::resetToBuiltIn();
  HvLifeSafety::restore(store);
  EXPECT_EQ(*HvLifeSafety::current(), HvLifeSafety::builtIn());
}

TEST_F(LifeSafety, FailedSaveIsLoggedAndSetStaysAdopted) {
  tk::MemoryPreferenceStore store;
  store.failWrites = true;
  // Has to exist before the call below so that it catches the line logged there.
  tk::log::Capture log;
  HvLifeSafety::adoptJson(json::parse(R"({"life_safety_events": ["Dust Storm Warning"]})"), &store);
  // The set is in force for this run even though it could not be saved.
  EXPECT_EQ(HvLifeSafety::current()->events, std::vector<std::string>{"Dust Storm Warning"});
  EXPECT_TRUE(log.contains("Life-safety set not kept: "));
}

}  // namespace
}  // namespace hv
