/*
 * Tests how radar and server couplets are merged, how the merged list is gated against storm
 * cells, and how couplet values become text. The builders put everything around one point and one
 * fixed time, so a case differs only in the distance, time or id it states. Gate tests feed
 * mergeCouplets output into gateCouplets, so a change to the pairing rules can show up there as
 * well. Most limits are checked by a pair of values just inside and just outside.
 */
#include "app/data/level2/map_couplets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace hv {
namespace {

using namespace std::chrono_literals;
// A fixed instant, also passed as the current time, keeps the results independent of the real
// clock.
const HvTime kNow = HvTime(std::chrono::seconds(1'760'000'000));
constexpr double kLat = 41.0, kLon = -88.0, kHalf = 0.05;  // the cell: a square ±0.05° about this point

// Degrees of longitude east of the cell's east edge that make `km` on the flat frame.
double eastOfCell(double km) { return kLon + kHalf + km / (111.32 * std::cos(kLat * std::numbers::pi / 180)); }

// `dLat` shifts the whole square north. The four corners run around the outline and the first is
// not repeated at the end.
HvStormCell cell(std::int64_t id, std::optional<HvTime> valid = kNow, double dLat = 0) {
  HvStormCell c;
  c.stormId = id;
  c.outline = {{kLat - kHalf + dLat, kLon - kHalf}, {kLat - kHalf + dLat, kLon + kHalf},
               {kLat + kHalf + dLat, kLon + kHalf}, {kLat + kHalf + dLat, kLon - kHalf}};
  c.validTime = valid;
  return c;
}

RadarCouplet radar(int track, double lat, double lon, std::optional<HvTime> t = kNow,
                   CoupletStrength s = CoupletStrength::weak) {
  RadarCouplet r;
  r.trackId = track;
  r.site = "KLOT";
  r.lat = lat;
  r.lon = lon;
  // With no time given the field keeps its default, which the tests use for a couplet of unknown
  // time.
  if (t) r.time = UtcInstant(std::chrono::duration_cast<std::chrono::milliseconds>(t->time_since_epoch()));
  r.strength = s;
  return r;
}

HvServerCouplet server(std::int64_t id, double lat, double lon, std::optional<std::int64_t> storm = std::nullopt,
                       std::optional<HvTime> seen = kNow) {
  HvServerCouplet s;
  s.coupletId = id;
  s.position = {lat, lon};
  s.stormId = storm;
  s.lastSeen = seen;
  return s;
}

// Latitude north of kLat that lies `km` away by the shear code's distance.
double northBy(double km) { return kLat + km / 111.19492664455873; }

TEST(MergeCouplets, PairsByDistanceAndTime) {
  // Each failing row breaks one limit alone: 5.1 km with no time difference, then 310 s at only 1
  // km.
  struct Case {
    const char* name;
    double km;
    std::chrono::seconds apart;
    bool merged;
  } cases[] = {
      {"4.9 km, 290 s", 4.9, 290s, true},
      {"5.1 km", 5.1, 0s, false},
      {"310 s apart", 1.0, 310s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = mergeCouplets({radar(17, kLat, kLon)}, {server(5, northBy(c.km), kLon, 9, kNow + c.apart)}, std::nullopt);
    // A merged pair is one entry under the radar key. Otherwise the radar couplet comes first and
    // the server couplet follows as its own entry.
    ASSERT_EQ(out.size(), c.merged ? 1u : 2u);
    EXPECT_EQ(out[0].server.has_value(), c.merged);
    EXPECT_EQ(out[0].key(), "r:KLOT:17");
    // The radar couplet carries no storm id, so 9 can only have come from its server couplet.
    if (c.merged) { EXPECT_EQ(out[0].stormId, 9); }
    if (!c.merged) { EXPECT_EQ(out[1].key(), "s:5"); }
  }
  // The time given stands in for a server couplet that was never seen.
  EXPECT_EQ(mergeCouplets({radar(1, kLat, kLon)}, {server(5, kLat, kLon, 9, std::nullopt)}, kNow + 400s).size(), 2u);
  EXPECT_EQ(mergeCouplets({radar(1, kLat, kLon, std::nullopt)}, {server(5, kLat, kLon, 9, kNow + 400s)}, kNow).size(), 1u)
      << "a radar couplet without a time is not held back by time";

  // The nearer of two radar couplets takes the server couplet; the other stands alone.
  const auto two = mergeCouplets({radar(1, northBy(4), kLon), radar(2, northBy(3), kLon)}, {server(5, kLat, kLon)}, kNow);
  // Both radar couplets are within pairing distance and the farther one is listed first, so taking
  // the first match would fail here. The output keeps the radar input order.
  ASSERT_EQ(two.size(), 2u);
  EXPECT_FALSE(two[0].server);
  EXPECT_TRUE(two[1].server);
}

TEST(MergeCouplets, Strengths) {
  // Rotation speed outranks shear: 14.9 m/s stays weak although its shear of 0.01 would be enough
  // alone, as the 0.008 row shows. An alert gives moderate even at 5 m/s.
  struct Case {
    const char* name;
    bool alerted;
    std::optional<double> vrot, shear;
    CoupletStrength want;
  } cases[] = {
      {"alerted, 5 m/s", true, 5, std::nullopt, CoupletStrength::moderate},
      {"15 m/s", false, 15, std::nullopt, CoupletStrength::moderate},
      {"14.9 m/s despite shear", false, 14.9, 0.01, CoupletStrength::weak},
      {"shear 0.008", false, std::nullopt, 0.008, CoupletStrength::moderate},
      {"neither", false, std::nullopt, std::nullopt, CoupletStrength::weak},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = server(1, kLat, kLon);
    s.alerted = c.alerted;
    s.vrotMs = c.vrot;
    s.shear = c.shear;
    EXPECT_EQ(serverCoupletStrength(s), c.want);
  }
  auto alerted = server(1, kLat, kLon);
  alerted.alerted = true;
  // An alerted server couplet raises a weak radar couplet to moderate, but the next check shows
  // that it does not pull a strong one down.
  EXPECT_EQ(mergeCouplets({radar(1, kLat, kLon)}, {alerted}, kNow)[0].strength, CoupletStrength::moderate);
  EXPECT_EQ(mergeCouplets({radar(1, kLat, kLon, kNow, CoupletStrength::strong)}, {alerted}, kNow)[0].strength,
            CoupletStrength::strong);
  auto noId = server(-1, kLat, kLon);
  // An id of -1 is kept in the key as it is, and a default-built couplet still has a key.
  EXPECT_EQ(mergeCouplets({}, {noId}, kNow)[0].key(), "s:-1");
  EXPECT_EQ(HvCouplet{}.key(), "s:0");
}

TEST(GateCouplets, FeedFreshnessAndTheSwitch) {
  // This couplet lies in the middle of the cell and shares its time, so a row that keeps nothing
  // does so because of the switch or the feed time.
  const std::vector<HvCouplet> inside = mergeCouplets({radar(1, kLat, kLon)}, {}, kNow);
  // Age is the current time minus the valid time: 900 s is still kept and 901 s is not. A time
  // ahead of the clock counts as fresh, while a missing one drops every couplet.
  struct Case {
    const char* name;
    bool enabled;
    std::optional<HvTime> valid;
    std::size_t kept;
  } cases[] = {
      {"storms layer off", false, kNow, 0},
      {"no valid time", true, std::nullopt, 0},
      {"901 s old", true, kNow - 901s, 0},
      {"900 s old", true, kNow - 900s, 1},
      {"in the future", true, kNow + 60s, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gateCouplets(inside, c.enabled, {cell(7)}, c.valid, kNow).size(), c.kept);
  }
}

TEST(GateCouplets, AttachesToCellsByPositionTimeOrStormId) {
  // An empty `cellId` means the couplet is dropped. Distance is measured from the cell's edge and
  // passes at 2.9 km but not at 3.1; the time gap passes at 590 s but not at 610. A storm id from
  // a merged server couplet attaches the couplet where distance or a missing time would rule it
  // out.
  struct Case {
    const char* name;
    RadarCouplet r;
    std::optional<HvServerCouplet> s;
    std::optional<std::int64_t> cellId;
  } cases[] = {
      {"2.9 km out, 590 s", radar(1, kLat, eastOfCell(2.9), kNow + 590s), std::nullopt, 7},
      {"3.1 km out", radar(1, kLat, eastOfCell(3.1)), std::nullopt, std::nullopt},
      {"610 s apart", radar(1, kLat, kLon, kNow + 610s), std::nullopt, std::nullopt},
      {"3.1 km out, merged with a couplet of storm 7", radar(1, kLat, eastOfCell(3.1)),
       server(4, kLat, eastOfCell(3.1), 7), 7},
      {"no time: only through its server couplet", radar(1, kLat, kLon, std::nullopt), std::nullopt, std::nullopt},
      {"no time, merged with storm 8", radar(1, kLat, kLon, std::nullopt), server(4, kLat, kLon, 8), 8},
  };
  // Cell 8 lies one degree, about 111 km, north of the couplets, so it can be reached only by
  // storm id. In the last row the couplet sits inside cell 7 and still goes to 8: the id beats the
  // position.
  const std::vector<HvStormCell> cells{cell(7), cell(8, kNow, 1.0)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HvServerCouplet> servers;
    if (c.s) servers.push_back(*c.s);
    const auto out = gateCouplets(mergeCouplets({c.r}, servers, kNow), true, cells, kNow, kNow);
    ASSERT_EQ(out.size(), c.cellId ? 1u : 0u);
    if (c.cellId) {
      EXPECT_EQ(out[0].stormId, c.cellId);
      ASSERT_TRUE(out[0].cell);
      EXPECT_EQ(out[0].cell->stormId, c.cellId);
    }
  }
  // Overlapping cells: the first in order wins.
  const auto overlap = gateCouplets(mergeCouplets({radar(1, kLat, kLon)}, {}, kNow), true, {cell(3), cell(4)}, kNow, kNow);
  // Cells 3 and 4 have the same outline, so distance cannot decide between them.
  ASSERT_EQ(overlap.size(), 1u);
  EXPECT_EQ(overlap[0].stormId, 3);
  // A server couplet naming a storm that is not current is dropped, even inside a cell.
  EXPECT_TRUE(gateCouplets(mergeCouplets({}, {server(2, kLat, kLon, 99)}, kNow), true, {cell(7)}, kNow, kNow).empty());
  // A server couplet without a storm id is placed by position.
  EXPECT_EQ(gateCouplets(mergeCouplets({}, {server(2, kLat, kLon)}, kNow), true, {cell(7)}, kNow, kNow).size(), 1u);
  // A cell outline of two points is reached only by storm id.
  HvStormCell line = cell(5);
  // Two points enclose no area, so the distance is infinite even for a couplet close to the line.
  line.outline.resize(2);
  EXPECT_TRUE(std::isinf(kmToCell({kLat, kLon}, line)));
  EXPECT_TRUE(gateCouplets(mergeCouplets({radar(1, kLat, kLon)}, {}, kNow), true, {line}, kNow, kNow).empty());
  EXPECT_EQ(gateCouplets(mergeCouplets({}, {server(2, kLat, kLon, 5)}, kNow), true, {line}, kNow, kNow).size(), 1u);
}

TEST(CoupletTexts, Table) {
  const auto us = HvUnitSystem::us, si = HvUnitSystem::metric;
  RadarCouplet c;
  // The trend compares outbound minus inbound, here 15 - (-10) = 25 m/s, with the previous value.
  // A gain of 5 m/s is 11.2 mph and shows as +11.
  c.inbound = -10;
  c.outbound = 15;
  c.trend = CoupletTrend::strengthening;
  c.previousDeltaV = 20;  // changed by +5 m/s
  EXPECT_EQ(coupletTrendLabel(c, us), "Strengthening, +11 mph");
  c.trend = CoupletTrend::weakening;
  // 25 - 27.5 = -2.5 m/s, and times 3.6 that is -9 km/h.
  c.previousDeltaV = 27.5;  // -2.5 m/s
  EXPECT_EQ(coupletTrendLabel(c, si), "Weakening, -9 km/h");
  c.trend = CoupletTrend::strengthening;
  // A gain of 0.1 m/s is 0.2 mph, which rounds to zero and then loses its plus sign.
  c.previousDeltaV = 24.9;  // +0.1 m/s
  EXPECT_EQ(coupletTrendLabel(c, us), "Strengthening, 0 mph");
  // Without a previous value there is no change to state, so the label stands alone.
  c.previousDeltaV.reset();
  EXPECT_EQ(coupletTrendLabel(c, us), "Strengthening");
  c.trend = CoupletTrend::fresh;
  EXPECT_EQ(coupletTrendLabel(c, us), "New this scan");
  c.trend = CoupletTrend::steady;
  EXPECT_EQ(coupletTrendLabel(c, us), "Steady");

  c.rangeKm = 37;
  c.azimuth = 226;
  EXPECT_EQ(coupletFromRadar(c, us), "23 mi SW (226°)");
  // The printed angle rounds up to 360 and is not wrapped to 0, while the compass name still comes
  // out as N.
  c.azimuth = 359.6;
  EXPECT_EQ(coupletFromRadar(c, si), "37 km N (360°)");

  // Feet are rounded to hundreds: 488 m is 1,601 ft and 1585 m is 5,200 ft.
  c.baseM = 488, c.topM = 1585, c.tilts = 3;
  EXPECT_EQ(coupletHeights(c, us), "1,600 to 5,200 ft, 3 tilts");
  // In metric each end picks its own unit, so one range can mix metres and kilometres.
  c.baseM = 480, c.topM = 1300, c.tilts = 2;
  EXPECT_EQ(coupletHeights(c, si), "480 m to 1.3 km, 2 tilts");
  // With a single tilt only the base is shown, here 480 m or 1,575 ft; the top of 1300 m is still
  // set but left out.
  c.tilts = 1;
  EXPECT_EQ(coupletHeights(c, us), "1,600 ft, 1 tilt");

  // The unit or number of decimals is chosen before rounding, hence "1000 m" for 995 and "10.0 km"
  // for 9.96. Speeds drop their sign, so -25 and 25 m/s read the same.
  struct Case {
    std::string got, want;
  } cases[] = {
      {coupletHeight(si, 995), "1000 m"},      {coupletHeight(si, 1000), "1.0 km"},
      {coupletHeight(si, 483), "480 m"},       {coupletHeight(us, 3810), "12,500 ft"},
      {coupletHeight(us, 30), "100 ft"},       {coupletDistance(si, 9.43), "9.4 km"},
      {coupletDistance(si, 23.2), "23 km"},    {coupletDistance(si, 9.96), "10.0 km"},
      {coupletDistance(us, 16.09344), "10 mi"}, {coupletSpeed(us, 25), "56 mph (49 kt)"},
      {coupletSpeed(si, 25), "90 km/h (49 kt)"}, {coupletSpeed(us, -25), "56 mph (49 kt)"},
  };
  for (const auto& c2 : cases) EXPECT_EQ(c2.got, c2.want);
}

}  // namespace
}  // namespace hv
