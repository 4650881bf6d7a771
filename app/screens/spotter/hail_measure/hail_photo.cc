/*
 * Decodes an image file with GdkPixbuf and copies its pixels into a Cairo image surface.
 * decodeHailPhoto turns unusable input away step by step, from the header to the pixel format, so
 * toSurface is reached only with 8-bit RGB data of at least three channels, which its pixel loop
 * relies on. Each refusal returns nullopt, so the caller sees a single kind of failure.
 */
#include "app/screens/spotter/hail_measure/hail_photo.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

#include "toolkit/runtime/gobject_ptr.h"

namespace hv {

namespace {

// Straight RGB(A) rows into Cairo's premultiplied native-endian ARGB32.
tk::CairoSurface toSurface(GdkPixbuf* pb) {
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb);
  const bool alpha = gdk_pixbuf_get_has_alpha(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return {};
  cairo_surface_flush(s.get());
  unsigned char* dst = cairo_image_surface_get_data(s.get());
  const int dstStride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < h; ++y) {
    const guchar* in = src + std::size_t(y) * stride;
    auto* out = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * dstStride);
    for (int x = 0; x < w; ++x, in += channels) {
      const unsigned a = alpha ? in[3] : 255;
      // Cairo wants colour already multiplied by alpha: a red of 200 at alpha 128 is stored as 200
      // * 128 / 255 = 100.
      const unsigned r = in[0] * a / 255, g = in[1] * a / 255, b = in[2] * a / 255;
      out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

}  // namespace

std::optional<HailPhoto> decodeHailPhoto(const std::string& path) {
  int w = 0, h = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &w, &h) || w <= 0 || h <= 0) return std::nullopt;
  // Widened before multiplying, since sides of 50000 by 50000 give 2500000000, past a 32-bit int.
  if (static_cast<long long>(w) * h > kHailPhotoMaxPixels) return std::nullopt;
  GError* error = nullptr;
  auto raw = tk::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (error) g_error_free(error);
  if (!raw) return std::nullopt;
  auto upright = tk::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_apply_embedded_orientation(raw.get()));
  GdkPixbuf* pb = upright ? upright.get() : raw.get();
  if (gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pb) != 8 ||
      gdk_pixbuf_get_n_channels(pb) < 3)
    return std::nullopt;
  HailPhoto photo;
  photo.surface = toSurface(pb);
  if (!photo.surface) return std::nullopt;
  // Taken after orientation, because a quarter turn swaps the sides the header gave.
  photo.width = gdk_pixbuf_get_width(pb);
  photo.height = gdk_pixbuf_get_height(pb);
  return photo;
}

}  // namespace hv
