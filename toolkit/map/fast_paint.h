#pragma once
// Painting for animated layers that Cairo makes too slow at frame rate: thousands of tiny
// stroked segments and hundreds of small sprites. Both write straight into an ARGB32 image
// target (premultiplied, OVER) and fall back to Cairo for any other target or a rotated
// transform. Positions are taken in the context's user space.
#include <cairo.h>

#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/map/sprites.h"

namespace tk::map {

// Strokes segments (x1, y1, x2, y2, …) in one colour with round ends, as one Cairo stroke of
// them would: where segments of the batch overlap, the colour is laid once, not twice.
class SegmentBatcher {
 public:
  void stroke(cairo_t* cr, std::span<const float> segments, std::uint32_t argb, double alpha, double width);

 private:
  std::vector<std::uint8_t> coverage_;
  std::vector<std::uint32_t> touched_;
};

// Paints an A8 sprite tinted with the colour at an extra alpha, its origin on the device pixel
// nearest (x, y).
void blitSprite(cairo_t* cr, const Sprite& sprite, double x, double y, std::uint32_t argb, double alpha);

}  // namespace tk::map
