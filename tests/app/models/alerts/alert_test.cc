/*
 * Reads weather alerts from JSON and checks what is worked out from them. Records enter through
 * fromProperties, fromFeature or listFromFeatures; a wrong type throws AlertFormatError from the
 * first two, while the list form logs the entry and goes on. The resulting HvAlert then answers
 * for kind, colour, end, progress and rank, with the current time passed in by the caller. The
 * last two tests cover the short ids in page addresses and the one-line advice for an event.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "app/models/alerts/alert.h"
#include "app/models/alerts/alert_actions.h"
#include "app/models/alerts/alert_link.h"
#include "app/models/warning_text/cap_product.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Takes the JSON by value so that a braced list at the call turns into it: nlohmann reads a list
// of pairs that each start with a string as an object.
HvAlert props(json p) { return HvAlert::fromProperties(p); }

TEST(HvAlertTest, IsoTimesOutsideTheClocksRangeAreRefused) {
  // The first three rows name one instant: 16:58 at five hours behind UTC is 21:58Z, and the
  // signed six-digit year is plain 2024.
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;  // since the epoch
  } cases[] = {
      {"2024-04-26T21:58:00Z", 1714168680},
      {"2024-04-26T16:58:00-05:00", 1714168680},
      {"+002024-04-26T21:58:00Z", 1714168680},
      // A TimePoint holds nanoseconds from 1678 to 2262: further out is no time, never a wrapped one.
      {"1012-03-04T05:06:07Z", std::nullopt},
      {"3217-01-01T00:00:00Z", std::nullopt},
      {"4050-06-01T12:00:00+02:00", std::nullopt},
      {"+999999-12-31T23:59:59Z", std::nullopt},
      {"-004050-01-01T00:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = parseIsoTime(c.text);
    // Stops on a mismatch, so c.seconds is dereferenced below only when it holds a value.
    ASSERT_EQ(t.has_value(), c.seconds.has_value());
    if (t) { EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count(), *c.seconds); }
  }
}

// A fractional id is cut, not rounded (42.9 gives 42), a missing one becomes -1, and an id on the
// feature wins over one in its properties. A null area reads as empty text, not as a wrong type.
TEST(HvAlertTest, ReadsIdsDefaultsAndTexts) {
  EXPECT_EQ(HvAlert::fromFeature(json{{"properties", {{"id", 42.9}}}}).id, 42);
  EXPECT_EQ(HvAlert::fromFeature(json{{"properties", json::object()}}).id, -1);
  EXPECT_EQ(HvAlert::fromFeature(json{{"id", 7}, {"properties", {{"id", 9}}}}).id, 7);
  const auto a = HvAlert::fromFeature(json{{"properties", {{"area", nullptr}, {"headline", " Head "}}}});
  EXPECT_EQ(a.event, "Alert");
  EXPECT_EQ(a.area, "");
  EXPECT_EQ(a.headline, " Head ");  // taken as it stands
  EXPECT_FALSE(a.vtecKey.has_value());
}

TEST(HvAlertTest, WrongTypesMakeTheRecordUnreadableAndTheListSkipsIt) {
  EXPECT_THROW(props({{"event", 5}}), AlertFormatError);
  EXPECT_THROW(props({{"id", "abc"}}), AlertFormatError);
  EXPECT_THROW(HvAlert::fromFeature(json{{"properties", json::array()}}), AlertFormatError);
  // Unreadable times are none, not errors.
  EXPECT_FALSE(props({{"issued_at", 12}}).issued.has_value());
  EXPECT_FALSE(props({{"issued_at", "yesterday"}}).issued.has_value());

  tk::log::Capture log;
  // The log names entries by position from 0, not by id: the record with id 2 is at position 1 and
  // the bare string at position 2.
  const json list = {{{"id", 1}, {"properties", {{"event", "Tornado Warning"}}}},
                     {{"id", 2}, {"properties", {{"event", 3}}}},
                     "not an object",
                     {{"id", 3}, {"properties", {{"event", "Flood Watch"}}}}};
  const auto alerts = HvAlert::listFromFeatures(list);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].id, 1);
  EXPECT_EQ(alerts[1].id, 3);
  EXPECT_TRUE(log.contains("Alert 1 skipped"));
  EXPECT_TRUE(log.contains("Alert 2 skipped"));
}

TEST(HvAlertTest, NwsApiAnswerWithTextIdsIsSkippedWithoutStoppingTheList) {
  std::ifstream in(HV_TEST_DATA_DIR "/nws-alerts/geojson/api.json");
  ASSERT_TRUE(in);
  std::stringstream s;
  s << in.rdbuf();
  const json doc = json::parse(s.str());
  tk::log::Capture log;
  EXPECT_TRUE(HvAlert::listFromFeatures(doc).empty());
  EXPECT_TRUE(log.contains("Alert 0 skipped"));
  EXPECT_TRUE(log.contains("Alert 1 skipped"));
  // Its properties read fine once the text id is left out.
  json p = doc["features"][0]["properties"];
  p.erase("id");
  const auto a = HvAlert::fromProperties(p, &doc["features"][0]["geometry"]);
  EXPECT_EQ(a.event, "Excessive Heat Warning");
  EXPECT_EQ(a.severity, "Severe");
  EXPECT_FALSE(a.hasGeometry());
  // Both times are present and ends decides. 20:00 at seven hours behind UTC is 03:00Z on July 21,
  // which gives the seconds checked next.
  ASSERT_TRUE(a.expires && a.ends);
  // "2024-07-20T20:00:00-07:00"
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(a.ends->time_since_epoch()).count(), 1721530800);
  EXPECT_EQ(*a.end(), *a.ends);
  EXPECT_EQ(a.product().hazard, std::nullopt);
  EXPECT_NE(a.product().raw.find("Dangerously hot"), std::string::npos);
}

TEST(HvAlertTest, RingsFromPolygonAndMultiPolygon) {
  // GeoJSON puts longitude first and GeoPoint latitude, so {-95.5, 41.5, 100} becomes 41.5, -95.5
  // and the height is dropped. The entry that is no position is passed over. The box is 0.5 by 0.5
  // degrees, hence 0.25.
  const json poly = {{"type", "Polygon"}, {"coordinates", {{{-95.0, 41.0}, {-95.5, 41.5, 100}, "x"}}}};
  auto a = HvAlert::fromProperties(json::object(), &poly);
  ASSERT_EQ(a.rings.size(), 1u);
  ASSERT_EQ(a.rings[0].size(), 2u);  // a two-point outer ring of a Polygon is kept
  EXPECT_EQ(a.rings[0][1], (GeoPoint{41.5, -95.5}));
  EXPECT_DOUBLE_EQ(a.bboxArea(), 0.25);

  // Here the two-point ring is dropped, unlike in a Polygon, and so are the empty polygon and the
  // bare number.
  const json multi = {{"type", "MultiPolygon"},
                      {"coordinates",
                       {{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, {{{5, 5}, {6, 6}}}, json::array(), 3}}};
  a = HvAlert::fromProperties(json::object(), &multi);
  ASSERT_EQ(a.rings.size(), 1u);
  EXPECT_EQ(a.rings[0].size(), 4u);

  // An outer ring that is not an array still yields a ring, but one with no points. Having
  // geometry therefore does not promise a first point to read.
  const json numberFirst = {{"type", "Polygon"}, {"coordinates", {5}}};
  a = HvAlert::fromProperties(json::object(), &numberFirst);
  EXPECT_TRUE(a.hasGeometry());
  EXPECT_TRUE(a.rings[0].empty());
  EXPECT_EQ(a.bboxArea(), 0);
  const json point = {{"type", "Point"}, {"coordinates", {1, 2}}};
  EXPECT_FALSE(HvAlert::fromProperties(json::object(), &point).hasGeometry());
}

TEST(HvAlertTest, KindColourAndSeverityLine) {
  // Kind follows the significance letter alone and minds its case: "w" is a statement. Colour
  // starts from the same letter, but when that is missing or unknown a high severity turns it red.
  // A known "A" stays orange even at Extreme.
  struct Case {
    json p;
    AlertKind kind;
    std::uint32_t colour;
  } cases[] = {
      {{{"significance", "W"}}, AlertKind::warning, HvSignificance::warningRed},
      {{{"significance", "A"}}, AlertKind::watch, HvSignificance::watchOrange},
      {{{"significance", "Y"}}, AlertKind::advisory, HvSignificance::advisoryGreen},
      {{{"significance", "S"}}, AlertKind::statement, HvSignificance::statementGrey},
      {{{"significance", "w"}}, AlertKind::statement, HvSignificance::statementGrey},
      {{{"significance", "w"}, {"severity", "Extreme"}}, AlertKind::statement, HvSignificance::warningRed},
      {{{"severity", "Severe"}}, AlertKind::statement, HvSignificance::warningRed},
      {{{"significance", "A"}, {"severity", "Extreme"}}, AlertKind::watch, HvSignificance::watchOrange},
  };
  for (const auto& c : cases) {
    const auto a = props(c.p);
    EXPECT_EQ(a.kind(), c.kind) << c.p.dump();
    EXPECT_EQ(a.color(), c.colour) << c.p.dump();
  }
  EXPECT_EQ(props({{"severity", "Severe"}}).severityLine(), "Severe");
  EXPECT_EQ(props({{"severity", "Severe"}, {"urgency", "Immediate"}}).severityLine(), "Severe \u00B7 Immediate");
  EXPECT_EQ(props(json::object()).severityLine(), "No Data");
  EXPECT_EQ(HvSignificance::inkFor(0xFF123456), 0xFF123456u);
  HvSignificance::setInkSource([] { return HvSignificanceInks{1, 2, 3, 4}; });
  EXPECT_EQ(HvSignificance::inkFor(HvSignificance::warningRed), 1u);
  EXPECT_EQ(HvSignificance::inkFor(HvSignificance::watchOrange), 2u);
  EXPECT_EQ(HvSignificance::inkFor(HvSignificance::advisoryGreen), 3u);
  EXPECT_EQ(HvSignificance::inkFor(HvSignificance::statementGrey), 4u);
}

TEST(HvAlertTest, EndExpiryProgressAndRemaining) {
  const auto a = props({{"issued_at", "2024-05-20T10:00:00Z"}, {"expires", "2024-05-20T12:00:00Z"},
                        {"ends", "2024-05-20T11:00:00Z"}});
  const auto issued = *a.issued;
  EXPECT_EQ(*a.end(), issued + 1h);  // ends decides even when earlier
  EXPECT_FALSE(a.expiredAt(issued + 59min));
  EXPECT_TRUE(a.expiredAt(issued + 1h));
  // Progress is the share of time left, not used: 1 at issue, 0.5 after 30 of the 60 minutes, and
  // held at 0 past the end. Remaining time has no such floor and goes negative.
  EXPECT_DOUBLE_EQ(a.progressAt(issued), 1.0);
  EXPECT_DOUBLE_EQ(a.progressAt(issued + 30min), 0.5);
  EXPECT_DOUBLE_EQ(a.progressAt(issued + 2h), 0.0);
  EXPECT_EQ(a.remainingAt(issued + 90min), -std::chrono::microseconds(30min));
  // Noon at two hours ahead of UTC is 10:00Z, the same instant as issued. Without an issue time
  // there is no span to measure against, so progress is 0.
  const auto noIssue = props({{"expires", "2024-05-20T12:00:00+02:00"}});
  EXPECT_EQ(noIssue.progressAt(issued), 0.0);
  EXPECT_EQ(*noIssue.end(), issued);
  EXPECT_FALSE(props(json::object()).expiredAt(issued));
  EXPECT_EQ(props(json::object()).remainingAt(issued).count(), 0);
}

TEST(HvAlertTest, RankingIsAStrictWeakOrderWithMissingTimesOldest) {
  std::vector<HvAlert> alerts;
  std::mt19937 rng(7);
  for (int i = 0; i < 60; ++i) {
    json p = {{"id", i}, {"significance", std::string(1, "WAYS"[rng() % 4])}};
    if (rng() % 3) p["issued_at"] = "2024-05-20T1" + std::to_string(rng() % 3) + ":00:00Z";
    alerts.push_back(props(p));
  }
  for (const auto& a : alerts) {
    // Irreflexive, asymmetric and transitive: std::sort has undefined behaviour with a comparison
    // that breaks these rules.
    EXPECT_FALSE(rankBefore(a, a));
    for (const auto& b : alerts) {
      if (rankBefore(a, b)) {
        EXPECT_FALSE(rankBefore(b, a));
      }
      for (const auto& c : alerts) {
        if (rankBefore(a, b) && rankBefore(b, c)) {
          EXPECT_TRUE(rankBefore(a, c));
        }
      }
    }
  }
  // Kind is compared before time, so the undated warning still precedes a watch issued a year
  // later. The ids are chosen so that sorting by id would give the opposite order.
  const auto withTime = props({{"id", 5}, {"significance", "W"}, {"issued_at", "2024-05-20T10:00:00Z"}});
  const auto without = props({{"id", 1}, {"significance", "W"}});
  const auto watch = props({{"id", 0}, {"significance", "A"}, {"issued_at", "2025-01-01T00:00:00Z"}});
  EXPECT_TRUE(rankBefore(withTime, without));
  EXPECT_TRUE(rankBefore(without, watch));
}

TEST(AlertLinkTest, ShortIdsAreEightBase62CharactersAndAPermutation) {
  EXPECT_FALSE(alertShortId(-1));
  // Valid ids run from 0 to 2^46 - 1, about 7.0e13. Eight base-62 characters allow about 2.2e14
  // values, so a fixed length is enough.
  EXPECT_FALSE(alertShortId(std::int64_t(1) << 46));
  ASSERT_TRUE(alertShortId((std::int64_t(1) << 46) - 1));
  std::set<std::string> seen;
  for (std::int64_t id : {std::int64_t(0), std::int64_t(1), std::int64_t(2), std::int64_t(123456789),
                          (std::int64_t(1) << 46) - 1}) {
    const auto s = alertShortId(id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size(), 8u);
    EXPECT_EQ(s->find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
    EXPECT_EQ(alertIdOfShortId(*s), id);
    seen.insert(*s);
  }
  EXPECT_EQ(seen.size(), 5u);
  // Adds the 2000 ids from 1000 to 2999, none of them among the five above, so 2005 texts mean no
  // collision.
  for (std::int64_t id = 1000; id < 3000; ++id) seen.insert(*alertShortId(id));
  EXPECT_EQ(seen.size(), 2005u);
  EXPECT_NE(*alertShortId(1000), *alertShortId(1001));
  HvAlertLinkSettings other;
  // One changed bit in a round key gives the same id another text, so a short id must be read back
  // with the settings that made it.
  other.roundKeys[2] ^= 1;
  EXPECT_NE(alertShortId(77), alertShortId(77, other));
  EXPECT_EQ(alertPageUrl(5), "https://halvane.net/alerts/" + *alertShortId(5) + "/");
  EXPECT_FALSE(alertPageUrl(-3));
}

TEST(ProtectiveActionTest, TableThenFirstSentenceThenPointer) {
  auto alert = [](std::string event, std::optional<std::string> instruction) {
    HvAlert a;
    a.event = std::move(event);
    a.instruction = std::move(instruction);
    return a;
  };
  EXPECT_EQ(protectiveAction(alert("Tornado Warning", "Run.")),
            "Go to a small inside room on the lowest floor, away from windows.");
  // The table lookup minds case: this name misses it, and the first sentence of the instruction is
  // used instead.
  EXPECT_EQ(protectiveAction(alert("tornado warning", "Run now.  Then hide.")), "Run now.");
  EXPECT_EQ(protectiveAction(alert("Winter Storm Warning", "Travel  could be\nvery difficult.  Stay home.")),
            "Travel could be very difficult.");
  EXPECT_EQ(protectiveAction(alert("Winter Storm Warning", "TAKE COVER NOW. MOVE TO A BASEMENT.")), "Take cover now.");
  // The question mark does not end the sentence, and with no full stop the whole text comes back,
  // its spaces collapsed.
  EXPECT_EQ(protectiveAction(alert("Winter Storm Warning", "Is it safe? Stay  inside")), "Is it safe? Stay inside");
  EXPECT_EQ(protectiveAction(alert("Winter Storm Warning", " \n\t ")), "Open the warning for what to do.");
  EXPECT_EQ(protectiveAction(alert("Winter Storm Warning", std::nullopt)), "Open the warning for what to do.");
  EXPECT_EQ(inWarningLine(alert("Severe Thunderstorm Warning", {})),
            "If you are in the warned area, go to your safe place now.");
  EXPECT_FALSE(inWarningLine(alert("Flash Flood Warning", {})));
  EXPECT_FALSE(inWarningLine(alert("Tornado Watch", {})));
}

}  // namespace
}  // namespace hv
