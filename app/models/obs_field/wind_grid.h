#pragma once
// The wind layer's grid: the U and V records of a grib2json-style file read into two flat float
// lists, sampled bilinearly many times per frame, and the speed bands that colour barbs and
// particles on dark and light maps.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace hv {

// Reused by its owner across many samples; m/s.
struct WindSample {
  double u = 0, v = 0;
};

struct WindGrid {
  // More nodes than this is no wind file we publish: the grid is refused before any allocation.
  static constexpr std::int64_t kMaxNodes = 4'000'000;

  int nx = 0, ny = 0;
  double lo1 = 0, la1 = 0;
  double dx = 0;
  double dy = 0;  // signed: positive when rows run northward
  std::vector<float> u, v;  // row × nx + column; NaN where the file has no value

  // None for anything but a usable U and V pair; a value of the wrong type inside a header throws
  // HvFormatError.
  static std::optional<WindGrid> fromVelocityJson(const nlohmann::json& value);

  double colOf(double longitude) const;
  double rowOf(double latitude) const { return (latitude - la1) / dy; }
  // False (sample untouched) outside the grid or next to a missing value.
  [[gnu::always_inline]] bool sampleInto(WindSample& sample, double longitude, double latitude) const;
};

// Out of line and cold: the rare call to fmod would otherwise keep the sampler from being inlined
// into the loops of barbs and particles, and cost every sample its saved registers. Its body
// stays in sight, which lets the compiler keep the callers' values in registers across it.
[[gnu::cold, gnu::noinline]] inline double wrapLongitudeFar(double x) {
  return std::fmod(std::fmod(x + 180, 360) + 360, 360) - 180;
}

// Longitudes in [-180, 180) unchanged, others brought into that range.
inline double wrapLongitude(double x) {
  if (x >= -180 && x < 180) [[likely]] return x;
  return wrapLongitudeFar(x);
}

// Inline: the map calls it for every barb and particle of every frame.
inline double WindGrid::colOf(double longitude) const { return (wrapLongitude(longitude) - lo1) / dx; }

inline bool WindGrid::sampleInto(WindSample& sample, double longitude, double latitude) const {
  const double col = colOf(longitude), row = rowOf(latitude);
  // NaN fails every comparison, so it is refused here too.
  if (!(col >= 0 && row >= 0 && col <= nx - 1 && row <= ny - 1)) return false;
  const int c0 = static_cast<int>(col), r0 = static_cast<int>(row);
  const int c1 = c0 + 1 < nx ? c0 + 1 : c0, r1 = r0 + 1 < ny ? r0 + 1 : r0;
  const std::size_t i00 = std::size_t(r0) * nx + c0, i01 = std::size_t(r0) * nx + c1;
  const std::size_t i10 = std::size_t(r1) * nx + c0, i11 = std::size_t(r1) * nx + c1;
  const float u00 = u[i00], u01 = u[i01], u10 = u[i10], u11 = u[i11];
  const float v00 = v[i00], v01 = v[i01], v10 = v[i10], v11 = v[i11];
  const double fx = col - c0, fy = row - r0;
  const double w00 = (1 - fx) * (1 - fy), w01 = fx * (1 - fy), w10 = (1 - fx) * fy, w11 = fx * fy;
  const double su = u00 * w00 + u01 * w01 + u10 * w10 + u11 * w11;
  const double sv = v00 * w00 + v01 * w01 + v10 * w10 + v11 * w11;
  // A NaN among the eight poisons a sum even at weight 0, so one test covers them all. Water
  // and land alternate along any path across the map, so a branch here would mispredict about
  // as often as not: the result is selected by mask instead.
  const bool ok = !std::isnan(su + sv);
  const std::uint64_t keep = std::uint64_t(0) - std::uint64_t(ok);
  auto select = [keep](double fresh, double old) {
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(fresh) & keep) |
                                 (std::bit_cast<std::uint64_t>(old) & ~keep));
  };
  sample.u = select(su, sample.u);
  sample.v = select(sv, sample.v);
  return ok;
}

// Text that is not JSON gives none; a mistyped header value throws HvFormatError.
std::optional<WindGrid> parseWindGrid(std::string_view text);


inline constexpr int kWindBands = 14;
using WindStop = std::pair<double, std::uint32_t>;  // speed in m/s, ARGB
const std::vector<WindStop>& windStops(bool light);
int windBandOf(double speed);
// Throws std::invalid_argument for an empty ramp.
std::uint32_t windRampAt(const std::vector<WindStop>& stops, double speed);
const std::array<std::uint32_t, kWindBands>& windBandColorsFor(bool light);
std::string windSpeedLabel(std::string_view unit, double speed);

// A value rounded to the nearest integer, halves away from zero, as text.
std::string roundedText(double value);

}  // namespace hv
