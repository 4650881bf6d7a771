#pragma once
// Reading a hail photo for measuring: the header first, so that a file that is not an image or is
// too large to hold is refused before any decoding, then one decode into the one image surface
// the screen draws from. Runs on a pool thread: it touches no UI object.
#include <optional>
#include <string>

#include "toolkit/runtime/cairo_handles.h"

namespace hv {

// 100 megapixels: a 2560-pixel photo is 6.5; more is a file nobody picked to measure on.
inline constexpr long long kHailPhotoMaxPixels = 100'000'000;

struct HailPhoto {
  tk::CairoSurface surface;  // ARGB32, premultiplied
  int width = 0, height = 0;
};

// None when the header does not read, names more than kHailPhotoMaxPixels, or the data does not
// decode. The camera's orientation tag is applied.
std::optional<HailPhoto> decodeHailPhoto(const std::string& path);

}  // namespace hv
