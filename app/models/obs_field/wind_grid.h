#pragma once
// The wind layer's grid: the U and V records of a grib2json-style file read into two flat float
// lists, sampled bilinearly many times per frame, and the speed bands that colour barbs and
// particles on dark and light maps.
#include <array>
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
  bool sampleInto(WindSample& sample, double longitude, double latitude) const;
};

// Text that is not JSON gives none; a mistyped header value throws HvFormatError.
std::optional<WindGrid> parseWindGrid(std::string_view text);

double wrapLongitude(double longitude);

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
