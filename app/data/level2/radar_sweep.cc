#include "app/data/level2/radar_sweep.h"

#include <sys/mman.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <utility>

namespace hv {

namespace {

// Where new sweeps' code buffers come from: 16 MiB regions backed by 2 MiB pages, handed out in
// order by the thread that mapped them. Page by page, each first touch of a fresh megabyte or two
// costs a fault of tens of microseconds under a hypervisor, and those of parallel workers queue
// on the one address space; a large page is one fault. Space is never reused inside a region,
// so it is zero as mapped; a region is unmapped when its thread has moved on and the last of its
// buffers is released, by whichever thread that happens on.
class SweepSlab {
 public:
  static std::uint8_t* allocate(std::size_t size) {
    const std::size_t need = kHeader + roundUp(size, kHeader);
    Region* region = nullptr;
    if (kOwnAllocations) {
      auto* p = static_cast<std::uint8_t*>(std::calloc(need, 1));
      if (!p) throw std::bad_alloc();
      return place(region, p);
    }
    SweepSlab& slab = local();
    if (need > kRegionBytes / 4) {
      region = map(kHeader + need);  // one buffer alone: its only reference is the buffer's
      region->refs.store(1, std::memory_order_relaxed);
      return place(region, reinterpret_cast<std::uint8_t*>(region) + kHeader);
    }
    if (!slab.current_ || slab.next_ + need > slab.end_) {
      slab.retire();
      slab.current_ = map(kRegionBytes);
      slab.current_->refs.store(1, std::memory_order_relaxed);  // the thread's own, while current
      slab.next_ = reinterpret_cast<std::uint8_t*>(slab.current_) + kHeader;
      slab.end_ = reinterpret_cast<std::uint8_t*>(slab.current_) + kRegionBytes;
    }
    region = slab.current_;
    region->refs.fetch_add(1, std::memory_order_relaxed);
    std::uint8_t* at = slab.next_;
    slab.next_ += need;
    return place(region, at);
  }

  static void release(std::uint8_t* p) {
    if (!p) return;
    Region* region;
    std::memcpy(&region, p - kHeader, sizeof region);
    if (region) drop(region);
    else std::free(p - kHeader);
  }

  ~SweepSlab() { retire(); }

 private:
  struct Region {
    std::atomic<std::int64_t> refs;
    std::size_t bytes;
  };
  // Address sanitizer builds keep one allocation per buffer, so that it still sees overruns.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kOwnAllocations = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  static constexpr bool kOwnAllocations = true;
#else
  static constexpr bool kOwnAllocations = false;
#endif
#else
  static constexpr bool kOwnAllocations = false;
#endif
  static constexpr std::size_t kHeader = 64;
  static constexpr std::size_t kPage = std::size_t(2) << 20;
  static constexpr std::size_t kRegionBytes = std::size_t(16) << 20;

  static std::size_t roundUp(std::size_t n, std::size_t step) { return (n + step - 1) / step * step; }

  static Region* map(std::size_t bytes) {
    bytes = roundUp(bytes, kPage);
    // Over-map by a page so that the region can start on a 2 MiB boundary, then trim.
    auto* raw = static_cast<std::uint8_t*>(
        mmap(nullptr, bytes + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto* base = reinterpret_cast<std::uint8_t*>(roundUp(reinterpret_cast<std::uintptr_t>(raw), kPage));
    if (base > raw) munmap(raw, std::size_t(base - raw));
    if (const std::size_t tail = std::size_t(raw + bytes + kPage - (base + bytes)); tail > 0) munmap(base + bytes, tail);
    madvise(base, bytes, MADV_HUGEPAGE);  // a hint: without large pages the region still works
    auto* region = new (base) Region{{0}, bytes};
    return region;
  }

  static std::uint8_t* place(Region* region, std::uint8_t* at) {
    std::memcpy(at, &region, sizeof region);
    return at + kHeader;
  }

  static void drop(Region* region) {
    if (region->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const std::size_t bytes = region->bytes;
      region->~Region();
      munmap(region, bytes);
    }
  }

  void retire() {
    if (current_) drop(std::exchange(current_, nullptr));
  }

  static SweepSlab& local() {
    thread_local SweepSlab slab;
    return slab;
  }

  Region* current_ = nullptr;
  std::uint8_t* next_ = nullptr;
  std::uint8_t* end_ = nullptr;
};

// Code buffers of dropped sweeps, kept by the thread that dropped them for the next sweeps it
// makes: a new volume pattern, a cleared or switched site would otherwise fault in tens of
// megabytes of fresh pages, and the page faults of parallel decode workers queue on the
// process's one address space. Buffers are matched by exact size (a site's sweeps come in a
// handful of sizes) and the oldest go first past the cap.
class KeptCodes {
 public:
  static constexpr std::size_t kCapBytes = std::size_t(64) << 20;

  // size bytes, all zero.
  static std::uint8_t* take(std::size_t size) {
    if (!gone_) {
      auto& list = local().list_;
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->size != size) continue;
        std::uint8_t* p = it->data;
        local().bytes_ -= size;
        list.erase(std::next(it).base());
        std::memset(p, 0, size);
        return p;
      }
    }
    return fresh(size);
  }

  static void give(std::uint8_t* p, std::size_t size) {
    if (!p) return;
    if (gone_ || size > kCapBytes) {
      release(p, size);
      return;
    }
    KeptCodes& kept = local();
    while (kept.bytes_ + size > kCapBytes) {
      release(kept.list_.front().data, kept.list_.front().size);
      kept.bytes_ -= kept.list_.front().size;
      kept.list_.pop_front();
    }
    kept.list_.push_back({p, size});
    kept.bytes_ += size;
  }

  ~KeptCodes() {
    for (const auto& b : list_) release(b.data, b.size);
    gone_ = true;  // a sweep dropped later in this thread's exit frees its buffer
  }

 private:
  struct Buffer {
    std::uint8_t* data;
    std::size_t size;
  };
  static std::uint8_t* fresh(std::size_t size) { return SweepSlab::allocate(size); }
  static void release(std::uint8_t* p, std::size_t) { SweepSlab::release(p); }

  static KeptCodes& local() {
    thread_local KeptCodes kept;
    return kept;
  }
  static thread_local bool gone_;
  std::deque<Buffer> list_;
  std::size_t bytes_ = 0;
};

thread_local bool KeptCodes::gone_ = false;

}  // namespace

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
