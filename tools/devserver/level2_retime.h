#pragma once
// Recorded Level II chunks made current: every time inside the bytes moves by one shift and the
// volume header takes a new volume number, so a replayed volume reads as a new, live one.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/data/level2/chunk.h"

namespace hv::devserver {

// The collection time of the latest Message 31 radial in the chunk; none when it carries none.
// Throws Level2FormatException for bytes that are not a chunk.
std::optional<UtcInstant> lastRadialTime(std::span<const std::uint8_t> chunk);

// A copy of the chunk with the volume header's time, every message header's date and time and
// every Message 31 collection time moved by `shift`, the tape name's number set to `volume`
// (1-999), and each record inflated, patched and recompressed under a new control word (a
// negative one stays negative). Throws Level2FormatException for bytes that are not a chunk.
std::string retimeChunk(std::span<const std::uint8_t> chunk, std::chrono::milliseconds shift, int volume);

}  // namespace hv::devserver
