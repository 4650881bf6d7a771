/*
 * Checks how inflated radar bytes become radials. Fixtures build messages field by field, helpers
 * wrap them as an inflated chunk, and the decoded result is compared with what was put in. Damage
 * has graded effects: a bad block costs only itself, a bad azimuth costs the radial, and a bad
 * position costs only the site constants. Recorded messages and a rescaled real chunk then run
 * through the same decoder.
 */
#include "app/data/level2/radial.h"

#include <gtest/gtest.h>

#include "tests/app/data/level2/level2_fixtures.h"

namespace hv {
namespace {

using test::Bytes;

const std::vector<std::string> kAll{"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"};

// Wraps bytes as if inflation had already happened. An empty vector may hand memcpy a null
// pointer, which is undefined even for a length of 0, so that case is skipped.
InflatedChunk raw(const Bytes& bytes) {
  InflatedChunk c;
  c.bytes.resize(bytes.size());
  if (!bytes.empty()) std::memcpy(c.bytes.data(), bytes.data(), bytes.size());
  return c;
}

// Asks for all of kAll by default, so a missing moment was refused by the decoder, not filtered
// out.
DecodedChunk decode(const Bytes& bytes, const std::vector<std::string>& wanted = kAll) {
  return decodeBody(raw(bytes), wanted);
}

// Gathers spans until the walker gives none; a cut message still yields a last span, marked
// incomplete.
std::vector<MessageSpan> walk(const Bytes& bytes) {
  std::vector<MessageSpan> out;
  MessageWalker w(bytes);
  while (auto s = w.next()) out.push_back(*s);
  return out;
}

TEST(MessageWalker, FramesByTypeAndStopsAtTheFirstIncompleteMessage) {
  // A payload starts 28 bytes into its frame, so 27 bytes cannot hold even the headers.
  EXPECT_TRUE(walk(Bytes(27, 0)).empty());
  Bytes lying = test::frame(2);
  test::putU16(lying, 12, 5);  // a non-31 frame is 2432 bytes whatever its size field says
  const Bytes m31 = test::message31({});
  Bytes cut = m31;
  cut.pop_back();
  const auto spans = walk(test::concat({lying, test::frame(32), m31, cut}));
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[0].type, 2);
  EXPECT_EQ(spans[1].type, 32);
  EXPECT_EQ(spans[1].offset, 2432u + 28);
  EXPECT_EQ(spans[2].type, 31);
  EXPECT_TRUE(spans[2].complete);
  // Two fixed frames and one whole type 31 message come before the cut one; offsets point at the
  // payload, not at the frame.
  EXPECT_EQ(spans[3].offset, 2 * 2432u + m31.size() + 28);
  EXPECT_FALSE(spans[3].complete);
}

TEST(DecodeBody, ReadsEveryFieldOfAMessage31) {
  test::RadialFields fields;
  // Each entry gives name, gate count, first gate range, gate spacing, word size, scale, offset
  // and fill byte. The fill is a single byte, so 0x12 in a 16-bit block reads back as 0x1212.
  fields.moments = {{"REF", 4, 2125, 250, 8, 2, 66, 130}, {"SW ", 3, 2125, 250, 8, 2, 129, 140},
                  {"PHI", 2, 2125, 250, 16, 2.8361f, 2, 0x12}};
  fields.azimuth = 359.75f;
  fields.status = 2;
  const DecodedChunk d = decode(test::concat({test::frame(32), test::message31(fields)}));
  ASSERT_EQ(d.radials.size(), 1u);
  const Radial& r = d.radials[0];
  EXPECT_EQ(r.site, "KTST");
  EXPECT_FLOAT_EQ(r.azimuth, 359.75);
  EXPECT_FLOAT_EQ(r.elevation, 0.5);
  EXPECT_EQ(r.elevationNumber, 1);
  EXPECT_EQ(r.azimuthSpacing, 0.5);
  EXPECT_EQ(r.status, RadialStatus::endOfElevation);
  EXPECT_EQ(r.time, julianToUtc(19000, 3600000));
  ASSERT_TRUE(r.constants);
  EXPECT_FLOAT_EQ(r.constants->lat, 41.5);
  EXPECT_FLOAT_EQ(r.constants->lon, -88.0);
  EXPECT_EQ(r.constants->height, 200);
  EXPECT_EQ(r.constants->feedhornHeight, 20);
  EXPECT_DOUBLE_EQ(r.constants->nyquist, 26.5);
  ASSERT_EQ(r.moments.size(), 3u);
  EXPECT_EQ(r.moments[1].name, "SW");  // blank-padded name trimmed
  const MomentBlock* phi = r.moment("PHI");
  ASSERT_TRUE(phi);
  EXPECT_EQ(phi->bits, 16);
  EXPECT_EQ(phi->code(1), 0x1212u);
  EXPECT_EQ(r.moment("REF")->code(3), 130u);
  EXPECT_EQ(r.moment("REF")->data.data(), d.bytes->data() + (r.moment("REF")->data.data() - d.bytes->data()));
  EXPECT_EQ(d.elevationNumbers, std::set<int>{1});
}

TEST(DecodeBody, DropsMalformedRadialsAndPassesOverMalformedBlocks) {
  // Puts a suspect REF ahead of a sound VEL, so the VEL shows that decoding goes on past a refused
  // block.
  auto only = [](test::MomentFields m) {
    test::RadialFields s;
    s.moments = {m, test::MomentFields{"VEL", 5, 2125, 250, 8, 2, 129, 100}};
    return s;
  };
  struct Case {
    const char* what;
    test::RadialFields fields;
    bool refKept;
  } cases[] = {
      {"good", only({"REF", 5}), true},
      {"zero gates", only({"REF", 0}), false},
      {"12-bit words", only({"REF", 5, 2125, 250, 12}), false},
      {"zero spacing", only({"REF", 5, 2125, 0}), false},
      {"negative spacing", only({"REF", 5, 2125, -250}), false},
      {"NaN scale", only({"REF", 5, 2125, 250, 8, NAN}), false},
      {"zero scale", only({"REF", 5, 2125, 250, 8, 0}), false},
      {"infinite offset", only({"REF", 5, 2125, 250, 8, 2, INFINITY}), false},
      {"65535 gates", only({"REF", 65535, 2125, 250, 16}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedChunk d = decode(test::message31(c.fields));
    ASSERT_EQ(d.radials.size(), 1u);
    EXPECT_EQ(d.radials[0].moment("REF") != nullptr, c.refKept);
    EXPECT_TRUE(d.radials[0].moment("VEL"));
  }

  test::RadialFields nanAzimuth, nanPosition, noRad, noVol, codeTwo, codeZero;
  nanAzimuth.azimuth = NAN;
  nanPosition.lat = NAN;
  noRad.rad = false;
  noVol.vol = false;
  codeTwo.spacingCode = 2;
  codeZero.spacingCode = 0;
  // A radial without a usable azimuth cannot be placed and is dropped whole, while a missing
  // position or Nyquist speed leaves the radial and its data standing.
  EXPECT_TRUE(decode(test::message31(nanAzimuth)).radials.empty());
  EXPECT_FALSE(decode(test::message31(nanPosition)).radials.at(0).constants);
  EXPECT_EQ(decode(test::message31(noRad)).radials.at(0).constants->nyquist, 0);
  EXPECT_FALSE(decode(test::message31(noVol)).radials.at(0).constants);
  EXPECT_EQ(decode(test::message31(codeTwo)).radials.at(0).azimuthSpacing, 1.0);
  EXPECT_EQ(decode(test::message31(codeZero)).radials.at(0).azimuthSpacing, 1.0);

  // Block counts of 0 and 33, and a pointer far past the end: no radial, but the elevation
  // number is still recorded.
  for (unsigned count : {0u, 33u}) {
    test::RadialFields s;
    s.elevationNumber = 7;
    Bytes m = test::message31(s);
    test::putU16(m, 28 + 30, count);
    const DecodedChunk d = decode(m);
    EXPECT_TRUE(d.radials.empty());
    EXPECT_EQ(d.elevationNumbers, std::set<int>{7});
  }
  Bytes wild = test::message31({});
  // Block pointers start at payload byte 32, four bytes apart. In 32-bit arithmetic 0xFFFFFFF0 +
  // 28 wraps round to 12, so a narrow sum would make these look in range.
  for (int i = 0; i < 3; ++i) test::putU32(wild, 28 + 32 + 4 * i, 0xFFFFFFF0u);
  EXPECT_TRUE(decode(wild).radials.empty());
}

TEST(DecodeBody, SixteenBitBlockNeedsEveryByte) {
  // 1000 gates of 16 bits need 2028 bytes from the block start. The message's own size is set
  // short so the walk accepts it; only the block check decides.
  test::RadialFields s;
  // With these blocks left out, PHI is the only one: 28 header bytes, 32 fixed, 4 for one pointer,
  // then 28 + 1000 * 2.
  s.vol = s.rad = false;
  s.moments = {{"PHI", 1000, 2125, 250, 16, 2.8361f, 2, 7}};
  Bytes m = test::message31(s);
  ASSERT_EQ(m.size(), 28u + 32 + 4 + 2028);
  // The size field counts halfwords from byte 12. The 2092-byte message claims (2092 - 14) / 2 =
  // 1039 of them and so ends at 2090, which still holds after one byte is removed.
  test::putU16(m, 12, unsigned((m.size() - 2 - 12) / 2));
  EXPECT_EQ(decode(m).radials.size(), 1u);
  // The last gate now lacks a byte, so the block is refused, and a radial with no moments left is
  // dropped.
  m.pop_back();
  EXPECT_TRUE(decode(m).radials.empty());
}

TEST(DecodeBody, KeepsOnlyWantedMomentsAndTheFirstPattern) {
  test::RadialFields velOnly;
  velOnly.moments = {{"VEL", 5, 2125, 250, 8, 2, 129, 90}};
  const Bytes bytes = test::concat({test::message5(1, {{0.5, 0}}),  // waveform 0: unreadable
                                    test::message5(212, {{0.5, 1}, {0.5, 2}}), test::message5(31, {{0.5, 1}}),
                                    test::message31({}), test::message31(velOnly)});
  // The first readable pattern, 212, is kept over the later 31. The second radial holds nothing
  // but VEL, so it is dropped when REF alone is wanted.
  const DecodedChunk refOnly = decode(bytes, {"REF"});
  ASSERT_TRUE(refOnly.vcp);
  EXPECT_EQ(refOnly.vcp->number, 212);
  EXPECT_EQ(refOnly.radials.size(), 1u);

  const DecodedChunk both = decode(bytes, {"REF", "VEL"});
  ASSERT_EQ(both.radials.size(), 2u);
  // Called without a name it takes out VEL; the radial that held nothing else goes too, and the
  // pattern is carried over.
  const DecodedChunk stripped = withoutMoment(both);
  ASSERT_EQ(stripped.radials.size(), 1u);
  EXPECT_TRUE(stripped.radials[0].moment("REF"));
  EXPECT_EQ(stripped.vcp, both.vcp);
}

// Plausible degrees are taken as they stand, even 24 km from the known position. When both numbers
// are out of range they are divided by 1000, and the result counts only if nothing is known or it
// lies near the known position: 41797 gives 41.797, about 2.4 km from the one at 41.78. With one
// number out of range, or both still off the globe, the known position is the only answer. NaN
// gives nothing, even with a known position.
TEST(RadarPosition, AScaledPositionIsReadSoundlyAndNeverUsedAsItStands) {
  const SitePosition ohare{41.797, -87.858}, lewis{41.6045, -88.0847};  // the second 24 km away
  const std::optional<SitePosition> none;
  struct Case {
    const char* what;
    double lat, lon;
    std::optional<SitePosition> known, want;
  } cases[] = {
      {"degrees, as they stand", 41.797, -87.858, lewis, ohare},
      {"degrees, nothing known", 41.797, -87.858, none, ohare},
      {"times 1000, nothing known", 41797, -87858, none, ohare},
      {"times 1000, near the known position", 41797, -87858, SitePosition{41.78, -87.84}, ohare},
      {"times 1000, far from the known position", 41797, -87858, lewis, lewis},
      {"latitude alone off its range, nothing known", 41797, -87.858, none, none},
      {"latitude alone off its range, known", 41797, -87.858, lewis, lewis},
      {"off the globe even divided, nothing known", 95000, -87858, none, none},
      {"off the globe even divided, known", 95000, -87858, lewis, lewis},
      {"not a number", NAN, -87.858, lewis, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = radarPosition(c.lat, c.lon, c.known);
    // A mismatch must end the test here, since the lines below read both optionals.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->lat, c.want->lat, 1e-6);
    EXPECT_NEAR(got->lon, c.want->lon, 1e-6);
  }
}

// The terminal radar volumes kept here carry degrees; an older build's scaled positions are made
// from a real TORD chunk by writing its "VOL" positions times 1000.
TEST(DecodeBody, ATerminalRadarsScaledPositionFromARealChunk) {
  const InflatedChunk real = inflateChunk(test::readFile(test::dataDir() / "chunks/TORD-20260811-225858/20260811-225858-002-I"));
  Bytes scaled(real.bytes.span().begin(), real.bytes.span().end());
  // One position per radial: 120 scaled matches the 120 radials decoded below.
  ASSERT_EQ(test::scaleVolPositions(scaled), 120);
  struct Case {
    const char* what;
    std::optional<SitePosition> known;
    double lat, lon;
  } cases[] = {
      {"nothing known", std::nullopt, 41.797, -87.858},
      {"the site table's O'Hare", SitePosition{41.7973, -87.8579}, 41.797, -87.858},
      {"a site table 24 km off", SitePosition{41.6045, -88.0847}, 41.6045, -88.0847},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedChunk d = decodeBody(raw(scaled), kAll, c.known);
    ASSERT_EQ(d.radials.size(), 120u);
    for (const auto& r : d.radials) {
      ASSERT_TRUE(r.constants);
      // The tolerance is finer than the 0.0003 degrees between the chunk's latitude and the
      // table's O'Hare, so that case shows the divided position is used and not the table's.
      ASSERT_NEAR(r.constants->lat, c.lat, 1e-4);
      ASSERT_NEAR(r.constants->lon, c.lon, 1e-4);
      // A replaced position changes latitude and longitude only; the height stays the chunk's own.
      EXPECT_EQ(r.constants->height, 226);
    }
  }
}

TEST(DecodeBody, RealMessage31) {
  const Bytes m = test::readFile(test::dataDir() / "messages/digital_radar_data_full.bin");
  const DecodedChunk d = decode(m);
  ASSERT_EQ(d.radials.size(), 1u);
  const Radial& r = d.radials[0];
  EXPECT_EQ(r.site, "KDMX");
  EXPECT_GE(r.azimuth, 0);
  EXPECT_LT(r.azimuth, 360);
  ASSERT_TRUE(r.constants);
  EXPECT_NEAR(r.constants->lat, 41.73, 0.01);
  EXPECT_NEAR(r.constants->lon, -93.72, 0.01);
  EXPECT_GT(r.constants->nyquist, 5);
  ASSERT_EQ(r.moments.size(), 5u);
  const MomentBlock* ref = r.moment("REF");
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->scale, 2);
  EXPECT_EQ(ref->offset, 66);
  EXPECT_EQ(ref->gateSpacing, 250);
  // A Message 1 frame of the older format carries no radial for this decoder.
  EXPECT_TRUE(decode(test::readFile(test::dataDir() / "messages/digital_radar_data_legacy.bin")).radials.empty());
}

}  // namespace
}  // namespace hv
