#include "toolkit/kit/paint.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <tuple>
#include <vector>

namespace tk {

void setColor(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, c.alpha());
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, Corners c) {
  const double m = std::max(0.0, std::min(w, h) / 2);
  const double tl = std::clamp(c.tl, 0.0, m), tr = std::clamp(c.tr, 0.0, m);
  const double br = std::clamp(c.br, 0.0, m), bl = std::clamp(c.bl, 0.0, m);
  constexpr double pi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - tr, y + tr, tr, -pi / 2, 0);
  cairo_arc(cr, x + w - br, y + h - br, br, 0, pi / 2);
  cairo_arc(cr, x + bl, y + h - bl, bl, pi / 2, pi);
  cairo_arc(cr, x + tl, y + tl, tl, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void fillRounded(cairo_t* cr, double x, double y, double w, double h, Corners c, Color fill) {
  if (fill.a() == 0) return;
  cairo_new_path(cr);
  roundedRect(cr, x, y, w, h, c);
  setColor(cr, fill);
  cairo_fill(cr);
}

void strokeRounded(cairo_t* cr, double x, double y, double w, double h, Corners c, double width,
                   Color color) {
  if (width <= 0 || color.a() == 0) return;
  const double i = width / 2;
  auto shrink = [i](double r) { return std::max(0.0, r - i); };
  cairo_new_path(cr);
  roundedRect(cr, x + i, y + i, w - width, h - width,
              {shrink(c.tl), shrink(c.tr), shrink(c.br), shrink(c.bl)});
  cairo_set_line_width(cr, width);
  setColor(cr, color);
  cairo_stroke(cr);
}

double shadowReach(const Shadows& shadows) {
  double r = 0;
  for (const auto& s : shadows) r = std::max(r, s.blur + s.spread + std::max(std::fabs(s.dx), std::fabs(s.dy)));
  return r;
}

namespace {

// One box pass along the rows, a running sum per channel; `tmp` holds a row.
template <int C>
void boxRows(unsigned char* px, int w, int h, int stride, int radius, bool clampEdges, unsigned char* tmp) {
  const std::uint32_t inv = (1u << 24) / std::uint32_t(2 * radius + 1);
  for (int y = 0; y < h; ++y) {
    unsigned char* row = px + std::size_t(y) * stride;
    auto at = [&](int i, int c) -> std::uint32_t {
      if (i < 0) return clampEdges ? row[c] : 0;
      if (i >= w) return clampEdges ? row[(w - 1) * C + c] : 0;
      return row[i * C + c];
    };
    std::uint32_t sum[C];
    for (int c = 0; c < C; ++c) {
      sum[c] = 0;
      for (int i = -radius; i <= radius; ++i) sum[c] += at(i, c);
    }
    for (int x = 0; x < w; ++x) {
      const int in = x + radius + 1, out = x - radius;
      const bool inside = in < w && out >= 0;
      for (int c = 0; c < C; ++c) {
        tmp[x * C + c] = static_cast<unsigned char>((sum[c] * inv + (1u << 23)) >> 24);
        sum[c] += inside ? std::uint32_t(row[in * C + c]) - row[out * C + c] : at(in, c) - at(out, c);
      }
    }
    std::memcpy(row, tmp, std::size_t(w) * C);
  }
}

// One box pass down the columns: a running sum per column and channel, a row at a time, so the
// image is read in order; `out` holds the whole result.
template <int C>
void boxColumns(unsigned char* px, int w, int h, int stride, int radius, bool clampEdges, std::uint32_t* sums,
                unsigned char* out) {
  const std::uint32_t inv = (1u << 24) / std::uint32_t(2 * radius + 1);
  const std::size_t n = std::size_t(w) * C;
  auto rowAt = [&](int y) -> const unsigned char* {
    if (y < 0 || y >= h) return clampEdges ? px + std::size_t(std::clamp(y, 0, h - 1)) * stride : nullptr;
    return px + std::size_t(y) * stride;
  };
  std::fill(sums, sums + n, 0u);
  for (int y = -radius; y <= radius; ++y) {
    if (const unsigned char* r = rowAt(y))
      for (std::size_t k = 0; k < n; ++k) sums[k] += r[k];
  }
  for (int y = 0; y < h; ++y) {
    unsigned char* o = out + std::size_t(y) * n;
    for (std::size_t k = 0; k < n; ++k) o[k] = static_cast<unsigned char>((sums[k] * inv + (1u << 23)) >> 24);
    const unsigned char* add = rowAt(y + radius + 1);
    const unsigned char* sub = rowAt(y - radius);
    if (add)
      for (std::size_t k = 0; k < n; ++k) sums[k] += add[k];
    if (sub)
      for (std::size_t k = 0; k < n; ++k) sums[k] -= sub[k];
  }
  for (int y = 0; y < h; ++y) std::memcpy(px + std::size_t(y) * stride, out + std::size_t(y) * n, n);
}

// Three box blurs approximate a Gaussian; one byte a pixel (A8).
// Outside the image counts as clear, or as the nearest edge pixel.
void boxBlur1(unsigned char* px, int w, int h, int stride, int radius, bool clampEdges) {
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(w));
  std::vector<unsigned char> out(static_cast<std::size_t>(w) * h);
  for (int k = 0; k < 3; ++k) {
    boxRows<1>(px, w, h, stride, radius, clampEdges, out.data());
    boxColumns<1>(px, w, h, stride, radius, clampEdges, sums.data(), out.data());
  }
}

typedef std::uint32_t U32x4 __attribute__((vector_size(16)));
typedef std::uint8_t U8x4 __attribute__((vector_size(4)));
U32x4 loadPixel(const unsigned char* p) {
  U8x4 b;
  std::memcpy(&b, p, 4);
  return __builtin_convertvector(b, U32x4);
}
void storePixel(unsigned char* p, U32x4 v) {
  const U8x4 b = __builtin_convertvector(v, U8x4);
  std::memcpy(p, &b, 4);
}

// The same over four-byte pixels, a pixel's four channels summed together. The rows run over a
// copy with `radius` pixels more at each end (the edge pixels, or clear); the columns a row at a
// time, so the image is read in order.
void boxBlur4(unsigned char* px, int w, int h, int stride, int radius, bool clampEdges) {
  const std::uint32_t inv = (1u << 24) / std::uint32_t(2 * radius + 1);
  const U32x4 zero = {0, 0, 0, 0}, half = {1u << 23, 1u << 23, 1u << 23, 1u << 23};
  std::vector<U32x4> pad(static_cast<std::size_t>(w + 2 * radius)), sums(static_cast<std::size_t>(w));
  std::vector<unsigned char> out(std::size_t(w) * 4 * h);
  auto rowAt = [&](int y) -> const unsigned char* {
    if (y < 0 || y >= h) return clampEdges ? px + std::size_t(std::clamp(y, 0, h - 1)) * stride : nullptr;
    return px + std::size_t(y) * stride;
  };
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < h; ++y) {
      unsigned char* row = px + std::size_t(y) * stride;
      const U32x4 first = clampEdges ? loadPixel(row) : zero, last = clampEdges ? loadPixel(row + (w - 1) * 4) : zero;
      for (int i = 0; i < radius; ++i) pad[i] = first, pad[w + radius + i] = last;
      for (int x = 0; x < w; ++x) pad[radius + x] = loadPixel(row + x * 4);
      U32x4 sum = zero;
      for (int i = 0; i <= 2 * radius; ++i) sum += pad[i];
      for (int x = 0; x < w; ++x) {
        storePixel(row + x * 4, (sum * inv + half) >> 24);
        sum += pad[x + 2 * radius + 1] - pad[x];
      }
    }
    std::fill(sums.begin(), sums.end(), zero);
    for (int y = -radius; y <= radius; ++y) {
      if (const unsigned char* r = rowAt(y))
        for (int x = 0; x < w; ++x) sums[x] += loadPixel(r + x * 4);
    }
    for (int y = 0; y < h; ++y) {
      unsigned char* o = out.data() + std::size_t(y) * w * 4;
      for (int x = 0; x < w; ++x) storePixel(o + x * 4, (sums[x] * inv + half) >> 24);
      if (const unsigned char* add = rowAt(y + radius + 1))
        for (int x = 0; x < w; ++x) sums[x] += loadPixel(add + x * 4);
      if (const unsigned char* sub = rowAt(y - radius))
        for (int x = 0; x < w; ++x) sums[x] -= loadPixel(sub + x * 4);
    }
    for (int y = 0; y < h; ++y)
      std::memcpy(px + std::size_t(y) * stride, out.data() + std::size_t(y) * w * 4, std::size_t(w) * 4);
  }
}

