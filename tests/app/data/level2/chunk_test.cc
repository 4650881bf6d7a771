/*
 * Checks the path from raw chunk to inflated bytes: an optional volume header, then records that
 * each hold a four-byte control word and a bzip2 body, joined in one buffer. Broken chunks are
 * built by damaging a good one in a single way, so that each reaches the check it is meant for.
 * Real files cover buffer reuse, formats that must be refused, and cutting an archive volume into
 * pieces that inflateChunk accepts.
 */
#include "app/data/level2/chunk.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "app/data/level2/archive_split.h"
#include "app/data/level2/radial.h"
#include "tests/app/data/level2/level2_fixtures.h"

namespace hv {
namespace {

using test::Bytes;

// Returns the refusal's message, or an empty string when the chunk inflates, so comparing with a
// message also fails if nothing was thrown.
std::string failure(const Bytes& chunk) {
  try {
    inflateChunk(chunk);
  } catch (const Level2FormatException& e) {
    EXPECT_EQ(std::string(e.what()), "Level2FormatException: " + e.message());
    return e.message();
  }
  return "";
}

TEST(InflateChunk, RefusesWhatCannotBeFramed) {
  const Bytes good = test::record(test::frame(2));
  // One byte short of a header, so its first four letters are read as a control word: "AR2V" is
  // 0x41523256, or 1095905878, with 23 - 4 = 19 bytes left.
  Bytes ar2vShort = test::volumeHeader();
  ar2vShort.resize(23);
  Bytes overrun = good;
  overrun.pop_back();
  Bytes corrupt = good;
  corrupt[good.size() / 2] ^= 0x55;
  // The control word says 100 and 100 bytes follow, so the framing holds and only the decompressor
  // can refuse it.
  Bytes notBzip(4 + 100, 0x41);
  test::putU32(notBzip, 0, 100);
  // The control word is lowered along with the body, so the record still fits its chunk and the
  // fault shows only as a bzip2 stream that ends early.
  Bytes truncatedStream = good;
  test::putU32(truncatedStream, 0, std::uint32_t(good.size() - 4 - 10));
  truncatedStream.resize(good.size() - 10);
  // The magnitude of 0x80000000 does not fit a signed 32-bit integer; the expected message needs
  // it as positive 2147483648, not as a negative length that would slip under a size check.
  Bytes mostNegative(8, 0);
  test::putU32(mostNegative, 0, 0x80000000u);

  struct Case {
    const char* what;
    Bytes chunk;
    std::string message;  // empty: any decompressor text after the fixed prefix
  } cases[] = {
      {"7 bytes", Bytes(7, 0), "chunk is too short to be framed"},
      {"8 zero bytes", Bytes(8, 0), "chunk carried no LDM records"},
      {"only a header", test::volumeHeader(), "chunk carried no LDM records"},
      {"AR2V but 23 bytes", ar2vShort, "record claims 1095905878 bytes but only 19 remain"},
      {"record overruns", overrun,
       "record claims " + std::to_string(good.size() - 4) + " bytes but only " + std::to_string(good.size() - 5) +
           " remain"},
      {"most negative control word", mostNegative, "record claims 2147483648 bytes but only 4 remain"},
      {"corrupt bzip2", corrupt, ""},
      {"not bzip2", notBzip, ""},
      {"stream cut short", truncatedStream, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string m = failure(c.chunk);
    if (c.message.empty()) {
      EXPECT_EQ(m.rfind("bzip2 record failed to decompress: ", 0), 0u) << m;
    } else {
      EXPECT_EQ(m, c.message);
    }
  }
}

TEST(InflateChunk, JoinsRecordsInOrderAndMarksTheEnd) {
  const Bytes a = test::frame(2), b = test::frame(3), c = test::frame(5);
  // A negative control word ends the volume but not the reading; a zero word stops it.
  const Bytes chunk = test::concat({test::volumeHeader("042", 19000, 3600000, "KLOT"), test::record(a),
                                    test::record(b, true), test::record(c), Bytes(4, 0), test::record(a)});
  const InflatedChunk out = inflateChunk(chunk);
  ASSERT_TRUE(out.header);
  EXPECT_EQ(out.header->volume, "042");
  EXPECT_EQ(out.header->site, "KLOT");
  EXPECT_EQ(out.header->time, julianToUtc(19000, 3600000));
  EXPECT_TRUE(out.ended);
  // Three frames, not four: the record after the zero word is not read. Each frame's argument
  // comes back at its byte 15, which proves the order.
  ASSERT_EQ(out.bytes.size(), 3u * 2432);
  EXPECT_EQ(out.bytes.data()[15], 2);
  EXPECT_EQ(out.bytes.data()[2432 + 15], 3);
  EXPECT_EQ(out.bytes.data()[2 * 2432 + 15], 5);

  // A body that ends exactly at the end of the chunk, then 1 to 3 stray bytes, are accepted.
  Bytes tail = test::record(a);
  EXPECT_FALSE(inflateChunk(tail).ended);
  // Three bytes cannot hold another control word, so they count as padding and not as a broken
  // record.
  tail.insert(tail.end(), {1, 2, 3});
  EXPECT_EQ(inflateChunk(tail).bytes.size(), 2432u);
}

TEST(InflateChunk, ReusedBufferGivesTheSameBytes) {
  const Bytes chunk = test::readFile(test::dataDir() / "chunks/TORD-20260811-225858/20260811-225858-002-I");
  const InflatedChunk first = inflateChunk(chunk);
  // Starts with a wrong size of 10 and a capacity of 16 MiB: neither the old length nor the old
  // content may show in the result.
  ByteBuffer big;
  big.resize(10);
  big.reserve(1 << 24);
  const InflatedChunk again = inflateChunk(chunk, std::move(big));
  ASSERT_EQ(first.bytes.size(), again.bytes.size());
  EXPECT_EQ(std::memcmp(first.bytes.data(), again.bytes.data(), first.bytes.size()), 0);
  EXPECT_FALSE(first.header);
}

TEST(InflateChunk, ExpansionCapIsExact) {
  Bytes exact(kChunkInflateCap, 0);
  const Bytes atCap = test::record(exact);
  EXPECT_EQ(inflateChunk(atCap).bytes.size(), kChunkInflateCap);
  // The cap applies to the sum over the records: the first fills it exactly, and a single byte
  // from the second goes past it.
  const Bytes overCap = test::concat({atCap, test::record(Bytes(1, 7))});
  EXPECT_EQ(failure(overCap), "chunk expands past the 67108864 byte guard");
}

TEST(JulianToUtc, DayOneIsTheEpoch) {
  using std::chrono::milliseconds;
  // Day 1 stands for 1970-01-01, so one day is taken off: day 19000 at 3600000 ms is 18999 × 86400
  // + 3600 = 1641517200 s.
  EXPECT_EQ(julianToUtc(1, 0).time_since_epoch(), milliseconds(0));
  // 2022-01-07T01:00:00Z
  EXPECT_EQ(julianToUtc(19000, 3600000).time_since_epoch(), milliseconds(1641517200000LL));
}

// Adding 16 to MAX_WBITS makes zlib expect a gzip wrapper. The file is inflated in one call, so it
// must fit the 64 MiB output or Z_STREAM_END is not reached.
Bytes gunzip(const Bytes& gz) {
  Bytes out(64 << 20);
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  z.next_in = const_cast<Bytef*>(gz.data());
  z.avail_in = uInt(gz.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Files the chunk feed never sends are refused with a sentence, never decoded into a picture.
TEST(InflateChunk, RefusesFilesOutsideTheFeed) {
  for (const char* name : {"archive/KTLX20140101_000624_V06.gz", "archive/KABR20050101_000745.gz"}) {
    SCOPED_TRACE(name);
    const Bytes gz = test::readFile(test::dataDir() / name);
    EXPECT_EQ(failure(gz), "chunk is a gzip-compressed file, not LDM records");
    // Unwrapped, they are uncompressed frames after the header: no LDM record at all.
    const Bytes plain = gunzip(gz);
    ASSERT_TRUE(VolumeHeader::tryRead(plain));
    EXPECT_EQ(failure(plain), "chunk carried no LDM records");
    for (auto piece : splitArchive(plain)) {
      EXPECT_THROW(inflateChunk(piece), Level2FormatException);
    }
  }
}

TEST(SplitArchive, CutsAVolumeIntoTheFeedsChunks) {
  const Bytes file = test::readFile(test::dataDir() / "archive/KDMX20250101_225441_V06");
  const auto chunks = splitArchive(file);
  ASSERT_EQ(chunks.size(), 43u);  // the metadata record with the header, then one per record
  // Equal totals show that the cut neither loses nor repeats a byte.
  std::size_t total = 0;
  for (auto c : chunks) total += c.size();
  EXPECT_EQ(total, file.size());
  EXPECT_TRUE(VolumeHeader::tryRead(chunks.front()));
  EXPECT_FALSE(inflateChunk(chunks[1]).ended);
  EXPECT_TRUE(inflateChunk(chunks.back()).ended);
}

}  // namespace
}  // namespace hv
