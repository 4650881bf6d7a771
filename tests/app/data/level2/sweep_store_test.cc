#include "app/data/level2/sweep_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "app/data/level2/volume_status.h"
#include "tests/app/data/level2/level2_fixtures.h"

namespace hv {
namespace {

using test::Bytes;
using std::chrono::milliseconds;

const std::vector<std::string> kStoreMoments{"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"};

DecodedChunk chunkOf(const Bytes& messages, std::optional<std::string> volume = std::nullopt, bool ended = false) {
  InflatedChunk c;
  c.bytes.resize(messages.size());
  std::memcpy(c.bytes.data(), messages.data(), messages.size());
  // Later volume numbers start later.
  if (volume) c.header = VolumeHeader::tryRead(test::volumeHeader(*volume, 19000, 1000 * std::stoi(*volume)));
  c.ended = ended;
  return decodeBody(std::move(c), kStoreMoments);
}

test::RadialFields radial(int cut, float elevation, float azimuth, std::uint32_t ms = 3600000, int gates = 10,
                        std::uint8_t fill = 100) {
  test::RadialFields r;
  r.elevationNumber = cut;
  r.elevation = elevation;
  r.azimuth = azimuth;
  r.ms = ms;
  r.moments = {{"REF", gates, 2125, 250, 8, 2, 66, fill}};
  return r;
}

// A split 0.5 cut, 1.5, then a supplemental 0.5 surveillance cut (6 of 1).
Bytes pattern() { return test::message5(212, {{0.5, 1, true}, {0.5, 2}, {1.5, 4}, {2.5, 4}, {3.5, 4}, {0.5, 1, true}}); }

TEST(RadarSweep, SlotsFollowAzimuthAndSpacing) {
  EXPECT_EQ(firstSlotOf(359.9, 0.5), 719);
  EXPECT_EQ(firstSlotOf(359.7, 1.0), 718);
  EXPECT_EQ(firstSlotOf(0.2, 1.0), 0);
  EXPECT_EQ(firstSlotOf(-0.25, 0.5), 719);
  EXPECT_EQ(firstSlotOf(720.75, 0.5), 1);
  EXPECT_EQ(firstSlotOf(1e30, 0.5), firstSlotOf(1e30, 0.5));  // huge but finite: no overflow

  SweepStore store("KTST");
  store.want({{1, "REF"}});
  auto r = radial(1, 0.5, 359.7);
  r.spacingCode = 2;  // 1.0 degree: writes the slot and the next
  store.ingest(chunkOf(test::message31(r)), false, std::nullopt);
  const RadarSweep* s = store.sweep({1, "REF"});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->filled(), 2);
  EXPECT_TRUE(s->binTime(718) && s->binTime(719));
  EXPECT_EQ(s->code(719, 9), 100u);
  EXPECT_EQ(s->code(0, 0), 0u);
}

TEST(RadarSweep, NewerRadialsWinAndOldSlotsExpire) {
  SweepStore store("KTST");
  store.want({{1, "REF"}});
  store.ingest(chunkOf(test::message31(radial(1, 0.5, 10.1, 5000, 10, 50))), false, std::nullopt);
  store.ingest(chunkOf(test::message31(radial(1, 0.5, 10.1, 4000, 10, 60))), false, std::nullopt);
  const RadarSweep* s = store.sweep({1, "REF"});
  EXPECT_EQ(s->code(20, 0), 50u);  // the older radial left the slot alone
  store.ingest(chunkOf(test::message31(radial(1, 0.5, 10.1, 5000, 10, 70))), false, std::nullopt);
  EXPECT_EQ(s->code(20, 0), 70u);  // the same time overwrites
  EXPECT_EQ(s->filled(), 1);

  const UtcInstant written = julianToUtc(19000, 5000);
  EXPECT_EQ(store.sweeps().at({1, "REF"})->expire(milliseconds(720000), written + milliseconds(719999)), 0);
  store.expire(milliseconds(720000), written + milliseconds(720000));
  EXPECT_EQ(s->filled(), 0);
  EXPECT_EQ(s->code(20, 0), 0u);
  EXPECT_TRUE(store.sweep({1, "REF"}));  // an empty sweep stays
}

TEST(RadarSweep, ASweepInADroppedSweepsBufferStartsEmpty) {
  SweepStore store("KTST");
  store.want({{1, "REF"}});
  store.ingest(chunkOf(test::message31(radial(1, 0.5, 10.1, 5000, 10, 90))), false, std::nullopt);
  const std::uint8_t* dropped = store.sweep({1, "REF"})->codes().data();
  store.clear();
  store.ingest(chunkOf(test::message31(radial(1, 0.5, 200.1, 6000, 10, 50))), false, std::nullopt);
  const RadarSweep* s = store.sweep({1, "REF"});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->codes().data(), dropped);  // the thread kept the buffer for a sweep of its size
  const auto written = std::count_if(s->codes().begin(), s->codes().end(), [](std::uint8_t c) { return c != 0; });
  EXPECT_EQ(written, 10);  // only the new radial's row: nothing of the dropped sweep shows through
  EXPECT_EQ(s->code(20, 0), 0u);
  EXPECT_EQ(s->code(400, 0), 50u);
}

