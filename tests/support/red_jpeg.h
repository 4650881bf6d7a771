#pragma once
// A JPEG of one red colour, for photos that the pages fetch and draw.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace hv::testing {

// A red JPEG of that size.
inline std::string redJpeg(int w, int h) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(pb, 0xE0301000);
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(pb, &buf, &len, "jpeg", nullptr, nullptr);
  std::string out(buf, len);
  g_free(buf);
  g_object_unref(pb);
  return out;
}

}  // namespace hv::testing
