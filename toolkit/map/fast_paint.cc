#include "toolkit/map/fast_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tk::map {

// Named, not anonymous: a SpriteBlitter holds a target.
namespace raw {

struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // device pixels, end exclusive
};

struct Target {
  std::uint32_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;  // stride in pixels
  double scale = 1, ox = 0, oy = 0;       // device = user × scale + origin
  // Where painting may land when the context is clipped (a layer painting only the areas that
  // changed); a single box of the whole image otherwise.
  std::vector<PixelBox> clip;
};

}  // namespace raw

namespace {

using raw::PixelBox;
using raw::Target;

bool wholeImage(const Target& t) {
  return t.clip.size() == 1 && t.clip[0].x0 == 0 && t.clip[0].y0 == 0 && t.clip[0].x1 == t.width &&
         t.clip[0].y1 == t.height;
}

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
  // The clip, as boxes of whole pixels: anything else leaves the painting to Cairo.
  auto box = [&t](double x, double y, double w, double h) {
    const double x0 = x * t.scale + t.ox, y0 = y * t.scale + t.oy;
    const double x1 = (x + w) * t.scale + t.ox, y1 = (y + h) * t.scale + t.oy;
    return PixelBox{std::clamp(static_cast<int>(std::lround(x0)), 0, t.width),
                    std::clamp(static_cast<int>(std::lround(y0)), 0, t.height),
                    std::clamp(static_cast<int>(std::lround(x1)), 0, t.width),
                    std::clamp(static_cast<int>(std::lround(y1)), 0, t.height)};
  };
  const ClipBoxes clip = clipBoxes(cr);
  for (const ScreenBox& r : clip.boxes) {
    const PixelBox b = box(r.x, r.y, r.width, r.height);
    if (b.x1 > b.x0 && b.y1 > b.y0) t.clip.push_back(b);
  }
  // No clip at all is no list either: known only when its extents are the whole image.
  return (clip.exact || wholeImage(t)) && t.pixels != nullptr;
}

