#include "app/data/level2/radar_sweep.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace hv {

std::string SweepKey::toString() const { return "tilt " + std::to_string(cut) + " " + moment; }

int firstSlotOf(double azimuth, double azimuthSpacing) {
  // In floating point throughout, so that any finite azimuth reduces without overflow.
  const double raw = azimuthSpacing == 0.5 ? std::floor(azimuth * 2) : std::floor(azimuth) * 2;
  if (!std::isfinite(raw)) return 0;  // decoding drops such radials; never convert NaN to int
  double slot = std::fmod(raw, double(RadarSweep::kSlots));
  if (slot < 0) slot += RadarSweep::kSlots;
  const int s = int(slot);
  return s >= RadarSweep::kSlots ? 0 : s;
}

RadarSweep::RadarSweep(std::string site_, std::string moment_, int cut_, const MomentBlock& block)
    : site(std::move(site_)),
      moment(std::move(moment_)),
      cut(cut_),
      gates(block.gates),
      firstGate(block.firstGate),
      gateSpacing(block.gateSpacing),
      bits(block.bits),
      scale(block.scale),
      offset(block.offset),
      codesSize_(std::size_t(kSlots) * std::size_t(block.gates) * std::size_t(block.bits / 8)) {
  codes_.reset(static_cast<std::uint8_t*>(std::calloc(codesSize_ ? codesSize_ : 1, 1)));
  if (!codes_) throw std::bad_alloc();
  slotTimes_.fill(kEmpty);
}

void RadarSweep::Free::operator()(std::uint8_t* p) const { std::free(p); }

std::optional<UtcInstant> RadarSweep::binTime(int slot) const {
  if (slot < 0 || slot >= kSlots || slotTimes_[slot] == kEmpty) return std::nullopt;
  return UtcInstant(std::chrono::milliseconds(slotTimes_[slot]));
}

std::optional<UtcInstant> RadarSweep::newest() const {
  std::optional<std::int64_t> best;
  for (auto t : slotTimes_) {
    if (t != kEmpty && (!best || t > *best)) best = t;
  }
  if (!best) return std::nullopt;
  return UtcInstant(std::chrono::milliseconds(*best));
}

std::optional<UtcInstant> RadarSweep::oldest() const {
  std::optional<std::int64_t> best;
  for (auto t : slotTimes_) {
    if (t != kEmpty && (!best || t < *best)) best = t;
  }
  if (!best) return std::nullopt;
  return UtcInstant(std::chrono::milliseconds(*best));
}

bool RadarSweep::write(const Radial& radial, const MomentBlock& block) {
  if (!sameGeometry(block)) return false;
  const int first = firstSlotOf(radial.azimuth, radial.azimuthSpacing);
  const int count = radial.azimuthSpacing == 0.5 ? 1 : 2;
  const std::int64_t time = radial.time.time_since_epoch().count();
  const std::size_t row = std::size_t(gates) * bytesPerGate();
  bool wrote = false;
  for (int i = 0; i < count; ++i) {
    const int slot = (first + i) % kSlots;
    if (slotTimes_[slot] != kEmpty && slotTimes_[slot] > time) continue;
    std::memcpy(codes_.get() + std::size_t(slot) * row, block.data.data(), row);
    if (slotTimes_[slot] == kEmpty) ++filled_;
    slotTimes_[slot] = time;
    wrote = true;
  }
  if (wrote) {
    elevation_ = radial.elevation;
    if (radial.constants) constants_ = radial.constants;
  }
  return wrote;
}

int RadarSweep::expire(std::chrono::milliseconds maxAge, UtcInstant now) {
  const std::int64_t cutoff = (now - maxAge).time_since_epoch().count();
  const std::size_t row = std::size_t(gates) * bytesPerGate();
  int cleared = 0;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slotTimes_[slot] == kEmpty || slotTimes_[slot] > cutoff) continue;
    std::memset(codes_.get() + std::size_t(slot) * row, 0, row);
    slotTimes_[slot] = kEmpty;
    --filled_;
    ++cleared;
  }
  return cleared;
}

}  // namespace hv
