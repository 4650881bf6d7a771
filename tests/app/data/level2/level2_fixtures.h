/*
 * Builds Level II radar bytes from plain field structs, so a test states just the values it cares
 * about. The message builders produce raw bytes, bzip and record turn those into a compressed LDM
 * record, and concat joins a volume header with records. scaleVolPositions edits uncompressed
 * messages in place, and withScaledPositions wraps it in a decompress and a recompress. Numbers go
 * in big-endian through the put helpers, which never grow a buffer, so a builder must size its
 * bytes before filling them.
 */
#pragma once
// Builders for hand-made Level II bytes (messages, records, chunks) and access to the real data.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// g++ 12 misreads the sizes of the small byte vectors built here once they are inlined
// (known false positives of -Warray-bounds and -Wstringop-overflow with std::vector).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

namespace hv::test {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path dataDir() { return std::filesystem::path(HV_TEST_DATA_DIR) / "nexrad-level2"; }

// A file that cannot be opened fails the test but does not stop it: the caller gets empty bytes
// back.
inline Bytes readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << p;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps the low 16 bits of v, high byte first. Both bytes must already exist in the buffer.
inline void putU16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = std::uint8_t(v >> 8);
  b[at + 1] = std::uint8_t(v);
}
inline void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}
inline void putF32(Bytes& b, std::size_t at, float v) { putU32(b, at, std::bit_cast<std::uint32_t>(v)); }
// Copies the characters alone, with no terminator or length, so the text must fit between `at` and
// the end of the buffer.
inline void putText(Bytes& b, std::size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }

struct MomentFields {
  std::string name = "REF";  // three characters, blank padded as sent ("SW ")
  int gates = 10;
  int firstGate = 2125;
  int spacing = 250;
  int bits = 8;
  float scale = 2, offset = 66;
  std::uint8_t fill = 100;  // every gate's code (both bytes for 16-bit)
};

struct RadialFields {
  std::string site = "KTST";
  float azimuth = 10.25f;
  float elevation = 0.5f;
  int elevationNumber = 1;
  int spacingCode = 1;
  int status = 1;
  std::uint16_t day = 19000;
  std::uint32_t ms = 3600000;
  // Clearing this, or `rad` below, leaves out the block together with its pointer, and the block
  // count drops with it.
  bool vol = true;
  float lat = 41.5f, lon = -88.0f;
  bool rad = true;
  unsigned nyquistCentis = 2650;
  std::vector<MomentFields> moments{MomentFields{}};
};

