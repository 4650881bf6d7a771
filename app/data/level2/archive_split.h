#pragma once
// Cuts a whole archive volume file into the chunks the live feed would deliver, so archive files
// go through exactly the chunk path: the header with the first record, then one chunk per record.
#include <cstdint>
#include <span>
#include <vector>

namespace hv {

// Views into `file`. A record that does not fit, a zero control word or bytes that are not
// records end the cutting; whatever is left becomes one last chunk, so its framing error comes
// from inflateChunk like any other chunk's.
std::vector<std::span<const std::uint8_t>> splitArchive(std::span<const std::uint8_t> file);

}  // namespace hv