void boxBlur(unsigned char* px, int w, int h, int stride, int channels, int radius, bool clampEdges) {
  if (radius < 1 || w <= 0 || h <= 0) return;
  if (channels == 4) boxBlur4(px, w, h, stride, radius, clampEdges);
  if (channels == 1) boxBlur1(px, w, h, stride, radius, clampEdges);
}

// A Gaussian blur of four-byte pixels with an exact kernel (sampled, radius three sigma, weights
// summing to one): for small pictures, where box passes of whole radii miss sigma by a third.
// Beyond the edges the edge pixels repeat.
void gaussianBlur4(unsigned char* px, int w, int h, int stride, double sigma) {
  const int radius = std::max(1, int(std::ceil(sigma * 3)));
  std::vector<std::uint32_t> weights(std::size_t(2 * radius + 1));
  {
    std::vector<double> g(weights.size());
    double total = 0;
    for (int k = -radius; k <= radius; ++k) total += g[k + radius] = std::exp(-0.5 * k * k / (sigma * sigma));
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < g.size(); ++k) sum += weights[k] = std::uint32_t(std::lround(g[k] / total * 65536));
    weights[radius] += 65536 - sum;  // exactly one in all, so flat areas stay as they are
  }
  const U32x4 half = {1u << 15, 1u << 15, 1u << 15, 1u << 15};
  std::vector<U32x4> pad(static_cast<std::size_t>(std::max(w, h) + 2 * radius));
  // Along the rows, then down the columns, each line through a copy padded with its end pixels.
  auto line = [&](unsigned char* first, int n, int step) {
    for (int i = -radius; i < n + radius; ++i) pad[i + radius] = loadPixel(first + std::clamp(i, 0, n - 1) * step);
    for (int i = 0; i < n; ++i) {
      U32x4 sum = half;
      for (int k = 0; k <= 2 * radius; ++k) sum += pad[i + k] * weights[k];
      storePixel(first + i * step, sum >> 16);
    }
  };
  for (int y = 0; y < h; ++y) line(px + std::size_t(y) * stride, w, 4);
  for (int x = 0; x < w; ++x) line(px + std::size_t(x) * 4, h, stride);
}

