/*
 * Renders soft shapes once and reuses them. A shape is drawn into a padded alpha mask, blurred in
 * place by horizontal and vertical box passes, and later painted as a tinted mask; the cache
 * builds a sprite on a miss and drops the one used longest ago when full. Logical sizes turn into
 * device pixels while the mask is made, and its device scale turns them back when it is painted.
 */
#include "toolkit/map/sprites.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "toolkit/map/layers.h"

namespace tk::map {

namespace {

// Box sizes whose three passes approximate a Gaussian of sigma.
std::array<int, 3> boxesFor(double sigma) {
  // Mixes two neighbouring odd widths, since an odd box has a centre pixel. For sigma 2 the ideal
  // is sqrt(17) = 4.12, so lower is 3 and upper 5; m rounds from 1.5 to 2, which gives boxes 3, 3
  // and 5.
  const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) / (-4.0 * lower - 4));
  std::array<int, 3> out{};
  for (int i = 0; i < 3; ++i) out[i] = i < m ? lower : upper;
  return out;
}

// One box pass along a line of n samples `step` bytes apart (a running sum, edges clamped).
void boxLine(unsigned char* p, int n, int step, int radius, std::vector<unsigned char>& tmp) {
  tmp.resize(n);
  // Works from a copy, because the window still needs samples that the output has already
  // overwritten.
  for (int i = 0; i < n; ++i) tmp[i] = p[i * step];
  const int width = 2 * radius + 1;
  int sum = 0;
  for (int k = -radius; k <= radius; ++k) sum += tmp[std::clamp(k, 0, n - 1)];
  for (int i = 0; i < n; ++i) {
    // Adding half the width rounds to the nearest value, so repeated passes do not darken the
    // image.
    p[i * step] = static_cast<unsigned char>((sum + width / 2) / width);
    sum += tmp[std::min(i + radius + 1, n - 1)] - tmp[std::max(i - radius, 0)];
  }
}

}  // namespace

void gaussianBlur(cairo_surface_t* surface, double sigma) {
  if (sigma < 0.5) return;
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int channels = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8 ? 1 : 4;
  unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<unsigned char> tmp;
  for (int box : boxesFor(sigma)) {
    const int r = (box - 1) / 2;
    if (r < 1) continue;
    // Colour channels can be blurred independently because ARGB32 is premultiplied; transparent
    // pixels add no colour of their own.
    for (int c = 0; c < channels; ++c) {
      for (int y = 0; y < h; ++y) boxLine(data + y * stride + c, w, channels, r, tmp);
      for (int x = 0; x < w; ++x) boxLine(data + x * channels + c, h, stride, r, tmp);
    }
  }
  cairo_surface_mark_dirty(surface);
}

void Sprite::paint(cairo_t* cr, double x, double y, std::uint32_t argb, double alpha) const {
  if (!mask) return;
  if (cairo_image_surface_get_format(mask.get()) != CAIRO_FORMAT_A8) {
    cairo_save(cr);
    cairo_set_source_surface(cr, mask.get(), x - originX, y - originY);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    return;
  }
  const double a = ((argb >> 24) & 255) / 255.0 * alpha;
  cairo_save(cr);
  cairo_set_source_rgba(cr, ((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0, a);
  cairo_mask_surface(cr, mask.get(), x - originX, y - originY);
  cairo_restore(cr);
}

Sprite makeBlurredSprite(const std::function<void(cairo_t*)>& shape, double width, double height, double sigma,
                         int deviceScale) {
  // With width 20, sigma 2 and scale 2, the pad is 6 and the mask (20 + 12) * 2 = 64 pixels wide.
  const double pad = std::ceil(3 * sigma);
  const int scale = std::max(1, deviceScale);
  const int w = static_cast<int>(std::ceil((width + 2 * pad) * scale));
  const int h = static_cast<int>(std::ceil((height + 2 * pad) * scale));
  Sprite s;
  s.mask.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, w), std::max(1, h)));
  {
    tk::CairoContext cr(cairo_create(s.mask.get()));
    cairo_scale(cr.get(), scale, scale);
    cairo_translate(cr.get(), pad, pad);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    shape(cr.get());
  }
  gaussianBlur(s.mask.get(), sigma * scale);
  // Set after drawing, which applied the scale itself; set earlier, it would count twice.
  cairo_surface_set_device_scale(s.mask.get(), scale, scale);
  s.originX = s.originY = pad;
  return s;
}

const Sprite& SpriteCache::get(int shapeId, double size, double sigma, int deviceScale,
                               const std::function<Sprite(double, double)>& make) {
  // `make` receives the rounded values, so the sprite matches its key whichever request came
  // first: size 10.1 becomes step 40 and is made at 10.
  const int sizeStep = static_cast<int>(std::lround(size * 4)), blurStep = static_cast<int>(std::lround(sigma * 4));
  const Key key{shapeId, sizeStep, blurStep, deviceScale};
  auto it = sprites_.find(key);
  if (it != sprites_.end()) {
    // Splicing moves the list node without invalidating the iterator stored with the sprite.
    lru_.splice(lru_.begin(), lru_, it->second.second);
    return it->second.first;
  }
  if (sprites_.size() >= capacity_ && !lru_.empty()) {
    sprites_.erase(lru_.back());
    lru_.pop_back();
  }
  lru_.push_front(key);
  ++made_;
  auto& slot = sprites_[key];
  slot = {make(sizeStep / 4.0, blurStep / 4.0), lru_.begin()};
  // The reference is good until a later get() evicts this sprite.
  return slot.first;
}

}  // namespace tk::map
