/*
 * Rebuilds a chunk from front to back: the volume header is copied and edited in the output, then
 * record after record is inflated, patched in place and compressed again behind a fresh size word,
 * and the remaining bytes are appended as they are. The read-only scan for the latest radial uses
 * the same walker and body offsets as the patching, so it reads the very fields that a retime
 * moves. Buffers carried from one record to the next are thread_local, so calls on different
 * threads share no state.
 */
#include "tools/devserver/level2_retime.h"

#include <bzlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "app/data/level2/radial.h"

namespace hv::devserver {

namespace {

constexpr std::int64_t kDayMs = 86400000;

// Multi-byte fields are big-endian. The bytes are widened to unsigned before shifting, because a
// plain uint8_t becomes a signed int and 0x80 << 24 would not fit in it.
std::uint32_t readU32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
unsigned readU16(const std::uint8_t* p) { return (unsigned(p[0]) << 8) | p[1]; }
void writeU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
}
void writeU16(std::uint8_t* p, unsigned v) { p[0] = std::uint8_t(v >> 8), p[1] = std::uint8_t(v); }

// Day number (day 1 = 1970-01-01) and milliseconds of day, moved by `shift`.
std::pair<std::int64_t, std::int64_t> shifted(std::int64_t day, std::int64_t ms, std::chrono::milliseconds shift) {
  // Days count from 1, so one is taken off here and put back on return. The sum needs 64 bits: day
  // 20000 is already about 1.7 trillion milliseconds.
  std::int64_t total = (day - 1) * kDayMs + ms + shift.count();
  std::int64_t days = total / kDayMs, rest = total % kDayMs;
  // C++ division rounds toward zero, so a total before the epoch leaves a negative remainder. Day
  // 1 at 1000 ms moved by -2000 gives total -1000, days 0 and rest -1000; this line makes that
  // rest 86399000 and days -1, returned as day 0.
  if (rest < 0) rest += kDayMs, --days;
  return {days + 1, rest};
}

// A date of 0 marks padding frames and unset fields: left as they are.
void shiftU16Date(std::uint8_t* date, std::uint8_t* ms, std::chrono::milliseconds shift) {
  if (readU16(date) == 0) return;
  auto [d, m] = shifted(readU16(date), readU32(ms), shift);
  writeU16(date, unsigned(d));
  writeU32(ms, std::uint32_t(m));
}

// Only fixed-width fields are overwritten, so the buffer keeps its size and the walker's offsets
// still hold for the messages that follow.
void patchMessages(ByteBuffer& bytes, std::chrono::milliseconds shift) {
  MessageWalker walk(bytes.span());
  while (auto m = walk.next()) {
    if (!m->complete) break;
    std::uint8_t* body = bytes.data() + m->offset;
    std::uint8_t* header = body - kMessageHeaderBytes;
    shiftU16Date(header + 18, header + 20, shift);
    // The radial body stores milliseconds (bytes 4-7) before the date (bytes 8-9), the reverse of
    // the message header; the +10 bound covers both fields.
    if (m->type == 31 && m->offset + 10 <= bytes.size()) shiftU16Date(body + 8, body + 4, shift);
  }
}

// bzip2 asks for megabytes of work arrays per record; handed fresh pages each time, the faults
// cost about a tenth of a retime. Each pool thread keeps its arrays for the next record.
struct WorkArrays {
  struct Slot {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    bool used = false;
  };
  std::vector<Slot> slots;