// Box radius for three passes matching sigma: r = sqrt(sigma^2 * 12 / 3 + 1)/2 rounded.
int boxRadiusFor(double sigma) { return int(std::lround(std::sqrt(4.0 * sigma * sigma + 1) / 2)); }

struct MaskKey {
  int w, h, blur, spread;
  Corners c;
  bool operator<(const MaskKey& o) const {
    return std::tie(w, h, blur, spread, c.tl, c.tr, c.br, c.bl) <
           std::tie(o.w, o.h, o.blur, o.spread, o.c.tl, o.c.tr, o.c.br, o.c.bl);
  }
};

struct Mask {
  cairo_surface_t* surface;  // owned by the cache
  int pad;
};

struct CachedMask {
  CairoSurface surface;
  int pad;
};

// A small cache of blurred masks; shadows repeat the same few shapes all over the screen.
Mask blurredMask(int w, int h, Corners c, double blur, double spread) {
  static std::map<MaskKey, CachedMask> cache;
  const MaskKey key{w, h, int(std::lround(blur)), int(std::lround(spread)), c};
  if (auto it = cache.find(key); it != cache.end()) return {it->second.surface.get(), it->second.pad};
  if (cache.size() > 256) cache.clear();
  const double sigma = blur * 0.57735 + 0.5;  // blur radius to sigma
  const int pad = int(std::ceil(sigma * 3 + spread)) + 1;
  const int mw = w + 2 * pad, mh = h + 2 * pad;
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh));
  cairo_surface_t* s = surface.get();
  {
    CairoContext cr(cairo_create(s));
    roundedRect(cr.get(), pad - spread, pad - spread, w + 2 * spread, h + 2 * spread,
                {c.tl + spread, c.tr + spread, c.br + spread, c.bl + spread});
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_fill(cr.get());
  }
  cairo_surface_flush(s);
  const int stride = cairo_image_surface_get_stride(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  boxBlur(data, mw, mh, stride, 1, boxRadiusFor(sigma), false);
  cairo_surface_mark_dirty(s);
  cache.emplace(key, CachedMask{std::move(surface), pad});
  return {s, pad};
}

}  // namespace

