/*
 * Checks how alerts are turned into a tone, a glyph and readable badge ink, and how one alert is
 * picked out of several. Tone and glyph come from the significance, the severity and the words of
 * the event. leadOf and alertsAlsoActive also weigh the boxes around the rings, the first to
 * choose the alert to show and the second to find others that overlap it. The spoken map label
 * brings the count, the lead alert and its end time together in one text.
 */
#include "app/models/alerts/alert_tone.h"

#include <gtest/gtest.h>

#include "tests/app/models/alerts/alert_fixtures.h"

namespace hv {
namespace {

using namespace std::chrono;
using testing::at;
using testing::boxRing;
using testing::makeAlert;

TEST(AlertTone, ToneAndGlyphOfEachKind) {
  // Significance "W" gives the warning sign whatever the event, so a cold warning shows no
  // thermometer. The letter also outranks the title: "Red Flag Warning" with "A" has the watch
  // tone and a flame. When the words match no picture, the last two rows show that the fallback
  // sign depends on the significance.
  const struct {
    const char* event;
    std::optional<std::string> significance;
    std::optional<std::string> severity;
    AlertTone tone;
    AlertGlyph glyph;
  } cases[] = {
      {"Tornado Warning", "W", {}, AlertTone::tornado, AlertGlyph::warningSign},
      {"Tornado Watch", "A", {}, AlertTone::watch, AlertGlyph::tornado},
      {"Extreme Cold Warning", "W", {}, AlertTone::warning, AlertGlyph::warningSign},
      // No significance: the severity decides the tone, the words the glyph.
      {"Severe Thunderstorm Alert", {}, "Severe", AlertTone::warning, AlertGlyph::thunderstorm},
      {"Tornado Emergency", {}, "Extreme", AlertTone::tornado, AlertGlyph::tornado},
      {"Wind Chill Advisory", "Y", {}, AlertTone::quiet, AlertGlyph::coldThermometer},
      {"Tropical Storm Watch", "A", {}, AlertTone::watch, AlertGlyph::hurricane},
      {"Coastal Flood Statement", "S", {}, AlertTone::quiet, AlertGlyph::waves},
      {"Winter Weather Advisory", "Y", {}, AlertTone::quiet, AlertGlyph::snowflake},
      {"Red Flag Warning", "A", {}, AlertTone::watch, AlertGlyph::flame},
      {"Heat Advisory", "Y", {}, AlertTone::quiet, AlertGlyph::hotThermometer},
      {"High Wind Watch", "A", {}, AlertTone::watch, AlertGlyph::wind},
      {"Dense Fog Advisory", "Y", {}, AlertTone::quiet, AlertGlyph::fog},
      {"Dense Smoke Advisory", "Y", {}, AlertTone::quiet, AlertGlyph::fog},
      {"Air Quality Alert", "Y", {}, AlertTone::quiet, AlertGlyph::warningSign},
      {"Air Quality Alert", {}, "Unknown", AlertTone::quiet, AlertGlyph::information},
  };
  for (const auto& c : cases) {
    HvAlert a = makeAlert(1, c.event, c.significance);
    a.severity = c.severity;
    EXPECT_EQ(alertToneOf(a), c.tone) << c.event;
    EXPECT_EQ(alertsGlyph(a), c.glyph) << c.event;
  }
  EXPECT_EQ(alertToneOfAll({}), AlertTone::quiet);
  // The strongest tone wins, not the first in the list.
  EXPECT_EQ(alertToneOfAll({makeAlert(1, "Flood Watch", "A"), makeAlert(2, "Tornado Warning", "W")}), AlertTone::tornado);
  EXPECT_EQ(toneColors(AlertTone::tornado)->border, 0xFFFCA5A5u);
  // The quiet tone has no colours of its own, so callers must handle an empty result before
  // reading a border.
  EXPECT_EQ(toneColors(AlertTone::quiet), std::nullopt);
}

// Dark ink goes on the lighter badges, orange and green, and white on red and grey. Moving any of
// these colours may push it across the limit and change its ink.
TEST(AlertTone, InkOnBadgeByLuminance) {
  EXPECT_NEAR(relativeLuminance(HvSignificance::warningRed), 0.239, 0.002);
  EXPECT_EQ(alertsInkOn(HvSignificance::warningRed), 0xFFFFFFFFu);
  EXPECT_EQ(alertsInkOn(HvSignificance::statementGrey), 0xFFFFFFFFu);
  EXPECT_EQ(alertsInkOn(HvSignificance::watchOrange), 0xFF14181Du);
  EXPECT_EQ(alertsInkOn(HvSignificance::advisoryGreen), 0xFF14181Du);
}

TEST(AlertTone, LeadIsBestRankThenSmallestBox) {
  EXPECT_EQ(leadOf({}), std::nullopt);
  // The result is an index, not an id: 1 means the alert with id 2. Its box covers 0.2 by 0.2
  // degrees, or 0.04, against 1 for the thunderstorm warning. The advisory has no rings and so a
  // box of 0, but its lower rank keeps it from leading.
  const std::vector<HvAlert> warnings{makeAlert(1, "Severe Thunderstorm Warning", "W", {boxRing(40, -97, 41, -96)}),
                                      makeAlert(2, "Tornado Warning", "W", {boxRing(40, -97, 40.2, -96.8)}),
                                      makeAlert(3, "Flood Advisory", "Y")};
  EXPECT_EQ(leadOf(warnings), 1u);
  // Without rings the box is 0: it leads its kind.
  const std::vector<HvAlert> ringless{makeAlert(1, "Tornado Warning", "W", {boxRing(40, -97, 40.2, -96.8)}),
                                      makeAlert(2, "Flash Flood Warning", "W")};
  EXPECT_EQ(leadOf(ringless), 1u);
}

TEST(AlertTone, AlsoActiveOverlapRule) {
  const auto now = at("2025-07-04T14:00:00Z");
  HvAlert self = makeAlert(1, "Tornado Warning", "W", {boxRing(40, -97, 41, -96)});
  auto with = [&](HvAlert a, std::optional<tk::TimePoint> end) {
    a.expires = end;
    return a;
  };
  // Each entry tests one rule. Boxes that only touch, at a corner or along an edge, still overlap.
  // An end at now is over, one a second later is not, and no end at all counts as active. An alert
  // without rings overlaps nothing.
  const std::vector<HvAlert> list{
      self,                                                                                   // itself
      with(makeAlert(2, "Flood Statement", "S", {boxRing(41, -96, 42, -95)}), std::nullopt),  // touches a corner
      with(makeAlert(3, "Flood Watch", "A", {boxRing(40.5, -96.5, 40.6, -96.4)}), now + hours(1)),
      with(makeAlert(4, "Heat Advisory", "Y", {boxRing(30, -90, 31, -89)}), std::nullopt),  // apart
      with(makeAlert(5, "Wind Advisory", "Y", {boxRing(39, -98, 42, -95)}), now),           // ends at now
      with(makeAlert(6, "Frost Advisory", "Y", {boxRing(39, -98, 42, -95)}), now - hours(1)),
      makeAlert(7, "Fire Weather Watch", "A"),                                               // no rings
      with(makeAlert(8, "Severe Thunderstorm Warning", "W", {boxRing(40.9, -97.5, 41.5, -97)}), now + seconds(1)),
  };
  std::vector<std::int64_t> ids;
  for (const auto& a : alertsAlsoActive(self, list, now)) ids.push_back(a.id);
  // Ordered by rank, not by place in the list: the warning, then the watch, then the statement.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{8, 3, 2}));
  EXPECT_TRUE(alertsAlsoActive(makeAlert(9, "Flood Watch", "A"), list, now).empty());
}

TEST(AlertTone, RecordedMapChipLabel) {
  const auto alerts = testing::apiAlerts();
  const auto now = at("2024-07-18T19:50:00Z");
  const auto ck = testing::zoneClock("America/Phoenix");
  // The count covers both alerts, but only the lead one is described.
  EXPECT_EQ(mapChipSpokenLabel(alerts, now, ck, "Nothing nearby"),
            "2 active alerts near you. Excessive Heat Warning, Northwest Valley, until Sat 8:00 PM MST. Open details.");
  // The first 29 characters end just after "Air ", which covers the singular "alert" and the start
  // of the event name.
  EXPECT_EQ(mapChipSpokenLabel({alerts[1]}, now, ck, "x").substr(0, 29), "1 active alert near you. Air ");
  EXPECT_EQ(mapChipSpokenLabel({}, now, ck, "Nothing nearby"), "No active alerts. Nothing nearby.");
  // The optional last argument replaces the opening "No active alerts", so that a failed feed is
  // not announced as calm weather. The closing full stop is added by the function.
  EXPECT_EQ(mapChipSpokenLabel({}, now, ck, "Could not reach the alert feed", "Alerts unavailable"),
            "Alerts unavailable. Could not reach the alert feed.");
  EXPECT_EQ(alertsGlyph(alerts[1]), AlertGlyph::information);
  EXPECT_EQ(alertToneOf(alerts[0]), AlertTone::warning);
}

}  // namespace
}  // namespace hv
