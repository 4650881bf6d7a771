/*
 * Checks how a list of flashes and a home become one lightning view: the fixes within a window,
 * the alarm, rings, rate and energy bins, and storm cells. The helpers place flashes by miles and
 * bearing and by age before a fixed clock, so expectations read as plain distances and minutes.
 * Tests on cell identity, the cache or a moved home call one maker repeatedly, because it carries
 * cell ids and measurements from one snapshot to the next. A randomized test compares the cells
 * with a plain grouping written here.
 */
#include "app/models/lightning/lightning_view.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <limits>
#include <random>

namespace hv {
namespace {

using namespace std::chrono_literals;

// Ages are counted back from this fixed instant, so no expectation depends on when the tests run.
const tk::TimePoint kNow = tk::TimePoint(1721000600000ms);
constexpr double kMetresPerMile = 1609.344;

SavedLocation homeAt(HvLatLng p, int radius = 8) {
  SavedLocation h;
  h.id = 7;
  h.name = "Oak Hill";
  h.displayName = "Oak Hill, KS";
  h.point = p;
  h.alertRadiusMi = radius;
  return h;
}

const HvLatLng kHome{38.0, -97.0};

// Solves the direct geodesic problem on the WGS84 ellipsoid, with the bearing in degrees clockwise
// from north. Cases such as 7.995 and 8.005 miles lie only about 8 metres from their limit, so a
// spherical shortcut here could move a flash across it.
HvLatLng offset(HvLatLng from, double miles, double bearing) {
  double lat = 0, lon = 0;
  GeographicLib::Geodesic::WGS84().Direct(from.latitude, from.longitude, bearing, miles * kMetresPerMile, lat, lon);
  return {lat, lon};
}

// A negative age puts the flash after now.
HvFlash flashAt(HvLatLng p, std::chrono::milliseconds age, std::optional<double> energy = std::nullopt,
                tk::TimePoint now = kNow) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>((now - age).time_since_epoch()).count();
  HvFlash f = HvFlash::at(ms, p, energy);
  // Heard the moment it happened, a delay of 0; the latency checks overwrite this.
  f.heardTime = f.time;
  return f;
}

// The radius goes both into the saved home and into the maker's own input, so the two agree.
LightningViewMaker::Inputs inputs(int windowMin = 10, int radius = 8, tk::TimePoint now = kNow) {
  return {homeAt(kHome, radius), now, windowMin, radius};
}

// The window limits fixes but not the alarm: at 5 miles and 25 minutes a 10-minute window holds no
// fix, yet the alarm reports 25 minutes. The reverse is 31 minutes in a 60-minute window, a fix in
// all three rings but too old for the alarm. Rings are cumulative, so 7.995 miles counts in all
// three and 8.005 in the outer two.
TEST(LightningView, WindowAlarmAndRingsFollowDistanceAndAge) {
  struct Case {
    const char* what;
    double miles;
    std::chrono::milliseconds age;
    int window;
    bool fix;
    std::optional<std::chrono::milliseconds> sinceLast;
    std::array<int, 3> rings;
  } cases[] = {
      {"35 mi, 20 min, 10-min window", 35, 20min, 10, false, {}, {0, 0, 0}},
      {"35 mi, 20 min, 30-min window", 35, 20min, 30, true, {}, {0, 0, 0}},
      {"5 mi, 25 min: alarm only", 5, 25min, 10, false, 25min, {0, 0, 0}},
      {"just inside 8 mi", 7.995, 1min, 10, true, 1min, {1, 1, 1}},
      {"just beyond 8 mi", 8.005, 1min, 10, true, {}, {0, 1, 1}},
      {"41 mi: beyond the search", 41, 1min, 10, false, {}, {0, 0, 0}},
      {"31 min inside the radius", 3, 31min, 60, true, {}, {1, 1, 1}},
      {"from the future of the clock", 3, -1s, 10, false, {}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    LightningViewMaker maker;
    const auto v = maker.make(inputs(c.window), {flashAt(offset(kHome, c.miles, 90), c.age)});
    EXPECT_EQ(v.total(), c.fix ? 1 : 0) << c.what;
    EXPECT_EQ(v.alarm.sinceLast.has_value(), c.sinceLast.has_value()) << c.what;
    // A mismatch in presence is already reported above; the guard only keeps an empty optional
    // from being read.
    if (c.sinceLast && v.alarm.sinceLast) { EXPECT_EQ(*v.alarm.sinceLast, *c.sinceLast) << c.what; }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v.rings[i].count, c.rings[i]) << c.what << " ring " << i;
    EXPECT_EQ(v.nearest.has_value(), c.fix) << c.what;
  }
}

// The time left is rounded to the nearest minute: 29 min 30 s leaves 30 s and reads 1, while 29
// min 59.5 s leaves half a second and reads 0. At exactly 30 minutes the alarm is still raised, so
// a reading of 0 does not mean all clear; raised() decides that.
TEST(LightningView, AllClearCountsDownAndClearsAtThirtyMinutes) {
  const HvFlash f = flashAt(offset(kHome, 5, 180), 0ms);
  struct Case {
    std::chrono::milliseconds later;
    bool raised;
    int minutes;
  } cases[] = {{25min, true, 5}, {29min + 30s, true, 1}, {29min + 59s + 500ms, true, 0}, {30min, true, 0},
               {30min + 1s, false, 0}};
  for (const auto& c : cases) {
    LightningViewMaker maker;
    const auto v = maker.make(inputs(10, 8, kNow + c.later), {f});
    EXPECT_EQ(v.alarm.raised(), c.raised) << c.later.count();
    EXPECT_EQ(v.alarm.minutesToClear(), c.minutes) << c.later.count();
  }
  LightningAlarm youngest;
  youngest.sinceLast = 0ms;
  EXPECT_EQ(youngest.minutesToClear(), 30);
}

// Thirty rate bins split the window, 20 seconds each for 10 minutes, counted back from the newest
// at index 29. An age of 9 minutes is 27 bins back, index 29 - 27 = 2. An age of 10 minutes would
// be index -1, so that fix is in the total but in no bin.
TEST(LightningView, NearestBinsLatencyAndRates) {
  const HvLatLng p = offset(kHome, 12, 45);
  std::vector<HvFlash> flashes = {
      flashAt(offset(kHome, 13, 45), 10min, 1e-15),  // exactly one window old: a fix in no rate bin
      flashAt(p, 9min, 10e-15),          // the older of two at the same distance: the nearest
      flashAt(p, 0ms, 1000e-15),         // newest bin
      flashAt(offset(kHome, 20, 45), 5min, 0.0),
      flashAt(offset(kHome, 25, 45), 5min),
  };
  flashes[1].heardTime = flashes[1].time + 100ms;
  flashes[2].heardTime = flashes[2].time + 900ms;
  flashes[3].heardTime = flashes[3].time - 5ms;  // heard before it happened: no delay
  LightningViewMaker maker;
  const auto v = maker.make(inputs(10), flashes);
  ASSERT_EQ(v.total(), 5);
  ASSERT_TRUE(v.nearest);
  EXPECT_EQ(v.nearest->flash.id, flashes[1].id);
  EXPECT_EQ(v.fixes.front().flash.id, flashes[0].id) << "oldest first";
  int binned = 0;
  for (int b : v.rateBins) binned += b;
  EXPECT_EQ(binned, 4);
  EXPECT_EQ(v.rateBins[29], 1);
  EXPECT_EQ(v.rateBins[2], 1) << "9 minutes old in a 10-minute window";
  // Energies of 1e-15, 1e-14 and 1e-12 land in bins 0, 2 and 5. The zero energy and the missing
  // one land in none, so the bins add up to 3 of the 5 fixes.
  EXPECT_EQ(v.energyBins, (std::array<int, 6>{1, 0, 1, 0, 0, 1}));
  ASSERT_TRUE(v.latency);
  EXPECT_EQ(*v.latency, 100ms) << "delays 0, 0, 100, 900: the upper middle";

  struct Lat {
    std::vector<int> delays;
    int median;
  } lats[] = {{{0, 100, 900}, 100}, {{100, 300}, 300}};
  // The median is the sorted delay at index n / 2, without averaging: index 1 in both lists, which
  // gives 100 of three and 300 of two.
  for (const auto& l : lats) {
    std::vector<HvFlash> fs;
    for (std::size_t i = 0; i < l.delays.size(); ++i) {
      fs.push_back(flashAt(offset(kHome, 3 + i, 0), 1min));
      fs.back().heardTime = fs.back().time + std::chrono::milliseconds(l.delays[i]);
    }
    EXPECT_EQ(LightningViewMaker().make(inputs(), fs).latency, std::chrono::milliseconds(l.median));
  }

  // One flash in 60 minutes is far below one a minute, but a count above zero reads as at least 1.
  LightningView one = LightningViewMaker().make(inputs(60), {flashAt(p, 1min)});
  EXPECT_EQ(one.ratePerMin(), 1);
  LightningView peak = LightningView::empty(homeAt(kHome), kNow, 10, 8);
  // A bin of the 10-minute window lasts a third of a minute, so 3 flashes in it make 3 / (10 / 30)
  // = 9 a minute.
  peak.rateBins[4] = 3;
  EXPECT_EQ(peak.peakPerMin(), 9);
  // No flash, no peak: the bars still scale by 1, but the figure reads 0, not 1 / (10 / 30) = 3.
  peak.rateBins[4] = 0;
  EXPECT_EQ(peak.peakBin(), 1);
  EXPECT_EQ(peak.peakPerMin(), 0);
  EXPECT_EQ(peak.ratePerMin(), 0);
}

// Puts the flashes 0, 0.2 or 0.4 miles from the centre, well within the 6 miles a group reaches.
// Each is a millisecond older than the one before, which fixes their time order: the last one made
// is the oldest.
std::vector<HvFlash> clump(HvLatLng centre, int n, std::chrono::milliseconds age = 1min, double energy = 1e-14) {
  std::vector<HvFlash> out;
  for (int i = 0; i < n; ++i) out.push_back(flashAt(offset(centre, 0.2 * (i % 3), 90.0 * i), age + std::chrono::milliseconds(i), energy));
  return out;
}

TEST(LightningView, FourFlashesMakeACellThreeDoNot) {
  LightningViewMaker maker;
  auto four = maker.make(inputs(), clump(offset(kHome, 12, 250), 4));
  ASSERT_EQ(four.cells.size(), 1u);
  EXPECT_EQ(four.cells[0].count, 4);
  EXPECT_EQ(four.cells[0].label, "Cell A");
  EXPECT_EQ(four.cells[0].share, 100);
  // The uneven offsets pull the mean centre slightly away from the clump's nominal one, hence the
  // tolerance.
  EXPECT_NEAR(four.cells[0].miles, 12, 0.3);
  auto three = LightningViewMaker().make(inputs(), clump(offset(kHome, 12, 250), 3));
  EXPECT_TRUE(three.cells.empty());
  EXPECT_EQ(three.total(), 3);
  // Without a selection all fixes come back even when there are no cells; an id that no cell has
  // gives an empty list.
  EXPECT_TRUE(three.forCell(std::nullopt).size() == 3 && three.forCell(0).empty());
}

// Flashes are grouped strongest first. The east flash, 5.9 miles from the founder, joins it and
// moves the centre 2.95 miles east, which leaves the west flash 8.85 miles away and beyond the
// 6-mile limit. Compared with the founder's own position it would have joined. The three weak
// flashes then bring the west group to 4, while the east group stays at 2 and is no cell.
TEST(LightningView, TheSecondFounderIsComparedWithTheMovedCentre) {
  const HvLatLng founder = offset(kHome, 20, 0);
  std::vector<HvFlash> fs = {flashAt(founder, 3min, 5e-12), flashAt(offset(founder, 5.9, 90), 2min, 4e-12),
                             flashAt(offset(founder, 5.9, 270), 1min, 3e-12)};
  for (auto& f : clump(offset(founder, 5.9, 270), 3, 30s, 1e-15)) fs.push_back(f);
  const auto v = LightningViewMaker().make(inputs(), fs);
  ASSERT_EQ(v.cells.size(), 1u) << "the west flash founds a group of its own";
  EXPECT_EQ(v.cells[0].count, 4);
  EXPECT_LT(milesBetween(v.cells[0].center, offset(founder, 5.9, 270)), 0.3);
}

// Clumps 25 miles out and 60 degrees apart are also 25 miles from their neighbours, so none merge.
// Their sizes run from 4 to 9, and the memory gives all six an id, 0 to 5, before only the 9, 8
// and 7 are shown as cells.
TEST(LightningView, OnlyTheThreeLargestOfSixGroupsAreCellsButAllHaveIds) {
  std::vector<HvFlash> fs;
  for (int g = 0; g < 6; ++g) {
    for (auto& f : clump(offset(kHome, 25, g * 60.0), 4 + g)) fs.push_back(f);
  }
  LightningViewMaker maker;
  const auto v = maker.make(inputs(), fs);
  ASSERT_EQ(v.cells.size(), 3u);
  EXPECT_EQ(v.cells[0].count, 9);
  EXPECT_EQ(v.cells[1].count, 8);
  EXPECT_EQ(v.cells[2].count, 7);
  EXPECT_EQ(maker.memory().known().size(), 6u);
  EXPECT_EQ(maker.memory().nextId(), 6);
  // Flashes a minute over the 10-minute window, rounded and at least 1: 7 flashes are 0.7 and read
  // 1.
  for (const auto& c : v.cells) EXPECT_EQ(c.rate, std::max(1, static_cast<int>(std::round(c.count / 10.0))));
}

TEST(LightningView, ACellKeepsItsIdWhenItDriftsFiveMilesNotSeven) {
  const HvLatLng start = offset(kHome, 15, 300);
  for (auto [drift, same] : {std::pair{5.0, true}, std::pair{7.0, false}}) {
    // Both snapshots must go through the same maker, since its memory of the first centre is what
    // the second is matched against. A new maker for each drift keeps the cases apart and starts
    // the labels at A.
    LightningViewMaker maker;
    const auto a = maker.make(inputs(), clump(start, 5));
    const auto b = maker.make(inputs(), clump(offset(start, drift, 90), 5));
    ASSERT_EQ(a.cells.size(), 1u);
    ASSERT_EQ(b.cells.size(), 1u);
    EXPECT_EQ(a.cells[0].id == b.cells[0].id, same) << drift;
    EXPECT_EQ(b.cells[0].label, same ? "Cell A" : "Cell B") << drift;
  }
  // Letters repeat after 26 ids, so a label alone does not identify a cell.
  EXPECT_EQ(StormCell::labelFor(26), "Cell A");
  EXPECT_EQ(StormCell::labelFor(25), "Cell Z");
  EXPECT_EQ(StormCell::labelFor(27), "Cell B");
}

TEST(LightningView, ARememberedIdGoesToOneGroupPerSnapshot) {
  const HvLatLng p = offset(kHome, 15, 300);
  LightningViewMaker maker;
  ASSERT_EQ(maker.make(inputs(), clump(offset(p, 4.5, 90), 5)).cells.size(), 1u);
  // Two groups whose centres end up about 4 miles apart, both near the remembered centre: the
  // first takes its id and moves it, and the second, though near the moved centre, gets another.
  const HvLatLng q = offset(p, 6.5, 90);
  // In miles east of p, the remembered centre is near 4.5. The founders at 0 and 6.5 are too far
  // apart to merge. Four flashes at 3.1 are nearer to p and pull its centre to 4 * 3.1 / 5 = 2.48,
  // and three at 6.7 pull the other to 6.65. Both centres are then about 2 miles from the
  // remembered one and 4.2 from each other.
  std::vector<HvFlash> fs = {flashAt(p, 3min, 5e-12), flashAt(q, 3min + 1ms, 4e-12)};
  for (int i = 0; i < 4; ++i) fs.push_back(flashAt(offset(p, 3.1, 90), 2min + std::chrono::milliseconds(i), 1e-15));
  for (int i = 0; i < 3; ++i) fs.push_back(flashAt(offset(q, 0.2, 90), 1min + std::chrono::milliseconds(i), 1e-15));
  const auto v = maker.make(inputs(), fs);
  ASSERT_EQ(v.cells.size(), 2u);
  EXPECT_LT(milesBetween(v.cells[0].center, v.cells[1].center), 6);
  EXPECT_NE(v.cells[0].id, v.cells[1].id);
  EXPECT_NE(v.cells[0].label, v.cells[1].label);
}

TEST(LightningView, CellMemoryKeepsSixtyFourCentresOldestDroppedFirst) {
  CellMemory memory;
  memory.beginSnapshot();
  // The integer division puts the first eight points all at home, and they still get eight ids,
  // because an id is given once per snapshot. From 10 miles out, neighbours 45 degrees apart are
  // more than 7 miles from each other. The 65 calls use ids 0 to 64, and the last one pushes out
  // id 0.
  for (int i = 0; i < 65; ++i) memory.identify(offset(kHome, 10.0 * (i / 8), 45.0 * i));
  EXPECT_EQ(memory.known().size(), 64u);
  EXPECT_EQ(memory.known().front().id, 1);
  EXPECT_EQ(memory.nextId(), 65);
  memory.forget();
  memory.beginSnapshot();
  EXPECT_EQ(memory.identify(kHome), 65) << "ids never restart";
}

// A 10-minute window splits at 5 minutes: four flashes in the newer half are up, four in the older
// half down, and two in each flat. The bearings differ by 6 degrees at most, about a mile at this
// distance, so the flashes form one cell.
TEST(LightningView, TrendFollowsTheHalvesOfTheWindow) {
  struct Case {
    std::vector<std::chrono::milliseconds> ages;
    CellTrend trend;
  } cases[] = {{{1min, 2min, 3min, 4min}, CellTrend::up},
               {{6min, 7min, 8min, 9min}, CellTrend::down},
               {{1min, 2min, 6min, 7min}, CellTrend::flat}};
  for (const auto& c : cases) {
    std::vector<HvFlash> fs;
    for (std::size_t i = 0; i < c.ages.size(); ++i) fs.push_back(flashAt(offset(kHome, 10, i * 2.0), c.ages[i]));
    const auto v = LightningViewMaker().make(inputs(), fs);
    ASSERT_EQ(v.cells.size(), 1u);
    EXPECT_EQ(v.cells[0].trend, c.trend);
  }
}

// The lone flash is in a group too small to be a cell, yet the two cells' lists together hold all
// 4 + 5 + 1 fixes. An unknown id turns into no selection, which shows everything instead of an
// empty view.
TEST(LightningView, CellsClaimEveryFixAndAMissingSelectionShowsAsNone) {
  std::vector<HvFlash> fs = clump(offset(kHome, 10, 0), 4);
  for (auto& f : clump(offset(kHome, 10, 180), 5)) fs.push_back(f);
  fs.push_back(flashAt(offset(kHome, 35, 90), 1min));  // far from both cells, still one's
  const auto v = LightningViewMaker().make(inputs(), fs);
  ASSERT_EQ(v.cells.size(), 2u);
  EXPECT_EQ(v.forCell(v.cells[0].id).size() + v.forCell(v.cells[1].id).size(), 10u);
  EXPECT_EQ(v.shownCell(v.cells[1].id), v.cells[1].id);
  EXPECT_EQ(v.shownCell(99), std::nullopt);
  EXPECT_EQ(v.forCell(v.shownCell(99)).size(), 10u);
}

// With a 10-mile radius, the flashes at 9 and 9.9 miles are inside and raise the alarm although
// the first ring counts neither, so the inside count cannot be read from that ring.
TEST(LightningView, InsideCountsTheRadiusItselfNotARing) {
  std::vector<HvFlash> fs = {flashAt(offset(kHome, 9, 0), 1min), flashAt(offset(kHome, 9.9, 90), 1min),
                             flashAt(offset(kHome, 12, 90), 1min)};
  const auto v = LightningViewMaker().make(inputs(10, 10), fs);
  EXPECT_EQ(v.insideCount(), 2);
  EXPECT_EQ(v.rings[0].count, 0);
  EXPECT_TRUE(v.alarm.raised());
}

// The grouping as stated, with every centre measured: the prefilter and the cache must agree.
std::vector<std::pair<HvLatLng, int>> plainGroups(const std::vector<FlashFix>& fixes) {
  std::vector<const FlashFix*> order;
  for (const auto& f : fixes) order.push_back(&f);
  // Strongest first, with a missing energy taken as 0. The sort must be stable, so that equal
  // energies keep the order of the fixes, oldest first.
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) {
    return a->flash.energy.value_or(0) > b->flash.energy.value_or(0);
  });
  std::vector<std::pair<HvLatLng, int>> groups;
  for (auto* f : order) {
    int best = -1;
    double bestD = std::numeric_limits<double>::infinity();
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const double d = milesBetween(groups[g].first, f->flash.position);
      // The strict comparison gives an exact tie to the group founded first.
      if (d < bestD) bestD = d, best = static_cast<int>(g);
    }
    if (best < 0 || bestD > 6) {
      groups.push_back({f->flash.position, 1});
      continue;
    }
    auto& [c, n] = groups[static_cast<std::size_t>(best)];
    // The count goes up before the division, so that the running mean includes the new flash.
    ++n;
    c.latitude += (f->flash.position.latitude - c.latitude) / n;
    // Longitude the short way round, kept within [-180, 180).
    const double east = std::remainder(f->flash.position.longitude - c.longitude, 360.0);
    c.longitude = std::remainder(c.longitude + east / n, 360.0);
    // remainder can return exactly 180, the same meridian as -180 but outside the half-open range.
    if (c.longitude == 180) c.longitude = -180;
  }
  return groups;
}

