#include "toolkit/kit/paint.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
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

// Three box blurs approximate a Gaussian; run horizontally then vertically on `channels`
// interleaved bytes per pixel. Outside the image counts as clear, or as the nearest edge pixel.
void boxBlur(unsigned char* px, int w, int h, int stride, int channels, int radius, bool clampEdges) {
  if (radius < 1 || w <= 0 || h <= 0) return;
  std::vector<unsigned char> tmp(std::max(w, h) * channels);
  const int win = 2 * radius + 1;
  auto pass = [&](bool horizontal) {
    const int n = horizontal ? w : h, lines = horizontal ? h : w;
    const int step = horizontal ? channels : stride;
    for (int l = 0; l < lines; ++l) {
      unsigned char* line = horizontal ? px + l * stride : px + l * channels;
      for (int ch = 0; ch < channels; ++ch) {
        auto at = [&](int i) -> int {
          if (i < 0) return clampEdges ? line[ch] : 0;
          if (i >= n) return clampEdges ? line[(n - 1) * step + ch] : 0;
          return line[i * step + ch];
        };
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += at(i);
        for (int i = 0; i < n; ++i) {
          tmp[i * channels + ch] = static_cast<unsigned char>(sum / win);
          sum += at(i + radius + 1) - at(i - radius);
        }
      }
      for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch) line[i * step + ch] = tmp[i * channels + ch];
    }
  };
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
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
