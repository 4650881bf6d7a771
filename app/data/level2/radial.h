#pragma once
// Radar messages inside an inflated chunk, and Message 31 (one radial of one elevation cut with
// its moment data). Gate codes are never copied here: every MomentBlock::data is a view into the
// chunk's inflated bytes, which the DecodedChunk keeps alive.
//
// Message framing: 12-byte legacy header, halfword size (u16 @12), type (@15), body at +28.
// A Message 31 is size * 2 + 12 bytes long; every other type is a fixed 2432-byte frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/level2/chunk.h"
#include "app/data/level2/coverage_pattern.h"

namespace hv {

inline constexpr std::size_t kMessageHeaderBytes = 28;  // 12 legacy + 16 message header
inline constexpr std::size_t kFixedFrameBytes = 2432;

struct MessageSpan {
  int type = 0;
  std::size_t offset = 0;  // offset of the body (message start + 28)
  bool complete = false;   // the whole message lies inside the bytes
};

// Lazy walk over the messages: reads only the size and type of each. Stops after the first
// incomplete message (which it still yields, with complete = false).
class MessageWalker {
 public:
  explicit MessageWalker(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<MessageSpan> next();

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t start_ = 0;
  bool done_ = false;
};

// One moment of one radial. A gate's code is its byte (8-bit) or its two bytes big-endian
// (16-bit). Codes 0 (below threshold) and 1 (range folded) carry no value; any other code c
// stands for (c - offset) / scale.
struct MomentBlock {
  std::string name;  // "REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP", trimmed of blanks
  int gates = 0;
  int firstGate = 0;    // range of the first gate, metres
  int gateSpacing = 0;  // metres, always > 0 here
  int bits = 8;         // 8 or 16
  float scale = 1;      // finite and non-zero
  float offset = 0;     // finite
  std::span<const std::uint8_t> data;  // gates * bits / 8 bytes, view into the chunk

  int bytesPerGate() const { return bits / 8; }
  unsigned code(int gate) const {
    return bits == 8 ? data[gate] : (unsigned(data[2 * gate]) << 8) | data[2 * gate + 1];
  }
};

// The radar's position and settings as a radial carries them ("VOL" and "RAD" blocks).
struct RadarConstants {
  double lat = 0, lon = 0;  // degrees; always finite
  int height = 0;           // site height above sea level, metres
  int feedhornHeight = 0;   // above ground, metres
  double nyquist = 0;       // m/s; 0 when the radial had no "RAD" block, or when the radar sends
                            // 0 (the TDWR does): treat 0 as unknown
  bool operator==(const RadarConstants&) const = default;
};

// Where a radar stands, in degrees.
struct SitePosition {
  double lat = 0, lon = 0;
  bool operator==(const SitePosition&) const = default;
};

// How far a "VOL" block's position divided by 1000 may lie from the site's known position.
inline constexpr double kScaledPositionReachKm = 5;

// The position to use for a "VOL" block's latitude and longitude. One within +-90 / +-180 degrees
// is used as it stands. Terminal radars of an older build write theirs times 1000 (41797, -87858),
// which is never used as it stands: with the site's known position, divided by 1000 when that
// lands within kScaledPositionReachKm of it, else the known position; with none known, divided by
// 1000 when both coordinates are off their ranges and within them once divided. Else none.
std::optional<SitePosition> radarPosition(double lat, double lon, const std::optional<SitePosition>& known);

enum class RadialStatus { startOfElevation, intermediate, endOfElevation, startOfVolume, endOfVolume, other };

struct Radial {
  std::string site;           // 4 characters
  double azimuth = 0;         // degrees, finite
  double elevation = 0;       // degrees, finite
  int elevationNumber = 0;    // cut number within the volume, from 1
  double azimuthSpacing = 1;  // 0.5 or 1.0 degrees
  RadialStatus status = RadialStatus::other;
  UtcInstant time;                        // collection time
  std::vector<MomentBlock> moments;       // wanted moments only, in block order, names unique
  std::optional<RadarConstants> constants;  // present when a readable "VOL" block came with it

  const MomentBlock* moment(std::string_view name) const;
};

struct DecodedChunk {
  std::shared_ptr<const ByteBuffer> bytes;  // the inflated messages every block points into
  std::vector<Radial> radials;              // in message order
  std::optional<VolumeHeader> header;
  bool ended = false;
  std::optional<VolumeCoveragePattern> vcp;  // first readable Message 5 of the chunk
  std::set<int> elevationNumbers;            // of every Message 31 met, dropped ones included
};

// Decodes the messages of an inflated chunk, keeping only the moments named in `wanted`.
// Never throws on bad data: malformed radials are dropped and malformed blocks passed over.
// `site` is where the radar is known to stand (a site table's entry), when known.
DecodedChunk decodeBody(InflatedChunk chunk, std::span<const std::string> wanted,
                        const std::optional<SitePosition>& site = std::nullopt);

// Takes the inflated buffer back for the next inflateChunk when nothing else holds it (the
// chunk's radials must not be read afterwards); else returns an empty buffer.
ByteBuffer reclaimBytes(DecodedChunk& chunk);

// The same chunk without the blocks of one moment ("VEL" when it was decoded only for the
// rotation search); radials that carried only that moment are dropped.
DecodedChunk withoutMoment(const DecodedChunk& chunk, std::string_view moment = "VEL");

}  // namespace hv