void blurImage(cairo_surface_t* image, double sigma) {
  if (cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE) return;
  const cairo_format_t f = cairo_image_surface_get_format(image);
  const int channels = f == CAIRO_FORMAT_A8 ? 1 : (f == CAIRO_FORMAT_ARGB32 || f == CAIRO_FORMAT_RGB24) ? 4 : 0;
  if (channels == 0 || sigma <= 0) return;
  cairo_surface_flush(image);
  // Premultiplied channels blur independently without fringes.
  boxBlur(cairo_image_surface_get_data(image), cairo_image_surface_get_width(image),
          cairo_image_surface_get_height(image), cairo_image_surface_get_stride(image), channels,
          boxRadiusFor(sigma), true);
  cairo_surface_mark_dirty(image);
}

BackdropArea BackdropBlur::reach(double x, double y, double w, double h, double sigma) {
  const double margin = std::ceil(sigma * 1.5);
  return {x - margin, y - margin, w + 2 * margin, h + 2 * margin};
}

namespace {
typedef std::uint16_t U16x8 __attribute__((vector_size(16)));
typedef std::uint8_t U8x8 __attribute__((vector_size(8)));

// Each pixel of `to` the mean of a block of `n` × `n` pixels of `from` (n even; premultiplied, so
// colours and coverage average alike); blocks past `from`'s edges take its edge pixels. The sums
// run two pixels at a time: the column sums of a band of n rows, then n columns of those.
void shrink(cairo_surface_t* from, cairo_surface_t* to, int n) {
  cairo_surface_flush(from);
  const int fw = cairo_image_surface_get_width(from), fh = cairo_image_surface_get_height(from);
  const int tw = cairo_image_surface_get_width(to), th = cairo_image_surface_get_height(to);
  const int fs = cairo_image_surface_get_stride(from), ts = cairo_image_surface_get_stride(to);
  const unsigned char* src = cairo_image_surface_get_data(from);
  unsigned char* dst = cairo_image_surface_get_data(to);
  const std::size_t have = std::size_t(fw) * 4, wide = std::size_t(tw) * n * 4;
  const int per = n / 2;  // two-pixel vectors in a block
  std::vector<U16x8> cols(wide / 8);
  std::vector<std::uint8_t> edge(wide);
  const std::uint32_t inv = (1u << 24) / std::uint32_t(n * n);
  for (int y = 0; y < th; ++y) {
    std::fill(cols.begin(), cols.end(), U16x8{});
    for (int k = 0; k < n; ++k) {
      const unsigned char* row = src + std::size_t(std::min(y * n + k, fh - 1)) * fs;
      if (wide > have) {
        std::memcpy(edge.data(), row, have);
        for (std::size_t i = have; i < wide; ++i) edge[i] = row[have - 4 + (i & 3)];
        row = edge.data();
      }
      for (std::size_t i = 0; i < cols.size(); ++i) {
        U8x8 b;
        std::memcpy(&b, row + i * 8, 8);
        cols[i] += __builtin_convertvector(b, U16x8);
      }
    }
    unsigned char* o = dst + std::size_t(y) * ts;
    for (int x = 0; x < tw; ++x) {
      U16x8 v = cols[std::size_t(x) * per];
      for (int j = 1; j < per; ++j) v += cols[std::size_t(x) * per + j];
      for (int c = 0; c < 4; ++c) {
        const std::uint32_t sum = std::uint32_t(v[c]) + v[c + 4];
        o[x * 4 + c] = static_cast<unsigned char>((sum * inv + (1u << 23)) >> 24);
      }
    }
  }
  cairo_surface_mark_dirty(to);
}

// A rounded shape's parts that are whole rectangles and its four corner boxes: the rectangles
// cover every row between the corners and, above and below, the run between them.
struct ShapeParts {
  double tl, tr, br, bl, top, bottom;
  ShapeParts(double w, double h, Corners c) {
    const double half = std::max(0.0, std::min(w, h) / 2);
    tl = std::clamp(c.tl, 0.0, half), tr = std::clamp(c.tr, 0.0, half);
    br = std::clamp(c.br, 0.0, half), bl = std::clamp(c.bl, 0.0, half);
    top = std::max(tl, tr), bottom = std::max(bl, br);
  }
  void straight(cairo_t* cr, double x, double y, double w, double h) const {
    cairo_rectangle(cr, x, y + top, w, h - top - bottom);
    cairo_rectangle(cr, x + tl, y, w - tl - tr, top);
    cairo_rectangle(cr, x + bl, y + h - bottom, w - bl - br, bottom);
  }
  void corners(cairo_t* cr, double x, double y, double w, double h) const {
    cairo_rectangle(cr, x, y, tl, top);
    cairo_rectangle(cr, x + w - tr, y, tr, top);
    cairo_rectangle(cr, x, y + h - bottom, bl, bottom);
    cairo_rectangle(cr, x + w - br, y + h - bottom, br, bottom);
  }
};

// `fill` laid over every pixel of `from`, into `to`: the glass's tint over the blurred picture.
// Premultiplied: out = fill + (1 - fill alpha) × picture, channel by channel.
void tint(cairo_surface_t* from, cairo_surface_t* to, Color fill) {
  cairo_surface_flush(from);
  const int w = cairo_image_surface_get_width(from), h = cairo_image_surface_get_height(from);
  const int fs = cairo_image_surface_get_stride(from), ts = cairo_image_surface_get_stride(to);
  const unsigned char* src = cairo_image_surface_get_data(from);
  unsigned char* dst = cairo_image_surface_get_data(to);
  const std::uint32_t a = fill.a(), keep = 255 - a;
  // Blue, green, red, alpha: a pixel's bytes from the lowest.
  const std::uint32_t laid[4] = {fill.b() * a / 255, fill.g() * a / 255, fill.r() * a / 255, a};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t p = 0, out = 0;
      std::memcpy(&p, src + std::size_t(y) * fs + x * 4, 4);
      for (int c = 0; c < 4; ++c) out |= (laid[c] + (((p >> (8 * c)) & 255) * keep + 127) / 255) << (8 * c);
      std::memcpy(dst + std::size_t(y) * ts + x * 4, &out, 4);
    }
  }
  cairo_surface_mark_dirty(to);
}
}  // namespace

