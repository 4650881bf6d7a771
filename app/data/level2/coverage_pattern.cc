/*
 * Decodes a Message 5 body into an ordered list of elevation cuts and works out which of them
 * repeat an earlier angle. parseCoveragePattern checks the sizes before it touches the cut
 * records, then passes the finished list to markSupplemental, which fills in supplementalOf from
 * angles and waveforms. The lookups, the shape comparison and the text forms only read that
 * result. A size, count, waveform or angle out of range rejects the whole message, so no partial
 * pattern is returned.
 */
#include "app/data/level2/coverage_pattern.h"

#include <fmt/format.h>

#include <cmath>

namespace hv {

namespace {

unsigned readU16(const std::uint8_t* p) { return (unsigned(p[0]) << 8) | p[1]; }

// Degrees. One step of the coded angle is about 0.0055, so angles up to nine steps apart still
// count as equal.
constexpr double kSameAngle = 0.05;
constexpr std::size_t kCutRecordBytes = 46;
constexpr std::size_t kCutsStart = 22;

}  // namespace

std::optional<VcpWaveform> vcpWaveformFromCode(int code) {
  if (code < 1 || code > 5) return std::nullopt;
  return VcpWaveform(code);
}

std::string waveformName(VcpWaveform w) {
  switch (w) {
    case VcpWaveform::contiguousSurveillance: return "contiguousSurveillance";
    case VcpWaveform::contiguousDopplerWithAmbiguityResolution: return "contiguousDopplerWithAmbiguityResolution";
    case VcpWaveform::contiguousDopplerWithoutAmbiguityResolution: return "contiguousDopplerWithoutAmbiguityResolution";
    case VcpWaveform::batch: return "batch";
    case VcpWaveform::staggeredPulsePair: return "staggeredPulsePair";
  }
  return "unknown";
}

std::string VcpCut::toString() const {
  std::string s = fmt::format("VcpCut({}, {:.2f} deg, {}", cut, angle, waveformName(waveform));
  if (supplementalOf) s += fmt::format(", supplemental of {}", *supplementalOf);
  return s + ")";
}

// The pointer refers into cuts, so it is valid only while that vector is neither changed nor
// destroyed.
const VcpCut* VolumeCoveragePattern::cut(int n) const {
  for (const auto& c : cuts) {
    if (c.cut == n) return &c;
  }
  return nullptr;
}

// Cuts are paired by position; their numbers, dualPol and supplementalOf play no part, unlike in
// operator==.
bool VolumeCoveragePattern::sameShape(const VolumeCoveragePattern& other) const {
  if (number != other.number || cuts.size() != other.cuts.size()) return false;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    if (std::abs(cuts[i].angle - other.cuts[i].angle) > kSameAngle) return false;
    if (cuts[i].waveform != other.cuts[i].waveform) return false;
  }
  return true;
}

std::vector<VcpCut> VolumeCoveragePattern::supplementalCuts() const {
  std::vector<VcpCut> out;
  for (const auto& c : cuts) {
    if (c.supplementalOf) out.push_back(c);
  }
  return out;
}

std::string VolumeCoveragePattern::toString() const {
  return fmt::format("VCP {}, {} cuts, {} supplemental", number, cuts.size(), supplementalCuts().size());
}

void markSupplemental(std::vector<VcpCut>& cuts) {
  // Groups of consecutive cuts at (about) the first angle of the group: [begin, end).
  struct Group {
    std::size_t begin, end;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    // Compared with the group's first cut, not the previous one, so a slow drift of small steps
    // cannot stretch a group.
    if (groups.empty() || std::abs(cuts[i].angle - cuts[groups.back().begin].angle) > kSameAngle) {
      groups.push_back({i, i + 1});
    } else {
      groups.back().end = i + 1;
    }
  }
  // Old marks are dropped first, so running this again on the same list gives the same result.
  for (auto& c : cuts) c.supplementalOf.reset();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const Group& G = groups[g];
    const Group* E = nullptr;
    // The earliest matching group wins. With angles 0.5, 0.5, 0.9, 0.5 the groups are [0,2), [2,3)
    // and [3,4), and the last one repeats the first.
    for (std::size_t e = 0; e < g; ++e) {
      if (std::abs(cuts[groups[e].begin].angle - cuts[G.begin].angle) <= kSameAngle) {
        E = &groups[e];
        break;
      }
    }
    if (!E) continue;
    for (std::size_t k = G.begin; k < G.end; ++k) {
      std::optional<int> base;
      for (std::size_t b = E->begin; b < E->end; ++b) {
        if (cuts[b].waveform == cuts[k].waveform) {
          base = cuts[b].cut;
          break;
        }
      }
      if (!base) {
        const std::size_t position = k - G.begin;
        // With no cut of the same waveform, the cut at the same place in the earlier group is
        // taken, clamped to its last: the third cut against a group [0,2) gets index 1.
        const std::size_t b = std::min(E->begin + position, E->end - 1);
        base = cuts[b].cut;
      }
      cuts[k].supplementalOf = base;
    }
  }
}

std::optional<VolumeCoveragePattern> parseCoveragePattern(std::span<const std::uint8_t> bytes,
                                                          std::size_t body) {
  const std::size_t length = bytes.size();
  // body is compared first because length - body is unsigned and would wrap if body were larger.
  if (body > length || length - body < kCutsStart) return std::nullopt;
  const std::uint8_t* b = bytes.data() + body;
  const std::size_t count = readU16(b + 6);
  if (count == 0 || count > 32) return std::nullopt;
  const std::size_t need = kCutsStart + count * kCutRecordBytes;
  // The message gives its own size in 16-bit units. For 14 cuts need is 22 + 14 * 46 = 666 bytes,
  // so that field must be at least 333, and the buffer must hold as much.
  if (std::size_t(readU16(b)) * 2 < need || length - body < need) return std::nullopt;

  VolumeCoveragePattern p;
  p.number = int(readU16(b + 4));
  p.cuts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* r = b + kCutsStart + i * kCutRecordBytes;
    const auto waveform = vcpWaveformFromCode(r[3]);
    if (!waveform) return std::nullopt;
    // The factor is 360 / 65536, a full turn over the 16-bit range. Codes above half a turn are
    // negative angles: 65500 gives 359.80, then -0.20.
    double angle = readU16(r) * 0.0054931640625;
    if (angle > 180) angle -= 360;
    if (angle < -5 || angle > 70) return std::nullopt;
    p.cuts.push_back(VcpCut{int(i) + 1, angle, *waveform, (r[4] & 8) != 0, std::nullopt});
  }
  markSupplemental(p.cuts);
  return p;
}

}  // namespace hv
