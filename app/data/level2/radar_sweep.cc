#include "app/data/level2/radar_sweep.h"

#include <sanitizer/asan_interface.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>

namespace hv {

namespace {

// Code buffers of dropped sweeps (see setKeptSweepCodesAllowance): the page faults of parallel
// decode workers queue on the process's one address space. Buffers are matched by exact size (a
// site's sweeps come in a handful of sizes) and the oldest go first past the allowance. A kept
// buffer is poisoned for AddressSanitizer until it is handed out again, so that a read through a
// dropped sweep is still reported although the memory was never freed (no-ops in other builds).
class KeptCodes {
 public:
  // size bytes, all zero.
  static std::uint8_t* take(std::size_t size) {
    if (!gone_) {
      auto& list = local().list_;
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->size != size) continue;
        std::uint8_t* p = it->data;
        local().bytes_ -= size;
        list.erase(std::next(it).base());
        ASAN_UNPOISON_MEMORY_REGION(p, size);
        std::memset(p, 0, size);
        return p;
      }
    }
    // calloc: fresh pages come zeroed from the system, so a new buffer costs no clearing pass.
    auto* p = static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1));
    if (!p) throw std::bad_alloc();
    return p;
  }

  static void give(std::uint8_t* p, std::size_t size) {
    if (!p) return;
    if (gone_ || size > local().allowance_) {
      std::free(p);
      return;
    }
    KeptCodes& kept = local();
    kept.trimTo(kept.allowance_ - size);
    kept.list_.push_back({p, size});
    kept.bytes_ += size;
    ASAN_POISON_MEMORY_REGION(p, size);
  }

  static void allow(std::size_t bytes) {
    if (gone_) return;
    local().allowance_ = bytes;
    local().trimTo(bytes);
  }

  static std::size_t held() { return gone_ ? 0 : local().bytes_; }

  ~KeptCodes() {
    for (const auto& b : list_) release(b);
    gone_ = true;  // a sweep dropped later in this thread's exit frees its buffer
  }

 private:
  struct Buffer {
    std::uint8_t* data;
    std::size_t size;
  };
  static void release(const Buffer& b) {
    ASAN_UNPOISON_MEMORY_REGION(b.data, b.size);
    std::free(b.data);
  }
  static KeptCodes& local() {
    thread_local KeptCodes kept;
    return kept;
  }
  void trimTo(std::size_t bytes) {
    while (bytes_ > bytes) {
      release(list_.front());
      bytes_ -= list_.front().size;
      list_.pop_front();
    }
  }
  static thread_local bool gone_;
  std::deque<Buffer> list_;
  std::size_t bytes_ = 0;
  std::size_t allowance_ = kKeptCodesAtRest;
};

thread_local bool KeptCodes::gone_ = false;

}  // namespace

void setKeptSweepCodesAllowance(std::size_t bytes) { KeptCodes::allow(bytes); }
std::size_t keptSweepCodeBytes() { return KeptCodes::held(); }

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
  codes_ = std::unique_ptr<std::uint8_t, Free>(KeptCodes::take(codesSize_), Free{codesSize_});
  slotTimes_.fill(kEmpty);
}

void RadarSweep::Free::operator()(std::uint8_t* p) const { KeptCodes::give(p, size); }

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
