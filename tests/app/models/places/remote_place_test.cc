/*
 * Checks the reading of places kept by the account service, the pages they arrive in, and the two
 * JSON forms of a motion fix. Nested outlook and sky preferences are read along with the place, so
 * a type error deep inside refuses the whole place, and a refused place in turn refuses its page.
 * Several fields keep "not given" apart from "given but empty", and the tests follow that
 * difference through reading and copying.
 */
#include "app/models/places/remote_place.h"

#include <gtest/gtest.h>

#include "app/models/local_time.h"
#include "app/models/gps/motion.h"

namespace hv {
namespace {

using nlohmann::json;

// For text that reads successfully only, as the result is dereferenced without a test.
HvRemotePlace place(const char* text) { return *HvRemotePlace::fromJson(json::parse(text)); }

TEST(RemotePlace, Reading) {
  EXPECT_EQ(place("{}").id, -1);
  EXPECT_EQ(place(R"({"id": 12.9})").id, 12);
  const auto p = place(R"({"id": 3, "label": "Home", "lat": 35.2, "lon": -97.4, "display_name": "Norman, OK",
      "muted_phenomena": ["to", 3, "Sv", "TO"], "sms_enabled": true, "sms_significances": ["W", 1, "A"],
      "sky": {"sunset": true}, "outlook": {"days": [1]}, "tropical": "silent", "winter_impacts": "loud",
      "lightning_radius_km": null, "extra": {"ignored": true}})");
  EXPECT_EQ(p.label, "Home");
  EXPECT_EQ(p.point, (HvLatLng{35.2, -97.4}));
  EXPECT_EQ(p.displayName, "Norman, OK");
  // Codes are put in upper case before repeats are removed, so "to" and "TO" become one entry; the
  // number is skipped.
  EXPECT_EQ(p.mutedPhenomena, (std::vector<std::string>{"TO", "SV"}));
  EXPECT_EQ(p.smsEnabled, true);
  EXPECT_EQ(p.smsSignificances, (std::vector<std::string>{"W", "A"}));
  EXPECT_TRUE(p.sky.sunset);
  EXPECT_EQ(p.outlook.days, std::vector<int>{1});
  EXPECT_EQ(p.tropical, "silent");
  // An unknown word leaves the field empty without refusing the place.
  EXPECT_EQ(p.winterImpacts, std::nullopt);
  EXPECT_EQ(p.lightningRadiusKm, std::nullopt);
  // The radius is empty both for null and for a missing key; this flag is what tells the two
  // apart.
  EXPECT_TRUE(p.hasLightningRadius);

  const auto q = place(R"({"muted_phenomena": "TO", "sms_significances": "W", "sky": 5, "lightning_radius_km": 25.7})");
  EXPECT_TRUE(q.mutedPhenomena.empty());
  // A value that is no list leaves this field unset, whereas the muted codes above become an empty
  // list.
  EXPECT_EQ(q.smsSignificances, std::nullopt);
  EXPECT_EQ(q.sky, HvSkyPrefs{});
  EXPECT_EQ(q.lightningRadiusKm, 25);
  EXPECT_FALSE(place("{}").hasLightningRadius);

  for (const char* bad : {R"({"label": 5})", R"({"lat": "35"})", R"({"sms_enabled": "no"})",
                          R"({"outlook": {"push": "true"}})", R"({"lightning_radius_km": "10"})"}) {
    EXPECT_FALSE(HvRemotePlace::fromJson(json::parse(bad))) << bad;
  }
}

TEST(RemotePlace, CopyWithAndPages) {
  const auto p = place(R"({"id": 1, "lightning_radius_km": 40, "tropical": "alert"})");
  EXPECT_EQ(p.copyWith().lightningRadiusKm, 40);
  // The fifth argument is an optional inside an optional. A plain nullopt leaves the outer one
  // empty and keeps 40, while optional<int>{} fills the outer one with an empty value and so
  // clears the radius.
  EXPECT_EQ(p.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::optional<int>{}).lightningRadiusKm,
            std::nullopt);
  EXPECT_EQ(p.copyWith(std::nullopt, std::nullopt, std::string("off")).tropical, "off");
  EXPECT_EQ(p.copyWith().tropical, "alert");

  // The bare 7 is skipped without failing the page, and the remaining places keep their order.
  auto page = HvPlacesPage::fromJson(json::parse(R"({"places": [7, {"id": 1}, {"id": 2}], "total": 2})"));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->places.size(), 2u);
  EXPECT_EQ(page->places[0].id, 1);
  EXPECT_EQ(page->places[1].id, 2);
  EXPECT_TRUE(HvPlacesPage::fromJson(json::parse(R"({"places": {}})"))->places.empty());
  EXPECT_FALSE(HvPlacesPage::fromJson(json::parse(R"({"places": [{"label": false}]})")));
  EXPECT_EQ(HvPlaceWrite::refused("Too many places").kind, HvPlaceWriteKind::refused);
}

TEST(Motion, JsonForms) {
  const auto at = *parseIso8601("2026-06-01T20:15:00Z");
  const HvMotion m{271.5, 24.6, at, HvMotionSource::track};
  EXPECT_EQ(m.toJson().dump(), R"({"course_deg":271.5,"speed_mps":24.6,"fixed_at":"2026-06-01T20:15:00.000Z"})");
  EXPECT_EQ(m.toStoredJson().dump(),
            R"({"course_deg":271.5,"speed_mps":24.6,"fixed_at":"2026-06-01T20:15:00.000Z","source":"track"})");
  EXPECT_EQ(HvMotion::fromStoredJson(json::parse(m.toStoredJson().dump())), m);
  // The plain form carries no source, so it cannot be read back as a stored fix; only the
  // toStoredJson form makes the round trip.
  EXPECT_FALSE(HvMotion::fromStoredJson(json::parse(m.toJson().dump())));  // no source
  EXPECT_FALSE(HvMotion::fromStoredJson(
      json::parse(R"({"course_deg":1,"speed_mps":2,"fixed_at":"2026-06-01T20:15:00Z","source":"gps"})")));
}

}  // namespace
}  // namespace hv
