/*
 * Feeds made-up radar chunks through the real decoder and stores, then checks the verdict on how
 * complete the volume is. A chunk is built from message bytes, decoded, and ingested with a
 * sequence number; the site's tracker then assesses the store at a fixed time. The verdict depends
 * on the pattern, the cuts met, gaps in the sequence numbers and the end mark. Further tests drive
 * the tracker directly and pass a status through its JSON list form and back.
 */
#include "app/data/level2/volume_status.h"

#include <gtest/gtest.h>

#include "app/data/level2/sweep_store.h"
#include "tests/app/data/level2/level2_fixtures.h"

namespace hv {
namespace {

using test::Bytes;
using std::chrono::milliseconds;

const std::vector<std::string> kStatusMoments{"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"};
// Day number and milliseconds into that day: 7200000 ms is 02:00, one hour after the radial time
// expected in oldestAt.
const UtcInstant kNow = julianToUtc(19000, 7200000);

// The header is added on request, so a chunk without it stands for one from the middle of a
// volume.
DecodedChunk statusChunk(const Bytes& messages, bool header = false, bool ended = false) {
  InflatedChunk c;
  c.bytes.resize(messages.size());
  std::memcpy(c.bytes.data(), messages.data(), messages.size());
  if (header) c.header = VolumeHeader::tryRead(test::volumeHeader("017"));
  c.ended = ended;
  return decodeBody(std::move(c), kStatusMoments);
}

// Radials of one cut covering `slots` of the 720 half-degree slots.
Bytes cutRadials(int cut, float elevation, int slots, const std::string& moment = "REF") {
  Bytes out;
  for (int s = 0; s < slots; ++s) {
    test::RadialFields r;
    r.elevationNumber = cut;
    r.elevation = elevation;
    // The 0.1 keeps each azimuth inside its half-degree slot and off the edge: slot 3 gives 1.6,
    // between 1.5 and 2.0.
    r.azimuth = float(s) * 0.5f + 0.1f;
    r.vol = r.rad = false;
    r.moments = {{moment, 4}};
    const Bytes m = test::message31(r);
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

// Cuts are numbered from 1 in list order, so cuts 2 and 4 are the ones with the second value 2,
// which the ZDR case below depends on.
const Bytes kPattern = test::message5(31, {{0.5, 1, true}, {0.5, 2}, {1.5, 1, true}, {1.5, 2}, {2.5, 1, true}});

// Each pair is a chunk and its sequence number. An empty wanted set is replaced by REF on cuts 1
// to 5, so this helper cannot test a site that wants nothing.
VolumeStatus statusAfter(const std::vector<std::pair<DecodedChunk, int>>& chunks, std::set<SweepKey> wanted = {}) {
  RadarStores stores;
  if (wanted.empty()) {
    for (int cut = 1; cut <= 5; ++cut) wanted.insert({cut, "REF"});
  }
  // The wants are set before the first chunk is ingested.
  stores.forSite("KTST").want(wanted);
  for (const auto& [c, seq] : chunks) stores.ingest("KTST", c, false, std::nullopt, seq);
  return stores.trackerFor("KTST").assess(stores.forSite("KTST"), kNow);
}

TEST(VolumeStatus, VerdictsFollowCutsChunksAndTheEnd) {
  const auto start = [] { return statusChunk(kPattern, true); };
  // Without a pattern, nothing else matters.
  auto s = statusAfter({{statusChunk(cutRadials(1, 0.5, 720)), 1}});
  EXPECT_EQ(s.completeness, VolumeCompleteness::unknownPattern);
  // The chunk has sequence number 1 yet no header or pattern, and it does not count as a start
  // chunk.
  EXPECT_EQ(s.describe(), "pattern unknown, 1 cuts seen, no start chunk");

  // Sequences 1, 2, 4 with no end: chunk 3 lost.
  s = statusAfter({{start(), 1}, {statusChunk(cutRadials(1, 0.5, 720)), 2}, {statusChunk(cutRadials(2, 0.5, 720)), 4}});
  EXPECT_EQ(s.missingChunks, std::vector<int>{3});
  EXPECT_EQ(s.completeness, VolumeCompleteness::gapped);
  EXPECT_EQ(s.describe(), "incomplete, missing nothing, 1 chunks lost");

  // A running volume whose highest cut is thin is filling; once a higher cut is met it is gapped.
  s = statusAfter({{start(), 1}, {statusChunk(cutRadials(1, 0.5, 300)), 2}});
  // 300 of 720 slots is 150 degrees of the circle. The thin cut still counts as the 1 of 5, and
  // the waiting list starts at cut 2.
  EXPECT_EQ(s.completeness, VolumeCompleteness::filling);
  EXPECT_EQ(s.describe(), "filling, 1 of 5 cuts, waiting on cuts 2, 3, 4, 5");
  s = statusAfter({{start(), 1}, {statusChunk(cutRadials(1, 0.5, 300)), 2}, {statusChunk(cutRadials(2, 0.5, 720)), 3}});
  EXPECT_EQ(s.partial, std::vector<int>{1});
  EXPECT_EQ(s.completeness, VolumeCompleteness::gapped);

  // Ended after two of five cuts: ended early; after one: gapped.
  s = statusAfter({{start(), 1}, {statusChunk(cutRadials(1, 0.5, 720)), 2}, {statusChunk(cutRadials(2, 0.5, 720), false, true), 3}});
  EXPECT_TRUE(s.ended);
  EXPECT_EQ(s.completeness, VolumeCompleteness::endedEarly);
  EXPECT_EQ(s.describe(), "whole volume, ended early after 2 of 5 cuts (nothing aloft)");
  // The same end mark after a single full cut gives a different verdict, so two cuts against one
  // is the boundary tested here.
  s = statusAfter({{start(), 1}, {statusChunk(cutRadials(1, 0.5, 720), false, true), 2}});
  EXPECT_EQ(s.completeness, VolumeCompleteness::gapped);

  // Every cut flown.
  std::vector<std::pair<DecodedChunk, int>> all;
  all.emplace_back(start(), 1);
  const float angles[] = {0.5f, 0.5f, 1.5f, 1.5f, 2.5f};
  // The start chunk took number 1, so cut n travels as chunk n + 1, and cut 5, in chunk 6, carries
  // the end mark.
  for (int cut = 1; cut <= 5; ++cut) all.emplace_back(statusChunk(cutRadials(cut, angles[cut - 1], 720), false, cut == 5), cut + 1);
  s = statusAfter(all);
  EXPECT_EQ(s.completeness, VolumeCompleteness::allCutsFlown);
  EXPECT_EQ(s.describe(), "whole volume, all 5 cuts flown");
  EXPECT_EQ(s.confirmed, (std::vector<int>{1, 2, 3, 4, 5}));
  // The status keeps the header's leading zero, although the tracker compares volume numbers
  // without it.
  EXPECT_EQ(s.volumeId, "017");
  EXPECT_EQ(s.pattern, 31);
  EXPECT_EQ(s.oldestAt, julianToUtc(19000, 3600000));
}

TEST(VolumeStatus, SkippedAndUnwantedCuts) {
  // Cut 3 never came although cut 4 did: skipped. With only ZDR wanted, a Doppler cut that was
  // not met is unwanted and never holds the volume open.
  const auto s = statusAfter({{statusChunk(kPattern, true), 1},
                              {statusChunk(cutRadials(1, 0.5, 720)), 2},
                              {statusChunk(cutRadials(2, 0.5, 720)), 3},
                              {statusChunk(cutRadials(4, 1.5, 720)), 4}});
  EXPECT_EQ(s.skipped, std::vector<int>{3});
  // Cut 5 lies above the highest cut met, so it is still awaited and the text does not list it as
  // missing.
  EXPECT_EQ(s.awaited, std::vector<int>{5});
  EXPECT_EQ(s.describe(), "incomplete, missing cuts 3");

  const auto zdr = statusAfter({{statusChunk(kPattern, true), 1}, {statusChunk(cutRadials(1, 0.5, 720, "ZDR")), 2}},
                               {{1, "ZDR"}, {2, "ZDR"}, {3, "ZDR"}, {4, "ZDR"}, {5, "ZDR"}});
  EXPECT_EQ(zdr.unwanted, (std::vector<int>{2, 4}));
}

TEST(VolumeTracker, NormalisesVolumeNumbers) {
  EXPECT_EQ(normaliseVolumeId(" 017 "), "17");
  // Leading zeros go but one digit stays. Text that is not a number is trimmed and otherwise kept.
  EXPECT_EQ(normaliseVolumeId("000"), "0");
  EXPECT_EQ(normaliseVolumeId(" v17x "), "v17x");
  VolumeTracker t;
  // "001" and "1" name the same volume, so both sequence numbers are collected together.
  t.note(false, 1, std::string("001"));
  t.note(false, 2, std::string("1"));
  EXPECT_EQ(t.sequences(), (std::set<int>{1, 2}));
  t.note(true, 5, std::string("1"));
  t.note(true, 6, std::string("1"));
  // The first end mark wins; the later one at 6 does not move it.
  EXPECT_EQ(t.endSequence(), 5);
  // A different volume number starts afresh, dropping the old sequences and the end mark.
  t.note(false, 1, std::string("002"));
  EXPECT_EQ(t.sequences(), std::set<int>{1});
  EXPECT_FALSE(t.endSequence());
}

TEST(VolumeStatus, RoundTripsThroughTheChannelListStrictly) {
  VolumeStatus s;
  s.site = "KLOT";
  s.volumeId = "901";
  s.volumeTime = julianToUtc(20000, 1234);
  s.completeness = VolumeCompleteness::filling;
  s.assessedAt = kNow;
  s.pattern = 35;
  s.patternCuts = 12;
  s.confirmed = {1, 2};
  s.awaited = {3};
  s.missingChunks = {4};
  s.oldestCut = 1;
  s.oldestAt = julianToUtc(20000, 2000);
  const nlohmann::json list = encodeVolumeStatus(s);
  ASSERT_EQ(list.size(), 18u);
  // Day 1 is the epoch day, so day 20000 lies 19999 days after it. The slot holds microseconds:
  // (19999 * 86400000 + 1234) * 1000 = 1727913601234000.
  EXPECT_EQ(list[2], std::int64_t((19999LL * 86400000 + 1234) * 1000));
  EXPECT_EQ(decodeVolumeStatus(list), s);

  // Returns the error text, or an empty string when decoding succeeds. Another exception type is
  // not caught and fails the test.
  auto message = [](const nlohmann::json& v) {
    try {
      decodeVolumeStatus(v);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  nlohmann::json shortList = list;
  shortList.erase(17);
  EXPECT_EQ(message(shortList), "a volume status is 18 slots, got 17");
  EXPECT_EQ(message(nlohmann::json::object()), "a volume status is 18 slots, got object");
  for (auto [slot, bad] : std::vector<std::pair<int, nlohmann::json>>{
           {0, 5}, {3, 5}, {3, -1}, {4, nullptr}, {7, {1, "2"}}, {14, 1}, {16, 1.5}}) {
    // A fresh copy each round, so exactly one slot is bad and a refusal can be pinned on it.
    nlohmann::json v = list;
    v[slot] = bad;
    EXPECT_FALSE(message(v).empty()) << slot;
  }
}

}  // namespace
}  // namespace hv
