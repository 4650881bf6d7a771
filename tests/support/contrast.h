#pragma once
// Contrast as the accessibility guidelines measure it: relative luminance of sRGB colours and the
// ratio (L1 + 0.05) / (L2 + 0.05) of the lighter to the darker.
#include <algorithm>
#include <cmath>

#include "toolkit/kit/color.h"

namespace hv::testing {

inline double relativeLuminance(tk::Color c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r()) + 0.7152 * channel(c.g()) + 0.0722 * channel(c.b());
}

inline double contrastRatio(tk::Color a, tk::Color b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace hv::testing
