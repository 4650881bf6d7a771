#include "toolkit/map/fast_paint.h"

#include <algorithm>
#include <cmath>

namespace tk::map {

namespace {

struct Target {
  std::uint32_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;  // stride in pixels
  double scale = 1, ox = 0, oy = 0;       // device = user × scale + origin
};

// The raw image behind cr when it is an ARGB32 image and the transform only scales evenly and
// moves; otherwise false.
bool rawTarget(cairo_t* cr, Target& t) {
  cairo_surface_t* s = cairo_get_target(cr);
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
    return false;
  }
  double ax = 1, ay = 0, bx = 0, by = 1, ox = 0, oy = 0;
  cairo_user_to_device_distance(cr, &ax, &ay);
  cairo_user_to_device_distance(cr, &bx, &by);
  cairo_user_to_device(cr, &ox, &oy);
  if (ay != 0 || bx != 0 || ax != by || ax <= 0) return false;
  // Cairo's device space leaves out the surface's own scale and offset; the pixels do not.
  double dsx = 1, dsy = 1, dx = 0, dy = 0;
  cairo_surface_get_device_scale(s, &dsx, &dsy);
  cairo_surface_get_device_offset(s, &dx, &dy);
  if (dsx != dsy) return false;
  t.scale = ax * dsx;
  t.ox = ox * dsx + dx;
  t.oy = oy * dsy + dy;
  cairo_surface_flush(s);
  t.pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  t.width = cairo_image_surface_get_width(s);
  t.height = cairo_image_surface_get_height(s);
  t.stride = cairo_image_surface_get_stride(s) / 4;
  return t.pixels != nullptr;
}

// x × y / 255, rounded, for bytes.
inline std::uint32_t mul8(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// Colour (r, g, b) at alpha a8 (0..255) OVER a premultiplied pixel.
inline void over(std::uint32_t& px, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a8) {
  if (a8 == 0) return;
  const std::uint32_t inv = 255 - a8;
  const std::uint32_t d = px;
  px = ((a8 + mul8(d >> 24, inv)) << 24) | ((mul8(r, a8) + mul8((d >> 16) & 255, inv)) << 16) |
       ((mul8(g, a8) + mul8((d >> 8) & 255, inv)) << 8) | (mul8(b, a8) + mul8(d & 255, inv));
}

}  // namespace

void SegmentBatcher::stroke(cairo_t* cr, std::span<const float> f, std::uint32_t argb, double alpha, double width) {
  if (f.size() < 4) return;
  Target t;
  if (!rawTarget(cr, t)) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, ((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0, alpha);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_new_path(cr);
    for (std::size_t i = 0; i + 3 < f.size(); i += 4) {
      cairo_move_to(cr, f[i], f[i + 1]);
      cairo_line_to(cr, f[i + 2], f[i + 3]);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    return;
  }
  const std::size_t n = static_cast<std::size_t>(t.width) * t.height;
  if (coverage_.size() != n) coverage_.assign(n, 0);
  touched_.clear();
  const double hw = width * t.scale / 2;
  for (std::size_t i = 0; i + 3 < f.size(); i += 4) {
    const double x1 = f[i] * t.scale + t.ox, y1 = f[i + 1] * t.scale + t.oy;
    const double x2 = f[i + 2] * t.scale + t.ox, y2 = f[i + 3] * t.scale + t.oy;
    const int px0 = std::max(0, static_cast<int>(std::floor(std::min(x1, x2) - hw - 0.5)));
    const int px1 = std::min(t.width - 1, static_cast<int>(std::floor(std::max(x1, x2) + hw + 0.5)));
    const int py0 = std::max(0, static_cast<int>(std::floor(std::min(y1, y2) - hw - 0.5)));
    const int py1 = std::min(t.height - 1, static_cast<int>(std::floor(std::max(y1, y2) + hw + 0.5)));
    if (px0 > px1 || py0 > py1) continue;
    const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    const float dx = static_cast<float>(x2 - x1), dy = static_cast<float>(y2 - y1), len2 = dx * dx + dy * dy;
    const float inv = len2 > 0 ? 1 / len2 : 0, reach = static_cast<float>(hw) + 0.5f;
    for (int py = py0; py <= py1; ++py) {
      const float cy = static_cast<float>(py) + 0.5f;
      for (int px = px0; px <= px1; ++px) {
        const float cx = static_cast<float>(px) + 0.5f;
        const float u = std::clamp(((cx - fx1) * dx + (cy - fy1) * dy) * inv, 0.0f, 1.0f);
        const float ex = fx1 + u * dx - cx, ey = fy1 + u * dy - cy;
        const float d2 = ex * ex + ey * ey;
        if (d2 >= reach * reach) continue;
        // Area coverage of a pixel by the capsule, approximated by its distance to the edge.
        const float cov = std::min(1.0f, reach - std::sqrt(d2));
        const std::uint8_t c8 = static_cast<std::uint8_t>(cov * 255 + 0.5f);
        if (c8 == 0) continue;
        const std::uint32_t at = static_cast<std::uint32_t>(py) * t.width + px;
        std::uint8_t& slot = coverage_[at];
        if (slot == 0) touched_.push_back(at);
        slot = std::max(slot, c8);
      }
    }
  }
  const std::uint32_t r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
  const std::uint32_t a8 = static_cast<std::uint32_t>(std::clamp(alpha, 0.0, 1.0) * ((argb >> 24) & 255) + 0.5);
  for (std::uint32_t at : touched_) {
    const int px = static_cast<int>(at % t.width), py = static_cast<int>(at / t.width);
    over(t.pixels[py * t.stride + px], r, g, b, mul8(a8, coverage_[at]));
    coverage_[at] = 0;
  }
  cairo_surface_mark_dirty(cairo_get_target(cr));
}

void blitSprite(cairo_t* cr, const Sprite& sprite, double x, double y, std::uint32_t argb, double alpha) {
  if (!sprite.mask || alpha <= 0) return;
  Target t;
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(sprite.mask.get(), &sx, &sy);
  if (!rawTarget(cr, t) || std::abs(t.scale - sx) > 1e-9) {
    sprite.paint(cr, x, y, argb, alpha);
    return;
  }
  const int mx = static_cast<int>(std::lround((x - sprite.originX) * t.scale + t.ox));
  const int my = static_cast<int>(std::lround((y - sprite.originY) * t.scale + t.oy));
  cairo_surface_t* m = sprite.mask.get();
  cairo_surface_flush(m);
  const unsigned char* mask = cairo_image_surface_get_data(m);
  const int mw = cairo_image_surface_get_width(m), mh = cairo_image_surface_get_height(m);
  const int ms = cairo_image_surface_get_stride(m);
  const std::uint32_t a8 = static_cast<std::uint32_t>(std::clamp(alpha, 0.0, 1.0) * ((argb >> 24) & 255) + 0.5);
  const std::uint32_t r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
  const int y0 = std::max(0, -my), y1 = std::min(mh, t.height - my);
  const int x0 = std::max(0, -mx), x1 = std::min(mw, t.width - mx);
  for (int j = y0; j < y1; ++j) {
    const unsigned char* row = mask + j * ms;
    std::uint32_t* out = t.pixels + (my + j) * t.stride + mx;
    for (int i = x0; i < x1; ++i) {
      if (row[i]) over(out[i], r, g, b, mul8(a8, row[i]));
    }
  }
  cairo_surface_mark_dirty(cairo_get_target(cr));
}

}  // namespace tk::map
