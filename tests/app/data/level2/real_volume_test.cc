// Every real chunk set and archive volume, fed chunk by chunk as the live feed delivers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/data/level2/archive_split.h"
#include "app/data/level2/chunk.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/sweep_store.h"
#include "app/data/level2/volume_status.h"
#include "tests/app/data/level2/level2_fixtures.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

const std::vector<std::string> kEveryMoment{"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"};

// The chunks are views into the byte buffers that files owns, and chunks[i] goes with
// sequences[i]. Moving a Fed keeps the views good, as the buffers move along; a copy's views would
// still point into the original.
struct Fed {
  std::vector<Bytes> files;
  std::vector<std::span<const std::uint8_t>> chunks;
  std::vector<int> sequences;
};

// Reads a directory as a set of chunk files, one chunk each, and a plain file as an archive that
// splitArchive cuts up. Only the directory branch honours skip.
Fed load(const std::string& rel, const std::set<int>& skip = {}) {
  Fed f;
  const fs::path p = test::dataDir() / rel;
  if (fs::is_directory(p)) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(p)) names.push_back(e.path());
    // Directory order is unspecified; sorting by name puts the chunks in sequence order.
    std::sort(names.begin(), names.end());
    // Without the room reserved, growing the list would relocate Bytes objects that earlier spans
    // already look into.
    f.files.reserve(names.size());
    for (const auto& n : names) {
      // The number follows the date, the time and two dashes, 8 + 1 + 6 + 1 = 16 characters in:
      // 20190617-181704-002-I gives 2. Chunks keep their own number when others are skipped, so a
      // skipped one leaves a gap.
      const int seq = std::stoi(n.filename().string().substr(16, 3));
      if (skip.count(seq)) continue;
      f.files.push_back(test::readFile(n));
      f.chunks.push_back(f.files.back());
      f.sequences.push_back(seq);
    }
  } else {
    f.files.push_back(test::readFile(p));
    f.chunks = splitArchive(f.files.back());
    for (std::size_t i = 0; i < f.chunks.size(); ++i) f.sequences.push_back(int(i) + 1);
  }
  return f;
}

// The store pointer leads into stores, so it is good only as long as this object lives. That is
// why feed fills a Result in place.
struct Result {
  RadarStores stores;
  std::string site;
  int radials = 0;
  std::optional<UtcInstant> earliestRadial;
  VolumeStatus status;
  const SweepStore* store = nullptr;
};

void feed(const Fed& f, Result& r, const std::string& site) {
  r.site = site;
  SweepStore& store = r.stores.forSite(site);
  std::set<SweepKey> wanted;
  // Twenty cuts cover the longest pattern used here, which lists 17. They are wanted before the
  // first chunk is ingested, so that no sweep is passed over.
  for (int cut = 1; cut <= 20; ++cut) {
    for (const auto& m : kEveryMoment) wanted.insert({cut, m});
  }
  store.want(wanted);
  for (std::size_t i = 0; i < f.chunks.size(); ++i) {
    const DecodedChunk d = decodeBody(inflateChunk(f.chunks[i]), kEveryMoment);
    r.radials += int(d.radials.size());
    for (const auto& radial : d.radials) {
      if (!r.earliestRadial || radial.time < *r.earliestRadial) r.earliestRadial = radial.time;
    }
    // The false marks the chunk as live, not backfilled; the sequence number lets the tracker
    // notice gaps.
    r.stores.ingest(site, d, false, std::nullopt, f.sequences[i]);
  }
  r.store = &store;
  // A fixed instant in place of the clock keeps the verdict the same from run to run.
  r.status = r.stores.trackerFor(site).assess(store, UtcInstant(std::chrono::milliseconds(0)));
}

// patternCuts counts the cuts the pattern lists and confirmedCuts those flown: 17 and 12 for the
// volume that ended early. cfp also tells which ZDR coding to expect, 16-bit when true and 8-bit
// when false.
struct Expect {
  const char* path;
  const char* site;
  int vcp;
  int patternCuts;
  int confirmedCuts;
  int radials;
  VolumeCompleteness completeness;
  bool cfp;
};

class RealVolume : public testing::TestWithParam<Expect> {};

