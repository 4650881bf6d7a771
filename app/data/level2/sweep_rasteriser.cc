#include "app/data/level2/sweep_rasteriser.h"
#include "app/data/level2/sweep_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/data/level2/moment_palette.h"
#include "app/data/level2/radar_sweep.h"

namespace hv {

namespace {

constexpr double kHalfDegree = 0.008726646259971648;
constexpr double kSlotsPerRadian = 720 / (2 * std::numbers::pi);
constexpr int kSlots = RadarSweep::kSlots;

// Offsets stay within one turn (at most 64 slots either way), so no division is needed.
int wrapSlot(int k) {
  if (k < 0) return k + kSlots;
  return k >= kSlots ? k - kSlots : k;
}

// Two doubles, or four floats, worked on together: one SSE2 register, present on every x86-64.
using Pair = double __attribute__((vector_size(16)));
using Quad = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
using IntPair = std::int32_t __attribute__((vector_size(8)));

template <typename V>
V loadVec(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// atan2(x, y) (clockwise from north) within about 1e-5 rad, four at a time; the slot it gives is
// settled exactly against the slot edges when it lies near one, and bilinear weights are measured
// from the settled slot's edge, so nothing drawn depends on the approximation (nor on single
// precision, whose error here is far below the approximation's).
inline Quad fastAzimuth(Quad x, Quad y) {
  using Bits = std::int32_t __attribute__((vector_size(16)));
  constexpr float kPi = std::numbers::pi_v<float>;
  const Quad zero = x - x;
  const Bits magnitude = (Bits){} + std::numeric_limits<std::int32_t>::max();
  const Quad ax = (Quad)((Bits)x & magnitude), ay = (Quad)((Bits)y & magnitude);
  const Quad mx = ax > ay ? ax : ay, mn = ax > ay ? ay : ax;
  const Quad tiny = zero + std::numeric_limits<float>::min();  // at the radar itself: angle 0
  const Quad t = mn / (mx > tiny ? mx : tiny);
  const Quad t2 = t * t;
  Quad a = t * (0.99997726f +
                t2 * (-0.33262347f + t2 * (0.19354346f + t2 * (-0.11643287f + t2 * (0.05265332f + t2 * -0.01172120f)))));
  a = ax > ay ? kPi / 2 - a : a;  // angle from the north axis
  a = y < zero ? kPi - a : a;
  a = x < zero ? 2 * kPi - a : a;
  return a;
}

// asin(s) for the small angles a radar reaches (well under 0.1 rad); s2 = s * s.
inline double smallAngleOf(double s, double s2) {
  return s * (1 + s2 * (1.0 / 6 + s2 * (3.0 / 40 + s2 * (15.0 / 336))));
}

// round() (halves away from zero) for non-negative values, without a library call.
inline int roundPositive(double q) {
  const int r = static_cast<int>(q);
  return q - r >= 0.5 ? r + 1 : r;
}

// The fast azimuth is good to about 1e-3 slot; a slot position at least this far from both
// slot edges is taken as it is, closer ones are settled exactly.
constexpr float kSettleMargin = 0.01f;

struct SlotEdges {
  std::array<double, kSlots + 1> sinE, cosE;
  SlotEdges() {
    for (int k = 0; k <= kSlots; ++k) {
      const double a = k * (2 * std::numbers::pi / kSlots);
      sinE[k] = std::sin(a);
      cosE[k] = std::cos(a);
    }
  }
  // Positive when direction (x east, y north) lies clockwise of edge k.
  double side(int k, double x, double y) const { return x * cosE[k] - y * sinE[k]; }
  int settle(int k, double x, double y) const {
    if (side(k, x, y) < 0) return k == 0 ? kSlots - 1 : k - 1;
    if (side(k + 1, x, y) >= 0) return k + 1 == kSlots ? 0 : k + 1;
    return k;
  }
};

const SlotEdges& slotEdges() {
  static const SlotEdges edges;
  return edges;
}

// Gate codes straight from the sweep: no declutter.
struct PlainCodes {
  const RadarSweep& sweep;
  int codeAt(int slot, int gate) const {
    const int c = static_cast<int>(sweep.code(slot, gate));
    return c > 1 ? c : -1;
  }
};

// One slot's codes into out[0, gates), 0 or 1 where there is no value. Bytes stay bytes; 16-bit
// codes arrive big-endian.
void readSlot(const PlainCodes& codes, int slot, std::uint8_t* out) {
  std::memcpy(out, codes.sweep.slotCodes(slot).data(), std::size_t(codes.sweep.gates));
}
void readSlot(const PlainCodes& codes, int slot, std::uint16_t* out) {
  const RadarSweep& sweep = codes.sweep;
  const std::uint8_t* p = sweep.slotCodes(slot).data();
  if (sweep.bits == 8) {
    using Bytes = std::uint8_t __attribute__((vector_size(8)));
    using Words = std::uint16_t __attribute__((vector_size(16)));
    int g = 0;
    for (; g + 8 <= sweep.gates; g += 8) {
      const Words w = __builtin_convertvector(loadVec<Bytes>(p + g), Words);
      std::memcpy(out + g, &w, sizeof w);
    }
    for (; g < sweep.gates; ++g) out[g] = p[g];
  } else {
    for (int g = 0; g < sweep.gates; ++g) out[g] = static_cast<std::uint16_t>((p[2 * g] << 8) | p[2 * g + 1]);
  }
}

// Codes stored slot after slot, read straight: an 8-bit sweep's own codes, or a plane made for
// the image. raw() keeps 0 and 1, which the code tables map to nothing.
template <typename T>
struct CodePlane {
  const T* data;
  std::size_t stride;
  int raw(int slot, int gate) const { return data[std::size_t(slot) * stride + gate]; }
  int codeAt(int slot, int gate) const {
    const int c = raw(slot, gate);
    return c > 1 ? c : -1;
  }
};

// Sixteen bytes of codes, worked on together.
template <typename T>
struct LanesOf;
template <>
struct LanesOf<std::uint8_t> {
  using type = std::uint8_t __attribute__((vector_size(16)));
};
template <>
struct LanesOf<std::uint16_t> {
  using type = std::uint16_t __attribute__((vector_size(16)));
};

// The strongest rule's gate samples, pre-reduced: per (slot, centre gate) the largest code among
// the gates a pixel on that centre gate reads, so a pixel reads one entry per slot sample. Bytes
// for 8-bit sweeps: the plane is read all over for every pixel, and half the size stays in cache.
template <typename T>
class GateWindowMax {
 public:
  // perPixel, samples and stride: the rule's gates per pixel, gate samples and gate stride.
  template <typename ReadSlot>
  GateWindowMax(int gates, int perPixel, int samples, int stride, ReadSlot readSlot)
      : rowStride_(gates + kLanes), plane_(new T[std::size_t(kSlots) * rowStride_ + kLanes]) {
    const int reach = stride * (samples - 1);
    const int half = std::min(perPixel / 2, gates);
    // The slot's codes with zeros after the last gate, so that samples beyond it count as empty.
    std::vector<T> codes(std::size_t(rowStride_) + reach + kLanes, 0);
    // The sample count (1 to 4) fixed at compile time, so that the reduction is unrolled.
    auto fill = [&]<int Samples>(std::integral_constant<int, Samples>) {
      for (int slot = 0; slot < kSlots; ++slot) {
        readSlot(slot, codes.data());
        T* out = plane_.get() + std::size_t(slot) * rowStride_;
        // Gates nearer than half a window all start their samples at gate 0.
        T first = 0;
        for (int q = 0; q < Samples; ++q) first = std::max(first, codes[std::size_t(stride) * q]);
        for (int g = 0; g < half; ++g) out[g] = first;
        for (int g = half; g < gates; g += kLanes) {
          const T* in = codes.data() + (g - half);
          Lanes best = loadVec<Lanes>(in);
          for (int q = 1; q < Samples; ++q) {
            const Lanes next = loadVec<Lanes>(in + std::size_t(stride) * q);
            best = next > best ? next : best;
          }
          std::memcpy(out + g, &best, sizeof best);
        }
      }
    };
    switch (samples) {
      case 1: fill(std::integral_constant<int, 1>{}); break;
      case 2: fill(std::integral_constant<int, 2>{}); break;
      case 3: fill(std::integral_constant<int, 3>{}); break;
      default: fill(std::integral_constant<int, 4>{}); break;
    }
  }
  CodePlane<T> plane() const { return {plane_.get(), std::size_t(rowStride_)}; }

 private:
  static constexpr int kLanes = 16 / sizeof(T);
  using Lanes = typename LanesOf<T>::type;
  int rowStride_;
  std::unique_ptr<T[]> plane_;  // every entry read is written first
};

// Calls f with a null pointer to the type that holds the sweep's codes in machine order.
template <typename F>
void withCodeType(const RadarSweep& sweep, F&& f) {
  if (sweep.bits == 8) {
    f(static_cast<std::uint8_t*>(nullptr));
  } else {
    f(static_cast<std::uint16_t*>(nullptr));
  }
}

// The declutter rules over the whole sweep, a slot at a time, in the sweep's own code width.
template <typename T>
class JudgedPlane {
 public:
  JudgedPlane(const GateReader& reader, int gates)
      : gates_(gates), plane_(new T[std::size_t(kSlots) * gates]) {
    for (int slot = 0; slot < kSlots; ++slot) reader.readSlot(slot, plane_.get() + std::size_t(slot) * gates);
  }
  CodePlane<T> plane() const { return {plane_.get(), std::size_t(gates_)}; }

 private:
  int gates_;
  std::unique_ptr<T[]> plane_;  // every entry is written
};

// Finds the gate of a point from sin of its angular distance without an arc sine. A coarse table,
// uniform in that sine as the bins are nearly uniform in distance, names the gate outright where
// its whole cell lies on one gate; elsewhere it gives a starting bin that exact comparisons with
// the bin edges settle in a step or two.
class DistanceGates {
 public:
  explicit DistanceGates(const GateLookup& lookup) : lookup_(lookup) {
    edges_.resize(GateLookup::kBins + 1);
    for (int j = 0; j <= GateLookup::kBins; ++j) edges_[j] = std::sin(j * lookup.binSize / geo2::kEarthRadius);
    limit_ = edges_.back();
    coarseScale_ = limit_ > 0 ? kCoarse / limit_ : 0;
    start_.resize(kCoarse + 1);
    cellGate_.resize(kCoarse + 2, kMixed);
    cellGate_[kCoarse + 1] = -1;
    // The bins at the ends of each cell, with a little slack for rounding there; both only grow
    // from cell to cell.
    const double cellWidth = limit_ / kCoarse;
    int lo = 0, hi = 0;
    for (int c = 0; c <= kCoarse; ++c) {
      const double sLo = c * cellWidth * (1 - 1e-9), sHi = (c + 1) * cellWidth * (1 + 1e-9);
      while (lo + 1 < GateLookup::kBins && edges_[lo + 1] <= sLo) ++lo;
      start_[c] = lo;
      // A cell names its gate when every bin it may touch holds that gate.
      if (c + 1 >= kCoarse || !(sHi < limit_)) continue;
      while (edges_[hi + 1] <= sHi) ++hi;
      const int gate = lookup.table[lo];
      bool one = true;
      for (int k = lo + 1; k <= hi && one; ++k) one = lookup.table[k] == gate;
      if (one) {
        cellGate_[c] = static_cast<std::int16_t>(gate);
      } else if (hi == lo + 1 && splits_.size() < kMaxSplits) {
        // Two bins: the gate follows from one comparison with the edge between them.
        cellGate_[c] = static_cast<std::int16_t>(-2 - static_cast<int>(splits_.size()));
        splits_.push_back({edges_[hi], static_cast<std::int16_t>(gate), lookup.table[hi]});
      }
    }
  }
  // -1 beyond the last gate; s is sin(angular distance).
  int binOf(double s) const {
    if (!(s < limit_)) return -1;
    int j = start_[static_cast<int>(s * coarseScale_)];
    while (edges_[j + 1] <= s) ++j;
    return j;
  }
  // The cell of s, worked out with the row's geometry: s * cellScale(), capped at lastCell().
  double cellScale() const { return coarseScale_; }
  static constexpr double lastCell() { return kCoarse + 1; }
  // The covering gate of s in its cell, or -1. A cell names its gate only when it lies wholly
  // within reach, so the reach is tested only where the cell does not settle the gate.
  int gateIn(int cell, double s) const {
    const int gate = cellGate_[cell];
    if (gate >= -1) return gate;
    if (gate != kMixed) {
      const Split& split = splits_[-2 - gate];
      return s < split.edge ? split.below : split.above;
    }
    if (!(s < limit_)) return -1;
    return lookup_.table[binOf(s)];
  }

 private:
  static constexpr int kCoarse = 8 * GateLookup::kBins;
  // Cell entries: the gate (or -1), kMixed, or -2 - the index of the cell's split.
  static constexpr std::int16_t kMixed = std::numeric_limits<std::int16_t>::min();
  static constexpr std::size_t kMaxSplits = std::numeric_limits<std::int16_t>::max() - 2;
  struct Split {
    double edge;
    std::int16_t below, above;
  };
  const GateLookup& lookup_;
  std::vector<Split> splits_;
  std::vector<double> edges_;
  std::vector<int> start_;
  std::vector<std::int16_t> cellGate_;
  double limit_ = 0, coarseScale_ = 0;
};

template <typename Codes>
struct Setup {
  const RadarSweep& sweep;
  const GateLookup& lookup;
  Codes codes;  // in strongest mode, the pre-reduced gate samples
  const std::vector<std::uint32_t>& table;
  double pixelMeters;
  double spreadLimit;
};

// The columns [from, to) of a row where inside(j) holds, given that it holds on one run of
// columns around `nearest` and nowhere else: two binary searches instead of a test per column.
template <typename Inside>
std::pair<int, int> columnsInReach(const Inside& inside, int nearest, int width) {
  if (!inside(nearest)) return {0, 0};
  int lo = 0, hi = nearest;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (inside(mid)) hi = mid; else lo = mid + 1;
  }
  const int from = lo;
  lo = nearest + 1;
  hi = width;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (inside(mid)) lo = mid + 1; else hi = mid;
  }
  return {from, lo};
}

inline Pair sqrtPair(Pair v) {
#if defined(__SSE2__)
  return (Pair)_mm_sqrt_pd((__m128d)v);
#else
  return Pair{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

inline Pair minPair(Pair a, Pair b) {
#if defined(__SSE2__)
  return (Pair)_mm_min_pd((__m128d)a, (__m128d)b);
#else
  return a < b ? a : b;
#endif
}

// One drawing loop per sampling mode, so that the per-pixel work carries no mode tests.
template <SamplingMode Mode, typename Pixel, typename Codes>
void drawPixels(const Setup<Codes>& s, const SweepBox& box, int width, int height, Pixel* out) {
  const RadarConstants& c = *s.sweep.constants();
  const double pr = c.lat * kRadPerDeg;
  const double sinPr = std::sin(pr), cosPr = std::cos(pr);
  const double yN = mercatorY(box.north), yS = mercatorY(box.south);
  const double dy = (yS - yN) / height;
  const double colStep = (box.east - box.west) / width;

  // Padded to whole quads; the padding columns are worked out and never drawn.
  const int padded = (width + 3) / 4 * 4;
  std::vector<double> sinDl(padded), cosDl(padded);
  // Single-precision terms for the approximate azimuth, with the northward component written as
  // sin(φ − φr) + cos φ sin φr (1 − cos Δλ) so that it does not cancel near the radar.
  std::vector<float> sinDlF(padded), versF(padded);
  for (int j = 0; j < width; ++j) {
    const double dl = (box.west + colStep * (j + 0.5) - c.lon) * kRadPerDeg;
    sinDl[j] = std::sin(dl);
    cosDl[j] = std::cos(dl);
    const double half = std::sin(dl / 2);
    sinDlF[j] = static_cast<float>(sinDl[j]);
    versF[j] = static_cast<float>(2 * half * half);
  }
  // One row's sine of distance, its distance cell, and the slot (bitwise complemented where it
  // lies near a slot edge and needs settling), by column.
  std::vector<double> sines(padded);
  std::vector<std::int32_t> cells(padded), slots(padded);
  const DistanceGates distanceGates(s.lookup);
  const SlotEdges& edges = slotEdges();
  const int gates = s.sweep.gates;
  const int tableMax = static_cast<int>(s.table.size()) - 1;
  const std::uint32_t* table = s.table.data();
  const Codes codes = s.codes;
  // A pixel whose cosine of distance is at or below this lies beyond the last gate (or on the far
  // hemisphere), so it is passed over before any other work.
  const double reachAngle = s.lookup.maxRange / geo2::kEarthRadius;
  const double nearCos = reachAngle < 1.5 ? std::cos(reachAngle) - 1e-9 : 0.0;
  // The column nearest the radar's longitude: along a row the distance grows both ways from it.
  const int nearest = static_cast<int>(std::max_element(cosDl.begin(), cosDl.begin() + width) - cosDl.begin());
  const bool withinHalfTurn = box.west - c.lon >= -180 && box.east - c.lon <= 180;
  // Strongest: beyond nearSin (sine of the distance) a pixel is narrower than one and a half
  // slots, so it covers exactly one. Below 0.1 rad the distance series is good to 1e-9, well
  // inside the margin.
  double nearSin = 2.0;
  if constexpr (Mode == SamplingMode::strongest) {
    const double slotWide = s.pixelMeters / (1.5 * kHalfDegree) / geo2::kEarthRadius;
    if (slotWide < 0.1) nearSin = std::sin(slotWide) * (1 + 1e-6);
  }

  // Per row: the terms of sin(d)*sin(az), sin(d)*cos(az) and cos(d) that do not vary by column,
  // and the run of columns in reach.
  struct RowTerms {
    double cosP, a, b, cc, dd;
    double leastSin;  // sine of the distance at the column nearest the radar
    float cosPF, northF, bF;
    int from, to;
    bool oneRun;
  };
  std::vector<RowTerms> rowTerms(height);
  for (int i = 0; i < height; ++i) {
    const double phi = latFromMercatorY(yN + dy * (i + 0.5)) * kRadPerDeg;
    const double sinP = std::sin(phi), cosP = std::cos(phi);
    RowTerms& t = rowTerms[i];
    const double x = cosP * sinDl[nearest], y = sinP * cosPr - cosP * sinPr * cosDl[nearest];
    t = {cosP,
         sinP * cosPr,
         cosP * sinPr,
         sinP * sinPr,
         cosP * cosPr,
         std::sqrt(x * x + y * y),
         static_cast<float>(cosP),
         static_cast<float>(std::sin(phi - pr)),
         static_cast<float>(cosP * sinPr),
         0,
         width,
         false};
    // Along a row cos(d) falls with |longitude difference|, so the pixels in reach form one run.
    t.oneRun = t.dd > 0 && withinHalfTurn;
    if (t.oneRun) {
      std::tie(t.from, t.to) = columnsInReach([&](int j) { return t.cc + t.dd * cosDl[j] > nearCos; }, nearest, width);
    }
  }

  // Column bands narrow enough that the gate samples one row of a band reads are still in the
  // nearest cache when the next row reads them again.
  constexpr int kBand = 256;
  for (int band = 0; band < width; band += kBand) {
    for (int i = 0; i < height; ++i) {
      const RowTerms& t = rowTerms[i];
      const double cosP = t.cosP, a = t.a, b = t.b, cc = t.cc, dd = t.dd;
      const float cosPF = t.cosPF, northF = t.northF, bF = t.bF;
      const bool oneRun = t.oneRun;
      const int from = std::max(t.from, band), to = std::min(t.to, band + kBand);
      Pixel* row = out + std::size_t(i) * width;
      auto inside = [&](int j) { return cc + dd * cosDl[j] > nearCos; };
      for (int j = from / 4 * 4; j < to; j += 4) {
        for (int h = j; h < j + 4; h += 2) {
          const Pair x = cosP * loadVec<Pair>(&sinDl[h]);
          const Pair y = a - b * loadVec<Pair>(&cosDl[h]);
          const Pair sinD = sqrtPair(x * x + y * y);
          std::memcpy(&sines[h], &sinD, sizeof sinD);
          Pair cell = sinD * distanceGates.cellScale();
          cell = minPair(cell, (Pair){} + DistanceGates::lastCell());
          const IntPair cellIndex = __builtin_convertvector(cell, IntPair);
          std::memcpy(&cells[h], &cellIndex, sizeof cellIndex);
        }
        const Quad x = cosPF * loadVec<Quad>(&sinDlF[j]);
        const Quad y = northF + bF * loadVec<Quad>(&versF[j]);
        const Quad v = fastAzimuth(x, y) * static_cast<float>(kSlotsPerRadian);
        Ints k = __builtin_convertvector(v, Ints);
        const Quad f = v - __builtin_convertvector(k, Quad);
        const Ints nearEdge = (f < kSettleMargin) | (f > 1 - kSettleMargin);
        k -= k >= kSlots ? kSlots : 0;
        k ^= nearEdge;
        std::memcpy(&slots[j], &k, sizeof k);
      }
      // The pixels of the run; Filtered where the run may hold pixels out of reach, MayBeNear
      // where it may hold pixels that span several slots.
      auto drawRun = [&]<bool Filtered, bool MayBeNear>(std::bool_constant<Filtered>,
                                                        std::bool_constant<MayBeNear>) {
        for (int j = from; j < to; ++j) {
          if (Filtered && !inside(j)) continue;
          const double sinD = sines[j];
          const int gate = distanceGates.gateIn(cells[j], sinD);
          if (gate < 0) continue;
          auto east = [&] { return cosP * sinDl[j]; };
          auto north = [&] { return a - b * cosDl[j]; };
          int k = slots[j];
          const bool nearEdge = k < 0;
          if (nearEdge) k = ~k;

          if constexpr (Mode == SamplingMode::strongest) {
            if (nearEdge) k = edges.settle(k, east(), north());
            int best;
            if (!MayBeNear || sinD > nearSin) {
              best = codes.raw(k, gate);
            } else {
              const double x = east(), y = north();
              const double dist = geo2::kEarthRadius * smallAngleOf(sinD, x * x + y * y);
              const int X = std::clamp(roundPositive(std::min(s.pixelMeters / (dist * kHalfDegree), 64.0)), 1, 64);
              const int m = std::min(X, 4), slotStride = X / m;
              best = 0;
              for (int l = 0; l < m; ++l) best = std::max(best, codes.raw(wrapSlot(k + slotStride * l - X / 2), gate));
            }
            // Codes 0 and 1 have empty table entries, so the pixel is written either way.
            row[j] = static_cast<Pixel>(table[best]);
          } else if constexpr (Mode == SamplingMode::nearest) {
            if (nearEdge) k = edges.settle(k, east(), north());
            // Empty gates read entry 0, which is empty.
            row[j] = static_cast<Pixel>(table[std::max(codes.codeAt(k, gate), 0)]);
          } else {
            const double x = east(), y = north();
            if (nearEdge) k = edges.settle(k, x, y);
            const int code = codes.codeAt(k, gate);
            if (code <= 1) continue;
            // Bilinear between the two nearest slots and the two nearest gate centres.
            const double dist = geo2::kEarthRadius * smallAngleOf(sinD, x * x + y * y);
            // The fraction within the settled slot, from the angle past its first edge: the sine of
            // that small angle is the edge's side value over sin(d), so a short series gives it to
            // rounding.
            const double u = sinD > 0 ? edges.side(k, x, y) / sinD : 0.0;
            const double fk = std::clamp(u * (1 + u * u / 6) * kSlotsPerRadian, 0.0, 1.0);
            const int nk = wrapSlot(fk >= 0.5 ? k + 1 : k - 1);
            const double wa = fk >= 0.5 ? fk - 0.5 : 0.5 - fk;
            const double t = s.lookup.centres[gate];
            const int ng = dist >= t ? gate + 1 : gate - 1;
            double r = 0;
            if (ng >= 0 && ng < gates) {
              const double span = std::abs(s.lookup.centres[ng] - t);
              r = span > 0 ? std::min(std::abs(dist - t) / span, 1.0) : 0.0;
            }
            double sum = code * (1 - wa) * (1 - r), weight = (1 - wa) * (1 - r);
            int hi = code, lo = code;
            auto add = [&](int slot, int g, double w) {
              const int nc = codes.codeAt(slot, g);
              if (nc <= 1) return;
              sum += nc * w;
              weight += w;
              hi = std::max(hi, nc);
              lo = std::min(lo, nc);
            };
            if (wa > 0) add(nk, gate, wa * (1 - r));
            if (r > 0) add(k, ng, (1 - wa) * r);
            if (wa > 0 && r > 0) add(nk, ng, wa * r);
            if (hi - lo > s.spreadLimit || !(weight > 0)) {
              row[j] = static_cast<Pixel>(table[code]);
            } else {
              const int mean = std::min(std::max(roundPositive(sum / weight), 2), tableMax);
              row[j] = static_cast<Pixel>(table[mean]);
            }
          }
        }
      };
      const bool mayBeNear = Mode == SamplingMode::strongest && !(oneRun && t.leastSin > nearSin);
      if (oneRun) {
        if (mayBeNear) {
          drawRun(std::false_type{}, std::true_type{});
        } else {
          drawRun(std::false_type{}, std::false_type{});
        }
      } else {
        drawRun(std::true_type{}, std::true_type{});
      }
    }
  }
}

// The mode's drawing loop over the given codes.
template <typename Pixel, typename Codes>
void drawMode(SamplingMode mode, const Setup<Codes>& setup, const SweepBox& box, int width, int height, Pixel* out) {
  if (mode == SamplingMode::nearest) {
    drawPixels<SamplingMode::nearest>(setup, box, width, height, out);
  } else {
    drawPixels<SamplingMode::bilinear>(setup, box, width, height, out);
  }
}

}  // namespace

std::span<const std::uint8_t> SweepRaster::pixels() const {
  if (isCodes && codeData) {
    return {reinterpret_cast<const std::uint8_t*>(codeData->data()), codeData->size() * 2};
  }
  if (colors) return {reinterpret_cast<const std::uint8_t*>(colors->data()), colors->size() * 4};
  return {};
}

std::span<const std::uint16_t> SweepRaster::codes() const {
  if (!isCodes || !codeData) throw std::logic_error("this raster holds colors, not codes");
  return *codeData;
}

SamplingMode samplingModeFor(const std::string& moment, double pixelMeters, double gateSpacing) {
  if (moment == "REF" && pixelMeters > 1.25 * gateSpacing) return SamplingMode::strongest;
  if (pixelMeters < gateSpacing) return SamplingMode::bilinear;
  return SamplingMode::nearest;
}

std::optional<SweepRaster> rasteriseSweep(const RadarSweep& sweep, bool codes, const std::optional<SweepBox>& window,
                                          const std::optional<Declutter>& declutter,
                                          const std::map<std::string, const RadarSweep*>& masks, int size,
                                          const std::optional<SweepBox>& bounds) {
  const auto& constants = sweep.constants();
  const MomentPalette* palette = MomentPalette::forMoment(sweep.moment);
  if (!constants || palette == nullptr) return std::nullopt;

  const auto table = codes ? palette->codeLookupFor(sweep) : palette->lookupFor(sweep);
  const GateLookup lookup = GateLookup::build(sweep);
  const double reach = lookup.maxRange;
  const GateReader reader(sweep, lookup, declutter, masks);

  SweepBox box;
  if (window) {
    box = *window;
  } else {
    const SweepBox disc = sweepDiscBox(constants->lat, constants->lon, reach);
    box = bounds ? sweepWindowBox(disc, *bounds) : disc;
  }
  const double budget = double(std::max(size, 0)) * std::max(size, 0);
  const RasterSize dims = rasterSizeFor(box, budget);
  const int width = dims.width, height = dims.height;

  SweepRaster out;
  out.width = width;
  out.height = height;
  out.north = box.north;
  out.south = box.south;
  out.west = box.west;
  out.east = box.east;
  out.moment = sweep.moment;
  out.elevation = sweep.elevation();
  out.site = sweep.site;
  out.filled = sweep.filled();
  out.newest = sweep.newest();
  out.isCodes = codes;
  out.scale = sweep.scale;
  out.offset = sweep.offset;
  out.bits = sweep.bits;
  out.lat = constants->lat;
  out.lon = constants->lon;

  const double yN = mercatorY(box.north), yS = mercatorY(box.south);
  const double meanLat = (box.north + box.south) / 2 * kRadPerDeg;
  const double pixelMeters = std::max(std::abs(box.east - box.west) / width * std::cos(meanLat) * geo2::kMetresPerDegree,
                                      std::abs((yS - yN) / height) * std::cos(meanLat) * geo2::kEarthRadius);
  const SamplingMode mode = samplingModeFor(sweep.moment, pixelMeters, sweep.gateSpacing);
  int gatesPerPixel = 1, gateSamples = 1, gateStride = 1;
  if (mode == SamplingMode::strongest) {
    gatesPerPixel = std::clamp(static_cast<int>(std::round(pixelMeters / sweep.gateSpacing)), 1, 64);
    gateSamples = std::min(gatesPerPixel, 4);
    gateStride = gatesPerPixel / gateSamples;
  }
  double spreadLimit = std::numeric_limits<double>::infinity();
  if (sweep.moment == "VEL" && constants->nyquist > 0) spreadLimit = std::abs(constants->nyquist * sweep.scale);

  const bool despeckle = declutter && !declutter->isOff() && declutter->despeckle;
  const std::size_t count = std::size_t(width) * height;
  const bool drawable = lookup.maxRange > 0 && std::isfinite(yN) && std::isfinite(yS);
  const PlainCodes plain{sweep};
  auto draw = [&]<typename Pixel>(Pixel* pixels) {
    if (!drawable) return;
    if (mode == SamplingMode::strongest) {
      // Every gate is read many times over, so each is judged once, up front.
      auto strongest = [&]<typename T>(const GateWindowMax<T>& windowMax) {
        const Setup<CodePlane<T>> setup{sweep, lookup, windowMax.plane(), table, pixelMeters, spreadLimit};
        drawPixels<SamplingMode::strongest>(setup, box, width, height, pixels);
      };
      auto withPlane = [&]<typename T>(T*) {
        if (reader.active()) {
          strongest(GateWindowMax<T>(sweep.gates, gatesPerPixel, gateSamples, gateStride,
                                     [&](int slot, T* row) { reader.readSlot(slot, row); }));
        } else {
          strongest(GateWindowMax<T>(sweep.gates, gatesPerPixel, gateSamples, gateStride,
                                     [&](int slot, T* row) { readSlot(plain, slot, row); }));
        }
      };
      withCodeType(sweep, withPlane);
    } else if (reader.active()) {
      auto judged = [&]<typename T>(T*) {
        const JudgedPlane<T> judged(reader, sweep.gates);
        drawMode(mode, Setup<CodePlane<T>>{sweep, lookup, judged.plane(), table, pixelMeters, spreadLimit}, box, width,
                 height, pixels);
      };
      withCodeType(sweep, judged);
    } else if (sweep.bits == 8) {
      const CodePlane<std::uint8_t> plane{sweep.codes().data(), std::size_t(sweep.gates)};
      drawMode(mode, Setup<CodePlane<std::uint8_t>>{sweep, lookup, plane, table, pixelMeters, spreadLimit}, box, width,
               height, pixels);
    } else {
      drawMode(mode, Setup<PlainCodes>{sweep, lookup, plain, table, pixelMeters, spreadLimit}, box, width, height, pixels);
    }
  };
  if (codes) {
    auto buffer = std::make_shared<std::vector<std::uint16_t>>(count, 0);
    draw(buffer->data());
    if (despeckle) despeckleTexture<std::uint16_t>(*buffer, width, height);
    out.codeData = std::move(buffer);
    out.beam = BeamProfile::build(constants->height + constants->feedhornHeight, sweep.elevation(), reach);
  } else {
    auto buffer = std::make_shared<std::vector<std::uint32_t>>(count, 0);
    draw(buffer->data());
    if (despeckle) despeckleTexture<std::uint32_t>(*buffer, width, height);
    out.colors = std::move(buffer);
  }
  return out;
}

}  // namespace hv