// x × y / 255, rounded, for bytes.
inline std::uint32_t mul8(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// Every channel of a premultiplied pixel × a / 255, two channels per multiply; rounded, or
// rounded down (so that a rounded source plus a rounded-down destination never passes 255).
template <bool Round>
inline std::uint32_t scale(std::uint32_t x, std::uint32_t a) {
  constexpr std::uint32_t bias = Round ? 0x00800080u : 0;
  std::uint32_t rb = (x & 0x00FF00FFu) * a + bias;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  std::uint32_t ag = ((x >> 8) & 0x00FF00FFu) * a + bias;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

// A premultiplied source OVER a premultiplied pixel.
inline void over(std::uint32_t& px, std::uint32_t src) { px = src + scale<false>(px, 255 - (src >> 24)); }

// Opaque colour c (0xFFRRGGBB) at alpha a8 OVER a premultiplied pixel.
inline void over(std::uint32_t& px, std::uint32_t c, std::uint32_t a8) {
  if (a8) over(px, scale<true>(c, a8));
}

// One segment in device pixels: from (x1, y1) along (dx, dy), reaching `reach` around it.
struct Capsule {
  float x1, y1, dx, dy, reach;
  float inv() const {
    const float len2 = dx * dx + dy * dy;
    return len2 > 0 ? 1 / len2 : 0;
  }
};

// Raises the coverage of pixels px0..px1 of one row (centres at cy) to the capsule's; the row's
// first byte is pixel x0's.
void coverRow(const Capsule& c, float cy, int px0, int px1, std::uint8_t* row, int x0) {
  const float inv = c.inv(), reach = c.reach;
  for (int px = px0; px <= px1; ++px) {
    const float cx = static_cast<float>(px) + 0.5f;
    const float u = std::clamp(((cx - c.x1) * c.dx + (cy - c.y1) * c.dy) * inv, 0.0f, 1.0f);
    const float ex = c.x1 + u * c.dx - cx, ey = c.y1 + u * c.dy - cy;
    const float d2 = ex * ex + ey * ey;
    if (d2 >= reach * reach) continue;
    // Area coverage of a pixel by the capsule, approximated by its distance to the edge.
    const auto c8 = static_cast<std::uint8_t>(std::min(1.0f, reach - std::sqrt(d2)) * 255 + 0.5f);
    row[px - x0] = std::max(row[px - x0], c8);
  }
}

// coverRow four pixels at a time, with the same operations in the same order (so the same
// bytes): the scalar loop's branches on tiny segments cost more than its arithmetic.
void coverRowVector(const Capsule& c, float cy, int px0, int px1, std::uint8_t* row, int x0) {
#if defined(__SSE2__)
  const float inv = c.inv();
  const __m128 x1 = _mm_set1_ps(c.x1), y1 = _mm_set1_ps(c.y1), dx = _mm_set1_ps(c.dx), dy = _mm_set1_ps(c.dy);
  const __m128 along = _mm_set1_ps((cy - c.y1) * c.dy), vinv = _mm_set1_ps(inv), vcy = _mm_set1_ps(cy);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  const __m128 reach = _mm_set1_ps(c.reach), reach2 = _mm_set1_ps(c.reach * c.reach), full = _mm_set1_ps(255.0f);
  const __m128i last = _mm_set1_epi32(px1);
  for (int px = px0; px <= px1; px += 4) {
    const __m128i lanes = _mm_add_epi32(_mm_set1_epi32(px), _mm_setr_epi32(0, 1, 2, 3));
    const __m128 cx = _mm_add_ps(_mm_cvtepi32_ps(lanes), half);
    const __m128 u = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(cx, x1), dx), along), vinv), zero), one);
    const __m128 ex = _mm_sub_ps(_mm_add_ps(x1, _mm_mul_ps(u, dx)), cx);
    const __m128 ey = _mm_sub_ps(_mm_add_ps(y1, _mm_mul_ps(u, dy)), vcy);
    const __m128 d2 = _mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey));
    const __m128 cover = _mm_add_ps(_mm_mul_ps(_mm_min_ps(_mm_sub_ps(reach, _mm_sqrt_ps(d2)), one), full), half);
    // Lanes outside the capsule or past px1 give 0, which leaves their byte as it was.
    const __m128i keep = _mm_and_si128(_mm_castps_si128(_mm_cmplt_ps(d2, reach2)), _mm_cmpgt_epi32(_mm_add_epi32(last, _mm_set1_epi32(1)), lanes));
    const __m128i c32 = _mm_and_si128(_mm_cvttps_epi32(cover), keep);
    const __m128i c8 = _mm_packus_epi16(_mm_packs_epi32(c32, c32), _mm_setzero_si128());
    std::uint32_t had = 0;
    std::memcpy(&had, row + (px - x0), 4);
    const std::uint32_t now = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_max_epu8(c8, _mm_cvtsi32_si128(static_cast<int>(had)))));
    std::memcpy(row + (px - x0), &now, 4);
  }
#else
  coverRow(c, cy, px0, px1, row, x0);
#endif
}

// Lays the opaque colour at alpha a8 × coverage over n pixels.
void blendRow(const std::uint8_t* cover, std::uint32_t* out, int n, std::uint32_t opaque, std::uint32_t a8) {
  for (int px = 0; px < n; ++px) {
    if (cover[px]) over(out[px], opaque, mul8(a8, cover[px]));
  }
}

