#pragma once
// The yardstick of Level II decoding: libbz2 alone decompressing every record of the chunks once,
// with no framing, joining or decoding, into one buffer large enough for any record.
#include <bzlib.h>

#include <cstdint>
#include <span>
#include <vector>

#include "app/data/level2/chunk.h"

namespace hv {

// Bytes written, summed over the records (so a caller can keep the work from being optimised out).
inline std::size_t plainBzip2(const std::vector<std::span<const std::uint8_t>>& chunks, std::vector<char>& out) {
  std::size_t written = 0;
  for (auto chunk : chunks) {
    std::size_t pos = VolumeHeader::tryRead(chunk) ? 24 : 0;
    while (pos + 4 <= chunk.size()) {
      const std::uint8_t* p = chunk.data() + pos;
      std::int64_t size = std::int32_t((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                       (std::uint32_t(p[2]) << 8) | p[3]);
      size = size < 0 ? -size : size;
      if (size == 0 || pos + 4 + std::size_t(size) > chunk.size()) break;
      unsigned outLen = unsigned(out.size());
      if (BZ2_bzBuffToBuffDecompress(out.data(), &outLen, reinterpret_cast<char*>(const_cast<std::uint8_t*>(p + 4)),
                                     unsigned(size), 0, 0) == BZ_OK) {
        written += outLen;
      }
      pos += 4 + std::size_t(size);
    }
  }
  return written;
}

}  // namespace hv
