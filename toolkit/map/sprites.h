#pragma once
// Pre-blurred sprites for glows and shadows: a shape is filled once into an alpha mask, blurred
// with a Gaussian (three box passes) and kept, so a frame paints a soft glow as one masked fill
// instead of blurring per frame. Cairo has no blur of its own.
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <tuple>

#include "toolkit/runtime/cairo_handles.h"

namespace tk::map {

// Blurs an A8 or ARGB32 image surface in place (every channel) with the given sigma in device
// pixels; below 0.5 it is left as it is.
void gaussianBlur(cairo_surface_t* surface, double sigma);

struct Sprite {
  // At the device scale: A8, a shape that is tinted when painted, or ARGB32, an image painted
  // in its own colours.
  tk::CairoSurface mask;
  double originX = 0, originY = 0;  // where the shape's (0, 0) lies in the mask, logical pixels

  // Paints the sprite at (x, y) at an extra alpha; an A8 sprite in one colour (0xAARRGGBB).
  void paint(cairo_t* cr, double x, double y, std::uint32_t argb, double alpha = 1) const;
};

// Fills `shape` (in logical pixels, inside 0..width × 0..height) into a mask padded by three
// sigmas on every side and blurs it by `sigma` logical pixels.
Sprite makeBlurredSprite(const std::function<void(cairo_t*)>& shape, double width, double height, double sigma,
                         int deviceScale);

// Sprites by (shape id, size step, blur step, device scale), least recently used dropped past
// the capacity. Size and blur are quantised to quarter pixels so nearby requests share one.
class SpriteCache {
 public:
  explicit SpriteCache(std::size_t capacity = 256) : capacity_(capacity) {}
  const Sprite& get(int shapeId, double size, double sigma, int deviceScale,
                    const std::function<Sprite(double size, double sigma)>& make);
  std::size_t size() const { return sprites_.size(); }
  int made() const { return made_; }

 private:
  using Key = std::tuple<int, int, int, int>;
  std::size_t capacity_;
  std::map<Key, std::pair<Sprite, std::list<Key>::iterator>> sprites_;
  std::list<Key> lru_;
  int made_ = 0;
};

}  // namespace tk::map
