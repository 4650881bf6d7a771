// The rasteriser against a plain per-pixel drawing of the same rules: arc cosine distance, atan2
// azimuth, every gate sample read through the gate reader. The rasteriser takes shortcuts (sines
// instead of arc cosines, an approximate azimuth settled against the slot edges, pre-reduced
// strongest samples, rows cut to the disc), which must not change the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>

#include "app/data/level2/moment_palette.h"
#include "app/data/level2/sweep_rasteriser.h"
#include "tests/app/data/level2/sweep_fixtures.h"

namespace hv {
namespace {

constexpr double kRefRadPerDeg = std::numbers::pi / 180;

int roundHalfAway(double x) { return static_cast<int>(std::round(x)); }
// The % operator keeps the sign of k, so the second step is needed: -1 becomes 719, and 720
// becomes 0.
int wrap(int k) { return ((k % 720) + 720) % 720; }

// Codes (the code raster's table) of every pixel of the raster's own box, drawn one by one.
std::vector<std::uint16_t> referenceCodes(const RadarSweep& sweep, const SweepRaster& r,
                                          const std::optional<Declutter>& declutter,
                                          const std::map<std::string, const RadarSweep*>& masks) {
  const RadarConstants& c = *sweep.constants();
  const auto table = MomentPalette::forMoment(sweep.moment)->codeLookupFor(sweep);
  const GateLookup lookup = GateLookup::build(sweep);
  const GateReader reader(sweep, lookup, declutter, masks);
  // Rows are evenly spaced in Mercator y, not in latitude; dy is the signed step from the north
  // edge towards the south.
  const double yN = mercatorY(r.north), yS = mercatorY(r.south), dy = (yS - yN) / r.height;
  const double meanLat = (r.north + r.south) / 2 * kRefRadPerDeg;
  // Takes the longer side of a pixel on the ground, with the Mercator stretch undone by the cosine
  // of the mean latitude. expectSamePicture repeats this sum, and the two must stay alike because
  // it picks the sampling rule.
  const double pixelMeters = std::max(std::abs(r.east - r.west) / r.width * std::cos(meanLat) * geo2::kMetresPerDegree,
                                      std::abs(dy) * std::cos(meanLat) * geo2::kEarthRadius);
  const SamplingMode mode = samplingModeFor(sweep.moment, pixelMeters, sweep.gateSpacing);
  const int P = std::clamp(roundHalfAway(pixelMeters / sweep.gateSpacing), 1, 64);
  // At most 4 samples are spread over the P gates: P = 10 gives a stride of 2 and reads gates -5,
  // -3, -1 and +1 from the centre one.
  const int n = std::min(P, 4), gateStride = P / n;
  // The Nyquist speed in codes: 26.5 m/s at scale 2 is 53. Other moments get no limit.
  const double spread = sweep.moment == "VEL" && c.nyquist > 0 ? std::abs(c.nyquist * sweep.scale) : INFINITY;
  const double pr = c.lat * kRefRadPerDeg;

  std::vector<std::uint16_t> out(std::size_t(r.width) * r.height, 0);
  for (int i = 0; i < r.height; ++i) {
    const double phi = latFromMercatorY(yN + dy * (i + 0.5)) * kRefRadPerDeg;
    for (int j = 0; j < r.width; ++j) {
      const double dl = (r.west + (r.east - r.west) / r.width * (j + 0.5) - c.lon) * kRefRadPerDeg;
      // Rounding can push the cosine just over 1 near the radar, where acos would give NaN.
      const double cosc =
          std::min(1.0, std::cos(pr) * std::cos(phi) * std::cos(dl) + std::sin(pr) * std::sin(phi));
      const double dist = std::acos(cosc) * geo2::kEarthRadius;
      const int gate = lookup.gateAt(dist);
      if (gate < 0) continue;
      double az = std::atan2(std::sin(dl) * std::cos(phi),
                             std::sin(phi) * std::cos(pr) - std::sin(pr) * std::cos(phi) * std::cos(dl));
      // Bearings run clockwise from north, 0 to 2 pi. A tiny negative angle can round up to a full
      // turn, hence the check on 720 below.
      if (az < 0) az += 2 * std::numbers::pi;
      const double v = az * 720 / (2 * std::numbers::pi);
      int k = static_cast<int>(std::floor(v));
      if (k >= 720) k -= 720;
      std::uint16_t& px = out[std::size_t(i) * r.width + j];
      if (mode == SamplingMode::strongest) {
        // A slot is half a degree, 0.0087266 radians, so at 100 km it is about 873 m wide and a
        // 1750 m pixel covers 2. At distance 0 the widest span is taken, which avoids the
        // division.
        const int X = dist > 0 ? std::clamp(roundHalfAway(pixelMeters / (dist * 0.008726646259971648)), 1, 64) : 64;
        const int m = std::min(X, 4), slotStride = X / m;
        int best = -1;
        for (int l = 0; l < m; ++l) {
          for (int q = 0; q < n; ++q) {
            // Near the radar the window is pushed outward to start at gate 0 rather than cut
            // short. As g only grows, the first one past the end finishes the row.
            const int g = std::max(0, gate - P / 2) + gateStride * q;
            if (g >= sweep.gates) break;
            // The window may cross north: k = 0 with X = 4 reads slots 718, 719, 0 and 1.
            best = std::max(best, reader.codeAt(wrap(k + slotStride * l - X / 2), g));
          }
        }
        if (best > 1) px = static_cast<std::uint16_t>(table[best]);
        continue;
      }
      const int code = reader.codeAt(k, gate);
      // Codes 0 and 1 hold no value. Leaving the pixel blank here keeps blending from spreading
      // echo into empty gates.
      if (code <= 1) continue;
      if (mode == SamplingMode::nearest) {
        px = static_cast<std::uint16_t>(table[code]);
        continue;
      }
      const double f = v - std::floor(v);
      const int nk = wrap(f >= 0.5 ? k + 1 : k - 1);
      // The neighbouring slot's share, measured from the slot centre: f = 0.8 looks to the next
      // slot with a = 0.3.
      const double a = f >= 0.5 ? f - 0.5 : 0.5 - f;
      const double t = lookup.centres[gate];
      const int ng = dist >= t ? gate + 1 : gate - 1;
      double rw = 0;
      if (ng >= 0 && ng < sweep.gates) {
        const double d = std::abs(lookup.centres[ng] - t);
        rw = d > 0 ? std::min(std::abs(dist - t) / d, 1.0) : 0.0;
      }
      // With a = 0.3 and rw = 0.2 the four shares are 0.56, 0.24, 0.14 and 0.06. Samples without a
      // value are left out, and dividing by the weight gathered makes up for them.
      double sum = code * (1 - a) * (1 - rw), weight = (1 - a) * (1 - rw);
      int hi = code, lo = code;
      auto add = [&](int slot, int g, double w) {
        const int nc = reader.codeAt(slot, g);
        if (nc <= 1) return;
        sum += nc * w;
        weight += w;
        hi = std::max(hi, nc);
        lo = std::min(lo, nc);
      };
      // Zero shares must be skipped, not added as nothing: add would still widen hi and lo, and
      // with rw at 0 the gate ng may not exist.
      if (a > 0) add(nk, gate, a * (1 - rw));
      if (rw > 0) add(k, ng, (1 - a) * rw);
      if (a > 0 && rw > 0) add(nk, ng, a * rw);
      // Velocities further apart than the Nyquist speed are probably folded, and their mean would
      // be a false speed, so the pixel's own code stands. The weight is 0 when rw is 1 and no
      // neighbour has a value.
      if (hi - lo > spread || !(weight > 0)) {
        px = static_cast<std::uint16_t>(table[code]);
      } else {
        const int mean = std::clamp(roundHalfAway(sum / weight), 2, static_cast<int>(table.size()) - 1);
        px = static_cast<std::uint16_t>(table[mean]);
      }
    }
  }
  // Works on the finished picture, so it has to wait until every pixel is drawn.
  if (declutter && declutter->despeckle) despeckleTexture<std::uint16_t>(out, r.width, r.height);
  return out;
}

// One picture to compare. The sweep is borrowed and must outlive the case, no window means the
// whole disc, and expectedMode makes sure the case still reaches the sampling rule it is meant
// for.
struct Case {
  const char* name;
  const RadarSweep* sweep;
  std::optional<SweepBox> window;
  std::optional<Declutter> declutter;
  int size;
  SamplingMode expectedMode;
};

// Pixel centres within rounding of a slot or distance-bin edge may land on either side, and a
// bilinear mean within rounding of a half may round the other way, since the two drawings reach
// them by different arithmetic. Such pixels are rare: at most one painted in ten thousand may
// differ (one bilinear pixel does on these sweeps; a misplaced sample or gate window moves
// thousands).
void expectSamePicture(const Case& c, const std::map<std::string, const RadarSweep*>& masks) {
  SCOPED_TRACE(c.name);
  auto r = rasteriseSweep(*c.sweep, true, c.window, c.declutter, masks, c.size, std::nullopt);
  ASSERT_TRUE(r);
  const double meanLat = (r->north + r->south) / 2 * kRefRadPerDeg;
  const double pixelMeters =
      std::max(std::abs(r->east - r->west) / r->width * std::cos(meanLat) * geo2::kMetresPerDegree,
               std::abs((mercatorY(r->south) - mercatorY(r->north)) / r->height) * std::cos(meanLat) * geo2::kEarthRadius);
  EXPECT_EQ(samplingModeFor(c.sweep->moment, pixelMeters, c.sweep->gateSpacing), c.expectedMode);
  // Drawn on the box and size the rasteriser settled on, so the pixels pair up one to one.
  const auto want = referenceCodes(*c.sweep, *r, c.declutter, masks);
  const auto got = r->codes();
  ASSERT_EQ(got.size(), want.size());
  std::size_t painted = 0, differing = 0;
  for (std::size_t p = 0; p < want.size(); ++p) {
    painted += want[p] != 0;
    differing += want[p] != got[p];
  }
  // Two blank pictures would agree perfectly, so a minimum of paint is required.
  EXPECT_GT(painted, 500u) << "too little drawn to compare";
  // Below 30000 painted pixels the allowance is 2; 250000 allow 25.
  EXPECT_LE(differing, std::max<std::size_t>(2, painted / 10000)) << painted << " painted";
  if (std::getenv("HV_SHOW_DIFFERENCES")) std::printf("%s: %zu of %zu painted differ\n", c.name, differing, painted);
}

TEST(RasteriserReference, RealSweepsWholeDiscAndZoomed) {
  const auto volume =
      testing::readVolume(std::string(HV_TEST_DATA_DIR) + "/nexrad-level2/repacked/KTLX20190525_222419.bin");
  const RadarSweep* ref = volume.get(1, "REF");
  const RadarSweep* vel = volume.get(2, "VEL");
  ASSERT_TRUE(ref && vel);
  const std::map<std::string, const RadarSweep*> masks{
      {"RHO", volume.get(1, "RHO")}, {"ZDR", volume.get(1, "ZDR")}, {"PHI", volume.get(1, "PHI")}};
  const std::map<std::string, const RadarSweep*> velMasks{{"RHO", volume.get(2, "RHO")}};
  const auto& c = *ref->constants();
  // East, north, south, west: 0.8 by 0.6 degrees to the north-west of the radar, small enough for
  // the bilinear rule.
  const SweepBox zoomed{c.lon - 0.2, c.lat + 0.9, c.lat + 0.3, c.lon - 1.0};
  const SweepBox wide{c.lon + 3.0, c.lat + 2.3, c.lat - 2.3, c.lon - 3.0};  // about 2 gates a pixel
  Declutter noisyPhase;
  noisyPhase.phi = 12;
  noisyPhase.despeckle = true;
  const Case cases[] = {
      {"ref disc", ref, std::nullopt, std::nullopt, 1024, SamplingMode::strongest},
      {"ref disc decluttered", ref, std::nullopt, Declutter(), 1024, SamplingMode::strongest},
      {"ref disc phase rule, despeckled", ref, std::nullopt, noisyPhase, 700, SamplingMode::strongest},
      {"ref wide", ref, wide, Declutter(), 1024, SamplingMode::strongest},
      {"ref zoomed decluttered", ref, zoomed, Declutter(), 1024, SamplingMode::bilinear},
      {"ref zoomed", ref, zoomed, std::nullopt, 512, SamplingMode::bilinear},
      {"vel disc", vel, std::nullopt, std::nullopt, 1024, SamplingMode::nearest},
      {"vel zoomed", vel, zoomed, std::nullopt, 1024, SamplingMode::bilinear},
  };
  for (const Case& k : cases) expectSamePicture(k, k.sweep == vel ? velMasks : masks);
}

// Random codes leave no smooth field to hide a misplaced sample; the 16-bit sweep takes the
// big-endian read of the strongest rule, and small images make pixels span several slots far out.
TEST(RasteriserReference, SyntheticSweeps) {
  // A fixed seed gives the same codes on each run, so a difference can be reproduced.
  std::mt19937 rng(7);
  std::vector<unsigned> noise(720 * 1000);
  for (auto& n : noise) n = rng() % 5 == 0 ? 0u : rng() % 250;
  auto codeOf = [&](int slot, int g) { return noise[std::size_t(slot) * 1000 + g]; };
  testing::SweepShape shape;
  auto ref8 = testing::syntheticSweep(shape, codeOf);
  testing::SweepShape wideShape = shape;
  wideShape.bits = 16;
  wideShape.scale = 100;
  wideShape.offset = 3000;
  // Maps 0 to 1, still no value, and 249 to 49801, which fits 16 bits and needs both bytes.
  auto ref16 = testing::syntheticSweep(wideShape, [&](int slot, int g) { return codeOf(slot, g) * 200u + 1u; });
  testing::SweepShape velShape = shape;
  velShape.moment = "VEL";
  velShape.offset = 129;
  velShape.nyquist = 20;
  auto vel = testing::syntheticSweep(velShape, codeOf);
  // Takes in the radar itself, so distances near 0, the blank before the first gate and the seam
  // at north are all drawn.
  const SweepBox nearRadar{shape.lon + 0.05, shape.lat + 0.3, shape.lat - 0.01, shape.lon - 0.3};
  const Case cases[] = {
      {"8-bit disc", ref8.get(), std::nullopt, std::nullopt, 1024, SamplingMode::strongest},
      {"8-bit small image", ref8.get(), std::nullopt, std::nullopt, 160, SamplingMode::strongest},
      {"16-bit disc", ref16.get(), std::nullopt, std::nullopt, 512, SamplingMode::strongest},
      {"8-bit disc, three gates a pixel", ref8.get(), std::nullopt, std::nullopt, 700, SamplingMode::strongest},
      {"8-bit around the radar", ref8.get(), nearRadar, std::nullopt, 256, SamplingMode::bilinear},
      {"16-bit around the radar", ref16.get(), nearRadar, std::nullopt, 256, SamplingMode::bilinear},
      {"16-bit around the radar, a gate a pixel", ref16.get(), nearRadar, std::nullopt, 120, SamplingMode::nearest},
      {"velocity around the radar", vel.get(), nearRadar, std::nullopt, 256, SamplingMode::bilinear},
      {"velocity disc", vel.get(), std::nullopt, std::nullopt, 512, SamplingMode::nearest},
  };
  for (const Case& k : cases) expectSamePicture(k, {});
}

}  // namespace
}  // namespace hv