void BackdropBlur::paint(cairo_t* cr, BackdropSource& source, double x, double y, double w, double h, Corners shape,
                         Color fill, double sigma) {
  if (w < 1 || h < 1 || sigma <= 0) return;
  const BackdropArea area = reach(x, y, w, h, sigma);
  const std::uint64_t generation = source.backdropGeneration();
  auto sized = [](CairoSurface& s, int sw, int sh) {
    if (!s || cairo_image_surface_get_width(s.get()) != sw || cairo_image_surface_get_height(s.get()) != sh)
      s.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh));
  };
  const bool stale = !blurred_ || generation != generation_ || x != x_ || y != y_ || w != w_ || h != h_ ||
                     sigma != sigma_;
  if (stale) {
    // The source paints at its own size, where its pictures lay pixel for pixel, and each pixel of
    // the small picture is the mean of a block of them: the blur sees every part of the source, a
    // thin line or a small label too, not a sample of it.
    const int pw = int(std::ceil(area.width)), ph = int(std::ceil(area.height));
    const int n = int(kDown);
    sized(painted_, pw, ph);
    sized(blurred_, (pw + n - 1) / n, (ph + n - 1) / n);
    {
      CairoContext b(cairo_create(painted_.get()));
      cairo_set_operator(b.get(), CAIRO_OPERATOR_CLEAR);
      cairo_paint(b.get());
      cairo_set_operator(b.get(), CAIRO_OPERATOR_OVER);
      cairo_translate(b.get(), -area.x, -area.y);
      source.paintBackdrop(b.get(), area);
    }
    shrink(painted_.get(), blurred_.get(), n);
    // What the block means and the smooth laying back add to the blur is taken from it, so the
    // glass shows a blur of sigma in all: each adds the spread of a box, and of a tent, n wide.
    const double spread = sigma * sigma - double(n * n) / 12 - double(n * n) / 6;
    cairo_surface_flush(blurred_.get());
    gaussianBlur4(cairo_image_surface_get_data(blurred_.get()), cairo_image_surface_get_width(blurred_.get()),
                  cairo_image_surface_get_height(blurred_.get()), cairo_image_surface_get_stride(blurred_.get()),
                  std::sqrt(std::max(spread, 0.25)) / n);
    cairo_surface_mark_dirty(blurred_.get());
    generation_ = generation;
    x_ = x, y_ = y, w_ = w, h_ = h, sigma_ = sigma;
    ++made_;
  }
  if (stale || !shown_ || fill != fill_) {
    sized(shown_, cairo_image_surface_get_width(blurred_.get()), cairo_image_surface_get_height(blurred_.get()));
    tint(blurred_.get(), shown_.get(), fill);
    fill_ = fill;
  }
  // Laid back at full size, smoothly, within the glass's shape, the tint included. The straight
  // parts go as rectangles, which Cairo lays without a mask; the corners through the shape's
  // coverage, drawn once for its size and kept.
  CairoPattern picture(cairo_pattern_create_for_surface(shown_.get()));
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, 1 / kDown, 1 / kDown);
  cairo_matrix_translate(&m, x - area.x, y - area.y);
  cairo_pattern_set_matrix(picture.get(), &m);
  cairo_pattern_set_filter(picture.get(), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(picture.get(), CAIRO_EXTEND_PAD);
  const ShapeParts parts(w, h, shape);
  const int mw = int(std::ceil(w)), mh = int(std::ceil(h));
  if (!coverage_ || mw != cairo_image_surface_get_width(coverage_.get()) ||
      mh != cairo_image_surface_get_height(coverage_.get()) || !(shape == shape_)) {
    coverage_.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh));
    CairoContext c(cairo_create(coverage_.get()));
    roundedRect(c.get(), 0, 0, w, h, shape);
    cairo_fill(c.get());
    shape_ = shape;
  }
  cairo_save(cr);
  cairo_set_source(cr, picture.get());
  cairo_new_path(cr);
  parts.straight(cr, 0, 0, w, h);
  cairo_fill(cr);
  parts.corners(cr, 0, 0, w, h);
  cairo_clip(cr);
  cairo_mask_surface(cr, coverage_.get(), 0, 0);
  cairo_restore(cr);
}