TEST(SweepStore, FoldsSupplementalCutsUnlessTheyAreWanted) {
  const Bytes start = pattern();
  SweepStore store("KTST");
  store.want({{1, "REF"}});
  store.ingest(chunkOf(start, "001"), false, std::nullopt);
  const auto touched = store.ingest(chunkOf(test::message31(radial(6, 0.5, 30.1, 9000, 10, 77))), false, std::nullopt);
  EXPECT_EQ(touched, (std::set<SweepKey>{{1, "REF"}}));
  EXPECT_EQ(store.sweep({1, "REF"})->code(60, 0), 77u);
  // A folded radial of another geometry is passed over; the base sweep stays.
  store.ingest(chunkOf(test::message31(radial(6, 0.5, 40.1, 9000, 12, 88))), false, std::nullopt);
  EXPECT_EQ(store.sweep({1, "REF"})->gates, 10);
  EXPECT_FALSE(store.sweep({1, "REF"})->binTime(80));

  store.want({{1, "REF"}, {6, "REF"}});
  store.ingest(chunkOf(test::message31(radial(6, 0.5, 50.1, 9000))), false, std::nullopt);
  EXPECT_TRUE(store.sweep({6, "REF"}));
  EXPECT_FALSE(store.sweep({1, "REF"})->binTime(100));

  const auto table = store.availableCuts();
  EXPECT_EQ(baseCuts(table).size(), table.size() - 1);
}

TEST(SweepStore, RadialsThatContradictThePatternDropIt) {
  SweepStore store("KTST");
  store.want({{1, "REF"}, {3, "REF"}, {6, "REF"}});
  store.ingest(chunkOf(pattern(), "001"), false, std::nullopt);
  ASSERT_TRUE(store.pattern());
  // Cut 3 flown at 2.4 degrees while the pattern says 1.5.
  store.ingest(chunkOf(test::concat({test::message31(radial(3, 2.4f, 1)), test::message31(radial(6, 0.5, 1))})),
               false, std::nullopt);
  EXPECT_FALSE(store.pattern());
  EXPECT_TRUE(store.sweep({6, "REF"}));  // keyed by its own number, no folding any more
  EXPECT_FALSE(store.sweep({1, "REF"}));
}

TEST(SweepStore, NewVolumesKeepOrDropSweepsByPatternShape) {
  SweepStore store("KTST");
  store.want({{1, "REF"}, {3, "REF"}, {4, "REF"}});
  store.ingest(chunkOf(test::concat({pattern(), test::message31(radial(1, 0.5, 1))}), "001"), false, std::nullopt);
  store.ingest(chunkOf(test::message31(radial(3, 1.5, 1))), false, std::nullopt);
  EXPECT_EQ(store.tilts(), (std::vector<int>{1, 3}));

  // Same shape: sweeps of cuts met in the ended volume survive.
  store.ingest(chunkOf(pattern(), "002"), false, std::nullopt);
  EXPECT_EQ(store.tilts(), (std::vector<int>{1, 3}));
  EXPECT_EQ(store.volumeId(), "002");
  EXPECT_TRUE(store.seen().empty());
  EXPECT_EQ(store.previousSeen().size(), 2u);

  // A header of an older volume while backfilling changes nothing.
  auto old = chunkOf(pattern(), "001");
  old.header->time = julianToUtc(18999, 0);
  store.ingest(old, true, std::nullopt);
  EXPECT_EQ(store.volumeId(), "002");
  EXPECT_EQ(store.tilts(), (std::vector<int>{1, 3}));

  // Another shape: nothing survives. A start chunk without Message 5 leaves no pattern.
  store.ingest(chunkOf(test::message5(35, {{0.5, 1}, {0.9, 2}}), "003"), false, std::nullopt);
  EXPECT_TRUE(store.tilts().empty());
  store.ingest(chunkOf(test::frame(2), "004"), false, std::nullopt);
  EXPECT_FALSE(store.pattern());
}

