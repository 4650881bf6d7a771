#pragma once
// One stored sweep: the latest gate codes of every half-degree of azimuth of one cut of one
// moment, as the rasteriser and the rotation search read them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/data/level2/chunk.h"
#include "app/data/level2/radial.h"

namespace hv {

// Names one stored sweep: a cut number (from 1) and a moment name. Crosses the worker channel
// as [cut, moment]. Ordered by cut, then moment.
struct SweepKey {
  int cut = 0;
  std::string moment;

  auto operator<=>(const SweepKey&) const = default;
  bool operator==(const SweepKey&) const = default;
  std::string toString() const;  // "tilt 1 REF"
};

struct SweepKeyHash {
  std::size_t operator()(const SweepKey& k) const {
    return std::hash<std::string>()(k.moment) * 31u + std::hash<int>()(k.cut);
  }
};

class RadarSweep {
 public:
  static constexpr int kSlots = 720;  // slot s covers azimuths [s * 0.5, s * 0.5 + 0.5)

  // A new empty sweep with the block's geometry, scale and offset.
  RadarSweep(std::string site, std::string moment, int cut, const MomentBlock& block);

  const std::string site;
  const std::string moment;
  const int cut;
  const int gates;
  const int firstGate;    // metres
  const int gateSpacing;  // metres, > 0
  const int bits;         // 8 or 16: PHI is 16-bit, and so is ZDR in data since about 2021
                          // (scale 32, offset 418 instead of 8-bit scale 16, offset 128)
  const float scale;      // value = (code - offset) / scale
  const float offset;

  int bytesPerGate() const { return bits / 8; }
  // Gate codes of slot s at s * gates * bytesPerGate(); 16-bit codes big-endian as received;
  // zero (no value) where no radial was written.
  std::span<const std::uint8_t> codes() const { return {codes_.get(), codesSize_}; }
  std::span<const std::uint8_t> slotCodes(int slot) const {
    const std::size_t row = std::size_t(gates) * bytesPerGate();
    return codes().subspan(std::size_t(slot) * row, row);
  }
  unsigned code(int slot, int gate) const {
    const std::uint8_t* p = codes_.get() + (std::size_t(slot) * gates + gate) * bytesPerGate();
    return bits == 8 ? p[0] : (unsigned(p[0]) << 8) | p[1];
  }
  // Physical value of a code; meaningless for codes 0 and 1, which carry no value.
  double value(unsigned code) const { return (double(code) - offset) / scale; }

  double elevation() const { return elevation_; }  // of the last radial written; 0 at creation
  int filled() const { return filled_; }            // slots holding a radial
  const std::optional<RadarConstants>& constants() const { return constants_; }
  std::optional<UtcInstant> binTime(int slot) const;
  std::optional<UtcInstant> newest() const;
  std::optional<UtcInstant> oldest() const;

  // Writes one radial's block into its slot(s); an older radial never overwrites a newer one.
  // True when a slot was written. The block must have this sweep's geometry.
  bool write(const Radial& radial, const MomentBlock& block);
  // Empties the slots whose radial is at or before now - maxAge; returns how many.
  int expire(std::chrono::milliseconds maxAge, UtcInstant now);

  // True when a block could be written here without replacing the sweep.
  bool sameGeometry(const MomentBlock& block) const {
    return block.gates == gates && block.bits == bits && block.gateSpacing == gateSpacing &&
           block.firstGate == firstGate;
  }

 private:
  static constexpr std::int64_t kEmpty = INT64_MIN;
  // Hands the codes back to the thread's kept buffers (see radar_sweep.cc).
  struct Free {
    std::size_t size;
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Free> codes_;
  std::size_t codesSize_ = 0;
  std::array<std::int64_t, kSlots> slotTimes_;  // ms since 1970, kEmpty for an empty slot
  double elevation_ = 0;
  int filled_ = 0;
  std::optional<RadarConstants> constants_;
};

// Code buffers of dropped sweeps are kept by the thread that dropped them for the next sweeps
// it makes, so that sweeps dropped and made again (a new pattern, a cleared or switched site, a
// volume read again) reuse their pages instead of faulting in fresh ones. A thread keeps at most
// its allowance: kKeptCodesAtRest by default, kKeptCodesBusy while it works through a run of
// queued work (a decode worker's backfill); lowering it frees the oldest buffers at once.
inline constexpr std::size_t kKeptCodesAtRest = std::size_t(16) << 20;
inline constexpr std::size_t kKeptCodesBusy = std::size_t(64) << 20;
void setKeptSweepCodesAllowance(std::size_t bytes);
// The bytes the calling thread keeps.
std::size_t keptSweepCodeBytes();

// First slot written by a radial: floor(az * 2) for 0.5-degree radials, floor(az) * 2 for
// 1.0-degree ones, reduced into 0..719. A 1.0-degree radial also writes the next slot.
int firstSlotOf(double azimuth, double azimuthSpacing);

}  // namespace hv
