#pragma once
// An sRGB colour with an alpha, as the storm and outlook products hand it to the painters.
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace hv {

struct HvRgba {
  int red = 0, green = 0, blue = 0;  // 0..255
  double alpha = 1.0;
  static HvRgba hex(std::uint32_t rrggbb) {
    return {static_cast<int>((rrggbb >> 16) & 0xFF), static_cast<int>((rrggbb >> 8) & 0xFF),
            static_cast<int>(rrggbb & 0xFF), 1.0};
  }
  // "RRGGBB", upper case; the alpha is not written.
  std::string rgbHex() const { return fmt::format("{:02X}{:02X}{:02X}", red, green, blue); }
  friend bool operator==(const HvRgba&, const HvRgba&) = default;
};

}  // namespace hv