// A first fill spanning two volumes whose lowest cuts differ in gate layout (a scan pattern
// change): taken in any order, the newer volume's cut is the one kept.
TEST(SweepStore, AFillOfTwoVolumesKeepsTheNewerVolumesCutOfAnotherShape) {
  SweepStore store("KTST");
  store.want({{1, "REF"}});
  store.ingest(chunkOf(pattern(), "009"), true, std::nullopt);  // the newer volume begins at 9 s
  store.ingest(chunkOf(test::message31(radial(1, 0.5, 1, 1000, 20))), true, std::nullopt);   // older, 20 gates
  store.ingest(chunkOf(test::message31(radial(1, 0.5, 1, 10000, 10))), true, std::nullopt);  // newer, 10 gates
  const RadarSweep* sweep = store.sweep({1, "REF"});
  ASSERT_TRUE(sweep);
  EXPECT_EQ(sweep->gates, 10) << "the older volume's cut stayed drawn in place of the newer one's";
  // An older radial after it is dropped, not drawn beside it.
  store.ingest(chunkOf(test::message31(radial(1, 0.5, 90, 1000, 20))), true, std::nullopt);
  sweep = store.sweep({1, "REF"});
  ASSERT_TRUE(sweep);
  EXPECT_EQ(sweep->gates, 10);
  EXPECT_EQ(sweep->filled(), 1) << "only the newer radial is drawn";
}

TEST(SweepStore, PastItsBudgetTheLeastRecentlyUsedSweepGoesNeverTheOneOnScreen) {
  SweepStore store("KTST");
  store.want({{1, "REF"}, {2, "REF"}, {3, "REF"}, {4, "REF"}});
  auto write = [&](int cut) { store.ingest(chunkOf(test::message31(radial(cut, 0.5f * cut, 1))), false, std::nullopt); };
  write(1);
  const std::size_t sweep = store.retainedBytes();
  ASSERT_GT(sweep, 0u);
  store.setBudget(3 * sweep);
  write(2);
  write(3);
  EXPECT_EQ(store.tilts(), (std::vector<int>{1, 2, 3}));
  // Cut 1 is drawn: it is the oldest written, yet stays; cut 2 is the oldest unused and goes.
  store.use({1, "REF"}, true);
  write(3);
  write(4);
  EXPECT_EQ(store.tilts(), (std::vector<int>{1, 3, 4}));
  EXPECT_LE(store.retainedBytes(), store.budget());
  // A render that reads cut 3 (a mask of the picture) makes it the most recently used.
  write(4);
  store.use({3, "REF"}, false);
  write(2);
  EXPECT_EQ(store.tilts(), (std::vector<int>{1, 2, 3}));
  // A budget below one sweep keeps the sweep on screen alone.
  store.setBudget(sweep / 2);
  EXPECT_EQ(store.tilts(), std::vector<int>{1});
  EXPECT_EQ(store.shown(), (SweepKey{1, "REF"}));
}

TEST(RadarStores, RefusesAChunkOfAnotherSite) {
  RadarStores stores;
  auto chunk = chunkOf(test::concat({pattern(), test::message31(radial(1, 0.5, 1))}), "001");
  chunk.header->site = "ktst";
  stores.forSite("KTST").want({{1, "REF"}});
  EXPECT_EQ(stores.ingest("KTST", chunk, false, std::nullopt, 1).size(), 1u);
  chunk.header->site = "KLOT";
  try {
    stores.ingest("KTST", chunk, false, std::nullopt, 2);
    FAIL();
  } catch (const SiteMismatch& e) {
    EXPECT_STREQ(e.what(), "chunk is for KLOT and this store is for KTST");
  }
  EXPECT_EQ(stores.trackerFor("KTST").sequences(), std::set<int>{1});
  EXPECT_TRUE(stores.forget("KTST"));
  EXPECT_EQ(stores.length(), 0u);
}

