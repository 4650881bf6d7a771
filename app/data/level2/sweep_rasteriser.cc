#include "app/data/level2/sweep_rasteriser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "app/data/level2/moment_palette.h"
#include "app/data/level2/radar_sweep.h"

namespace hv {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kHalfDegree = 0.008726646259971648;
constexpr double kSlotsPerRadian = 720 / (2 * std::numbers::pi);
constexpr int kSlots = RadarSweep::kSlots;

// Offsets stay within one turn (at most 64 slots either way), so no division is needed.
int wrapSlot(int k) {
  if (k < 0) return k + kSlots;
  return k >= kSlots ? k - kSlots : k;
}

// Two doubles worked on together: one SSE2 register, present on every x86-64.
using Pair = double __attribute__((vector_size(16)));

Pair loadPair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// atan2(x, y) (clockwise from north) within about 1e-5 rad, two at a time; the slot it gives is
// settled exactly against the slot edges when it lies near one, and bilinear weights are measured
// from the settled slot's edge, so nothing drawn depends on the approximation.
inline Pair fastAzimuth(Pair x, Pair y) {
  using Bits = std::int64_t __attribute__((vector_size(16)));
  const Pair zero = x - x;
  const Bits magnitude = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()};
  const Pair ax = (Pair)((Bits)x & magnitude), ay = (Pair)((Bits)y & magnitude);
  const Pair mx = ax > ay ? ax : ay, mn = ax > ay ? ay : ax;
  const Pair tiny = zero + std::numeric_limits<double>::min();  // at the radar itself: angle 0
  const Pair t = mn / (mx > tiny ? mx : tiny);
  const Pair t2 = t * t;
  Pair a = t * (0.99997726 + t2 * (-0.33262347 + t2 * (0.19354346 + t2 * (-0.11643287 + t2 * (0.05265332 + t2 * -0.01172120)))));
  a = ax > ay ? std::numbers::pi / 2 - a : a;  // angle from the north axis
  a = y < zero ? std::numbers::pi - a : a;
  a = x < zero ? 2 * std::numbers::pi - a : a;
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
constexpr double kSettleMargin = 0.01;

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

// The slot of direction (x east, y north), from its approximate position v in slots.
inline int slotOf(const SlotEdges& edges, double x, double y, double v) {
  int k = static_cast<int>(v);
  const double f = v - k;
  if (k >= kSlots) k -= kSlots;
  if (f < kSettleMargin || f > 1 - kSettleMargin) k = edges.settle(k, x, y);
  return k;
}

// Gate codes straight from the sweep: no declutter.
struct PlainCodes {
  const RadarSweep& sweep;
  int codeAt(int slot, int gate) const {
    const int c = static_cast<int>(sweep.code(slot, gate));
    return c > 1 ? c : -1;
  }
};

// One slot's codes into out[0, gates), 0 or 1 where there is no value.
void readSlot(const PlainCodes& codes, int slot, std::uint16_t* out) {
  const RadarSweep& sweep = codes.sweep;
  const std::uint8_t* p = sweep.slotCodes(slot).data();
  if (sweep.bits == 8) {
    using Bytes = std::uint8_t __attribute__((vector_size(8)));
    using Words = std::uint16_t __attribute__((vector_size(16)));
    int g = 0;
    for (; g + 8 <= sweep.gates; g += 8) {
      Bytes b;
      std::memcpy(&b, p + g, sizeof b);
      const Words w = __builtin_convertvector(b, Words);
      std::memcpy(out + g, &w, sizeof w);
    }
    for (; g < sweep.gates; ++g) out[g] = p[g];
  } else {
    for (int g = 0; g < sweep.gates; ++g) out[g] = static_cast<std::uint16_t>((p[2 * g] << 8) | p[2 * g + 1]);
  }
}
void readSlot(const GateReader& reader, int slot, int gates, std::uint16_t* out) {
  for (int g = 0; g < gates; ++g) out[g] = static_cast<std::uint16_t>(std::max(reader.codeAt(slot, g), 0));
}

// The strongest rule's gate samples, pre-reduced: per (slot, centre gate) the largest code among
// the gates a pixel on that centre gate reads, so a pixel reads one entry per slot sample.
class GateWindowMax {
 public:
  // perPixel, samples and stride: the rule's gates per pixel, gate samples and gate stride.
  template <typename ReadSlot>
  GateWindowMax(int gates, int perPixel, int samples, int stride, ReadSlot readSlot)
      : rowStride_(gates + kLanes), plane_(new std::uint16_t[std::size_t(kSlots) * rowStride_ + kLanes]) {
    const int reach = stride * (samples - 1);
    const int half = std::min(perPixel / 2, gates);
    // The slot's codes with zeros after the last gate, so that samples beyond it count as empty.
    std::vector<std::uint16_t> codes(std::size_t(rowStride_) + reach + kLanes, 0);
    for (int slot = 0; slot < kSlots; ++slot) {
      readSlot(slot, codes.data());
      std::uint16_t* out = plane_.get() + std::size_t(slot) * rowStride_;
      // Gates nearer than half a window all start their samples at gate 0.
      std::uint16_t first = 0;
      for (int q = 0; q < samples; ++q) first = std::max(first, codes[std::size_t(stride) * q]);
      for (int g = 0; g < half; ++g) out[g] = first;
      for (int g = half; g < gates; g += kLanes) {
        const std::uint16_t* in = codes.data() + (g - half);
        Lanes best = load(in);
        for (int q = 1; q < samples; ++q) {
          const Lanes next = load(in + std::size_t(stride) * q);
          best = next > best ? next : best;
        }
        std::memcpy(out + g, &best, sizeof best);
      }
    }
  }
  int at(int slot, int gate) const { return plane_[std::size_t(slot) * rowStride_ + gate]; }

