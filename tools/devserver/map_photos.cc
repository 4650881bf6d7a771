/*
 * Serves two generated bodies on the photo origin, a small picture and the same picture padded to
 * a large size. Each is built on first use and kept in a function-local static, so later requests
 * reuse the same bytes.
 */
#include "tools/devserver/map_photos.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace hv::devserver {

const std::string& MapPhotos::jpeg() {
  static const std::string bytes = [] {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 320, 240);
    // A sky over a field, so a decoded photo shows which way is up.
    const int stride = gdk_pixbuf_get_rowstride(pb);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        // Rows are addressed by stride, which may be larger than the 960 bytes of 320 RGB pixels.
        guchar* p = px + y * stride + x * 3;
        const bool sky = y < 150;
        p[0] = sky ? 90 : 60;
        p[1] = sky ? 140 : 130;
        p[2] = sky ? 210 : 50;
      }
    }
    gchar* buf = nullptr;
    gsize len = 0;
    gdk_pixbuf_save_to_buffer(pb, &buf, &len, "jpeg", nullptr, "quality", "85", nullptr);
    // If saving fails, buf stays null, and the result is an empty string.
    std::string out(buf ? buf : "", len);
    g_free(buf);
    g_object_unref(pb);
    return out;
  }();
  return bytes;
}

const std::string& MapPhotos::large() {
  static const std::string bytes = [] {
    std::string out = jpeg();
    out.resize(kLargeBytes, '\0');
    return out;
  }();
  return bytes;
}

MapPhotos::MapPhotos(Origin& photo) {
  // Takes the function, not its bytes, so nothing is drawn until the first GET.
  auto serve = [](const std::string& (*body)()) {
    return [body](const Request& r) {
      if (r.method != "GET") {
        reply(r.msg, 405, "", "text/plain");
        return;
      }
      const std::string& b = body();
      soup_server_message_set_status(r.msg, 200, nullptr);
      // SOUP_MEMORY_STATIC makes libsoup use the bytes without copying them, so b must refer to
      // storage that outlives the response.
      soup_server_message_set_response(r.msg, "image/jpeg", SOUP_MEMORY_STATIC, b.data(), b.size());
    };
  };
  photo.on(kJpegPath, serve(&MapPhotos::jpeg));
  photo.on(kLargePath, serve(&MapPhotos::large));
}

}  // namespace hv::devserver