void paintShadows(cairo_t* cr, double x, double y, double w, double h, Corners c,
                  const Shadows& shadows) {
  if (w <= 0 || h <= 0) return;
  for (const auto& s : shadows) {
    if (s.color.a() == 0) continue;
    cairo_save(cr);
    if (s.blur <= 0) {
      cairo_new_path(cr);
      roundedRect(cr, x + s.dx - s.spread, y + s.dy - s.spread, w + 2 * s.spread, h + 2 * s.spread,
                  {c.tl + s.spread, c.tr + s.spread, c.br + s.spread, c.bl + s.spread});
      // Spread-only glows sit outside the shape: keep the shape itself clear.
      setColor(cr, s.color);
      cairo_fill(cr);
    } else {
      const Mask m = blurredMask(int(std::lround(w)), int(std::lround(h)), c, s.blur, s.spread);
      setColor(cr, s.color);
      cairo_mask_surface(cr, m.surface, x + s.dx - m.pad, y + s.dy - m.pad);
    }
    cairo_restore(cr);
  }
}

void paintShadowsAround(cairo_t* cr, double x, double y, double w, double h, Corners c, const Shadows& shadows) {
  const double reach = shadowReach(shadows) + 1;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, x - reach, y - reach, w + 2 * reach, h + 2 * reach);
  ShapeParts(w, h, c).straight(cr, x, y, w, h);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  paintShadows(cr, x, y, w, h, c, shadows);
  cairo_restore(cr);
}