TEST(CutTable, StatesFollowWhatWasMetAndWanted) {
  SweepStore store("KTST");
  store.want({{1, "VEL"}, {2, "VEL"}, {3, "VEL"}});
  store.ingest(chunkOf(test::concat({pattern(), test::message31(radial(2, 0.5, 1))}), "001"), false, std::nullopt);
  auto table = store.availableCuts();
  std::map<int, CutState> state;
  for (const auto& c : table) state[c.cut] = c.state;
  // Cut 1 (surveillance, REF and dual-pol only) carries nothing wanted; 2 met; 3 to 6 ahead.
  EXPECT_EQ(state[1], CutState::missed);
  EXPECT_EQ(state[2], CutState::confirmed);
  EXPECT_EQ(state[3], CutState::awaited);
  EXPECT_EQ(state[6], CutState::missed);
  // Sorted by shown angle: the met cut's mean elevation (0.5) ties with cut 1's 0.4999.
  EXPECT_EQ(table.front().cut, 1);
  EXPECT_EQ(momentsExpectedFrom(*store.pattern()->cut(1)), (std::set<std::string>{"REF", "ZDR", "PHI", "RHO", "CFP"}));
  EXPECT_EQ(momentsExpectedFrom(*store.pattern()->cut(2)), (std::set<std::string>{"REF", "VEL", "SW"}));

  // A radial of cut 1 carrying RHO makes it cut 2's declutter sibling.
  auto rho = radial(1, 0.5, 1);
  rho.moments = {{"RHO", 10, 2125, 250, 8, 300, -60.5f, 250}};
  store.ingest(chunkOf(test::message31(rho)), false, std::nullopt);
  EXPECT_EQ(siblingCut(store, 2, "RHO"), 1);
  EXPECT_EQ(siblingCut(store, 3, "RHO"), std::nullopt);
}


// Chunks of two volumes met out of order, as the live pump and the backfill deliver them. Each
// case ends on the second volume's start chunk (another pattern, cuts renumbered) or after it; the
// table and the sweeps then hold only what the second volume flew.
TEST(CutTable, CutsOfAnotherVolumeNeverStayUnderANewPattern) {
  const Bytes renumbered = test::message5(35, {{0.5, 1}, {0.9, 2}, {1.3, 4}, {1.8, 4}});
  constexpr std::int32_t kFirst = 1000, kSecond = 1300;  // volume starts, seconds of the day
  struct Radial {
    int cut;
    float elevation;
    std::int32_t second;
  };
  struct Chunk {
    std::optional<std::int32_t> start;  // a start chunk of the volume starting then
    std::vector<Radial> radials;
  };
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<int> confirmed;  // of the second volume
  };
  const Case cases[] = {
      {"joined after the first volume's start",
       {{std::nullopt, {{3, 1.5f, 1100}, {5, 3.5f, 1150}}}, {kSecond, {{1, 0.5f, 1301}}}},
       {1}},
      {"a chunk of the second volume read before its start",
       {{kFirst, {{1, 0.5f, 1001}}},
        {std::nullopt, {{3, 1.5f, 1100}}},
        {std::nullopt, {{4, 1.8f, 1400}}},  // contradicts the first pattern's 2.5: pattern dropped
        {kSecond, {{1, 0.5f, 1301}}}},
       {1, 4}},
      {"a chunk of the first volume read after the second's start",
       {{kFirst, {{1, 0.5f, 1001}}}, {kSecond, {{1, 0.5f, 1301}}}, {std::nullopt, {{3, 1.5f, 1100}}}},
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SweepStore store("KTST");
    std::set<SweepKey> wanted;
    for (int cut = 1; cut <= 6; ++cut) wanted.insert({cut, "REF"});
    store.want(wanted);
    int azimuth = 0;
    for (const auto& chunk : c.chunks) {
      std::vector<Bytes> parts;
      if (chunk.start) parts.push_back(*chunk.start == kFirst ? pattern() : renumbered);
      for (const auto& r : chunk.radials) {
        parts.push_back(test::message31(radial(r.cut, r.elevation, float(10 * ++azimuth) + 0.1f, r.second * 1000)));
      }
      Bytes messages;
      for (const auto& p : parts) messages.insert(messages.end(), p.begin(), p.end());
      std::optional<std::string> volume;
      if (chunk.start) volume = *chunk.start == kFirst ? "001" : "002";
      auto decoded = chunkOf(messages, volume);
      if (chunk.start) decoded.header->time = julianToUtc(19000, *chunk.start * 1000);
      store.ingest(decoded, false, std::nullopt);
    }
    ASSERT_TRUE(store.pattern());
    ASSERT_EQ(store.pattern()->number, 35);
    std::vector<int> confirmed;
    for (const auto& row : store.availableCuts()) {
      if (row.state == CutState::confirmed) confirmed.push_back(row.cut);
      if (row.cut == 3) EXPECT_FALSE(row.meanElevation) << "the first volume's 1.5 under the second's 1.3";
    }
    EXPECT_EQ(confirmed, c.confirmed);
    EXPECT_EQ(store.tilts(), c.confirmed) << "sweeps of the first volume's cuts are let go";
    for (int cut : c.confirmed) EXPECT_EQ(store.sweep({cut, "REF"})->filled(), 1) << "cut " << cut;
  }
}

