/*
 * Walks the big-endian length words of a volume file and returns one view per record, then decides
 * where leftover bytes belong.
 */
#include "app/data/level2/archive_split.h"

#include <cstdlib>

#include "app/data/level2/chunk.h"

namespace hv {

std::vector<std::span<const std::uint8_t>> splitArchive(std::span<const std::uint8_t> file) {
  std::vector<std::span<const std::uint8_t>> chunks;
  std::size_t start = 0;
  std::size_t position = VolumeHeader::tryRead(file) ? 24 : 0;
  while (position + 4 <= file.size()) {
    const std::uint8_t* p = file.data() + position;
    std::int64_t size = std::int32_t((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                     (std::uint32_t(p[2]) << 8) | p[3]);
    // The sign does not affect the length; 64 bits hold even the most negative word's magnitude.
    size = std::llabs(size);
    if (size == 0 && !chunks.empty()) {
      position = file.size();  // the framing ignores what follows a zero control word
      break;
    }
    if (size == 0 || std::uint64_t(size) > file.size() - position - 4) break;
    position += 4 + std::size_t(size);
    // With a 24-byte header and a first size of 100, the first chunk is bytes 0 to 127 and the
    // next starts at 128.
    chunks.push_back(file.subspan(start, position - start));
    start = position;
  }
  if (start < file.size()) {
    if (!chunks.empty() && (position == file.size() || file.size() - start < 4)) {
      // Trailing bytes that the framing ignores stay with the last record.
      chunks.back() = file.subspan(chunks.back().data() - file.data());
    } else {
      chunks.push_back(file.subspan(start));
    }
  }
  return chunks;
}

}  // namespace hv
