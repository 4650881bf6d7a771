#pragma once
// The volume coverage pattern (Message 5): the elevation cuts a volume flies, in order, and which
// of them are supplemental (a later repeat of a low angle already flown in the same volume).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hv {

// Waveform type of a cut, by the code the radar sends.
enum class VcpWaveform {
  contiguousSurveillance = 1,
  contiguousDopplerWithAmbiguityResolution = 2,
  contiguousDopplerWithoutAmbiguityResolution = 3,
  batch = 4,
  staggeredPulsePair = 5,
};

// The waveform with that code, or none for any other code.
std::optional<VcpWaveform> vcpWaveformFromCode(int code);
std::string waveformName(VcpWaveform w);  // the enumerator's name, e.g. "batch"

struct VcpCut {
  int cut = 0;         // from 1; equals the elevation number of the radials flown in it
  double angle = 0;    // degrees, -5 to 70
  VcpWaveform waveform = VcpWaveform::contiguousSurveillance;
  bool dualPol = false;               // bit 3 of the super-resolution control byte
  std::optional<int> supplementalOf;  // base cut this one repeats; none for a base cut

  std::string toString() const;  // "VcpCut(1, 0.48 deg, contiguousSurveillance)"
  bool operator==(const VcpCut&) const = default;
};

struct VolumeCoveragePattern {
  int number = 0;
  std::vector<VcpCut> cuts;  // in the order flown

  // The first cut numbered n, or null.
  const VcpCut* cut(int n) const;
  // Same number and cut count; cut by cut within 0.05 degrees and the same waveform.
  bool sameShape(const VolumeCoveragePattern& other) const;
  std::vector<VcpCut> supplementalCuts() const;
  std::string toString() const;  // "VCP 212, 14 cuts, 0 supplemental"
  bool operator==(const VolumeCoveragePattern&) const = default;
};

// Reads a Message 5 whose body starts at `body` in `bytes`; none when it is malformed.
std::optional<VolumeCoveragePattern> parseCoveragePattern(std::span<const std::uint8_t> bytes,
                                                          std::size_t body);

// Marks supplemental cuts in place (exposed for tests that build patterns by hand).
void markSupplemental(std::vector<VcpCut>& cuts);

}  // namespace hv