// The homes include high latitudes, the southern hemisphere and both sides of the 180th meridian,
// where a shortcut that measures in degrees goes wrong most easily. The fixed seed keeps the
// sequence repeatable from run to run.
TEST(LightningView, GroupingMatchesTheUnfilteredRuleEverywhere) {
  std::mt19937 rng(11);
  for (HvLatLng home : {kHome, HvLatLng{64.8, -147.7}, HvLatLng{-33.9, 151.2}, HvLatLng{10.0, 179.9},
                        HvLatLng{60.0, -178.5}, HvLatLng{84.0, 20.0}}) {
   for (bool clumped : {false, true}) {
    std::uniform_real_distribution<double> dist(0, 40), bearing(0, 360), energy(0, 3), unit(0, 1);
    // Scattered over the disk, or in storms whose flashes spread over 9 miles, where centres
    // compete for a flash and near ties are common.
    std::vector<HvLatLng> storms;
    for (int k = 0; k < 6; ++k) storms.push_back(offset(home, 10 + 4 * k, 60.0 * k));
    std::vector<HvFlash> fs;
    for (int i = 0; i < 600; ++i) {
      // The square root spreads points evenly over the disk's area instead of crowding them at its
      // centre. Storm centres lie 10 to 30 miles out, so 9 more miles still keep each flash within
      // 40.
      const HvLatLng at = clumped ? offset(storms[static_cast<std::size_t>(i % 6)], 9 * std::sqrt(unit(rng)), bearing(rng))
                                  : offset(home, std::sqrt(dist(rng) / 40) * 40, bearing(rng));
      // Whole energies often: equal energies keep their time order.
      const double e = clumped ? std::pow(10.0, -15 + std::floor(energy(rng))) : std::pow(10.0, -15 + energy(rng));
      // The oldest of the 600 is 599 * 0.9 = 539 seconds old, so all fall inside the 10-minute
      // window.
      fs.push_back(flashAt(at, std::chrono::milliseconds(i * 900), e));
    }
    LightningViewMaker maker;
    LightningViewMaker::Inputs in{homeAt(home), kNow, 10, 8};
    const auto v = maker.make(in, fs);
    const auto again = maker.make(in, fs);  // from the cache
    // Works on the fixes the maker kept, in their order, so both groupings start from the same
    // input.
    const auto plain = plainGroups(v.fixes);
    std::vector<int> sizes;
    for (const auto& g : plain) {
      if (g.second >= 4) sizes.push_back(g.second);
    }
    std::stable_sort(sizes.begin(), sizes.end(), std::greater<>());
    sizes.resize(std::min<std::size_t>(3, sizes.size()));
    ASSERT_EQ(v.cells.size(), sizes.size()) << home.latitude;
    std::vector<std::pair<HvLatLng, int>> big;
    for (const auto& g : plain) {
      if (g.second >= 4) big.push_back(g);
    }
    // Stable again: groups of equal size stay in founding order, and the centre comparison below
    // relies on the cells doing the same.
    std::stable_sort(big.begin(), big.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(v.cells[i].count, sizes[i]) << home.latitude;
      EXPECT_EQ(v.cells[i].center, big[i].first) << home.latitude << " clumped " << clumped;
      EXPECT_EQ(again.cells[i].count, v.cells[i].count);
    }
    ASSERT_EQ(again.total(), v.total());
    for (std::size_t i = 0; i < v.fixes.size(); ++i) {
      EXPECT_DOUBLE_EQ(v.fixes[i].miles, milesBetween(home, v.fixes[i].flash.position));
      EXPECT_DOUBLE_EQ(again.fixes[i].bearing, bearingBetween(home, v.fixes[i].flash.position));
    }
   }
  }
}

