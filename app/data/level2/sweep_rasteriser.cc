#include "app/data/level2/sweep_rasteriser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

// atan2(x, y) (clockwise from north) within about 1e-5 rad; the slot it gives is then settled
// exactly against the slot edges, so only the bilinear weights see the approximation.
inline double fastAzimuth(double x, double y) {
  const double ax = std::abs(x), ay = std::abs(y);
  const double mx = std::max(ax, ay);
  if (mx == 0) return 0;
  const double t = std::min(ax, ay) / mx;
  const double t2 = t * t;
  double a = t * (0.99997726 + t2 * (-0.33262347 + t2 * (0.19354346 + t2 * (-0.11643287 + t2 * (0.05265332 + t2 * -0.01172120)))));
  if (ax > ay) a = std::numbers::pi / 2 - a;  // angle from the north axis
  if (y < 0) a = std::numbers::pi - a;
  if (x < 0) a = 2 * std::numbers::pi - a;
  return a;
}

// asin(s) for the small angles a radar reaches (well under 0.1 rad); s2 = s * s.
inline double smallAngleOf(double s, double s2) {
  return s * (1 + s2 * (1.0 / 6 + s2 * (3.0 / 40 + s2 * (15.0 / 336))));
}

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

// Finds the gate-lookup bin of a point from sin of its angular distance without an arc sine:
// a coarse table, uniform in that sine as the bins are nearly uniform in distance, gives a
// starting bin that exact comparisons with the bin edges then settle in a step or two.
class DistanceBins {
 public:
  explicit DistanceBins(const GateLookup& lookup) {
    edges_.resize(GateLookup::kBins + 1);
    for (int j = 0; j <= GateLookup::kBins; ++j) edges_[j] = std::sin(j * lookup.binSize / geo2::kEarthRadius);
    limit_ = edges_.back();
    coarseScale_ = limit_ > 0 ? kCoarse / limit_ : 0;
    start_.resize(kCoarse + 1);
    int j = 0;
    for (int c = 0; c <= kCoarse; ++c) {
      const double s = c / coarseScale_;
      while (j + 1 < GateLookup::kBins && edges_[j + 1] <= s) ++j;
      start_[c] = j;
    }
  }
  // -1 beyond the last gate; s is sin(angular distance).
  int binOf(double s) const {
    if (!(s < limit_)) return -1;
    int j = start_[static_cast<int>(s * coarseScale_)];
    while (edges_[j + 1] <= s) ++j;
    return j;
  }

 private:
  static constexpr int kCoarse = 2 * GateLookup::kBins;
  std::vector<double> edges_;
  std::vector<int> start_;
  double limit_ = 0, coarseScale_ = 0;
};

template <typename Codes>
struct Setup {
  const RadarSweep& sweep;
  const GateLookup& lookup;
  const Codes& reader;
  const std::vector<std::uint32_t>& table;
  SamplingMode mode;
  double pixelMeters;
  int gateSamples, gateStride, gatesPerPixel;
  double spreadLimit;
};

template <typename Pixel, typename Codes>
void drawPixels(const Setup<Codes>& s, const SweepBox& box, int width, int height, Pixel* out) {
  const RadarConstants& c = *s.sweep.constants();
  const double pr = c.lat * kDeg;
  const double sinPr = std::sin(pr), cosPr = std::cos(pr);
  const double yN = mercatorY(box.north), yS = mercatorY(box.south);
  const double dy = (yS - yN) / height;
  const double colStep = (box.east - box.west) / width;

  std::vector<double> sinDl(width), cosDl(width);
  for (int j = 0; j < width; ++j) {
    const double dl = (box.west + colStep * (j + 0.5) - c.lon) * kDeg;
    sinDl[j] = std::sin(dl);
    cosDl[j] = std::cos(dl);
  }
  const DistanceBins bins(s.lookup);
  const SlotEdges& edges = slotEdges();
  const int gates = s.sweep.gates;
  const int tableMax = static_cast<int>(s.table.size()) - 1;

  for (int i = 0; i < height; ++i) {
    const double phi = latFromMercatorY(yN + dy * (i + 0.5)) * kDeg;
    const double sinP = std::sin(phi), cosP = std::cos(phi);
    // Per row: the terms of sin(d)*sin(az), sin(d)*cos(az) and cos(d) that do not vary by column.
    const double a = sinP * cosPr, b = cosP * sinPr, cc = sinP * sinPr, dd = cosP * cosPr;
    Pixel* row = out + std::size_t(i) * width;
    for (int j = 0; j < width; ++j) {
      const double x = cosP * sinDl[j];
      const double y = a - b * cosDl[j];
      if (cc + dd * cosDl[j] <= 0) continue;  // the far hemisphere: no gate there
      const double s2 = x * x + y * y;
      const double sinD = std::sqrt(s2);
      const int bin = bins.binOf(sinD);
      if (bin < 0) continue;
      const int gate = s.lookup.table[bin];
      if (gate < 0) continue;
      const double v = fastAzimuth(x, y) * kSlotsPerRadian;
      int k = static_cast<int>(v);
      if (k >= kSlots) k -= kSlots;
      k = edges.settle(k, x, y);

      if (s.mode == SamplingMode::strongest) {
        const double dist = geo2::kEarthRadius * smallAngleOf(sinD, s2);
        const int X = std::clamp(static_cast<int>(std::round(s.pixelMeters / (dist * kHalfDegree))), 1, 64);
        const int m = std::min(X, 4), slotStride = X / m;
        const int g0 = std::max(0, gate - s.gatesPerPixel / 2);
        int best = -1;
        for (int l = 0; l < m; ++l) {
          const int slot = wrapSlot(k + slotStride * l - X / 2);
          for (int q = 0; q < s.gateSamples; ++q) {
            const int g = g0 + s.gateStride * q;
            if (g >= gates) break;
            best = std::max(best, s.reader.codeAt(slot, g));
          }
        }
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
      const double dist = geo2::kEarthRadius * smallAngleOf(sinD, s2);
      // The fraction within the settled slot; the approximate angle may sit a hair outside it,
      // or across north from it.
      double f = v - k;
      if (f > kSlots / 2) f -= kSlots;
      if (f < -kSlots / 2) f += kSlots;
      f = std::clamp(f, 0.0, 1.0);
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
        const int mean = std::clamp(static_cast<int>(std::round(sum / weight)), 2, tableMax);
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
  auto draw = [&](auto* pixels) {
    if (!drawable) return;
    if (reader.active()) {
      const MemoCodes memo(reader, sweep.gates);
      const Setup<MemoCodes> setup{sweep, lookup, memo, table, mode, pixelMeters, gateSamples, gateStride,
                                   gatesPerPixel, spreadLimit};
      drawPixels(setup, box, width, height, pixels);
    } else {
      const PlainCodes plain{sweep};
      const Setup<PlainCodes> setup{sweep, lookup, plain, table, mode, pixelMeters, gateSamples, gateStride,
                                    gatesPerPixel, spreadLimit};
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