PangoLayoutPtr makeTextLayout(PangoContext* context, const std::string& text, const TextStyle& style,
                              const TextLayoutOptions& o) {
  auto owned = PangoLayoutPtr::adopt(pango_layout_new(context));
  PangoLayout* layout = owned.get();
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoFontDescriptionPtr fd(pango_font_description_new());
  const std::string families = style.familyList();
  pango_font_description_set_family(fd.get(), families.c_str());
  pango_font_description_set_absolute_size(fd.get(), style.size * PANGO_SCALE);
  pango_font_description_set_weight(fd.get(), static_cast<PangoWeight>(style.weight));
  if (style.italic) pango_font_description_set_style(fd.get(), PANGO_STYLE_ITALIC);
  pango_layout_set_font_description(layout, fd.get());
  PangoAttrListPtr list(pango_attr_list_new());
  PangoAttrList* attrs = list.get();
  // A word broken because it is longer than its line gets no hyphen the text does not have: a
  // name, a product id or an address would read as something else.
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  // Line height is a multiple of the font size (not of the font's own line spacing).
  if (style.lineHeight > 0)
    pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(int(style.size * style.lineHeight * PANGO_SCALE)));
  if (style.letterSpacing != 0)
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(style.letterSpacing * PANGO_SCALE)));
  if (style.tabular) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
  pango_layout_set_attributes(layout, attrs);
  if (o.width >= 0) {
    pango_layout_set_width(layout, o.width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  if (o.ellipsize) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  if (o.maxLines > 0) pango_layout_set_height(layout, -o.maxLines);
  pango_layout_set_alignment(layout, o.align);
  return owned;
}

const char* iconFontFamily() { return "Phosphor"; }

PangoLayoutPtr makeIconLayout(PangoContext* context, unsigned codepoint, double size) {
  char buf[8] = {};
  g_unichar_to_utf8(codepoint, buf);
  TextStyle s;
  s.families = {iconFontFamily()};
  s.size = size;
  return makeTextLayout(context, buf, s);
}

}  // namespace tk
