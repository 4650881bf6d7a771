// The rules behind the map's alerts, on small hand-made alerts.
#include "app/state/radar/map_alerts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "app/data/feeds/obs_field/obs_field_feed.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// An alert whose one ring is the box around (lat, lon) of the given half size.
HvAlert alertAt(std::int64_t id, const char* sig, const char* ph, double lat, double lon, double half = 0.1) {
  HvAlert a;
  a.id = id;
  a.significance = sig;
  a.phenomena = ph;
  a.rings = {{{lat - half, lon - half}, {lat - half, lon + half}, {lat + half, lon + half}, {lat + half, lon - half}}};
  return a;
}

std::vector<std::int64_t> ids(const std::vector<HvAlert>& list) {
  std::vector<std::int64_t> out;
  for (const auto& a : list) out.push_back(a.id);
  return out;
}

TEST(MapAlerts, DangerRankFollowsTheFirstRuleThatHolds) {
  struct {
    const char *sig, *ph, *severity;
    int rank;
  } cases[] = {
      {"W", "TO", nullptr, 5}, {"W", "FF", nullptr, 5}, {"W", "EW", nullptr, 5}, {"W", "SV", nullptr, 4},
      {"A", "TO", "Extreme", 5}, {"A", "TO", nullptr, 3}, {"Y", "WI", "Severe", 2}, {"S", "MA", nullptr, 1},
      {"", "", "Severe", 4},   {"", "", "severe", 1},    {"w", "TO", nullptr, 1},  {"", "", nullptr, 1},
  };
  for (const auto& c : cases) {
    HvAlert a;
    if (*c.sig) a.significance = c.sig;
    if (*c.ph) a.phenomena = c.ph;
    if (c.severity) a.severity = c.severity;
    EXPECT_EQ(dangerRank(a), c.rank) << c.sig << c.ph << (c.severity ? c.severity : "");
  }
}

TEST(MapAlerts, RankingPutsNearDangerFirstThenFarByDistance) {
  const GeoPoint anchor{35, -97};
  // Near: a severe thunderstorm warning on the anchor, a tornado warning a degree away.
  auto svr = alertAt(1, "W", "SV", 35, -97);
  auto tor = alertAt(2, "W", "TO", 36, -97);
  // Far: an extreme watch 3 degrees away, an advisory 2 degrees away, one without rings.
  auto extreme = alertAt(3, "A", "TO", 38, -97);
  extreme.severity = "Extreme";
  auto adv = alertAt(4, "Y", "WI", 37, -97);
  HvAlert ringless = alertAt(5, "W", "TO", 0, 0);
  ringless.rings.clear();
  const std::vector<HvAlert> all{ringless, extreme, svr, adv, tor};
  EXPECT_EQ(ids(rankByDanger(all, anchor)), (std::vector<std::int64_t>{2, 1, 4, 3, 5}));
  EXPECT_EQ(dangerDistance(svr, anchor), 0);  // inside the box
  EXPECT_TRUE(std::isinf(dangerDistance(ringless, anchor)));

  // Exactly 1.4 degrees is near: the advisory there beats a tornado warning just beyond.
  HvAlert at14 = alertAt(6, "Y", "WI", 0, 0);
  at14.rings = {{{1.4, 0}, {1.4, 0}, {1.4, 0}}};
  auto beyond = alertAt(7, "W", "TO", 1.5, 0, 0.0001);
  EXPECT_EQ(dangerDistance(at14, GeoPoint{0, 0}), kNearDegrees);
  EXPECT_EQ(ids(rankByDanger({beyond, at14}, GeoPoint{0, 0})), (std::vector<std::int64_t>{6, 7}));

  // No anchor: every alert is at 0, so danger, then issue time decide.
  EXPECT_EQ(ids(rankByDanger({adv, svr, tor}, std::nullopt)), (std::vector<std::int64_t>{2, 1, 4}));
}

TEST(MapAlerts, MissingIssueTimeRanksOldestThenInputPosition) {
  // Equal danger and distance: the later issue first, none last, then the order they came in. The
  // order must hold however the input is shuffled (a cycle here would make sorting undefined).
  const tk::TimePoint t0{};
  std::vector<HvAlert> all;
  for (int i = 0; i < 40; ++i) {
    auto a = alertAt(i, "W", "SV", 35, -97);
    if (i % 3 == 0) a.issued = t0 + std::chrono::minutes(i);
    all.push_back(a);
  }
  const auto ranked = rankByDanger(all, GeoPoint{35, -97});
  for (std::size_t i = 1; i < ranked.size(); ++i) {
    const auto &a = ranked[i - 1], &b = ranked[i];
    if (a.issued && b.issued) {
      EXPECT_GT(*a.issued, *b.issued);
    } else if (!a.issued && !b.issued) {
      EXPECT_LT(a.id, b.id);
    } else {
      EXPECT_TRUE(a.issued) << "a timed alert after an untimed one";
    }
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    auto shuffled = all;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    const auto again = rankByDanger(shuffled, GeoPoint{35, -97});
    // The timed ones come out the same; the untimed ones follow in their new input order.
    for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(again[i].id, ranked[i].id);
    EXPECT_FALSE(again[14].issued);
  }
}

