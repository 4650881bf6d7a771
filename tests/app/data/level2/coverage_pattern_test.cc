/*
 * Checks how parseCoveragePattern turns a message 5 frame into a pattern, which frames it refuses,
 * and what the parsed pattern then answers about its cuts. Frames come from message5, given a
 * pattern number and pairs of angle and waveform code, and some are then patched or shortened; one
 * is read from a file. The body starts at byte 28, with 22 bytes before the first cut and 46 bytes
 * per cut, so the patched offsets and sizes are sums of these.
 */
#include "app/data/level2/coverage_pattern.h"

#include <gtest/gtest.h>

#include "tests/app/data/level2/level2_fixtures.h"

namespace hv {
namespace {

using test::Bytes;

std::optional<VolumeCoveragePattern> parse(const Bytes& frame) { return parseCoveragePattern(frame, 28); }

// A refused frame records a failure and gives an empty list, so the caller's comparison fails as
// well instead of reading an empty optional.
std::vector<std::optional<int>> supplementalOf(const std::vector<test::CutFields>& cuts) {
  auto p = parse(test::message5(1, cuts));
  EXPECT_TRUE(p);
  std::vector<std::optional<int>> out;
  if (p) {
    for (const auto& c : p->cuts) out.push_back(c.supplementalOf);
  }
  return out;
}

TEST(CoveragePattern, ReadsTheRealMessage5) {
  const auto p = parse(test::readFile(test::dataDir() / "messages/volume_coverage_pattern.bin"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->number, 212);
  ASSERT_GE(p->cuts.size(), 14u);
  EXPECT_NEAR(p->cuts[0].angle, 0.48, 0.01);
  EXPECT_EQ(p->cuts[0].waveform, VcpWaveform::contiguousSurveillance);
  EXPECT_TRUE(p->cuts[0].dualPol);
  EXPECT_EQ(p->cuts[1].waveform, VcpWaveform::contiguousDopplerWithAmbiguityResolution);
  for (std::size_t i = 0; i < p->cuts.size(); ++i) EXPECT_EQ(p->cuts[i].cut, int(i) + 1);
}

TEST(CoveragePattern, RefusesMalformedPatterns) {
  // The size field is raised to 2000 halfwords, 4000 bytes, so that the count is what gets
  // refused: even 33 cuts need only 22 + 46 * 33 = 1540 bytes.
  auto withCount = [](unsigned count) {
    Bytes m = test::message5(1, {{0.5, 1}});
    test::putU16(m, 28 + 6, count);
    test::putU16(m, 28, 2000);
    return m;
  };
  Bytes smallSize = test::message5(1, {{0.5, 1}, {0.9, 1}});
  // The size counts halfwords: two cuts need (22 + 92) / 2 = 57, and 56 is one too few.
  test::putU16(smallSize, 28, (22 + 46 * 2) / 2 - 1);
  Bytes steep = test::message5(1, {{0.5, 1}});
  test::putU16(steep, 28 + 22, 13654);  // about 75 degrees
  Bytes below = test::message5(1, {{0.5, 1}});
  test::putU16(below, 28 + 22, 65445);  // 359.5 - 360 = -0.5 degrees

  EXPECT_FALSE(parse(withCount(0)));
  EXPECT_FALSE(parse(withCount(33)));
  EXPECT_FALSE(parse(smallSize));
  EXPECT_FALSE(parse(steep));
  EXPECT_FALSE(parse(test::message5(1, {{0.5, 1}, {0.9, 0}})));
  EXPECT_FALSE(parse(test::message5(1, {{0.5, 6}})));
  EXPECT_FALSE(parseCoveragePattern(test::message5(1, {{0.5, 1}}), 2432));  // body past the end
  Bytes truncated = test::message5(1, {{0.5, 1}});
  // One byte short of the single 46-byte cut.
  truncated.resize(28 + 22 + 45);
  EXPECT_FALSE(parse(truncated));

  const auto neg = parse(below);
  ASSERT_TRUE(neg);
  EXPECT_NEAR(neg->cuts[0].angle, -0.5, 0.003);
  // 32 cuts is the largest count accepted, as 33 is refused above. The frame is cut to exactly 28
  // + 22 + 1472 = 1522 bytes, so a last cut that ends on the last byte must still parse.
  std::vector<test::CutFields> many(32, {1.0, 4});
  Bytes big(28 + 22 + 46 * 32, 0);
  const Bytes m32 = test::message5(7, many);
  std::copy(m32.begin(), m32.begin() + std::ptrdiff_t(big.size()), big.begin());
  ASSERT_TRUE(parse(big));
  EXPECT_EQ(parse(big)->cuts.size(), 32u);
}

// The links are cut numbers counted from 1, not indexes: in the first case the sixth and seventh
// cuts repeat 0.5 degrees and point to cuts 1 and 2, each to the one with its own waveform.
TEST(CoveragePattern, MarksRepeatedLowAnglesAsSupplemental) {
  using O = std::optional<int>;
  const O none;
  // 0.5 split, 0.9 split, 1.3 batch, 0.5 split again, 1.8 batch.
  EXPECT_EQ(supplementalOf({{0.5, 1}, {0.5, 2}, {0.9, 1}, {0.9, 2}, {1.3, 4}, {0.5, 1}, {0.5, 2}, {1.8, 4}}),
            (std::vector<O>{none, none, none, none, none, 1, 2, none}));
  // 0.48 and 0.52 share a group (0.04 apart); 0.56 is 0.08 from the group's first angle.
  EXPECT_EQ(supplementalOf({{0.48, 1}, {0.52, 2}, {0.56, 4}, {0.5, 1}}), (std::vector<O>{none, none, none, 1}));
  // Waveforms the earlier group lacks link by position; surplus cuts link to its last cut.
  EXPECT_EQ(supplementalOf({{0.5, 1}, {0.5, 2}, {1.0, 4}, {0.5, 4}, {0.5, 5}, {0.5, 3}}),
            (std::vector<O>{none, none, none, 1, 2, 2}));
  EXPECT_EQ(supplementalOf({{0.5, 1}, {0.9, 1}, {1.3, 1}}), (std::vector<O>{none, none, none}));
}

// Angles are compared with a tolerance, so 0.53 against 0.50 still matches, while a different
// waveform or pattern number does not.
TEST(CoveragePattern, SameShapeComparesNumberAnglesAndWaveforms) {
  const auto a = parse(test::message5(212, {{0.5, 1}, {0.5, 2}, {0.9, 4}}));
  const auto closeAngles = parse(test::message5(212, {{0.53, 1}, {0.5, 2}, {0.9, 4}}));
  const auto otherWaveform = parse(test::message5(212, {{0.5, 1}, {0.5, 2}, {0.9, 3}}));
  const auto otherNumber = parse(test::message5(215, {{0.5, 1}, {0.5, 2}, {0.9, 4}}));
  ASSERT_TRUE(a && closeAngles && otherWaveform && otherNumber);
  EXPECT_TRUE(a->sameShape(*closeAngles));
  EXPECT_FALSE(a->sameShape(*otherWaveform));
  EXPECT_FALSE(a->sameShape(*otherNumber));
  EXPECT_EQ(a->toString(), "VCP 212, 3 cuts, 0 supplemental");
  EXPECT_EQ(a->cut(2)->toString(), "VcpCut(2, 0.50 deg, contiguousDopplerWithAmbiguityResolution)");
  // Cuts are looked up by number from 1, so 4 is past the end of three cuts and gives null rather
  // than failing.
  EXPECT_EQ(a->cut(4), nullptr);
}

}  // namespace
}  // namespace hv
