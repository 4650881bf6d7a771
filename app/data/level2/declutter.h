#pragma once
// Hides gates that are not weather (clutter, insects, chaff) while a sweep is drawn, using the
// dual-polarisation moments of the same scan; optionally removes isolated pixels afterwards.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/level2/sweep_geometry.h"

namespace hv {

class RadarSweep;

struct Declutter {
  std::optional<double> cc = 0.9;   // lowest correlation coefficient kept
  std::optional<double> zdr = 4.0;  // highest differential reflectivity (dB) kept
  std::optional<double> phi;        // highest std. deviation of differential phase kept
  std::optional<double> dbz = 10.0; // lowest reflectivity drawn
  double keep = 35.0;               // at or above: never hidden
  bool despeckle = false;

  static Declutter defaults() { return {}; }
  static Declutter off() { return {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 35.0, false}; }

  bool isOff() const { return !cc && !zdr && !phi && !dbz && !despeckle; }
  std::vector<std::string> maskMoments() const;

  // [cc, dbz, keep, despeckle, zdr, phi]; none as null.
  nlohmann::json encode() const;
  // None when the value is not a list; a present item of the wrong type throws
  // std::invalid_argument.
  static std::optional<Declutter> decode(const nlohmann::json& value);

  std::string toString() const;
  bool operator==(const Declutter&) const = default;
};

struct DeclutterHash {
  std::size_t operator()(const Declutter& d) const;
};

// 720 x gates bytes, 1 = keep, 0 = hide: gates whose phase is too noisy along the radial.
std::vector<std::uint8_t> phaseTextureMask(const RadarSweep& phiSweep, double sd);

// Clears, in place, every inner pixel with fewer than two non-zero neighbours of eight.
template <typename Pixel>
void despeckleTexture(std::span<Pixel> pixels, int width, int height);

// The rules prepared once for one image of one sweep; gate reads are then integer comparisons.
class GateReader {
 public:
  // masks: the sweeps the rules need, by moment name ("RHO", "ZDR", "PHI").
  GateReader(const RadarSweep& sweep, const GateLookup& lookup, const std::optional<Declutter>& declutter,
             const std::map<std::string, const RadarSweep*>& masks);

  // -1 where the gate has no usable value, else its code.
  int codeAt(int slot, int gate) const;
  // The codes of one slot's gates into out[0, gates) as codeAt judges them, 0 where it gives -1:
  // bytes for an 8-bit sweep, 16-bit codes in machine order for a 16-bit one. Works in a buffer
  // of the reader's, so one reader serves one thread.
  void readSlot(int slot, std::uint8_t* out) const;
  void readSlot(int slot, std::uint16_t* out) const;
  bool active() const { return active_; }

 private:
  // What hides a drawn gate: a mask code above 1 and below the limit (RHO), above 1 and above the
  // limit (ZDR), or a phase-texture entry of 0 (PHI).
  enum class Test { below, above, texture };
  struct MaskRule {
    const RadarSweep* sweep = nullptr;
    Test test = Test::below;
    GateLookup lookup;
    long limit = 0;
    std::vector<int> gateOfDrawnGate;  // mask gate at the drawn gate's centre distance, or -1
    // Drawn gates [from, to) that read mask gates maskFrom, maskFrom + 1, ... in step, so that a
    // slot is judged a lane of gates at a time; the other drawn gates with a mask gate are loose.
    struct Run {
      int from, to, maskFrom;
    };
    std::vector<Run> runs;
    std::vector<int> loose;
  };
  void prepare(MaskRule& rule, const RadarSweep* mask, const GateLookup& drawn, Test test);
  bool hides(const MaskRule& rule, int slot, int maskGate) const;
  template <typename T>
  void markSlot(const MaskRule& rule, int slot) const;
  template <typename T>
  void judgeSlot(int slot, T* out) const;

  const RadarSweep& sweep_;
  bool active_ = false;
  long weakCode_ = 0;
  long keepCode_ = 1L << 30;
  MaskRule rho_, zdr_, phi_;
  std::vector<std::uint8_t> phaseMask_;
  mutable std::vector<std::uint8_t> hidden_;  // per drawn gate of the slot being read: non-zero = a rule hides it
};

}  // namespace hv
