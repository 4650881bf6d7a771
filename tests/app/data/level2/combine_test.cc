/*
 * Checks how overlapping radar rasters become one colour raster. Small rasters of a single code go
 * into combineSweepRasters with a caller-kept buffer, and chosen pixels are compared with the
 * palette's colour for the expected code. The strongest mode weighs codes by beam height, the
 * nearest mode by distance to the radar, and both pass over a raster without data at a pixel.
 */
#include "app/data/level2/sweep_combine.h"

#include <gtest/gtest.h>

#include <memory>

namespace hv {
namespace {

// A code raster over a fixed box, all pixels `code`, with a flat beam of the given height.
SweepRaster codeRaster(std::uint16_t code, double lat, double lon, std::optional<float> beamHeight,
                       float beamWidth = 2000) {
  SweepRaster r;
  r.width = 8;
  r.height = 4;
  r.north = 41;
  r.south = 40;
  r.west = -90;
  r.east = -88;
  r.moment = "REF";
  r.isCodes = true;
  r.scale = 2;
  r.offset = 66;
  r.bits = 8;
  r.lat = lat;
  r.lon = lon;
  r.codeData = std::make_shared<std::vector<std::uint16_t>>(32, code);
  if (beamHeight) {
    BeamProfile b;
    b.scale = 1e-12;
    // One height at every range, so the distance to the radar cannot affect the blend and only the
    // height difference between rasters counts.
    std::fill(b.heights.begin(), b.heights.end(), *beamHeight);
    std::fill(b.widths.begin(), b.widths.end(), beamWidth);
    r.beam = b;
  }
  return r;
}

// A code is dBZ × scale + offset: 30 × 2 + 66 = 126 and 50 × 2 + 66 = 166.
const std::uint16_t k30 = 126, k50 = 166;  // 30 and 50 dBZ

TEST(CombineSweepRasters, StrongestFadesToTheLowerBeamWithHeight) {
  const auto table = MomentPalette::forMoment("REF")->lookup(8, 66, 2);
  // With beams 2000 m wide, the stronger code counts fully at 1500 m higher, half at 3000 m and
  // not at all at 4500 m. The middle case is (166 + 126) / 2 = 146, or 40 dBZ.
  struct Case {
    float higherBy;
    std::uint16_t expected;
  } cases[] = {{1500, k50}, {3000, static_cast<std::uint16_t>((k50 + k30) / 2)}, {4500, k30}};
  for (const auto& k : cases) {
    std::vector<SweepRaster> in{codeRaster(k30, 40.5, -89, 1000), codeRaster(k50, 40.5, -89.5, 1000 + k.higherBy)};
    std::shared_ptr<std::vector<std::uint32_t>> buffer;
    auto out = combineSweepRasters(in, buffer, SweepCombine::strongest);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out->colors)[5], table[k.expected]) << k.higherBy;
    EXPECT_EQ(out->colors.get(), buffer.get());
    EXPECT_FALSE(out->isCodes);
    EXPECT_EQ(out->scale, 0);
  }
  // A spot only one radar sees takes its code; without beams the largest code wins.
  std::vector<SweepRaster> one{codeRaster(0, 40.5, -89, 1000), codeRaster(k50, 40.5, -89.5, 9000)};
  std::shared_ptr<std::vector<std::uint32_t>> buffer;
  // Code 0 is no data, so the beam 8000 m higher still supplies the pixel instead of fading out.
  EXPECT_EQ((*combineSweepRasters(one, buffer, SweepCombine::strongest)->colors)[0], table[k50]);
  std::vector<SweepRaster> noBeam{codeRaster(k30, 40.5, -89, std::nullopt), codeRaster(k50, 40.5, -89.5, 9000)};
  EXPECT_EQ((*combineSweepRasters(noBeam, buffer, SweepCombine::strongest)->colors)[0], table[k50]);
}

TEST(CombineSweepRasters, NearestTakesTheCloserRadarWithData) {
  const auto table = MomentPalette::forMoment("REF")->lookup(8, 66, 2);
  auto west = codeRaster(k30, 40.5, -90, std::nullopt);
  auto east = codeRaster(k50, 40.5, -88, std::nullopt);
  auto eastData = std::make_shared<std::vector<std::uint16_t>>(*east.codeData);
  (*eastData)[7] = 0;  // the east radar has no data at the top-right pixel
  east.codeData = eastData;
  std::vector<SweepRaster> in{west, east};
  std::shared_ptr<std::vector<std::uint32_t>> buffer = std::make_shared<std::vector<std::uint32_t>>(3);
  auto out = combineSweepRasters(in, buffer, SweepCombine::nearest);
  ASSERT_TRUE(out);
  EXPECT_EQ(buffer->size(), 32u);  // a buffer of the wrong length is replaced
  EXPECT_EQ((*out->colors)[0], table[k30]);
  // Pixels are 0.25 degrees wide, so pixel 6 is centred on -88.375, closer to the east radar at
  // -88; pixel 0, at -89.875, belongs to the west one.
  EXPECT_EQ((*out->colors)[6], table[k50]);
  EXPECT_EQ((*out->colors)[7], table[k30]);
}

TEST(CombineSweepRasters, RefusesAndLeavesOut) {
  std::shared_ptr<std::vector<std::uint32_t>> buffer;
  EXPECT_FALSE(combineSweepRasters({}, buffer, SweepCombine::strongest));
  auto colour = codeRaster(k30, 40, -89, 1000);
  colour.isCodes = false;
  std::vector<SweepRaster> first{colour};
  EXPECT_FALSE(combineSweepRasters(first, buffer, SweepCombine::strongest));
  auto other = codeRaster(k50, 40.5, -89, 1000);
  other.north += 1e-9;  // any difference of box leaves it out
  std::vector<SweepRaster> in{codeRaster(k30, 40.5, -89, 1000), other};
  const auto table = MomentPalette::forMoment("REF")->lookup(8, 66, 2);
  // Both beams are equally high, so the stronger 50 dBZ raster would have won had it not been left
  // out.
  EXPECT_EQ((*combineSweepRasters(in, buffer, SweepCombine::strongest)->colors)[0], table[k30]);
}

}  // namespace
}  // namespace hv
