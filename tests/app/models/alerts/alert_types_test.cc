/*
 * Checks the table of alert types a user can switch on or off, the matching of an alert to one of
 * them, and the saved preference for each type. Matching looks at the phenomena code first and at
 * the words of the event after that. A preference is read from JSON against its type, which
 * supplies the value for a field that is absent or unusable.
 */
#include "app/models/alerts/alert_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hv {
namespace {

// hvTypeFor accepts this small struct, so it needs no more of an alert than these two members.
struct AlertLike {
  std::string event;
  std::optional<std::string> phenomena;
};

TEST(AlertTypes, TableOrderAndShape) {
  const char* keys[] = {"tornado", "severe",  "flood",  "tropical", "lightning", "approach",
                        "special", "wind",    "heat",   "marine",   "winter",    "fire"};
  // Ends the test if the size differs, as the loop below indexes the table up to 11.
  ASSERT_EQ(hvAlertTypes().size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(hvAlertTypes()[i].key, keys[i]);
  EXPECT_EQ(hvAlertTypeByKey("severe")->blurb, "58 mph wind or 1\" hail");
  EXPECT_EQ(hvAlertTypeByKey("lightning")->blurb, "A GLM flash inside the place\u2019s alert radius");
  EXPECT_EQ(hvAlertTypeByKey("tornado")->icon, 0xE88Cu);
  EXPECT_TRUE(hvAlertTypeByKey("lightning")->isLocal());
  EXPECT_TRUE(hvAlertTypeByKey("approach")->isLocal());
  EXPECT_FALSE(hvAlertTypeByKey("special")->isLocal());
  EXPECT_EQ(hvAlertTypeByKey("nope"), nullptr);
}

TEST(AlertTypes, MatchingByCodeThenWords) {
  // The code outranks the words: "Wind Chill Advisory" is wind by its words alone but heat with
  // code WC. An empty code counts as none, and lower case is accepted.
  struct Case {
    std::optional<std::string> phenomena;
    std::string event;
    const char* key;  // nullptr: no type
  } cases[] = {
      {"FA", "Flood Warning", "flood"},
      {"HW", "High Wind Warning", "wind"},
      {"EW", "Extreme Wind Warning", "wind"},
      {"FG", "Dense Fog Advisory", nullptr},
      {std::nullopt, "Special Weather Statement", "special"},
      {"", "Special Weather Statement", "special"},
      {std::nullopt, "Tornado Emergency", "tornado"},
      {std::nullopt, "Wind Chill Advisory", "wind"},
      {"WC", "Wind Chill Advisory", "heat"},
      {"to", "Something", "tornado"},
      {std::nullopt, "Fog", nullptr},
  };
  for (const auto& c : cases) {
    AlertLike a{c.event, c.phenomena};
    const HvAlertType* t = hvTypeFor(a);
    if (c.key == nullptr) {
      EXPECT_EQ(t, nullptr) << c.event;
    } else {
      ASSERT_NE(t, nullptr) << c.event;
      EXPECT_EQ(t->key, c.key) << c.event;
    }
  }
}

TEST(TypePref, FromJsonDefaultsAndLenience) {
  const auto& heat = *hvAlertTypeByKey("heat");
  const auto& tornado = *hvAlertTypeByKey("tornado");
  // The four values are on, level, critical and sound. The last two default to false for heat and
  // to true for tornado.
  EXPECT_EQ(HvTypePref::fromJson(nlohmann::json::object(), heat),
            (HvTypePref{true, HvAlertLevel::both, false, false}));
  EXPECT_EQ(HvTypePref::fromJson(nlohmann::json::object(), tornado),
            (HvTypePref{true, HvAlertLevel::both, true, true}));
  // Each value here has a wrong type or an unknown word, and each falls back to the type's default
  // instead of throwing.
  auto odd = nlohmann::json::parse(R"({"on": "yes", "level": "watch", "critical": null, "sound": 1})");
  EXPECT_EQ(HvTypePref::fromJson(odd, tornado), HvTypePref::defaultsFor(tornado));
  auto set = nlohmann::json::parse(R"({"on": false, "level": "warning", "critical": false, "sound": true})");
  EXPECT_EQ(HvTypePref::fromJson(set, heat), (HvTypePref{false, HvAlertLevel::warning, false, true}));
}

TEST(TypePref, JsonRoundTripAndCopyWith) {
  const auto& fire = *hvAlertTypeByKey("fire");
  HvTypePref p{false, HvAlertLevel::warning, true, false};
  // The text is compared key by key in this order. A plain nlohmann::json sorts its keys, so
  // toJson has to return a type that keeps them as inserted.
  EXPECT_EQ(p.toJson().dump(), R"({"on":false,"level":"warning","critical":true,"sound":false})");
  EXPECT_EQ(HvTypePref::fromJson(p.toJson(), fire), p);
  // An empty argument keeps the current value, here level and critical.
  EXPECT_EQ(p.copyWith(true, std::nullopt, std::nullopt, true),
            (HvTypePref{true, HvAlertLevel::warning, true, true}));
}

}  // namespace
}  // namespace hv