// A whole Message 31: 12-byte legacy header, 16-byte message header, body.
inline Bytes message31(const RadialFields& r) {
  std::vector<Bytes> blocks;
  if (r.vol) {
    Bytes v(44, 0);
    putText(v, 0, "RVOL");
    putF32(v, 8, r.lat);
    putF32(v, 12, r.lon);
    putU16(v, 16, 200);
    putU16(v, 18, 20);
    blocks.push_back(v);
  }
  if (r.rad) {
    Bytes v(28, 0);
    putText(v, 0, "RRAD");
    putU16(v, 16, r.nyquistCentis);
    blocks.push_back(v);
  }
  for (const auto& m : r.moments) {
    Bytes v(28, 0);
    // Resizing fills just the added bytes, so the 28 header bytes stay zero while the gates take
    // the fill code. Ten gates make a block of 38 bytes at 8 bits and 48 at 16 bits.
    v.resize(28 + std::size_t(m.gates) * (m.bits / 8), m.fill);
    v[0] = 'D';
    putText(v, 1, m.name);
    putU16(v, 8, unsigned(m.gates));
    // The 16-bit cast lets a negative range through as two's complement: -125 is written as 65411.
    putU16(v, 10, unsigned(std::uint16_t(m.firstGate)));
    putU16(v, 12, unsigned(std::uint16_t(m.spacing)));
    v[19] = std::uint8_t(m.bits);
    putF32(v, 20, m.scale);
    putF32(v, 24, m.offset);
    blocks.push_back(v);
  }
  // The fixed part takes 32 bytes and each block adds a four-byte pointer. With the default fields
  // that is 44, plus blocks of 44, 28 and 38 bytes, so 154 in all.
  std::size_t size = 32 + 4 * blocks.size();
  for (const auto& b : blocks) size += b.size();
  // An odd body gets one zero byte at the end, because the length below is counted in two-byte
  // units and would otherwise lose a byte.
  Bytes body(size + size % 2, 0);
  putText(body, 0, r.site);
  putU32(body, 4, r.ms);
  putU16(body, 8, r.day);
  putF32(body, 12, r.azimuth);
  body[20] = std::uint8_t(r.spacingCode);
  body[21] = std::uint8_t(r.status);
  body[22] = std::uint8_t(r.elevationNumber);
  putF32(body, 24, r.elevation);
  putU16(body, 30, unsigned(blocks.size()));
  // Pointers count from the start of the body, not of the message. The default three blocks land
  // at 44, 88 and 116.
  std::size_t at = 32 + 4 * blocks.size();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (int k = 0; k < 4; ++k) body[32 + 4 * i + k] = std::uint8_t(at >> (24 - 8 * k));
    std::memcpy(body.data() + at, blocks[i].data(), blocks[i].size());
    at += blocks[i].size();
  }
  Bytes msg(28, 0);
  // The length leaves out the 12-byte legacy header: a 154-byte body gives (16 + 154) / 2 = 85. A
  // reader gets the whole message back as 85 * 2 + 12 = 182 bytes.
  putU16(msg, 12, unsigned((16 + body.size()) / 2));
  msg[15] = 31;
  msg.insert(msg.end(), body.begin(), body.end());
  return msg;
}

struct CutFields {
  double angle;
  int waveform;
  bool dualPol = false;
};

// A Message 5 in its fixed 2432-byte frame.
inline Bytes message5(int number, const std::vector<CutFields>& cuts) {
  // The frame has room for 51 whole cuts, since 28 + 22 + 46 * 51 = 2396. Callers must stay within
  // that, as the size does not follow the list.
  Bytes msg(2432, 0);
  msg[15] = 5;
  const std::size_t b = 28;
  putU16(msg, b + 0, unsigned((22 + 46 * cuts.size()) / 2));
  putU16(msg, b + 4, unsigned(number));
  putU16(msg, b + 6, unsigned(cuts.size()));
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const std::size_t r = b + 22 + 46 * i;
    // Angles are stored as unsigned fractions of a circle in steps of 360 / 65536 degrees, so one
    // below the horizon wraps first: -0.5 becomes 359.5 and is written as 65445.
    double a = cuts[i].angle < 0 ? cuts[i].angle + 360 : cuts[i].angle;
    putU16(msg, r, unsigned(std::lround(a / 0.0054931640625)));
    msg[r + 3] = std::uint8_t(cuts[i].waveform);
    msg[r + 4] = cuts[i].dualPol ? 8 : 0;
  }
  return msg;
}

// Only the type byte is set. The length field stays zero, so a reader has to step over it by the
// fixed frame size.
inline Bytes frame(int type) {
  Bytes msg(2432, 0);
  msg[15] = std::uint8_t(type);
  return msg;
}

inline Bytes bzip(const Bytes& raw) {
  // bzip2 can enlarge its input by up to one percent plus 600 bytes; the other 100 cover the
  // rounding of the division and tiny inputs.
  Bytes out(raw.size() + raw.size() / 100 + 700);
  unsigned len = unsigned(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &len,
                                     reinterpret_cast<char*>(const_cast<std::uint8_t*>(raw.data())),
                                     unsigned(raw.size()), 9, 0, 0),
            BZ_OK);
  // `len` goes in as the capacity and comes back as the compressed size, so the unused tail is cut
  // off here.
  out.resize(len);
  return out;
}