// blendRow four pixels at a time in 16-bit lanes, each step the scalar one's (the same bytes).
void blendRowVector(const std::uint8_t* cover, std::uint32_t* out, int n, std::uint32_t opaque, std::uint32_t a8) {
  int px = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128), full = _mm_set1_epi16(255);
  const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(opaque)), zero);
  const __m128i alpha = _mm_set1_epi16(static_cast<short>(a8));
  // x / 255 rounded down, and rounded, as mul8 and scale<> do it.
  const auto down = [](__m128i t) { return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8); };
  const auto round = [&](__m128i t) { return down(_mm_add_epi16(t, bias)); };
  for (; px + 4 <= n; px += 4) {
    std::uint32_t four = 0;
    std::memcpy(&four, cover + px, 4);
    if (!four) continue;
    const __m128i m = round(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero), alpha));
    const __m128i pairs = _mm_unpacklo_epi16(m, m);
    const __m128i m01 = _mm_unpacklo_epi32(pairs, pairs), m23 = _mm_unpackhi_epi32(pairs, pairs);
    // The source's alpha is m itself (255 × m / 255), so the destination keeps 255 - m.
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + px));
    const __m128i lo = _mm_add_epi16(round(_mm_mullo_epi16(colour, m01)),
                                     down(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, m01))));
    const __m128i hi = _mm_add_epi16(round(_mm_mullo_epi16(colour, m23)),
                                     down(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, m23))));
    // Pixels whose alpha came to 0 are left alone, as over() leaves them.
    const __m128i untouched = _mm_cmpeq_epi32(_mm_unpacklo_epi16(m, zero), zero);
    const __m128i blended = _mm_packus_epi16(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + px),
                     _mm_or_si128(_mm_and_si128(untouched, d), _mm_andnot_si128(untouched, blended)));
  }
#endif
  blendRow(cover + px, out + px, n - px, opaque, a8);
}

// Segments i to j of f, joined end to start, through one coverage tile: overlaps laid once.
void paintRun(const Target& t, std::span<const float> f, std::uint32_t argb, double alpha, double width, std::size_t i,
              std::size_t j, std::vector<std::uint8_t>& coverage_, bool vector) {
  const float hw = static_cast<float>(width * t.scale / 2), reach = hw + 0.5f;
  const std::uint32_t opaque = argb | 0xFF000000u;
  const std::uint32_t a8 = static_cast<std::uint32_t>(std::clamp(alpha, 0.0, 1.0) * ((argb >> 24) & 255) + 0.5);
  const float sc = static_cast<float>(t.scale), ox = static_cast<float>(t.ox), oy = static_cast<float>(t.oy);
  float minX = f[4 * i], maxX = minX, minY = f[4 * i + 1], maxY = minY;
  for (std::size_t k = i; k < j; ++k) {
    minX = std::min({minX, f[4 * k], f[4 * k + 2]});
    maxX = std::max({maxX, f[4 * k], f[4 * k + 2]});
    minY = std::min({minY, f[4 * k + 1], f[4 * k + 3]});
    maxY = std::max({maxY, f[4 * k + 1], f[4 * k + 3]});
  }
  if (!std::isfinite(minX + maxX + minY + maxY)) return;
  // Clamped while still floats, so a point far off the image never overflows an int.
  const auto pixel = [](float v, int hi) { return static_cast<int>(std::clamp(std::floor(v), -1.0f, hi + 1.0f)); };
  const int tx0 = std::max(0, pixel(minX * sc + ox - reach, t.width));
  const int tx1 = std::min(t.width - 1, pixel(maxX * sc + ox + reach, t.width));
  const int ty0 = std::max(0, pixel(minY * sc + oy - reach, t.height));
  const int ty1 = std::min(t.height - 1, pixel(maxY * sc + oy + reach, t.height));
  if (tx0 > tx1 || ty0 > ty1) return;
  const int tw = tx1 - tx0 + 1, th = ty1 - ty0 + 1;
  // The vector kernel reads and writes back (unchanged) up to 3 bytes past a row's last pixel.
  coverage_.assign(static_cast<std::size_t>(tw) * th + 3, 0);
  for (std::size_t k = i; k < j; ++k) {
    const float x1 = f[4 * k] * sc + ox, y1 = f[4 * k + 1] * sc + oy;
    const float x2 = f[4 * k + 2] * sc + ox, y2 = f[4 * k + 3] * sc + oy;
    // Only pixels whose centre lies within reach of the segment's box.
    const int px0 = std::max(tx0, pixel(std::ceil(std::min(x1, x2) - reach - 0.5f), t.width));
    const int px1 = std::min(tx1, pixel(std::max(x1, x2) + reach - 0.5f, t.width));
    const int py0 = std::max(ty0, pixel(std::ceil(std::min(y1, y2) - reach - 0.5f), t.height));
    const int py1 = std::min(ty1, pixel(std::max(y1, y2) + reach - 0.5f, t.height));
    const Capsule c{x1, y1, x2 - x1, y2 - y1, reach};
    for (int py = py0; py <= py1; ++py) {
      std::uint8_t* row = coverage_.data() + static_cast<std::size_t>(py - ty0) * tw;
      if (vector) coverRowVector(c, static_cast<float>(py) + 0.5f, px0, px1, row, tx0);
      else coverRow(c, static_cast<float>(py) + 0.5f, px0, px1, row, tx0);
    }
  }
  for (int py = 0; py < th; ++py) {
    const std::uint8_t* row = coverage_.data() + static_cast<std::size_t>(py) * tw;
    std::uint32_t* out = t.pixels + static_cast<std::size_t>(ty0 + py) * t.stride + tx0;
    if (vector) blendRowVector(row, out, tw, opaque, a8);
    else blendRow(row, out, tw, opaque, a8);
  }
}

}  // namespace