// A thread hands dropped sweeps' buffers on to the sweeps it makes next: a volume's worth while it
// is busy, the resting allowance once it lowers it. On a thread of its own, whose kept buffers
// start empty.
TEST(KeptSweepCodes, ABusyThreadReusesAVolumesBuffersAndARestingOneKeepsLittle) {
  std::thread([] {
    MomentBlock block;
    block.name = "REF";
    block.gates = 1832;
    block.gateSpacing = 250;
    block.scale = 2;
    block.offset = 66;
    const std::size_t each = std::size_t(RadarSweep::kSlots) * 1832;  // 1.3 MB
    constexpr int kSweeps = 40;                                       // 53 MB, a volume's REF and more
    auto make = [&] {
      std::vector<std::unique_ptr<RadarSweep>> v;
      for (int i = 0; i < kSweeps; ++i) v.push_back(std::make_unique<RadarSweep>("KTST", "REF", i + 1, block));
      return v;
    };
    auto reused = [](const std::vector<std::unique_ptr<RadarSweep>>& v, const std::set<const std::uint8_t*>& old) {
      int n = 0;
      for (const auto& s : v) n += int(old.count(s->codes().data()));
      return n;
    };
    auto pagesOf = [](const std::vector<std::unique_ptr<RadarSweep>>& v) {
      std::set<const std::uint8_t*> out;
      for (const auto& s : v) out.insert(s->codes().data());
      return out;
    };

    setKeptSweepCodesAllowance(kKeptCodesBusy);
    auto first = make();
    auto pages = pagesOf(first);
    first.clear();
    EXPECT_EQ(keptSweepCodeBytes(), kSweeps * each);
    auto again = make();
    EXPECT_EQ(reused(again, pages), kSweeps);
    for (const auto& s : again) {
      const auto codes = s->codes();
      EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](std::uint8_t c) { return c == 0; }));
    }
    EXPECT_EQ(keptSweepCodeBytes(), 0u);

    pages = pagesOf(again);
    again.clear();
    setKeptSweepCodesAllowance(kKeptCodesAtRest);
    EXPECT_EQ(keptSweepCodeBytes(), kKeptCodesAtRest / each * each) << "the newest that fit the rest";
    auto rested = make();
    EXPECT_EQ(reused(rested, pages), int(kKeptCodesAtRest / each));
    rested.clear();
    EXPECT_LE(keptSweepCodeBytes(), kKeptCodesAtRest) << "a resting thread keeps no more";
  }).join();
}

#if defined(__SANITIZE_ADDRESS__)
#define HV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HV_TEST_ASAN 1
#endif
#endif

#ifdef HV_TEST_ASAN
// A dropped sweep's buffer stays allocated for the next sweep, yet AddressSanitizer still reports
// a read through the dropped sweep; the sweep that takes the buffer over reads it freely.
TEST(KeptSweepCodesDeathTest, AReadThroughADroppedSweepIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MomentBlock block;
  block.name = "REF";
  block.gates = 100;
  block.scale = 2;
  block.offset = 66;
  auto readDropped = [&] {
    auto sweep = std::make_unique<RadarSweep>("KTST", "REF", 1, block);
    const volatile std::uint8_t* codes = sweep->codes().data();
    sweep.reset();
    return codes[7];
  };
  EXPECT_DEATH(readDropped(), "use-after-poison");

  auto first = std::make_unique<RadarSweep>("KTST", "REF", 1, block);
  const std::uint8_t* dropped = first->codes().data();
  first.reset();
  auto next = std::make_unique<RadarSweep>("KTST", "REF", 2, block);
  ASSERT_EQ(next->codes().data(), dropped) << "the kept buffer is handed out again";
  EXPECT_EQ(next->codes()[7], 0);
}
#endif

}  // namespace
}  // namespace hv
