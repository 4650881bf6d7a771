#pragma once
// Framing of one Level II chunk: an optional 24-byte "AR2V" volume header followed by LDM
// records, each a big-endian signed 32-bit control word (the compressed size; negative on the
// record that ends the volume; zero stops reading) and one bzip2 stream of radar messages.
// The records are inflated, in order, into one contiguous buffer of radar messages.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace hv {

// A UTC instant with the millisecond resolution of the Level II format.
using UtcInstant = std::chrono::sys_time<std::chrono::milliseconds>;

// Day 1 is 1970-01-01; the result is (day - 1) days plus the milliseconds, in UTC.
UtcInstant julianToUtc(std::int64_t day, std::int64_t milliseconds);

// An owned, growable byte buffer that does not zero what it grows into (inflating writes every
// byte anyway). Move-only, so a buffer handed to another thread keeps its address.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  const std::uint8_t* data() const { return data_.get(); }
  std::uint8_t* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }

  // Capacity grows to at least n, keeping the first size() bytes.
  void reserve(std::size_t n);
  void resize(std::size_t n);  // new bytes are left unset
  void clear() { size_ = 0; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The 24-byte header that begins the first chunk of a volume.
struct VolumeHeader {
  std::string volume;  // three ASCII digits as sent, untrimmed ("001")
  UtcInstant time;     // start of the volume
  std::string site;    // four-letter ICAO identifier as sent

  // None unless the bytes are at least 24 long and begin with "AR2V". Never fails.
  static std::optional<VolumeHeader> tryRead(std::span<const std::uint8_t> bytes);
};

// A chunk that could not be framed or inflated. what() is the text form
// "Level2FormatException: " + message().
class Level2FormatException : public std::runtime_error {
 public:
  explicit Level2FormatException(const std::string& message);
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// The radar messages of one chunk, all records inflated back to back.
struct InflatedChunk {
  ByteBuffer bytes;
  std::optional<VolumeHeader> header;
  bool ended = false;  // some record's control word was negative: the chunk closes the volume
};

// Expanded bytes allowed per chunk; one more byte fails the chunk.
inline constexpr std::size_t kChunkInflateCap = 67108864;

// Frames and inflates one chunk; throws Level2FormatException. `reuse` may carry the buffer of an
// earlier chunk so that a steady stream of chunks allocates nothing.
InflatedChunk inflateChunk(std::span<const std::uint8_t> bytes, ByteBuffer reuse = {});

}  // namespace hv