 private:
  static constexpr int kLanes = 8;
  using Lanes = std::uint16_t __attribute__((vector_size(2 * kLanes)));
  static Lanes load(const std::uint16_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  int rowStride_;
  std::unique_ptr<std::uint16_t[]> plane_;  // every entry read is written first
};

// The declutter rules, each gate judged once per image however many pixels read it.
class MemoCodes {
 public:
  MemoCodes(const GateReader& reader, int gates)
      : reader_(reader), gates_(gates), memo_(std::size_t(kSlots) * gates, 0) {}
  // Memo entries: 0 not judged yet, 1 no value, else the code (valid codes are at least 2).
  int codeAt(int slot, int gate) const {
    auto& m = memo_[std::size_t(slot) * gates_ + gate];
    if (m == 0) {
      const int c = reader_.codeAt(slot, gate);
      m = static_cast<std::uint16_t>(c < 2 ? 1 : c);
    }
    return m == 1 ? -1 : m;
  }

 private:
  const GateReader& reader_;
  int gates_;
  mutable std::vector<std::uint16_t> memo_;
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
    cellGate_.resize(kCoarse + 1, kMixed);
    int j = 0;
    for (int c = 0; c <= kCoarse; ++c) {
      const double s = c / coarseScale_;
      while (j + 1 < GateLookup::kBins && edges_[j + 1] <= s) ++j;
      start_[c] = j;
    }
    // A cell names its gate when every bin it may touch, with a little slack for rounding at
    // its ends, holds that gate.
    for (int c = 0; c + 1 < kCoarse; ++c) {
      const int lo = binOf(c / coarseScale_ * (1 - 1e-9));
      const int hi = binOf((c + 1) / coarseScale_ * (1 + 1e-9));
      if (lo < 0 || hi < 0) continue;
      const int gate = lookup.table[lo];
      bool one = true;
      for (int k = lo + 1; k <= hi && one; ++k) one = lookup.table[k] == gate;
      if (one) cellGate_[c] = static_cast<std::int16_t>(gate);
    }
  }
  // -1 beyond the last gate; s is sin(angular distance).
  int binOf(double s) const {
    if (!(s < limit_)) return -1;
    int j = start_[static_cast<int>(s * coarseScale_)];
    while (edges_[j + 1] <= s) ++j;
    return j;
  }
  // The covering gate, or -1.
  int gateOf(double s) const {
    if (!(s < limit_)) return -1;
    const int gate = cellGate_[static_cast<int>(s * coarseScale_)];
    if (gate != kMixed) return gate;
    return lookup_.table[binOf(s)];
  }