  // Matches on the exact size, which works because compressOnto sets up its streams with the same
  // parameters, so the same sizes are asked for again.
  static void* take(void* self, int count, int each) {
    auto& arrays = *static_cast<WorkArrays*>(self);
    const std::size_t size = std::size_t(count) * std::size_t(each);
    for (auto& s : arrays.slots) {
      if (!s.used && s.size == size) return s.used = true, s.bytes.get();
    }
    arrays.slots.push_back({std::unique_ptr<char[]>(new (std::nothrow) char[size]), size, true});
    // bzip2 learns of failure from a null pointer, hence the nothrow new. The empty slot must go,
    // or a later request of that size would be handed its null.
    if (!arrays.slots.back().bytes) return arrays.slots.pop_back(), nullptr;
    return arrays.slots.back().bytes.get();
  }
  // Only marks the array as free; the memory itself goes when the thread ends.
  static void give(void* self, void* p) {
    for (auto& s : static_cast<WorkArrays*>(self)->slots) {
      if (s.bytes.get() == p) s.used = false;
    }
  }
};

void compressOnto(std::string& out, const ByteBuffer& in, bool ends) {
  static thread_local WorkArrays arrays;
  bz_stream s{};
  s.bzalloc = &WorkArrays::take;
  s.bzfree = &WorkArrays::give;
  s.opaque = &arrays;
  if (BZ2_bzCompressInit(&s, 9, 0, 30) != BZ_OK) throw Level2FormatException("record failed to recompress");
  // Room for bzip2's worst case, so one BZ_FINISH call can complete the stream: 1000 input bytes
  // get 1000 + 10 + 600 = 1610.
  const std::size_t bound = in.size() + in.size() / 100 + 600;
  const std::size_t at = out.size();
  // Four bytes are left for the control word, whose value is known only after compressing. The
  // place is kept as an offset because resize may move the string.
  out.resize(at + 4 + bound);
  s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
  s.avail_in = unsigned(in.size());
  s.next_out = out.data() + at + 4;
  s.avail_out = unsigned(bound);
  const int rc = BZ2_bzCompress(&s, BZ_FINISH);
  const unsigned size = unsigned(bound) - s.avail_out;
  // Runs before the result is checked, so the work arrays are handed back even when the next line
  // throws.
  BZ2_bzCompressEnd(&s);
  if (rc != BZ_STREAM_END) throw Level2FormatException("record failed to recompress");
  out.resize(at + 4 + size);
  const std::int32_t word = ends ? -std::int32_t(size) : std::int32_t(size);
  writeU32(reinterpret_cast<std::uint8_t*>(out.data() + at), std::uint32_t(word));
}

}  // namespace

std::optional<UtcInstant> lastRadialTime(std::span<const std::uint8_t> chunk) {
  const InflatedChunk inflated = inflateChunk(chunk);
  const auto bytes = inflated.bytes.span();
  std::optional<UtcInstant> last;
  MessageWalker walk(bytes);
  while (auto m = walk.next()) {
    if (!m->complete) break;
    if (m->type != 31 || m->offset + 10 > bytes.size()) continue;
    const std::uint8_t* body = bytes.data() + m->offset;
    const UtcInstant t = julianToUtc(readU16(body + 8), readU32(body + 4));
    // Keeps the maximum, not the last one met, so radials need not be in time order.
    if (!last || t > *last) last = t;
  }
  return last;
}

std::string retimeChunk(std::span<const std::uint8_t> chunk, std::chrono::milliseconds shift, int volume) {
  std::string out;
  out.reserve(chunk.size() + chunk.size() / 50 + 1024);
  std::size_t position = 0;
  if (VolumeHeader::tryRead(chunk)) {
    out.assign(reinterpret_cast<const char*>(chunk.data()), 24);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", volume % 1000);
    // Three characters replace three, so the header stays 24 bytes long: volume 7 is written as
    // "007".
    out.replace(9, 3, digits, 3);
    auto* header = reinterpret_cast<std::uint8_t*>(out.data());
    auto [day, ms] = shifted(std::int32_t(readU32(header + 12)), std::int32_t(readU32(header + 16)), shift);
    writeU32(header + 12, std::uint32_t(day));
    writeU32(header + 16, std::uint32_t(ms));
    position = 24;
  }
  int records = 0;
  while (position + 4 <= chunk.size()) {
    const std::int32_t word = std::int32_t(readU32(chunk.data() + position));
    if (word == 0) break;
    // Widened before taking the absolute value, since the most negative 32-bit number has no
    // positive 32-bit counterpart.
    const std::int64_t size = std::llabs(std::int64_t(word));
    if (std::uint64_t(size) > chunk.size() - position - 4) break;  // inflateChunk names the fault below
    static thread_local ByteBuffer spare;  // the last record's buffer, so its pages stay mapped
    InflatedChunk record = inflateChunk(chunk.subspan(position, 4 + std::size_t(size)), std::move(spare));
    patchMessages(record.bytes, shift);
    compressOnto(out, record.bytes, word < 0);
    spare = std::move(record.bytes);
    position += 4 + std::size_t(size);
    ++records;
  }
  // Four or more bytes left over mean the loop stopped early, at a zero word or at a size running
  // past the end. A zero word is accepted as the end only after at least one record.
  if (records == 0 || position + 4 <= chunk.size()) {
    // Let the decoder's framing say what is wrong with the rest.
    if (position < chunk.size() && readU32(chunk.data() + position) != 0) inflateChunk(chunk.subspan(position));
    if (records == 0) throw Level2FormatException("chunk carried no LDM records");
  }
  // What follows a zero control word is ignored by readers; kept as it came.
  out.append(reinterpret_cast<const char*>(chunk.data()) + position, chunk.size() - position);
  // Each record was compressed into room for its inflated size; the kept chunk holds only its bytes.
  out.shrink_to_fit();
  return out;
}

}  // namespace hv::devserver
