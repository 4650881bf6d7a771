#pragma once
// Turns one decoded sweep (720 half-degree slots by N gates) into a north-up Web Mercator image:
// packed RGBA colours ready to show, or raw gate codes for combining several radars later.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/data/level2/chunk.h"
#include "app/data/level2/declutter.h"
#include "app/data/level2/sweep_geometry.h"

namespace hv {

class RadarSweep;

struct SweepRaster {
  // Row-major, row 0 north, column 0 west. Exactly one of the two holds the image; buffers are
  // shared, never copied, when a raster is passed on.
  std::shared_ptr<const std::vector<std::uint32_t>> colors;  // packed colours (R, G, B, A bytes)
  std::shared_ptr<const std::vector<std::uint16_t>> codeData;
  int width = 0, height = 0;
  double north = 0, south = 0, west = 0, east = 0;
  std::string moment;
  double elevation = 0;
  std::string site;
  int filled = 0;
  std::optional<UtcInstant> newest;
  bool isCodes = false;
  double scale = 0, offset = 0;
  int bits = 8;
  double lat = 0, lon = 0;
  std::optional<BeamProfile> beam;

  // The image as bytes: 4 per pixel for colours, 2 (machine order) for codes.
  std::span<const std::uint8_t> pixels() const;
  // Throws std::logic_error("this raster holds colors, not codes") on a colour raster.
  std::span<const std::uint16_t> codes() const;
  SweepBox box() const { return {east, north, south, west}; }
};

// `masks`: sweeps the declutter rules read, by moment name. None when the sweep has no radar
// constants or its moment no palette.
std::optional<SweepRaster> rasteriseSweep(const RadarSweep& sweep, bool codes, const std::optional<SweepBox>& window,
                                          const std::optional<Declutter>& declutter,
                                          const std::map<std::string, const RadarSweep*>& masks, int size,
                                          const std::optional<SweepBox>& bounds);

enum class SamplingMode { strongest, bilinear, nearest };
// The mode chosen for a pixel of the given size over gates of the given spacing.
SamplingMode samplingModeFor(const std::string& moment, double pixelMeters, double gateSpacing);

}  // namespace hv
