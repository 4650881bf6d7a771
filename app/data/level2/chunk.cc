#include "app/data/level2/chunk.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace hv {

namespace {

std::int32_t readI32(const std::uint8_t* p) {
  return std::int32_t((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                      (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]));
}

const char* bzError(int code) {
  switch (code) {
    case BZ_SEQUENCE_ERROR: return "sequence error";
    case BZ_PARAM_ERROR: return "parameter error";
    case BZ_MEM_ERROR: return "out of memory";
    case BZ_DATA_ERROR: return "data integrity error";
    case BZ_DATA_ERROR_MAGIC: return "not a bzip2 stream (bad magic)";
    case BZ_UNEXPECTED_EOF: return "stream ends before its end marker";
    default: return "error";
  }
}

// bzip2 allocates its block tables (up to 3.6 MB) afresh for every stream. Each thread keeps the
// last few for the next stream: fresh pages cost a page fault per 4 KiB, and the page faults of
// parallel decode workers queue on the process's one address space.
class BzipTables {
 public:
  static void* allocate(void*, int items, int size) {
    const std::size_t bytes = std::size_t(items) * std::size_t(size);
    auto& kept = local().kept_;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->size == bytes) {
        void* p = it->block.release();
        kept.erase(it);
        return p;
      }
    }
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + bytes));
    if (!header) return nullptr;
    header->size = bytes;
    return header + 1;
  }
  static void release(void*, void* p) {
    if (!p) return;
    auto& kept = local().kept_;
    Header* header = static_cast<Header*>(p) - 1;
    if (kept.size() >= kKept) kept.erase(kept.begin());
    kept.push_back({header->size, Block(p)});
  }

 private:
  struct alignas(std::max_align_t) Header {
    std::size_t size;
  };
  struct Free {
    void operator()(void* p) const { std::free(static_cast<Header*>(p) - 1); }
  };
  using Block = std::unique_ptr<void, Free>;
  struct Kept {
    std::size_t size;
    Block block;
  };
  static constexpr std::size_t kKept = 4;  // a stream holds two or three at once
  static BzipTables& local() {
    thread_local BzipTables tables;
    return tables;
  }
  std::vector<Kept> kept_;
};

// Inflates one bzip2 stream onto the end of `out`, never letting out.size() pass `limit`.
// Returns false when the output would pass the limit. Bytes after the stream's end are ignored.
bool inflateRecord(const std::uint8_t* in, std::size_t inSize, ByteBuffer& out, std::size_t limit) {
  bz_stream s;
  std::memset(&s, 0, sizeof s);
  s.bzalloc = &BzipTables::allocate;
  s.bzfree = &BzipTables::release;
  if (int rc = BZ2_bzDecompressInit(&s, 0, 0); rc != BZ_OK) {
    throw Level2FormatException(std::string("bzip2 record failed to decompress: ") + bzError(rc));
  }
  struct End {
    bz_stream* s;
    ~End() { BZ2_bzDecompressEnd(s); }
  } end{&s};

  // Records expand about 8 to 50 times; start near that and double.
  if (out.capacity() - out.size() < inSize * 8) {
    out.reserve(std::min(limit, std::max(out.size() + inSize * 10, out.capacity() * 2)));
  }
  std::size_t remaining = inSize;
  const std::uint8_t* next = in;
  for (;;) {
    if (out.size() == out.capacity()) {
      if (out.capacity() >= limit) return false;
      out.reserve(std::min(limit, std::max<std::size_t>(out.capacity() * 2, 1 << 16)));
    }
    // bz_stream counts in unsigned int; feed at most 1 GiB at a time.
    const unsigned inStep = unsigned(std::min<std::size_t>(remaining, 1u << 30));
    const unsigned outStep = unsigned(std::min<std::size_t>(out.capacity() - out.size(), 1u << 30));
    s.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(next));
    s.avail_in = inStep;
    s.next_out = reinterpret_cast<char*>(out.data() + out.size());
    s.avail_out = outStep;
    const int rc = BZ2_bzDecompress(&s);
    next += inStep - s.avail_in;
    remaining -= inStep - s.avail_in;
    out.resize(out.size() + (outStep - s.avail_out));
    if (rc == BZ_STREAM_END) return true;
    if (rc != BZ_OK) {
      throw Level2FormatException(std::string("bzip2 record failed to decompress: ") + bzError(rc));
    }
    if (remaining == 0 && s.avail_out > 0) {
      throw Level2FormatException(std::string("bzip2 record failed to decompress: ") +
                                  bzError(BZ_UNEXPECTED_EOF));
    }
  }
}

}  // namespace

UtcInstant julianToUtc(std::int64_t day, std::int64_t milliseconds) {
  return UtcInstant(std::chrono::milliseconds((day - 1) * 86400000LL + milliseconds));
}

void ByteBuffer::reserve(std::size_t n) {
  if (n <= capacity_) return;
  std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[n]);
  if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = n;
}

void ByteBuffer::resize(std::size_t n) {
  if (n > capacity_) reserve(std::max(n, capacity_ * 2));
  size_ = n;
}

std::optional<VolumeHeader> VolumeHeader::tryRead(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 24 || std::memcmp(bytes.data(), "AR2V", 4) != 0) return std::nullopt;
  const auto* p = bytes.data();
  VolumeHeader h;
  h.volume.assign(reinterpret_cast<const char*>(p + 9), 3);
  h.time = julianToUtc(readI32(p + 12), readI32(p + 16));
  h.site.assign(reinterpret_cast<const char*>(p + 20), 4);
  return h;
}

Level2FormatException::Level2FormatException(const std::string& message)
    : std::runtime_error("Level2FormatException: " + message), message_(message) {}

InflatedChunk inflateChunk(std::span<const std::uint8_t> bytes, ByteBuffer reuse) {
  const std::size_t length = bytes.size();
  if (length < 8) throw Level2FormatException("chunk is too short to be framed");
  // A whole gzip-wrapped archive file (never sent by the feed) would otherwise read as a
  // record of half a gigabyte; name it instead.
  if (bytes[0] == 0x1f && bytes[1] == 0x8b) {
    throw Level2FormatException("chunk is a gzip-compressed file, not LDM records");
  }
  InflatedChunk result;
  result.header = VolumeHeader::tryRead(bytes);
  std::size_t position = result.header ? 24 : 0;
  result.bytes = std::move(reuse);
  result.bytes.clear();
  int records = 0;
  // Every record inflates straight onto the end of one buffer, so joining costs nothing.
  while (position + 4 <= length) {
    std::int64_t size = readI32(bytes.data() + position);
    if (size < 0) {
      result.ended = true;
      size = -size;  // 64-bit: the most negative control word cannot overflow
    }
    if (size == 0) break;
    const std::size_t left = length - position - 4;
    if (std::uint64_t(size) > left) {
      throw Level2FormatException("record claims " + std::to_string(size) + " bytes but only " +
                                  std::to_string(left) + " remain");
    }
    if (!inflateRecord(bytes.data() + position + 4, std::size_t(size), result.bytes,
                       kChunkInflateCap + 1) ||
        result.bytes.size() > kChunkInflateCap) {
      throw Level2FormatException("chunk expands past the 67108864 byte guard");
    }
    ++records;
    position += 4 + std::size_t(size);
  }
  if (records == 0) throw Level2FormatException("chunk carried no LDM records");
  return result;
}

}  // namespace hv