TEST_P(RealVolume, DecodesToTheRightPatternCutsAndSweeps) {
  const Expect& e = GetParam();
  Result r;
  feed(load(e.path), r, e.site);
  const SweepStore& store = *r.store;
  ASSERT_TRUE(store.pattern());
  EXPECT_EQ(store.pattern()->number, e.vcp);
  EXPECT_EQ(int(store.pattern()->cuts.size()), e.patternCuts);
  EXPECT_EQ(int(r.status.confirmed.size()), e.confirmedCuts);
  EXPECT_EQ(r.radials, e.radials);
  // The store tells a late radial of an ended volume by its time before the volume's start.
  ASSERT_TRUE(store.volumeTime() && r.earliestRadial);
  EXPECT_GE(*r.earliestRadial, *store.volumeTime() - SweepStore::kStartSlack);
  EXPECT_EQ(r.status.completeness, e.completeness) << r.status.describe();
  EXPECT_TRUE(r.status.ended);
  EXPECT_TRUE(r.status.missingChunks.empty());
  EXPECT_TRUE(r.status.partial.empty());

  const bool tdwr = std::string(e.site) == "TORD";
  for (int cut : r.status.confirmed) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    const VcpCut* pc = store.pattern()->cut(cut);
    ASSERT_TRUE(pc);
    const SeenCut& seen = store.seen().at(cut);
    EXPECT_NEAR(seen.elevationSum / seen.radials, pc->angle, 0.3);
    // The moments that arrived are what the pattern says the cut carries (CFP only on newer data).
    std::set<std::string> expected = momentsExpectedFrom(*pc);
    if (!e.cfp) expected.erase("CFP");
    EXPECT_EQ(seen.moments, expected);
    for (const auto& m : seen.moments) {
      SCOPED_TRACE(m);
      const RadarSweep* s = store.sweep({cut, m});
      ASSERT_TRUE(s);
      EXPECT_GE(s->filled(), 684);  // at least 95 % of the 720 half-degree slots
      EXPECT_EQ(s->gateSpacing, tdwr ? (m == "REF" && cut == 1 ? 300 : 150) : 250) ;
      EXPECT_GT(s->gates, 100);
      EXPECT_LE(s->gates, 1840);
      // (bits, scale, offset) as the radars send them; ZDR moved to 16 bits with CFP's arrival.
      struct Coding {
        int bits;
        float scale, offset;
      };
      // A multimap, because ZDR has two valid codings. The check after it ties the 16-bit one to
      // volumes that carry CFP.
      const std::multimap<std::string, Coding> codings{
          {"REF", {8, 2, 66}},     {"VEL", {8, 2, 129}},       {"SW", {8, 2, 129}},
          {"ZDR", {8, 16, 128}},   {"ZDR", {16, 32, 418}},     {"RHO", {8, 300, -60.5f}},
          {"PHI", {16, 2.8361f, 2}}, {"CFP", {8, 1, 8}}};
      auto [from, to] = codings.equal_range(m);
      EXPECT_TRUE(std::any_of(from, to, [&](const auto& c) {
        return c.second.bits == s->bits && c.second.scale == s->scale && c.second.offset == s->offset;
      })) << s->bits << " bits, scale " << s->scale << ", offset " << s->offset;
      if (m == "ZDR") {
        EXPECT_EQ(s->bits == 16, e.cfp);
      }
      ASSERT_TRUE(s->constants());
      // This TDWR sends a short radial block whose Nyquist field is zero.
      if (m == "VEL") {
        EXPECT_EQ(s->constants()->nyquist > 0, !tdwr);
      }
    }
  }
}

// Patterns, cut counts, radial counts and verdicts were checked by hand against an independent
// walk of each file (see the data folder's notes).
INSTANTIATE_TEST_SUITE_P(
    All, RealVolume,
    testing::Values(Expect{"chunks/KLOT-20190617-181704", "KLOT", 31, 8, 8, 5040, VolumeCompleteness::allCutsFlown, false},
                    Expect{"chunks/KLOT-20260328-201457", "KLOT", 35, 12, 12, 6480, VolumeCompleteness::allCutsFlown, true},
                    Expect{"chunks/TORD-20260811-225858", "TORD", 90, 16, 16, 5760, VolumeCompleteness::allCutsFlown, false},
                    Expect{"archive/KCRP20200101_000431_V06", "KCRP", 35, 12, 12, 6480, VolumeCompleteness::allCutsFlown, false},
                    Expect{"archive/KDMX20250101_225441_V06", "KDMX", 31, 8, 8, 5040, VolumeCompleteness::allCutsFlown, true},
                    Expect{"archive/KLOT20220317_000842_V06", "KLOT", 35, 12, 12, 6480, VolumeCompleteness::allCutsFlown, true},
                    // The radar ended this volume after 12 of the 17 cuts its pattern lists.
                    Expect{"archive/Level2_KFTG_20150430_1419.ar2v", "KFTG", 212, 17, 12, 6480, VolumeCompleteness::endedEarly, false}),
    [](const testing::TestParamInfo<Expect>& i) {
      // GoogleTest accepts only letters, digits and underscores in these names, so
      // KLOT-20190617-181704 becomes KLOT_20190617_181704. The file names have to stay unique
      // across the list.
      std::string n = fs::path(i.param.path).filename().string();
      // isalnum is undefined for negative values, which a plain char may hold, hence the cast.
      std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return n;
    });

// A lone data chunk: without a start chunk there is no pattern to measure completeness against, so
// the verdict is unknownPattern, while the radials are still stored.
TEST(RealChunks, HeaderlessIChunkDecodesWithAnUnknownPattern) {
  Result r;
  Fed f = load("chunks/single/Level2_KLBB_single_chunk");
  ASSERT_EQ(f.chunks.size(), 1u);
  feed(f, r, "KLBB");
  EXPECT_EQ(r.radials, 120);
  EXPECT_EQ(r.status.completeness, VolumeCompleteness::unknownPattern);
  EXPECT_EQ(r.status.describe(), "pattern unknown, 1 cuts seen, no start chunk");
  EXPECT_EQ(r.store->tilts(), std::vector<int>{1});
  EXPECT_EQ(r.store->sweep({1, "REF"})->filled(), 120);
  // VEL was wanted too, but the chunk holds none, and wanting a key does not by itself make a
  // sweep.
  EXPECT_FALSE(r.store->sweep({1, "VEL"}));
}

