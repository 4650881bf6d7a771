#pragma once
// The colour ramp of each drawable radar moment, and the tables that turn gate codes straight
// into packed colours (or kept codes) so that drawing a pixel is one table read.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/models/radar/radar_measure.h"

namespace hv {

class RadarSweep;

struct RampStop {
  double value;  // in the moment's physical unit
  int r, g, b;
};

// 0xFF000000 | b << 16 | g << 8 | r: stored little-endian the bytes are R, G, B, A. 0 means
// "nothing to draw".
using PackedColor = std::uint32_t;

struct MomentPalette {
  std::string_view name;
  std::span<const RampStop> stops;
  double floor;  // values below are not drawn
  std::string_view unit;

  // Exact, case-sensitive match on "REF", "VEL", "SW", "ZDR", "RHO"; none for any other moment.
  static const MomentPalette* forMoment(std::string_view name);
  static std::span<const MomentPalette> all();

  PackedColor colorAt(double value) const;
  // 65536 entries for 16-bit codes, else 256; codes 0 and 1 and values below the floor are 0.
  std::vector<std::uint32_t> lookup(int bits, double offset, double scale) const;
  std::vector<std::uint32_t> lookupFor(const RadarSweep& sweep) const;
  // Same size; keeps the code itself where lookupFor colours it, 0 elsewhere.
  std::vector<std::uint32_t> codeLookupFor(const RadarSweep& sweep) const;
  std::vector<std::uint32_t> codeLookup(int bits, double offset, double scale) const;
};

std::string_view toString(RadarMeasure m);
// Level II "VEL" measures velocity; every other moment is drawn as reflectivity-like.
RadarMeasure measureOfMoment(std::string_view moment);

constexpr PackedColor packColor(int r, int g, int b) {
  return 0xFF000000u | (std::uint32_t(b) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(r);
}

}  // namespace hv