 private:
  static constexpr int kCoarse = 8 * GateLookup::kBins;
  static constexpr std::int16_t kMixed = std::numeric_limits<std::int16_t>::min();
  const GateLookup& lookup_;
  std::vector<double> edges_;
  std::vector<int> start_;
  std::vector<std::int16_t> cellGate_;
  double limit_ = 0, coarseScale_ = 0;
};

template <typename Codes>
struct Setup {
  const RadarSweep& sweep;
  const GateLookup& lookup;
  const Codes& reader;
  const GateWindowMax* windowMax;  // strongest mode only
  const std::vector<std::uint32_t>& table;
  SamplingMode mode;
  double pixelMeters;
  double spreadLimit;
};

// The strongest code of the slot samples a pixel covers, through the pre-reduced gate samples.
// Beyond nearSin (sine of the distance) a pixel is narrower than one and a half slots, so it
// covers exactly one.
struct StrongestSampler {
  const GateWindowMax& windowMax;
  double pixelMeters, nearSin;

  int codeAt(int k, int gate, double sinD, double s2) const {
    if (sinD > nearSin) return windowMax.at(k, gate);
    const double dist = geo2::kEarthRadius * smallAngleOf(sinD, s2);
    const int X = std::clamp(roundPositive(std::min(pixelMeters / (dist * kHalfDegree), 64.0)), 1, 64);
    const int m = std::min(X, 4), slotStride = X / m;
    int best = 0;
    for (int l = 0; l < m; ++l) best = std::max(best, windowMax.at(wrapSlot(k + slotStride * l - X / 2), gate));
    return best;
  }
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

template <typename Pixel, typename Codes>
void drawPixels(const Setup<Codes>& s, const SweepBox& box, int width, int height, Pixel* out) {
  const RadarConstants& c = *s.sweep.constants();
  const double pr = c.lat * kDeg;
  const double sinPr = std::sin(pr), cosPr = std::cos(pr);
  const double yN = mercatorY(box.north), yS = mercatorY(box.south);
  const double dy = (yS - yN) / height;
  const double colStep = (box.east - box.west) / width;

  // Padded to whole pairs; the padding column is worked out and never drawn.
  const int padded = (width + 1) / 2 * 2;
  std::vector<double> sinDl(padded), cosDl(padded);
  for (int j = 0; j < width; ++j) {
    const double dl = (box.west + colStep * (j + 0.5) - c.lon) * kDeg;
    sinDl[j] = std::sin(dl);
    cosDl[j] = std::cos(dl);
  }
  // One row's sine of distance and approximate slot position, by column.
  std::vector<double> sines(padded), vs(padded);
  const DistanceGates distanceGates(s.lookup);
  const SlotEdges& edges = slotEdges();
  const int gates = s.sweep.gates;
  const int tableMax = static_cast<int>(s.table.size()) - 1;
  // A pixel whose cosine of distance is at or below this lies beyond the last gate (or on the far
  // hemisphere), so it is passed over before any other work.
  const double reachAngle = s.lookup.maxRange / geo2::kEarthRadius;
  const double nearCos = reachAngle < 1.5 ? std::cos(reachAngle) - 1e-9 : 0.0;
  // The column nearest the radar's longitude: along a row the distance grows both ways from it.
  const int nearest = static_cast<int>(std::max_element(cosDl.begin(), cosDl.begin() + width) - cosDl.begin());
  const bool withinHalfTurn = box.west - c.lon >= -180 && box.east - c.lon <= 180;
  std::optional<StrongestSampler> strongest;
  if (s.mode == SamplingMode::strongest) {
    const double slotWide = s.pixelMeters / (1.5 * kHalfDegree) / geo2::kEarthRadius;
    // Below 0.1 rad the distance series is good to 1e-9, well inside the margin.
    const double nearSin = slotWide < 0.1 ? std::sin(slotWide) * (1 + 1e-6) : 2.0;
    strongest.emplace(StrongestSampler{*s.windowMax, s.pixelMeters, nearSin});
  }

  for (int i = 0; i < height; ++i) {
    const double phi = latFromMercatorY(yN + dy * (i + 0.5)) * kDeg;
    const double sinP = std::sin(phi), cosP = std::cos(phi);
    // Per row: the terms of sin(d)*sin(az), sin(d)*cos(az) and cos(d) that do not vary by column.
    const double a = sinP * cosPr, b = cosP * sinPr, cc = sinP * sinPr, dd = cosP * cosPr;
    Pixel* row = out + std::size_t(i) * width;
    // Along a row cos(d) falls with |longitude difference|, so the pixels in reach form one run.
    auto inside = [&](int j) { return cc + dd * cosDl[j] > nearCos; };
    const bool oneRun = dd > 0 && withinHalfTurn;
    const auto [from, to] = oneRun ? columnsInReach(inside, nearest, width) : std::pair<int, int>(0, width);
    for (int j = from / 2 * 2; j < to; j += 2) {
      const Pair x = cosP * loadPair(&sinDl[j]);
      const Pair y = a - b * loadPair(&cosDl[j]);
      const Pair s2 = x * x + y * y, v = fastAzimuth(x, y) * kSlotsPerRadian;
      const Pair sinD = {std::sqrt(s2[0]), std::sqrt(s2[1])};
      std::memcpy(&sines[j], &sinD, sizeof sinD);
      std::memcpy(&vs[j], &v, sizeof v);
    }
    for (int j = from; j < to; ++j) {
      if (!oneRun && !inside(j)) continue;
      const double sinD = sines[j];
      const double x = cosP * sinDl[j], y = a - b * cosDl[j];
      const int gate = distanceGates.gateOf(sinD);
      if (gate < 0) continue;
      const double v = vs[j];
      const int k = slotOf(edges, x, y, v);

      if (strongest) {
        const int best = strongest->codeAt(k, gate, sinD, x * x + y * y);
        if (best > 1) row[j] = static_cast<Pixel>(s.table[best]);
        continue;
      }

      const int code = s.reader.codeAt(k, gate);
      if (code <= 1) continue;
      if (s.mode == SamplingMode::nearest) {
        row[j] = static_cast<Pixel>(s.table[code]);
        continue;
      }

      // Bilinear between the two nearest slots and the two nearest gate centres.
      const double dist = geo2::kEarthRadius * smallAngleOf(sinD, x * x + y * y);
      // The fraction within the settled slot, from the angle past its first edge: the sine of that
      // small angle is the edge's side value over sin(d), so a short series gives it to rounding.
      const double u = sinD > 0 ? edges.side(k, x, y) / sinD : 0.0;
      const double f = std::clamp(u * (1 + u * u / 6) * kSlotsPerRadian, 0.0, 1.0);
      const int nk = wrapSlot(f >= 0.5 ? k + 1 : k - 1);
      const double wa = f >= 0.5 ? f - 0.5 : 0.5 - f;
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
        const int nc = s.reader.codeAt(slot, g);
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
        row[j] = static_cast<Pixel>(s.table[code]);
      } else {
        const int mean = std::min(std::max(roundPositive(sum / weight), 2), tableMax);
        row[j] = static_cast<Pixel>(s.table[mean]);
      }
    }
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
  const double meanLat = (box.north + box.south) / 2 * kDeg;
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
  auto draw = [&](auto* pixels) {
    if (!drawable) return;
    if (mode == SamplingMode::strongest) {
      // Every gate is read many times over, so each is judged once, up front.
      auto windowMax = reader.active()
                           ? GateWindowMax(sweep.gates, gatesPerPixel, gateSamples, gateStride,
                                           [&](int slot, std::uint16_t* row) { readSlot(reader, slot, sweep.gates, row); })
                           : GateWindowMax(sweep.gates, gatesPerPixel, gateSamples, gateStride,
                                           [&](int slot, std::uint16_t* row) { readSlot(plain, slot, row); });
      const Setup<PlainCodes> setup{sweep, lookup, plain, &windowMax, table, mode, pixelMeters, spreadLimit};
      drawPixels(setup, box, width, height, pixels);
    } else if (reader.active()) {
      const MemoCodes memo(reader, sweep.gates);
      const Setup<MemoCodes> setup{sweep, lookup, memo, nullptr, table, mode, pixelMeters, spreadLimit};
      drawPixels(setup, box, width, height, pixels);
    } else {
      const Setup<PlainCodes> setup{sweep, lookup, plain, nullptr, table, mode, pixelMeters, spreadLimit};
      drawPixels(setup, box, width, height, pixels);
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