void SegmentBatcher::add(std::span<const float> segments, std::uint32_t argb, double alpha, double width) {
  if (segments.size() >= 4) batches_.push_back({segments, argb, alpha, width});
}

void SegmentBatcher::stroke(cairo_t* cr, std::span<const float> f, std::uint32_t argb, double alpha, double width) {
  add(f, argb, alpha, width);
  flush(cr);
}

void SegmentBatcher::flush(cairo_t* cr) {
  Target t;
  // Runs are laid over the whole image: a clipped context is left to Cairo.
  if (!rawTarget(cr, t) || !wholeImage(t)) {
    for (const Batch& b : batches_) {
      cairo_save(cr);
      cairo_set_source_rgba(cr, ((b.argb >> 16) & 255) / 255.0, ((b.argb >> 8) & 255) / 255.0, (b.argb & 255) / 255.0,
                            b.alpha);
      cairo_set_line_width(cr, b.width);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_new_path(cr);
      for (std::size_t i = 0; i + 3 < b.f.size(); i += 4) {
        cairo_move_to(cr, b.f[i], b.f[i + 1]);
        cairo_line_to(cr, b.f[i + 2], b.f[i + 3]);
      }
      cairo_stroke(cr);
      cairo_restore(cr);
    }
    batches_.clear();
    return;
  }
  // Runs: segments joined end to start (one trail's), each painted through one coverage tile.
  // They are painted by bands of rows, in queue order within a band, so that the image is
  // walked once from top to bottom instead of hopping around it for every batch.
  constexpr int kBandRows = 16;
  const int bands = t.height / kBandRows + 1;
  const float sc = static_cast<float>(t.scale), oy = static_cast<float>(t.oy);
  runs_.clear();
  for (std::uint32_t bi = 0; bi < batches_.size(); ++bi) {
    const auto f = batches_[bi].f;
    const std::size_t count = f.size() / 4;
    std::size_t i = 0;
    while (i < count) {
      std::size_t j = i + 1;
      while (j < count && f[4 * j] == f[4 * j - 2] && f[4 * j + 1] == f[4 * j - 1]) ++j;
      const float top = std::clamp(f[4 * i + 1] * sc + oy, 0.0f, static_cast<float>(t.height));  // NaN stays NaN
      const int band = top >= 0 ? std::min(static_cast<int>(top) / kBandRows, bands - 1) : 0;
      runs_.push_back({band, bi, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j - i)});
      i = j;
    }
  }
  // A counting sort by band keeps the queue order within each band.
  starts_.assign(static_cast<std::size_t>(bands) + 1, 0);
  for (const Run& r : runs_) ++starts_[r.band + 1];
  for (int b = 0; b < bands; ++b) starts_[b + 1] += starts_[b];
  sorted_.resize(runs_.size());
  for (const Run& r : runs_) sorted_[starts_[r.band]++] = r;
  for (const Run& r : sorted_) {
    const Batch& b = batches_[r.batch];
    paintRun(t, b.f, b.argb, b.alpha, b.width, r.first, r.first + r.count, coverage_, kernel_ == Kernel::vector);
  }
  batches_.clear();
  cairo_surface_mark_dirty(cairo_get_target(cr));
}

