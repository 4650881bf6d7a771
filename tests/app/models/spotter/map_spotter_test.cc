/*
 * Checks how loosely typed JSON becomes spotter reports and map positions, and what texts those
 * objects then give. Cases start from a valid JSON object, override or remove members, parse it
 * and look at the result. Parsing a report can end in three ways: an object with fallbacks, no
 * object when a required value is unusable, or a thrown HvFormatError when certain optional
 * members are mistyped. Ages are computed from instants passed in, so the texts don't depend on
 * the clock.
 */
#include "app/models/spotter/map_spotter.h"

#include <gtest/gtest.h>

#include "app/models/json_read.h"

namespace hv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const char* kPhotoHost = "https://photos.example.net";

// A valid report to vary one thing at a time. update() replaces keys already there and adds new
// ones; it can't remove a member.
json report(json extra = json::object()) {
  json r = {{"ref", "r-1"}, {"event_type", "hail"}, {"occurred_at", "2024-07-14T12:00:00Z"},
            {"event_lat", 41.5}, {"event_lon", -93.6}};
  r.update(extra);
  return r;
}

TEST(MapSpotter, ReportsReadTheirMembersAndFallBack) {
  auto r = HvSpotterReport::fromJson(report());
  ASSERT_TRUE(r);
  // No spotter coordinates were given, so the event's own point stands in for them.
  EXPECT_EQ(r->spotterPoint, (HvLatLng{41.5, -93.6}));
  EXPECT_EQ(r->radarState, "pending");
  EXPECT_EQ(r->confidence(), "Not yet scored (radar not in yet)");
  EXPECT_FALSE(r->photoCount);

  r = HvSpotterReport::fromJson(report({{"spotter_lat", 41.4}, {"radar_state", 3}, {"photo_count", 2.6},
                                        {"photos", {1, 2, 3, 4}}, {"vet_summary", {{"good", 2.9}, {"invalid", -1}}},
                                        {"forecaster_remarks", json::array({{{"body", " late "}, {"created_at", "2024-07-14T12:10:00Z"}},
                                                                            {{"body", "   "}},
                                                                            {{"body", "early"}, {"author_label", "Lead"}, {"id", 7.8},
                                                                             {"created_at", "2024-07-14T12:05:00Z"}}})}}));
  ASSERT_TRUE(r);
  // Each coordinate falls back by itself: 41.4 was given, while -93.6 comes from event_lon.
  EXPECT_EQ(r->spotterPoint, (HvLatLng{41.4, -93.6}));
  // The number under radar_state is treated like a missing value instead of failing the parse.
  EXPECT_EQ(r->radarState, "pending");
  // 2.6 rounds to 3, and a given count wins over the four entries in photos.
  EXPECT_EQ(r->photoCount, 3);
  // Vet counts truncate instead of rounding, so 2.9 gives 2, and the negative count is raised to
  // 0.
  EXPECT_EQ(r->vetSummary, (HvVetSummary{2, 0, 0}));
  // The blank remark is dropped and the other two are sorted by created_at, so 12:05 comes before
  // 12:10 although it was listed last.
  ASSERT_EQ(r->forecasterRemarks.size(), 2u);
  EXPECT_EQ(r->forecasterRemarks[0].body, "early");
  EXPECT_EQ(r->forecasterRemarks[0].id, 7);
  EXPECT_EQ(r->forecasterRemarks[1].authorLabel, "A forecaster");
  EXPECT_EQ(r->forecasterRemarks[1].body, "late");

  // Without photo_count the length of the photos list is used.
  EXPECT_EQ(HvSpotterReport::fromJson(report({{"photos", {1, 2, 3, 4}}}))->photoCount, 4);

  // Required values missing or mistyped: no report. Optional typed members mistyped: the reply fails.
  for (json bad : {report({{"ref", 5}}), report({{"occurred_at", "soon"}}), report({{"event_lat", "41"}})}) {
    EXPECT_FALSE(HvSpotterReport::fromJson(bad)) << bad;
  }
  for (json bad : {report({{"remarks", 5}}), report({{"on_ground", "yes"}}), report({{"relay_org_name", json::array()}})}) {
    EXPECT_THROW(HvSpotterReport::fromJson(bad), HvFormatError) << bad;
  }
}