// One LDM record: control word (negative when it ends the volume) and the bzip2 stream.
inline Bytes record(const Bytes& raw, bool ends = false) {
  const Bytes body = bzip(raw);
  Bytes out(4 + body.size());
  // The size excludes the control word itself. A 300-byte stream gives 0x0000012C, or 0xFFFFFED4
  // when the record ends the volume.
  putU32(out, 0, std::uint32_t(ends ? -std::int32_t(body.size()) : std::int32_t(body.size())));
  std::memcpy(out.data() + 4, body.data(), body.size());
  return out;
}

inline Bytes volumeHeader(const std::string& volume = "001", std::int32_t day = 19000, std::int32_t ms = 3600000,
                          const std::string& site = "KTST") {
  Bytes h(24, 0);
  // The fields sit back to back, leaving three characters for the volume and four for the site. A
  // longer volume would be overwritten by the day.
  putText(h, 0, "AR2V0006.");
  putText(h, 9, volume);
  putU32(h, 12, std::uint32_t(day));
  putU32(h, 16, std::uint32_t(ms));
  putText(h, 20, site);
  return h;
}

// Multiplies the latitude and longitude of every Message 31's "VOL" block by `factor`, as
// terminal radars of an older build write theirs (times 1000); the number of blocks changed.
inline int scaleVolPositions(Bytes& b, float factor = 1000) {
  auto u16 = [&](std::size_t at) { return std::size_t((unsigned(b[at]) << 8) | b[at + 1]); };
  auto u32 = [&](std::size_t at) { return (std::size_t(u16(at)) << 16) | u16(at + 2); };
  auto f32 = [&](std::size_t at) { return std::bit_cast<float>(std::uint32_t(u32(at))); };
  int changed = 0;
  for (std::size_t at = 0; at + 28 <= b.size();) {
    const bool m31 = b[at + 15] == 31;
    const std::size_t length = m31 ? u16(at + 12) * 2 + 12 : 2432;
    // A Message 31 with a zero length field comes out as exactly 12 and ends the walk, as does a
    // message cut short by the end of the buffer.
    if (length <= 12 || at + length > b.size()) break;
    const std::size_t body = at + 28;
    for (std::size_t k = 0; m31 && k < u16(body + 30) && k < 32; ++k) {
      const std::size_t block = body + u32(body + 32 + 4 * k);
      // Sixteen bytes cover the name and both floats, so a pointer leading past the message is
      // skipped before anything is read through it.
      if (block + 16 > at + length || std::memcmp(&b[block], "RVOL", 4) != 0) continue;
      putF32(b, block + 8, f32(block + 8) * factor);
      putF32(b, block + 12, f32(block + 12) * factor);
      ++changed;
    }
    at += length;
  }
  return changed;
}

// A chunk of one record (no volume header) with its "VOL" positions scaled as above.
inline Bytes withScaledPositions(const Bytes& chunk, float factor = 1000) {
  // Only the sign of the old control word is kept; record() works out a new size because the
  // changed bytes compress differently.
  const auto word = std::int32_t((std::uint32_t(chunk[0]) << 24) | (std::uint32_t(chunk[1]) << 16) |
                                 (std::uint32_t(chunk[2]) << 8) | chunk[3]);
  // The output buffer holds 32 MiB. A chunk that expands beyond that fails the expectation below.
  Bytes raw(std::size_t(32) << 20);
  unsigned len = unsigned(raw.size());
  EXPECT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(raw.data()), &len,
                                       reinterpret_cast<char*>(const_cast<std::uint8_t*>(chunk.data() + 4)),
                                       unsigned(chunk.size() - 4), 0, 0),
            BZ_OK);
  raw.resize(len);
  // Fails the test when no position was found, so a chunk without such a block cannot pass as a
  // scaled one.
  EXPECT_GT(scaleVolPositions(raw, factor), 0);
  return record(raw, word < 0);
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace hv::test
