#pragma once
// Tile images for the map tests: a 256-pixel square of one colour, as a tile server sends it.
#include <cairo.h>

#include <string>

#include "toolkit/runtime/cairo_handles.h"

namespace tk::map {

inline std::string solidPng(int r, int g, int b) {
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256));
  {
    CairoContext cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), r / 255.0, g / 255.0, b / 255.0);
    cairo_paint(cr.get());
  }
  std::string out;
  cairo_surface_write_to_png_stream(surface.get(), [](void* c, const unsigned char* d, unsigned int n) {
    static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
    return CAIRO_STATUS_SUCCESS;
  }, &out);
  return out;
}

}  // namespace tk::map
