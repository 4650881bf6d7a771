#pragma once
// Numbers as the Level II texts show them: halves away from zero (2.25 reads 2.3), never the
// nearest even digit that printf-style formatting picks.
#include <cmath>
#include <string>

#include <fmt/format.h>

namespace hv {

inline std::string fixedHalfAway(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return fmt::format("{:.{}f}", std::round(value * scale) / scale, decimals);
}

}  // namespace hv