TEST(MapSpotter, ReportTexts) {
  // Both scores count: 75 with 75 is high, but 75 with 74 is only medium, and 50 with 49 is low. A
  // null trust gives low even beside a plausibility of 90.
  struct Band {
    json trust, plaus;
    SpotterBand band;
  } bands[] = {{80, 60, SpotterBand::medium}, {75, 75, SpotterBand::high}, {75, 74, SpotterBand::medium},
               {50, 49, SpotterBand::low},    {nullptr, 90, SpotterBand::low}};
  for (const auto& b : bands) {
    EXPECT_EQ(HvSpotterReport::fromJson(report({{"reporter_trust", b.trust}, {"plausibility", b.plaus}}))->band(), b.band)
        << b.trust << " " << b.plaus;
  }
  auto r = *HvSpotterReport::fromJson(report({{"reporter_trust", 80}, {"plausibility", 60.4}, {"radar_state", "corroborated"},
                                              {"magnitude_value", 1.75}, {"magnitude_unit", "in"},
                                              {"magnitude_method", "measured"}, {"observer_handle", "cedar"},
                                              {"relay_org_name", "Skywarn"}, {"distance_km", 3.26}, {"bearing_deg", 44.5}}));
  EXPECT_EQ(r.confidence(), "Reporter 80 · Evidence 60 (radar agrees)");
  EXPECT_EQ(r.headline(), "Hail 1.75in measured");
  EXPECT_EQ(r.who(), "Skywarn relaying cedar");
  EXPECT_EQ(r.range(), "3.3 km at 45° from the spotter");
  EXPECT_EQ(r.glyph(), "●");
  const auto at = r.occurredAt;
  EXPECT_EQ(r.age(at + 29s), "just now");
  // A report time ten minutes ahead of the clock reads as now, not as a negative age.
  EXPECT_EQ(r.age(at - 600s), "just now");
  EXPECT_EQ(r.age(at + 59min + 29s), "59 min ago");
  EXPECT_EQ(r.age(at + 135min), "2h 15m ago");

  auto wind = *HvSpotterReport::fromJson(report({{"event_type", "high_wind"}, {"magnitude_value", 60.0}, {"magnitude_unit", "mph"}}));
  EXPECT_EQ(wind.headline(), "Wind gust 60mph estimated");
  EXPECT_EQ(wind.who(), "unattributed");
  EXPECT_FALSE(wind.range());

  // An unlisted slug is still shown, with its underscores turned into spaces and no capital added.
  const std::pair<const char*, const char*> labels[] = {{"blizzard_conditions", "Blizzard conditions"}, {"other", "Report"},
                                                        {"flood", "Flooding"}, {"gravity_wave_seen", "gravity wave seen"}};
  for (const auto& [slug, label] : labels) EXPECT_EQ(spotterEventLabel(slug), label) << slug;
  EXPECT_EQ(spotterEventGlyph("wall_cloud"), "▽");
  EXPECT_EQ(spotterEventGlyph("ice_accumulation"), "✳");
  EXPECT_EQ(spotterEventGlyph("dust_storm"), "•");
  // A restriction overrides the published state, but a superseded report counts as replaced even
  // when restricted.
  EXPECT_EQ(enumText(spotterReportState("published", "restricted")), "SpotterReportState.restricted");
  EXPECT_EQ(spotterReportState("superseded", "restricted"), SpotterReportState::replaced);
}

TEST(MapSpotter, PositionsTheirTextsAndTrustedPhotos) {
  json p = {{"lat", 41.5}, {"lon", -93.6}, {"last_seen", "2024-07-14T12:00:00Z"}, {"handle", "storm-chaser"},
            {"callsign", "  KD0ABC "}, {"photo_url", "https://photos.example.net/a/b.png"}};
  auto pos = HvSpotterPosition::fromJson(p, kPhotoHost);
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->who(), "storm-chaser · KD0ABC");
  EXPECT_EQ(pos->initials(), "SC");
  EXPECT_EQ(pos->photoUrl, "https://photos.example.net/a/b.png");
  EXPECT_EQ(pos->seenText(pos->lastSeen + 4min + 29s), "Seen in the last 5 min");
  // 13 minutes reads as 10, so the age isn't rounded to the nearest five.
  EXPECT_EQ(pos->seenText(pos->lastSeen + 13min), "Seen about 10 min ago");
  EXPECT_EQ(pos->seenText(pos->lastSeen - 20min), "Seen in the last 5 min");

  // Up to two parts give one initial each, so a third part is ignored. A single word gives its
  // first two characters, and a handle made only of separators is used as it stands.
  const std::pair<const char*, const char*> initials[] = {{"x", "X"}, {"", "?"}, {"prairie", "PR"}, {"__", "__"}, {"a.b.c", "AB"}};
  for (const auto& [handle, want] : initials) {
    p["handle"] = handle;
    EXPECT_EQ(HvSpotterPosition::fromJson(p, kPhotoHost)->initials(), want) << handle;
  }

  // Scheme, host and port must all match the photo host, and a relative address isn't resolved
  // against it.
  for (const char* url : {"https://elsewhere.example.net/a.png", "http://photos.example.net/a.png",
                          "ftp://photos.example.net/a.png", "/a.png", "https://photos.example.net:8443/a.png", ""}) {
    EXPECT_FALSE(trustedSpotterPhoto(url, kPhotoHost)) << url;
  }
  EXPECT_FALSE(trustedSpotterPhoto(5, kPhotoHost));
  // Plain http only from a photo host on this machine, at its own port.
  EXPECT_TRUE(trustedSpotterPhoto("http://127.0.0.1:8788/avatars/a.png", "http://127.0.0.1:8788"));
  // The last address has no port, which for http means 80 and not 8788.
  for (const char* url : {"http://127.0.0.1:9999/a.png", "https://127.0.0.1:8788/a.png", "http://127.0.0.1/a.png"}) {
    EXPECT_FALSE(trustedSpotterPhoto(url, "http://127.0.0.1:8788")) << url;
  }
  // Matching the photo host exactly isn't enough when that host is plain http and not loopback.
  EXPECT_FALSE(trustedSpotterPhoto("http://photos.example.net/a.png", "http://photos.example.net"));

  for (const char* key : {"lat", "last_seen", "handle"}) {
    json bad = p;
    bad.erase(key);
    EXPECT_FALSE(HvSpotterPosition::fromJson(bad, kPhotoHost)) << key;
  }
  // A mistyped handle counts as missing: the result is empty and nothing is thrown.
  p["handle"] = 5;
  EXPECT_FALSE(HvSpotterPosition::fromJson(p, kPhotoHost));
}

}  // namespace
}  // namespace hv
