#pragma once
// Turns the raw byte stream of a serial GPS receiver (NMEA 0183) into position fixes.
// Reads GGA and RMC from any talker, checks every checksum and keeps running counters.
// No clock, no timers, no allocation per byte: one decoder covers one opening of one port.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/geo.h"

namespace hv {

struct HvNmeaFix {
  HvLatLng point;
  std::optional<double> accuracyM;   // GGA: HDOP × 5
  std::optional<int> sats;           // GGA: satellites in use
  std::optional<double> altitudeM;   // GGA: antenna altitude as sent
  std::optional<double> speedKnots;  // RMC: speed over ground
  std::optional<double> courseDeg;   // RMC: course over ground, degrees true

  bool operator==(const HvNmeaFix&) const = default;
  // "HvNmeaFix(lat, lng, sats: n)" for logs.
  std::string toString() const;
};

struct HvNmeaStats {
  std::int64_t bytes = 0;
  std::int64_t sentences = 0;         // checksum matched
  std::int64_t checksumRejected = 0;  // checksum present but wrong
  std::int64_t fixes = 0;

  struct Changes {
    std::optional<std::int64_t> bytes, sentences, checksumRejected, fixes;
  };
  HvNmeaStats copyWith(const Changes& c) const {
    return {c.bytes.value_or(bytes), c.sentences.value_or(sentences),
            c.checksumRejected.value_or(checksumRejected), c.fixes.value_or(fixes)};
  }
  bool operator==(const HvNmeaStats&) const = default;
};

class HvNmeaDecoder {
 public:
  // The line buffer is cut to its last kKeepTail characters when it passes kMaxLine without a
  // line feed: noise at a wrong baud rate must not grow memory.
  static constexpr std::size_t kMaxLine = 4096;
  static constexpr std::size_t kKeepTail = 128;

  HvNmeaDecoder();

  // Feeds one chunk (any length, may cut a sentence anywhere); returns the fixes it completed,
  // in arrival order.
  std::vector<HvNmeaFix> addBytes(std::span<const std::uint8_t> bytes);
  std::vector<HvNmeaFix> addBytes(std::string_view bytes) {
    return addBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Same, appending to `out` (lets a caller reuse one vector across chunks).
  void addBytes(std::span<const std::uint8_t> bytes, std::vector<HvNmeaFix>& out);

  // Decodes one line without its line feed.
  std::optional<HvNmeaFix> addLine(std::string_view line);

  const HvNmeaStats& stats() const { return stats_; }
  const std::optional<HvNmeaFix>& lastFix() const { return last_; }
  // What is waiting for its line feed (for tests and diagnostics).
  std::string_view pending() const { return buffer_; }

 private:
  std::optional<HvNmeaFix> record(const HvNmeaFix& fix);

  std::string buffer_;
  std::optional<HvNmeaFix> last_;
  HvNmeaStats stats_;
};

// Reading helpers shared with tests: the degrees-and-minutes form (ddmm.mmmm / dddmm.mmmm).
std::optional<double> nmeaCoordinate(std::string_view number, std::string_view hemisphere, char negative);

}  // namespace hv