TEST(MapAlerts, PaintOrderLargestFirstAndReplayKeepsWhatWasInForce) {
  auto small = alertAt(1, "W", "TO", 35, -97, 0.1);
  auto large = alertAt(2, "A", "TO", 35, -97, 2);
  auto mid = alertAt(3, "Y", "WI", 35, -97, 0.5);
  EXPECT_EQ(ids(sortByArea({small, large, mid})), (std::vector<std::int64_t>{2, 3, 1}));

  const tk::TimePoint T = tk::TimePoint{} + 1000h;
  small.issued = T + 1min;        // issued after the replay time: not painted
  mid.onset = T - 1h;             // out by T
  mid.issued = T + 5min;          // the earlier of onset and issue decides
  auto ended = alertAt(4, "W", "SV", 35, -97, 1);
  ended.issued = T - 2h;
  ended.endedAt = T + 10min;      // ended since: painted
  auto endedBefore = alertAt(5, "W", "SV", 35, -97, 0.3);
  endedBefore.endedAt = T;        // ended by T: not painted
  auto hidden = alertAt(6, "S", "MA", 35, -97, 0.2);
  auto passes = [](const HvAlert& a) { return a.id != 6; };
  const auto byArea = sortByArea({small, large, mid});
  EXPECT_EQ(ids(paintedAt(byArea, {ended, endedBefore, hidden, large}, T, passes)),
            (std::vector<std::int64_t>{2, 4, 3}));
}

TEST(MapAlerts, PointInRingIsEvenOdd) {
  // A U shape: the notch is outside.
  const std::vector<ScreenXY> u{{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
  struct {
    ScreenXY p;
    bool in;
  } cases[] = {{{5, 20}, true}, {{25, 20}, true}, {{15, 20}, false}, {{15, 5}, true}, {{-1, 5}, false}, {{31, 5}, false},
               {{15, 31}, false}};
  for (const auto& c : cases) EXPECT_EQ(pointInRing(u, c.p), c.in) << c.p.x << "," << c.p.y;
  EXPECT_FALSE(pointInRing({}, {0, 0}));
  EXPECT_FALSE(pointInRing({{0, 0}, {10, 10}}, {5, 5}));
}

TEST(MapAlerts, BadgesAndTexts) {
  std::vector<HvAlert> all{alertAt(1, "W", "TO", 0, 0), alertAt(2, "W", "SV", 0, 0), alertAt(3, "A", "TO", 0, 0),
                           alertAt(4, "Y", "WI", 0, 0), alertAt(5, "X", "", 0, 0)};
  all.push_back(HvAlert{});  // no letter: a statement
  EXPECT_EQ(badgeCounts(all), (std::array<int, 4>{2, 1, 1, 2}));

  EXPECT_EQ(emptyNote({.wide = true}), "No active alerts in this view. Pan or zoom out to find some.");
  EXPECT_EQ(emptyNote({.wide = false, .noKinds = true, .hiddenInView = 3}),
            "No alert kind is selected, so nothing can show. Pick one above.");
  EXPECT_EQ(emptyNote({.wide = false}), "No alerts of these types in this view. Pan or zoom out to find some.");
  EXPECT_EQ(emptyNote({.wide = false, .hiddenInView = 1}),
            "Nothing here matches the alert types you have picked. 1 other alert is in this view.");
  EXPECT_EQ(emptyNote({.wide = false, .hiddenInView = 2}),
            "Nothing here matches the alert types you have picked. 2 other alerts are in this view.");

  for (auto [n, text] : {std::pair{0LL, "0"}, {999LL, "999"}, {1234LL, "1,234"}, {1000000LL, "1,000,000"}}) {
    EXPECT_EQ(groupedCount(n), text);
  }
  EXPECT_EQ(stationBarbsStatus({.stations = 1300, .speedUnit = true, .barbPoints = 1234, .airfieldsOnly = true}),
            "Barbs at 1,234 reporting stations, thinned so none overlap. Barbs are in knots. Airfields only at "
            "this zoom.");
  EXPECT_EQ(stationBarbsStatus({.stations = 4}),
            "The station service did not say what unit its winds are in, so no barbs are drawn.");
  EXPECT_EQ(stationBarbsStatus({.tooWide = true, .failed = true}).substr(0, 32), "Zoom in for station barbs, or ch");
  EXPECT_EQ(stationBarbsStatus({.failed = true}), "Station reports unavailable. Retrying on the next refresh.");
  EXPECT_EQ(stationBarbsStatus({}), "No station winds in this view yet.");
}

}  // namespace
}  // namespace hv