TEST(LightningView, AStormOverTheDateLineIsOneCellCentredThere) {
  // Watched from either side: flashes on both sides are fixes, and the storm straddling the line
  // is one cell whose centre stays on the line (a plain mean of longitudes puts it near 0°).
  struct Case {
    const char* what;
    HvLatLng home;
    double bearing;  // of the storm from home
  } cases[] = {{"179.5° E", {-16.5, 179.5}, 90}, {"179.5° W", {-16.5, -179.5}, 270}};
  for (const auto& c : cases) {
    std::vector<HvFlash> fs;
    for (int i = 0; i < 8; ++i) {
      // Four flashes on each side, 0.02 degrees from the line. Half a degree of longitude at this
      // latitude is about 33.1 miles, the distance expected below.
      const HvLatLng at{-16.5 + 0.01 * (i % 3), i % 2 ? 179.98 : -179.98};
      fs.push_back(flashAt(at, 1min + std::chrono::seconds(i), 1e-14));
    }
    // A second storm on the far side of home, nearer in plain degrees to the line's other side.
    for (auto& f : clump(offset(c.home, 15, c.bearing + 180), 5)) fs.push_back(f);
    LightningViewMaker maker;
    const auto v = maker.make({homeAt(c.home), kNow, 10, 8}, fs);
    EXPECT_EQ(v.total(), 13) << c.what;
    ASSERT_EQ(v.cells.size(), 2u) << c.what;
    // Cells come largest first, so the storm of 8 on the line precedes the clump of 5.
    const StormCell& cell = v.cells[0];
    EXPECT_EQ(cell.count, 8) << c.what;
    EXPECT_GT(std::abs(cell.center.longitude), 179.99) << c.what;
    EXPECT_LT(cell.spreadMi, 2) << c.what;
    EXPECT_NEAR(cell.miles, 33.1, 0.5) << c.what;
    EXPECT_NEAR(cell.bearing, c.bearing, 1) << c.what;
    EXPECT_EQ(v.forCell(cell.id).size(), 8u) << c.what << ": fixes on both sides belong to it";
    // The next snapshot finds the same storm in the cell memory.
    EXPECT_EQ(maker.make({homeAt(c.home), kNow + 1s, 10, 8}, fs).cells.at(0).id, cell.id) << c.what;
  }
  // The last argument counts the new value too: from -179.8 to 179.9 is 0.3 degrees west, and a
  // quarter of that moves the mean to -179.875.
  EXPECT_NEAR(std::abs(runningMeanLongitude(179.9, -179.9, 2)), 180, 1e-9);
  EXPECT_NEAR(runningMeanLongitude(-179.8, 179.9, 4), -179.875, 1e-9);
  EXPECT_NEAR(runningMeanLongitude(179.8, -179.9, 3), 179.9, 1e-9);
  EXPECT_DOUBLE_EQ(runningMeanLongitude(10, 20, 2), 15);
}

// The same flash list is measured from two homes by one maker, so a distance cached for the first
// home must not be reused for the second: 10 miles becomes 5. Without a home there is nothing to
// measure from, and no nearest flash.
TEST(LightningView, AMovedHomeMeasuresAfresh) {
  const std::vector<HvFlash> fs = {flashAt(offset(kHome, 10, 90), 1min)};
  LightningViewMaker maker;
  EXPECT_NEAR(maker.make(inputs(), fs).nearest->miles, 10, 0.01);
  LightningViewMaker::Inputs moved{homeAt(offset(kHome, 5, 90)), kNow, 10, 8};
  EXPECT_NEAR(maker.make(moved, fs).nearest->miles, 5, 0.01);
  EXPECT_FALSE(maker.make({std::nullopt, kNow, 10, 8}, fs).nearest);
}

}  // namespace
}  // namespace hv
