/*
 * Turns the inflated bytes of a chunk into radials with their moment blocks, plus the coverage
 * pattern and the elevation numbers met. decodeBody first moves the buffer under shared ownership,
 * then lets a MessageWalker step through it and hands each complete Message 31 to decodeRadial,
 * which checks a block against the buffer's end before reading it. Moment data stay views into
 * that buffer, so its owner has to outlive them; withoutMoment shares the owner, and reclaimBytes
 * takes the buffer back only from a sole owner.
 */
#include "app/data/level2/radial.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace hv {

namespace {

unsigned radialU16(const std::uint8_t* p) { return (unsigned(p[0]) << 8) | p[1]; }
int readI16(const std::uint8_t* p) { return std::int16_t(radialU16(p)); }
// Each byte is widened before the shift: as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t readU32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
float readF32(const std::uint8_t* p) { return std::bit_cast<float>(readU32(p)); }

// Real data stay below 1 840 gates; a larger count is damage and would make a sweep of hundreds
// of megabytes.
constexpr int kMaxGates = 4000;
constexpr std::size_t kBlockHeader = 28;

RadialStatus statusOf(unsigned byte) {
  switch (byte) {
    case 0: return RadialStatus::startOfElevation;
    case 1: return RadialStatus::intermediate;
    case 2: return RadialStatus::endOfElevation;
    case 3: return RadialStatus::startOfVolume;
    case 4: return RadialStatus::endOfVolume;
    default: return RadialStatus::other;
  }
}

// The block name with blanks (and NULs) trimmed from both ends.
std::string_view trimmedName(const std::uint8_t* p) {
  // The view points into the message, so a caller that keeps the name must copy it; three blanks
  // come back as an empty view.
  std::string_view s(reinterpret_cast<const char*>(p), 3);
  auto blank = [](char c) { return c == ' ' || c == '\0' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool isWanted(std::string_view name, std::span<const std::string> wanted) {
  for (const auto& w : wanted) {
    if (w == name) return true;
  }
  return false;
}

bool onGlobe(double lat, double lon) { return std::abs(lat) <= 90 && std::abs(lon) <= 180; }

// Great-circle distance on a sphere of the earth's mean radius: ample for a few kilometres.
double kmBetween(SitePosition a, SitePosition b) {
  constexpr double kRad = 3.14159265358979323846 / 180, kEarthKm = 6371.0088;
  const double dLat = (b.lat - a.lat) * kRad, dLon = (b.lon - a.lon) * kRad;
  const double h = std::pow(std::sin(dLat / 2), 2) +
                   std::cos(a.lat * kRad) * std::cos(b.lat * kRad) * std::pow(std::sin(dLon / 2), 2);
  // Rounding can lift the root a hair above 1, where asin would give NaN; the min prevents that.
  return 2 * kEarthKm * std::asin(std::min(1.0, std::sqrt(h)));
}

// Decodes the Message 31 whose body begins at b; false when no radial results.
bool decodeRadial(std::span<const std::uint8_t> bytes, std::size_t b, std::span<const std::string> wanted,
                  const std::optional<SitePosition>& site, Radial& out) {
  const std::size_t length = bytes.size();
  const std::uint8_t* base = bytes.data();
  if (b + 32 > length) return false;
  const std::uint8_t* body = base + b;
  const std::size_t count = radialU16(body + 30);
  if (count == 0 || count > 32 || b + 32 + 4 * count > length) return false;

  // decodeBody passes the same object again after a failed call, so moments left from the radial
  // before must go first.
  out.moments.clear();
  bool haveVol = false, haveNyquist = false;
  RadarConstants constants;
  double nyquist = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t block = b + readU32(body + 32 + 4 * i);  // 64-bit: cannot wrap
    // One bad offset costs only its own block; the others are still tried. With 28 bytes present,
    // reads up to p + 27 stay inside, which covers the "RAD" fields and the header of a "D" block.
    if (block + kBlockHeader > length) continue;
    const std::uint8_t* p = base + block;
    if (p[0] == 'R') {
      if (std::memcmp(p + 1, "VOL", 3) == 0 && block + 42 <= length) {
        // A position that is not a number, or not a sound one, is treated as absent.
        if (const auto at = radarPosition(readF32(p + 8), readF32(p + 12), site)) {
          constants.lat = at->lat;
          constants.lon = at->lon;
          constants.height = readI16(p + 16);
          constants.feedhornHeight = int(radialU16(p + 18));
          haveVol = true;
        } else {
          // When a radial has several of these blocks the last one decides, so an unreadable one
          // cancels a readable one before it.
          haveVol = false;
        }
      } else if (std::memcmp(p + 1, "RAD", 3) == 0) {
        // Stored in hundredths: 2650 becomes 26.5 m/s.
        nyquist = radialU16(p + 16) / 100.0;
        haveNyquist = true;
      }
    } else if (p[0] == 'D') {
      const std::string_view name = trimmedName(p + 1);
      if (!isWanted(name, wanted)) continue;
      const int gates = int(radialU16(p + 8));
      const int bits = p[19];
      if (gates == 0 || gates > kMaxGates || (bits != 8 && bits != 16)) continue;
      const std::size_t dataBytes = std::size_t(gates) * std::size_t(bits / 8);
      if (block + kBlockHeader + dataBytes > length) continue;
      const int spacing = readI16(p + 12);
      const float scale = readF32(p + 20), offset = readF32(p + 24);
      // Spacing, scale and offset divide or index later on: refuse values that cannot.
      if (spacing <= 0 || !std::isfinite(scale) || scale == 0 || !std::isfinite(offset)) continue;
      MomentBlock m;
      m.name.assign(name);
      m.gates = gates;
      m.firstGate = readI16(p + 10);
      m.gateSpacing = spacing;
      m.bits = bits;
      m.scale = scale;
      m.offset = offset;
      m.data = bytes.subspan(block + kBlockHeader, dataBytes);
      // A repeated name overwrites the earlier block in its place, which keeps names unique;
      // withoutMoment relies on that when it takes a single block to be the one it looks for.
      auto same = std::find_if(out.moments.begin(), out.moments.end(),
                               [&](const MomentBlock& e) { return e.name == m.name; });
      if (same != out.moments.end()) {
        *same = std::move(m);
      } else {
        out.moments.push_back(std::move(m));
      }
    }
  }
  if (out.moments.empty()) return false;
  const float azimuth = readF32(body + 12), elevation = readF32(body + 24);
  // Angles feed slot arithmetic and geometry; a radial without real angles is dropped.
  if (!std::isfinite(azimuth) || !std::isfinite(elevation)) return false;

  out.site.assign(reinterpret_cast<const char*>(body), 4);
  out.time = julianToUtc(radialU16(body + 8), readU32(body + 4));
  out.azimuth = azimuth;
  out.elevation = elevation;
  out.azimuthSpacing = body[20] == 1 ? 0.5 : 1.0;
  out.status = statusOf(body[21]);
  out.elevationNumber = body[22];
  // The two blocks may come in either order, so they are joined only now; a Nyquist velocity
  // without a usable position is dropped.
  if (haveVol) {
    constants.nyquist = haveNyquist ? nyquist : 0;
    out.constants = constants;
  } else {
    out.constants.reset();
  }
  return true;
}

}  // namespace

std::optional<SitePosition> radarPosition(double lat, double lon, const std::optional<SitePosition>& known) {
  if (!std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
  if (onGlobe(lat, lon)) return SitePosition{lat, lon};
  const SitePosition scaled{lat / 1000, lon / 1000};
  const bool scaledOnGlobe = onGlobe(scaled.lat, scaled.lon);
  if (known) return scaledOnGlobe && kmBetween(scaled, *known) <= kScaledPositionReachKm ? scaled : *known;
  // Unchecked, only the scaled form itself: both coordinates off their ranges (any radar further
  // than 0.09 degrees from the equator and 0.18 from the prime meridian), both within once divided.
  const bool bothOff = std::abs(lat) > 90 && std::abs(lon) > 180;
  // For 50, -200 the result is empty, as only the longitude is off its range; 41797, -87858 gives
  // 41.797, -87.858.
  return bothOff && scaledOnGlobe ? std::optional(scaled) : std::nullopt;
}

// The pointer goes into the moments vector and may dangle once that vector changes; null means the
// radial lacks the moment.
const MomentBlock* Radial::moment(std::string_view name) const {
  for (const auto& m : moments) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

std::optional<MessageSpan> MessageWalker::next() {
  // A tail shorter than a header ends the walk without a span. The check also keeps the
  // subtraction below from wrapping.
  if (done_ || start_ + kMessageHeaderBytes > bytes_.size()) return std::nullopt;
  const std::uint8_t* m = bytes_.data() + start_;
  const int type = m[15];
  const std::size_t length = type == 31 ? std::size_t(radialU16(m + 12)) * 2 + 12 : kFixedFrameBytes;
  // A size of 0 gives 12 bytes, no more than the legacy header, and counts as incomplete, so a
  // walk that goes on has moved start_ forward.
  const bool complete = length > 12 && length <= bytes_.size() - start_;
  MessageSpan span{type, start_ + kMessageHeaderBytes, complete};
  if (complete) {
    start_ += length;
  } else {
    done_ = true;
  }
  return span;
}

DecodedChunk decodeBody(InflatedChunk chunk, std::span<const std::string> wanted,
                        const std::optional<SitePosition>& site) {
  DecodedChunk out;
  out.header = std::move(chunk.header);
  out.ended = chunk.ended;
  auto owned = std::make_shared<ByteBuffer>(std::move(chunk.bytes));
  // The span is taken only after the buffer has reached its final home on the heap; handing the
  // pointer on to out does not move it, so the views stay valid.
  const std::span<const std::uint8_t> bytes = owned->span();
  out.bytes = std::move(owned);

  MessageWalker walk(bytes);
  Radial radial;
  while (auto span = walk.next()) {
    if (!span->complete) break;
    if (span->type == 5) {
      if (!out.vcp) out.vcp = parseCoveragePattern(bytes, span->offset);
    } else if (span->type == 31) {
      // The number is noted before decoding, so a cut shows up even when its radials are dropped.
      // It is byte 22 of the body, hence the 23.
      if (span->offset + 23 <= bytes.size()) out.elevationNumbers.insert(bytes[span->offset + 22]);
      if (decodeRadial(bytes, span->offset, wanted, site, radial)) {
        out.radials.push_back(std::move(radial));
        // A moved-from Radial holds unspecified contents, so the next one starts from a fresh
        // object.
        radial = Radial{};
      }
    }
  }
  return out;
}

ByteBuffer reclaimBytes(DecodedChunk& chunk) {
  ByteBuffer out;
  // Only a sole owner may give up the buffer: another chunk, such as one made by withoutMoment,
  // would be left with views of bytes that are gone.
  if (chunk.bytes && chunk.bytes.use_count() == 1) {
    // The buffer was made mutable by decodeBody and is shared only as const: safe to take back.
    out = std::move(const_cast<ByteBuffer&>(*chunk.bytes));
    chunk.radials.clear();
  }
  chunk.bytes.reset();
  return out;
}

DecodedChunk withoutMoment(const DecodedChunk& chunk, std::string_view moment) {
  DecodedChunk out;
  out.bytes = chunk.bytes;
  out.header = chunk.header;
  out.ended = chunk.ended;
  out.vcp = chunk.vcp;
  out.elevationNumbers = chunk.elevationNumbers;
  out.radials.reserve(chunk.radials.size());
  for (const auto& r : chunk.radials) {
    if (!r.moment(moment)) {
      out.radials.push_back(r);
      continue;
    }
    if (r.moments.size() == 1) continue;
    Radial copy = r;
    std::erase_if(copy.moments, [&](const MomentBlock& m) { return m.name == moment; });
    out.radials.push_back(std::move(copy));
  }
  return out;
}

}  // namespace hv
