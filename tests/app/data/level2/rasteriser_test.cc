/*
 * Checks that rasterised sweeps put paint where the radar geometry says it belongs. Some tests
 * build a sweep with known gate codes, rasterise it, turn pixels back into coordinates with
 * pixelPoint and ask gateAtPoint which gate lies there, so the drawing is judged by a lookup
 * running the other way. Others compare pixel colours with the palette table or try sweeps that
 * cannot be drawn. The parameterised suite repeats the geometry check on archive volumes.
 */
#include "app/data/level2/sweep_rasteriser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/data/level2/moment_palette.h"
#include "tests/app/data/level2/sweep_fixtures.h"

namespace hv {
namespace {

using testing::SweepShape;
using testing::syntheticSweep;

constexpr double kDeg = std::numbers::pi / 180;

// Latitude and longitude of the centre of pixel (x, y) of a raster.
std::pair<double, double> pixelPoint(const SweepRaster& r, int x, int y) {
  // Rows are evenly spaced in Mercator y, not in latitude, so the row is interpolated there and
  // converted back. The half steps reach the pixel's centre, and yS - yN is negative, which makes
  // row 0 the northern one.
  const double yN = mercatorY(r.north), yS = mercatorY(r.south);
  return {latFromMercatorY(yN + (yS - yN) / r.height * (y + 0.5)), r.west + (r.east - r.west) / r.width * (x + 0.5)};
}

TEST(SamplingMode, FollowsPixelSizeAndMoment) {
  // At 1250 m a pixel spans five 250 m gates: reflectivity keeps the strongest of them, velocity
  // takes the nearest. At 200 m, 0.8 of a gate, both interpolate.
  EXPECT_EQ(samplingModeFor("REF", 1250, 250), SamplingMode::strongest);
  EXPECT_EQ(samplingModeFor("VEL", 1250, 250), SamplingMode::nearest);
  EXPECT_EQ(samplingModeFor("REF", 275, 250), SamplingMode::nearest);  // 1.1 gate spacings
  EXPECT_EQ(samplingModeFor("REF", 200, 250), SamplingMode::bilinear);
  EXPECT_EQ(samplingModeFor("VEL", 200, 250), SamplingMode::bilinear);
}

TEST(Rasteriser, EchoesLandWhereTheGeometryPutsThem) {
  SweepShape shape;
  // One echo: slots 170..189 (azimuth 85..95), gates 190..209 (about 49..54 km).
  auto sweep = syntheticSweep(shape, [](int slot, int g) {
    return (slot >= 170 && slot < 190 && g >= 190 && g < 210) ? 150u : 0u;
  });
  auto raster = rasteriseSweep(*sweep, false, std::nullopt, std::nullopt, {}, 512, std::nullopt);
  ASSERT_TRUE(raster);
  ASSERT_FALSE(raster->isCodes);
  EXPECT_THROW(raster->codes(), std::logic_error);
  EXPECT_EQ(raster->pixels().size(), std::size_t(raster->width) * raster->height * 4);
  const GateLookup lookup = GateLookup::build(*sweep);
  const auto& px = *raster->colors;
  int painted = 0, stray = 0;
  for (int y = 0; y < raster->height; ++y) {
    for (int x = 0; x < raster->width; ++x) {
      if (px[std::size_t(y) * raster->width + x] == 0) continue;
      ++painted;
      auto [lat, lon] = pixelPoint(*raster, x, y);
      auto g = gateAtPoint(*sweep, lookup, lat, lon);
      // Strongest sampling may reach a few gates and slots beyond the echo, never further.
      if (!g || g->bin < 160 || g->bin > 199 || g->gate < 180 || g->gate > 220) ++stray;
      // The top byte is alpha: a painted pixel is fully opaque, and zero is left to mean no paint.
      EXPECT_EQ(px[std::size_t(y) * raster->width + x] >> 24, 0xFFu);
    }
  }
  // Without this floor an empty picture would pass the stray check.
  EXPECT_GT(painted, 20);
  EXPECT_EQ(stray, 0);
  // Row 0 is the north edge and column 0 the west: the echo, due east of the radar at about
  // 50 km, lies in the right half around the middle row, and nothing of it in the left half.
  int east = 0, west = 0, far = 0;
  for (int y = 0; y < raster->height; ++y) {
    for (int x = 0; x < raster->width; ++x) {
      if (px[std::size_t(y) * raster->width + x] == 0) continue;
      (x > raster->width / 2 ? east : west) += 1;
      if (std::abs(y - raster->height / 2) > raster->height / 8) ++far;
    }
  }
  EXPECT_EQ(east, painted);
  EXPECT_EQ(west, 0);
  EXPECT_EQ(far, 0);
}

TEST(Rasteriser, VelocityKeepsItsOwnCodeBesideAFold) {
  SweepShape shape;
  shape.moment = "VEL";
  shape.offset = 129;
  shape.scale = 2;
  shape.nyquist = 10;  // spread limit 20 codes
  // Gate codes alternate between 60 and 200 by slot parity (folded), 100/104 by gate parity.
  auto folded = syntheticSweep(shape, [](int slot, int) { return slot % 2 ? 200u : 60u; });
  auto smooth = syntheticSweep(shape, [](int, int g) { return g % 2 ? 104u : 100u; });
  const double lat = shape.lat, lon = shape.lon;
  // The box is given as east, north, south, west. It is about 2.2 km tall, so its pixels are far
  // smaller than a 250 m gate and the bilinear mode applies, the one that could mix neighbours.
  const SweepBox zoom{lon + 0.02, lat + 0.21, lat + 0.19, lon - 0.02};  // ~20 km north, tiny box
  const auto* pal = MomentPalette::forMoment("VEL");
  auto table = pal->lookup(8, 129, 2);
  auto r1 = rasteriseSweep(*folded, false, zoom, std::nullopt, {}, 256, std::nullopt);
  ASSERT_TRUE(r1);
  // Codes 60 and 200 differ by 140, far over the limit of 20, so a painted pixel has to keep one
  // of the two colours. Their average, 130, would read as 0.5 m/s between gates of -34.5 and 35.5
  // m/s.
  for (auto c : *r1->colors) {
    if (c != 0) {
      ASSERT_TRUE(c == table[60] || c == table[200]);
    }
  }
  auto r2 = rasteriseSweep(*smooth, false, zoom, std::nullopt, {}, 256, std::nullopt);
  int blended = 0;
  // Codes 100 and 104 are within the limit, so colours belonging to neither show that blending
  // does take place. Otherwise the folded check could pass with no blending at all.
  for (auto c : *r2->colors) blended += (c != 0 && c != table[100] && c != table[104]);
  EXPECT_GT(blended, 0);
}

TEST(Rasteriser, EmptyOwnGateStaysTransparentAndCodeRastersCarryBeams) {
  SweepShape shape;
  // A checkerboard: an empty gate has filled neighbours on its four sides, so interpolation
  // leaking into it would show.
  auto sweep = syntheticSweep(shape, [](int slot, int g) { return (slot + g) % 2 ? 150u : 0u; });
  const SweepBox zoom{shape.lon + 0.01, shape.lat + 0.11, shape.lat + 0.10, shape.lon - 0.01};
  auto raster = rasteriseSweep(*sweep, true, zoom, std::nullopt, {}, 128, std::nullopt);
  ASSERT_TRUE(raster && raster->isCodes && raster->beam);
  const GateLookup lookup = GateLookup::build(*sweep);
  auto codes = raster->codes();
  for (int y = 0; y < raster->height; y += 7) {
    for (int x = 0; x < raster->width; x += 7) {
      auto [la, lo] = pixelPoint(*raster, x, y);
      auto g = gateAtPoint(*sweep, lookup, la, lo);
      if (g && (g->bin + g->gate) % 2 == 0) {
        EXPECT_EQ(codes[std::size_t(y) * raster->width + x], 0) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(raster->pixels().size(), codes.size() * 2);
  EXPECT_GT(raster->beam->scale, 0);
}

TEST(Rasteriser, RefusesWhatItCannotDrawAndSurvivesBadEncodings) {
  SweepShape shape;
  shape.moment = "PHI";
  auto phi = syntheticSweep(shape, [](int, int) { return 100u; });
  EXPECT_FALSE(rasteriseSweep(*phi, false, std::nullopt, std::nullopt, {}, 256, std::nullopt));
  SweepShape zero;
  zero.scale = 0;
  auto z = syntheticSweep(zero, [](int, int) { return 100u; });
  // Turning a code into a value divides by the scale, here zero. A raster is still made, but with
  // every pixel transparent.
  auto r = rasteriseSweep(*z, false, std::nullopt, std::nullopt, {}, 256, std::nullopt);
  ASSERT_TRUE(r);
  for (auto c : *r->colors) ASSERT_EQ(c, 0u);
  SweepShape nyq;
  nyq.moment = "VEL";
  nyq.nyquist = 0;
  auto v = syntheticSweep(nyq, [](int, int) { return 100u; });
  EXPECT_TRUE(rasteriseSweep(*v, false, std::nullopt, std::nullopt, {}, 256, std::nullopt));
}

// The leading :: is needed: the fixtures header declares hv::testing, which inside hv hides
// GoogleTest's own namespace.
class RealSweeps : public ::testing::TestWithParam<const char*> {};

TEST_P(RealSweeps, WholeDiscReflectivityLooksLikeRadar) {
  auto volume = testing::readVolume(std::string(HV_TEST_DATA_DIR) + "/nexrad-level2/archive/" + GetParam());
  const RadarSweep* ref = volume.get(1, "REF");
  ASSERT_NE(ref, nullptr);
  // The RHO and ZDR sweeps of the same cut go in beside the declutter settings. They are plain
  // pointers into volume, null where the cut lacks the moment, so volume must outlive the call.
  auto raster = rasteriseSweep(*ref, false, std::nullopt, Declutter(), {{"RHO", volume.get(1, "RHO")}, {"ZDR", volume.get(1, "ZDR")}},
                               1024, std::nullopt);
  ASSERT_TRUE(raster);
  const auto& c = *ref->constants();
  // The image is the disc's box, centred on the radar.
  EXPECT_NEAR((raster->west + raster->east) / 2, c.lon, 1e-9);
  EXPECT_GT(raster->north, c.lat);
  EXPECT_LT(raster->south, c.lat);
  const GateLookup lookup = GateLookup::build(*ref);
  int painted = 0, outside = 0;
  for (int y = 0; y < raster->height; ++y) {
    for (int x = 0; x < raster->width; ++x) {
      const auto px = (*raster->colors)[std::size_t(y) * raster->width + x];
      if (px == 0) continue;
      ++painted;
      auto [lat, lon] = pixelPoint(*raster, x, y);
      if (!gateAtPoint(*ref, lookup, lat, lon)) ++outside;
    }
  }
  EXPECT_GT(painted, 100) << "no echoes drawn";
  EXPECT_EQ(outside, 0) << "paint outside the radar's reach";
  // Corners of the disc's box lie beyond the reach: never painted.
  EXPECT_EQ((*raster->colors)[0], 0u);
  EXPECT_EQ(raster->colors->back(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Archives, RealSweeps,
                         ::testing::Values("KCRP20200101_000431_V06", "KDMX20250101_225441_V06",
                                           "KLOT20220317_000842_V06", "Level2_KFTG_20150430_1419.ar2v"));

}  // namespace
}  // namespace hv