struct SpriteBlitter::Raw {
  Target t;
  bool ok = false;
};

SpriteBlitter::SpriteBlitter(cairo_t* cr) : cr_(cr), raw_(std::make_unique<Raw>()) { raw_->ok = rawTarget(cr, raw_->t); }

SpriteBlitter::~SpriteBlitter() {
  if (wrote_) cairo_surface_mark_dirty(cairo_get_target(cr_));
}

void SpriteBlitter::blit(const Sprite& sprite, double x, double y, std::uint32_t argb, double alpha) {
  if (!sprite.mask || alpha <= 0) return;
  const Target& t = raw_->t;
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(sprite.mask.get(), &sx, &sy);
  if (!raw_->ok || std::abs(t.scale - sx) > 1e-9) {
    // Cairo paints this one: it first takes in what was written, and what it painted is read
    // before the next write.
    if (std::exchange(wrote_, false)) cairo_surface_mark_dirty(cairo_get_target(cr_));
    sprite.paint(cr_, x, y, argb, alpha);
    if (raw_->ok) cairo_surface_flush(cairo_get_target(cr_));
    return;
  }
  const double fx = (x - sprite.originX) * t.scale + t.ox, fy = (y - sprite.originY) * t.scale + t.oy;
  if (!(std::abs(fx) < 1e6 && std::abs(fy) < 1e6)) return;  // far off the image, or not a number
  const int mx = static_cast<int>(std::lround(fx));
  const int my = static_cast<int>(std::lround(fy));
  cairo_surface_t* m = sprite.mask.get();
  cairo_surface_flush(m);
  const unsigned char* mask = cairo_image_surface_get_data(m);
  const int mw = cairo_image_surface_get_width(m), mh = cairo_image_surface_get_height(m);
  const int ms = cairo_image_surface_get_stride(m);
  const bool argbMask = cairo_image_surface_get_format(m) == CAIRO_FORMAT_ARGB32;
  const std::uint32_t k = static_cast<std::uint32_t>(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5);
  const std::uint32_t a8 = static_cast<std::uint32_t>(std::clamp(alpha, 0.0, 1.0) * ((argb >> 24) & 255) + 0.5);
  const std::uint32_t opaque = argb | 0xFF000000u;
  // Each box of the clip takes its part of the sprite (they do not overlap).
  for (const PixelBox& c : t.clip) {
    const int y0 = std::max(0, c.y0 - my), y1 = std::min(mh, c.y1 - my);
    const int x0 = std::max(0, c.x0 - mx), x1 = std::min(mw, c.x1 - mx);
    for (int j = y0; j < y1; ++j) {
      std::uint32_t* out = t.pixels + (my + j) * t.stride + mx;
      if (argbMask) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(mask + j * ms);
        for (int i = x0; i < x1; ++i) {
          if (row[i]) over(out[i], scale<true>(row[i], k));
        }
      } else {
        const unsigned char* row = mask + j * ms;
        for (int i = x0; i < x1; ++i) {
          if (row[i]) over(out[i], opaque, mul8(a8, row[i]));
        }
      }
    }
  }
  wrote_ = true;
}

ClipBoxes clipBoxes(cairo_t* cr) {
  ClipBoxes c;
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  c.exact = list->status == CAIRO_STATUS_SUCCESS;
  if (c.exact) {
    for (int i = 0; i < list->num_rectangles; ++i) {
      const cairo_rectangle_t& r = list->rectangles[i];
      c.boxes.push_back({r.x, r.y, r.width, r.height});
    }
  } else {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    c.boxes.push_back({x1, y1, x2 - x1, y2 - y1});
  }
  cairo_rectangle_list_destroy(list);
  return c;
}

void blitSprite(cairo_t* cr, const Sprite& sprite, double x, double y, std::uint32_t argb, double alpha) {
  SpriteBlitter(cr).blit(sprite, x, y, argb, alpha);
}

}  // namespace tk::map