TEST(RealChunks, CompletionFollowsTheChunksThatArrived) {
  const std::string set = "chunks/KLOT-20190617-181704";
  // A cut of half-degree radials takes six chunks of 120, one of 1-degree radials three. Dropping
  // 43 leaves cut 8 with 240 of 360 radials. Dropping 10 leaves cut 2 with 600 of 720, and 14 to
  // 19 are the whole of cut 3. Those make the 7 lost chunks; 43 is not counted, as nothing that
  // arrived comes after it.
  struct Case {
    std::set<int> skip;
    VolumeCompleteness completeness;
    std::string describe;
  } cases[] = {
      {{}, VolumeCompleteness::allCutsFlown, "whole volume, all 8 cuts flown"},
      // Without the end chunk the last cut (8, three chunks of 1-degree radials) is still thin.
      {{43}, VolumeCompleteness::filling, "filling, 8 of 8 cuts, waiting on nothing"},
      // Cut 3 spans chunks 14 to 19: without them it was passed over; chunk 10 thins cut 2.
      {{10, 14, 15, 16, 17, 18, 19, 43}, VolumeCompleteness::gapped,
       "incomplete, missing cuts 2, 3, 7 chunks lost"},
      // Only the first two cuts so far: the rest is awaited.
      {{14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
        41, 42, 43},
       VolumeCompleteness::filling, "filling, 2 of 8 cuts, waiting on cuts 3, 4, 5, 6, 7, 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.describe);
    Result r;
    // Each case needs a fresh Result, or sequence numbers met in one case would hide the gaps of
    // the next.
    feed(load(set, c.skip), r, "KLOT");
    EXPECT_EQ(r.status.completeness, c.completeness);
    EXPECT_EQ(r.status.describe(), c.describe);
  }
}

TEST(RealChunks, SweepSlotsHoldTheGateCodesOfTheirRadials) {
  // A 0.5-degree cut (REF 8-bit) and a 1-degree cut (PHI 16-bit, two slots per radial).
  for (const char* name : {"chunks/KLOT-20190617-181704/20190617-181704-002-I",
                           "chunks/KLOT-20190617-181704/20190617-181704-043-E"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = test::readFile(test::dataDir() / name);
    const DecodedChunk d = decodeBody(inflateChunk(bytes), kEveryMoment);
    ASSERT_EQ(d.radials.size(), 120u);
    SweepStore store("KLOT");
    const int cut = d.radials[0].elevationNumber;
    store.want({{cut, "REF"}, {cut, "PHI"}});
    store.ingest(d, false, std::nullopt);
    for (const char* moment : {"REF", "PHI"}) {
      const RadarSweep* s = store.sweep({cut, moment});
      ASSERT_TRUE(s);
      for (const Radial& r : d.radials) {
        const MomentBlock* b = r.moment(moment);
        ASSERT_TRUE(b);
        const int slot = firstSlotOf(r.azimuth, r.azimuthSpacing);
        // A different time here would mean that another radial had overwritten the slot.
        ASSERT_EQ(s->binTime(slot), r.time);
        const auto held = s->slotCodes(slot);
        // Given both ends, std::equal also fails on differing lengths, so the row must hold
        // exactly the radial's bytes, for 16-bit codes too.
        ASSERT_TRUE(std::equal(held.begin(), held.end(), b->data.begin(), b->data.end())) << r.azimuth;
        // A 1-degree radial fills two half-degree slots; the modulo takes slot 719 on to slot 0.
        if (r.azimuthSpacing == 1.0) {
          const auto next = s->slotCodes((slot + 1) % RadarSweep::kSlots);
          ASSERT_TRUE(std::equal(next.begin(), next.end(), b->data.begin(), b->data.end()));
        }
      }
      EXPECT_EQ(s->filled(), d.radials[0].azimuthSpacing == 0.5 ? 120 : 240);
    }
  }
}

TEST(RealChunks, RecentMetadataWithMessage32StillYieldsThePattern) {
  const Bytes s = test::readFile(test::dataDir() / "chunks/KLOT-20260328-201457/20260328-201457-001-S");
  const DecodedChunk d = decodeBody(inflateChunk(s), kEveryMoment);
  bool sawType32 = false;
  // The messages are walked again by type to make sure the sample holds a message 32. Without one,
  // finding the pattern would prove nothing about coping with it.
  MessageWalker walk(d.bytes->span());
  while (auto m = walk.next()) sawType32 = sawType32 || m->type == 32;
  EXPECT_TRUE(sawType32);
  ASSERT_TRUE(d.vcp);
  EXPECT_EQ(d.vcp->number, 35);
  EXPECT_TRUE(d.radials.empty());
  ASSERT_TRUE(d.header);
  EXPECT_EQ(d.header->volume, "901");
}

}  // namespace
}  // namespace hv
