/*
 * Follows rotation couplets from single-tilt detections to tracks that last over several volumes.
 * stackTilts joins detections of neighbouring tilts into couplets without a track, CoupletTracker
 * gives them a track number and a trend by comparing them with earlier ones, and ShearStore drives
 * both from decoded chunks, so its chunks must arrive in time order. The list encoding of couplets
 * and the choice of a volume for a given time are checked as well.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/data/level2/shear_store.h"

namespace hv {
namespace {

// Half of 12742 km is a radius of 6371 km, which gives about 111.19 km per degree.
constexpr double kKmPerDegree = 12742.0 / 2 * M_PI / 180;  // along a meridian

// Moves the point along the meridian only, so the distance between two detections is simply the
// difference of their `northKm`.
ShearDetection detection(double northKm, CoupletStrength strength = CoupletStrength::strong, double gateDv = 26,
                         double height = 500) {
  ShearDetection d;
  d.lat = 35 + northKm / kKmPerDegree;
  d.lon = -97;
  d.gateLow = -gateDv / 2;
  d.gateHigh = gateDv / 2;
  d.inbound = -gateDv / 2;
  d.outbound = gateDv / 2;
  d.strength = strength;
  d.heightM = height;
  return d;
}

TEST(StackTilts, JoinsNeighbouringTiltsWithinFourKilometres) {
  auto two = stackTilts("KTLX", {{0.5, {detection(0)}}, {0.9, {detection(3.99, CoupletStrength::weak, 20, 900)}}});
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].tilts, 2);
  EXPECT_EQ(two[0].baseM, 500);
  EXPECT_EQ(two[0].topM, 900);
  EXPECT_EQ(two[0].strength, CoupletStrength::strong);  // the stronger of the first two entries
  EXPECT_EQ(two[0].trackId, 0);
  // 4.1 km is too far to join, and once more than one tilt has been searched, a detection seen on
  // a single tilt is not reported.
  EXPECT_TRUE(stackTilts("KTLX", {{0.5, {detection(0)}}, {0.9, {detection(4.1)}}}).empty());
  // Tilt 2 may join a stack last seen on tilt 0; tilt 3 may not.
  EXPECT_EQ(stackTilts("KTLX", {{0.5, {detection(0)}}, {0.9, {}}, {1.3, {detection(1)}}}).size(), 1u);
  EXPECT_TRUE(stackTilts("KTLX", {{0.5, {detection(0)}}, {0.9, {}}, {1.3, {}}, {1.8, {detection(1)}}}).empty());
  // One tilt searched so far: every detection stands alone, strongest first.
  auto single = stackTilts("KTLX", {{0.5, {detection(0, CoupletStrength::weak), detection(20)}}});
  ASSERT_EQ(single.size(), 2u);
  EXPECT_EQ(single[0].strength, CoupletStrength::strong);
}

// `deltaV` is split evenly around zero: 30 gives 15 inbound and 15 outbound. A `trackId` of 0
// means that no track has been given yet.
RadarCouplet couplet(double northKm, int trackId, CoupletStrength strength = CoupletStrength::moderate,
                     double deltaV = 30) {
  RadarCouplet c;
  c.lat = 35 + northKm / kKmPerDegree;
  c.lon = -97;
  c.trackId = trackId;
  c.strength = strength;
  c.inbound = -deltaV / 2;
  c.outbound = deltaV / 2;
  return c;
}

TEST(CoupletTracker, KeepsTracksAndTrends) {
  CoupletTracker tracker;
  // The arguments are the new couplets, those already found in this volume, and those of the
  // previous volume. With nothing to match, a new track starts at 1.
  auto first = tracker.assign({couplet(0, 0)}, {}, {});
  ASSERT_EQ(first[0].trackId, 1);
  EXPECT_EQ(first[0].trend, CoupletTrend::fresh);

  auto near = tracker.assign({couplet(7, 0)}, {}, first);
  EXPECT_EQ(near[0].trackId, 1);
  EXPECT_EQ(near[0].trend, CoupletTrend::steady);
  EXPECT_EQ(near[0].previousDeltaV, 30);

  // 7 km still matched and 9 km does not, so this couplet gets the next number and no previous
  // value to compare with.
  auto far = tracker.assign({couplet(9, 0)}, {}, first);
  EXPECT_EQ(far[0].trackId, 2);
  EXPECT_EQ(far[0].trend, CoupletTrend::fresh);
  EXPECT_FALSE(far[0].previousDeltaV);
  auto sameVolume = tracker.assign({couplet(9, 0)}, {couplet(6, 7)}, first);
  EXPECT_EQ(sameVolume[0].trackId, 7);  // matched against this volume's earlier couplets

  // The previous couplet is moderate with 30. A change of 5 is enough: 25 weakens, 25.1 is steady.
  // Strengthening is decided first, by a higher class or a rise of 5: weak with 36 strengthens
  // despite its lower class, and strong with 20 despite its drop of 10.
  struct Case {
    CoupletStrength now;
    double deltaV;
    CoupletTrend expected;
  } trends[] = {{CoupletStrength::moderate, 35, CoupletTrend::strengthening},
                {CoupletStrength::moderate, 25, CoupletTrend::weakening},
                {CoupletStrength::moderate, 25.1, CoupletTrend::steady},
                {CoupletStrength::weak, 36, CoupletTrend::strengthening},
                {CoupletStrength::weak, 30, CoupletTrend::weakening},
                {CoupletStrength::strong, 20, CoupletTrend::strengthening}};
  for (const auto& k : trends) {
    auto t = tracker.assign({couplet(1, 0, k.now, k.deltaV)}, {}, first);
    EXPECT_EQ(t[0].trend, k.expected) << k.deltaV;
  }
  // Two fresh couplets near one previous couplet: the first takes its track.
  auto both = tracker.assign({couplet(1, 0), couplet(2, 0)}, {}, first);
  // A track goes to one couplet per volume; otherwise two couplets on the map would share a
  // history.
  EXPECT_EQ(both[0].trackId, 1);
  EXPECT_NE(both[1].trackId, 1);
}

TEST(CoupletVolumeAt, PicksTheVolumeForATime) {
  const UtcInstant t0(std::chrono::milliseconds(1'600'000'000'000));
  std::vector<CoupletVolume> volumes{{t0, {}}, {t0 + std::chrono::minutes(5), {couplet(0, 1)}}};
  EXPECT_EQ(coupletVolumeAt(volumes, std::nullopt)->time, volumes[1].time);
  // The newest volume that began at or before the time is chosen; 200 s is still before the second
  // one at 300 s.
  EXPECT_EQ(coupletVolumeAt(volumes, t0 + std::chrono::seconds(200))->time, t0);
  EXPECT_EQ(coupletVolumeAt(volumes, t0 + std::chrono::minutes(5) + std::chrono::seconds(720))->time, volumes[1].time);
  // A volume answers for up to 720 s after its start. One second more gives none, so old couplets
  // are not shown as current.
  EXPECT_FALSE(coupletVolumeAt(volumes, t0 + std::chrono::minutes(5) + std::chrono::seconds(721)));
  EXPECT_FALSE(coupletVolumeAt(volumes, t0 - std::chrono::seconds(1)));
  EXPECT_FALSE(coupletVolumeAt({}, t0));
}

TEST(RadarCouplet, RoundTripsAndRefusesMalformedLists) {
  RadarCouplet c = couplet(3, 42, CoupletStrength::strong, 41);
  c.site = "KTLX";
  c.time = UtcInstant(std::chrono::milliseconds(1'600'000'000'123));
  c.tilts = 3;
  c.unfolded = true;
  c.trend = CoupletTrend::weakening;
  c.previousDeltaV = 50;
  c.diameterKm = 1;  // whole values still travel as reals
  const auto list = c.encode();
  ASSERT_EQ(list.size(), 24u);
  EXPECT_TRUE(list[16].is_number_float());
  // Goes through JSON text and not just the object, because a real written without its decimal
  // point would come back as an integer and be refused.
  const RadarCouplet back = RadarCouplet::decode(nlohmann::json::parse(list.dump()));
  EXPECT_EQ(back.encode(), list);
  EXPECT_EQ(back.time, c.time);

  RadarCouplet timeless;
  EXPECT_TRUE(timeless.encode()[2].is_null());
  EXPECT_FALSE(RadarCouplet::decode(timeless.encode()).time);

  auto shortList = list;
  shortList.erase(shortList.end() - 1);
  EXPECT_THROW(RadarCouplet::decode(shortList), std::invalid_argument);
  auto intItem = list;
  // An integer where a real belongs is refused even though its value would convert.
  intItem[3] = 0;
  EXPECT_THROW(RadarCouplet::decode(intItem), std::invalid_argument);
  auto badStrength = list;
  badStrength[21] = 3;
  EXPECT_THROW(RadarCouplet::decode(badStrength), std::invalid_argument);
  auto badTrend = list;
  badTrend[22] = 4;
  EXPECT_THROW(RadarCouplet::decode(badTrend), std::invalid_argument);

  CoupletVolume empty{UtcInstant(std::chrono::milliseconds(5)), {}};
  EXPECT_EQ(empty.encode().dump(), "[5,[]]");
  EXPECT_TRUE(CoupletVolume::decode(empty.encode()).couplets.empty());
  EXPECT_EQ(CoupletVolume::decode(CoupletVolume{c.time.value(), {c, c}}.encode()).couplets.size(), 2u);
  // One malformed couplet refuses the whole volume; it is not skipped.
  EXPECT_THROW(CoupletVolume::decode(nlohmann::json::parse("[5,[[1]]]")), std::invalid_argument);
}

// A decoded chunk of one velocity tilt: 720 half-degree radials of calm air with a couplet,
// the last ending the elevation when asked to.
struct TiltChunk {
  std::vector<std::uint8_t> calm, inbound, outbound;
  DecodedChunk chunk;

  TiltChunk(int cut, double elevation, UtcInstant start, bool ends, bool withCouplet = true)
      : calm(1200, 129), inbound(1200, 129), outbound(1200, 129) {
    // Codes decode as (code - 129) / 2: 103 is -13 m/s, 155 is +13 and the calm 129 is 0. Gate 150
    // lies at 2125 + 150 × 250 = 39625 m, so the couplet is about 40 km out with a difference of
    // 26 m/s.
    for (int g = 150; g < 153; ++g) {
      inbound[g] = 103;
      outbound[g] = 155;
    }
    for (int slot = 0; slot < 720; ++slot) {
      Radial r;
      r.site = "KTST";
      r.azimuth = slot * 0.5 + 0.25;
      r.elevation = elevation;
      r.elevationNumber = cut;
      r.azimuthSpacing = 0.5;
      // Radials are 20 ms apart, so the last one, slot 719, comes 14380 ms after `start`.
      r.time = start + std::chrono::milliseconds(20 * slot);
      r.status = (ends && slot == 719) ? RadialStatus::endOfElevation : RadialStatus::intermediate;
      r.constants = RadarConstants{35, -97, 370, 20, 30};
      MomentBlock b;
      b.name = "VEL";
      b.gates = 1200;
      b.firstGate = 2125;
      b.gateSpacing = 250;
      b.bits = 8;
      b.scale = 2;
      b.offset = 129;
      // Two half-degree radials share a row, so a row is one degree: inbound air fills 100 to 103
      // degrees and outbound air 103 to 106, side by side as rotation appears.
      const int row = slot / 2;
      const auto& data = !withCouplet ? calm : (row >= 100 && row < 103) ? inbound : (row >= 103 && row < 106) ? outbound : calm;
      b.data = data;
      r.moments.push_back(b);
      chunk.radials.push_back(std::move(r));
    }
  }
};

TEST(ShearStore, SearchesEndedLowTiltsAndTracksAcrossVolumes) {
  ShearStore store("KTST");
  const UtcInstant v1(std::chrono::milliseconds(1'600'000'000'000));
  DecodedChunk nothing;
  EXPECT_FALSE(store.ingest(nothing, v1));

  TiltChunk high(5, 7.0, v1, true);
  EXPECT_FALSE(store.ingest(high.chunk, v1));  // above 6.5 degrees: never copied
  EXPECT_EQ(store.retainedBytes(), 0u);

  TiltChunk open(1, 0.5, v1, false);
  EXPECT_FALSE(store.ingest(open.chunk, v1));  // not ended: not searched
  EXPECT_EQ(store.searched(), 0);

  TiltChunk ended(1, 0.5, v1, true);
  EXPECT_TRUE(store.ingest(ended.chunk, v1));
  EXPECT_EQ(store.searched(), 1);
  ASSERT_EQ(store.volumes().size(), 1u);
  ASSERT_EQ(store.volumes()[0].couplets.size(), 1u);
  EXPECT_EQ(store.volumes()[0].couplets[0].trackId, 1);
  // Only the ingest that searched a tilt raised the revision; the three that returned false left
  // it alone.
  EXPECT_EQ(store.revision(), 1);

  // The next volume sees the same couplet: same track, with a trend.
  const UtcInstant v2 = v1 + std::chrono::minutes(5);
  TiltChunk next(1, 0.5, v2, true);
  EXPECT_TRUE(store.ingest(next.chunk, v2));
  auto volumes = store.volumes();
  ASSERT_EQ(volumes.size(), 2u);
  ASSERT_EQ(volumes[1].couplets.size(), 1u);
  EXPECT_EQ(volumes[1].couplets[0].trackId, 1);
  EXPECT_EQ(volumes[1].couplets[0].trend, CoupletTrend::steady);
  EXPECT_GT(store.retainedBytes(), 0u);

  // Thirteen volumes keep the latest twelve.
  for (int i = 2; i < 13; ++i) {
    TiltChunk more(1, 0.5, v1 + std::chrono::minutes(5 * i), true);
    store.ingest(more.chunk, v1 + std::chrono::minutes(5 * i));
  }
  EXPECT_EQ(store.volumes().size(), 12u);
  EXPECT_EQ(store.volumes().front().time, v2);
}

TEST(ShearStore, LowTiltsOfAPatternNoLongerFlownAreDroppedAtAVolumeStart) {
  ShearStore store("KTST");
  const UtcInstant v1(std::chrono::milliseconds(1'600'000'000'000));
  TiltChunk first(1, 0.5, v1, true), second(3, 0.9, v1, true);
  store.ingest(first.chunk, v1);
  store.ingest(second.chunk, v1);
  ASSERT_EQ(store.cutCount(), 2u);
  // Both tilts have the same number of radials and gates, so each accounts for half of the bytes.
  const std::size_t oneCut = store.retainedBytes() / 2;
  // The pattern changes: later volumes fly cut 1 only. Cut 3 stays while it is recent...
  auto volumeStart = [](UtcInstant t) {
    DecodedChunk c;
    c.header = VolumeHeader{};
    c.header->time = t;
    return c;
  };
  // The last radial of cut 3 is 14.38 s after `v1`, so at 15 minutes it is still a little less
  // than 15 minutes old and the cut stays.
  for (int minutes : {5, 10, 15}) {
    const UtcInstant v = v1 + std::chrono::minutes(minutes);
    store.ingest(volumeStart(v), v);
    TiltChunk low(1, 0.5, v, true);
    store.ingest(low.chunk, v);
    EXPECT_EQ(store.cutCount(), 2u) << minutes;
  }
  // ...and goes with its sweep at the first volume start more than 15 minutes after its radials.
  const UtcInstant late = v1 + std::chrono::minutes(20);
  // The header alone triggers the drop, before any radial of the new volume. Cut 3 is now 19 min
  // 45.62 s old, while cut 1 was last filled in the volume 5 minutes earlier and stays.
  store.ingest(volumeStart(late), late);
  EXPECT_EQ(store.cutCount(), 1u);
  EXPECT_EQ(store.retainedBytes(), oneCut);
  EXPECT_FALSE(store.volumes().empty()) << "the couplets found stay";
}

TEST(ShearStore, SkipsATiltRefilledLongAfterItsEnd) {
  const UtcInstant v1(std::chrono::milliseconds(1'600'000'000'000));
  for (int seconds : {90, 91}) {
    ShearStore store("KTST");
    // Calm air is enough here, because searched() counts the searches and not the couplets found.
    TiltChunk ended(1, 0.5, v1, true, false);
    // Radials of the tilt written after its end, newest `seconds` after it, in a chunk without an
    // end of its own: only the old end is known when the search runs.
    TiltChunk later(1, 0.5, v1 + std::chrono::milliseconds(20 * 719) + std::chrono::seconds(seconds) -
                                std::chrono::milliseconds(20 * 719), false, false);
    // In one chunk, so that the later radials have overwritten the tilt before the search for its
    // end runs.
    DecodedChunk both;
    both.radials = ended.chunk.radials;
    both.radials.insert(both.radials.end(), later.chunk.radials.begin(), later.chunk.radials.end());
    store.ingest(both, v1);
    // The newest radial is exactly `seconds` after the recorded end. A gap of 90 s is still
    // searched; at 91 s the sweep is taken to belong to another pass and is skipped.
    EXPECT_EQ(store.searched(), seconds == 90 ? 1 : 0) << seconds;
  }
}

}  // namespace
}  // namespace hv
