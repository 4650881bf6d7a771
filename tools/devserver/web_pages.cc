/*
 * Answers page requests with a small HTML page that names the path, and photo requests with a PNG
 * drawn in memory by cairo. Neither handler keeps state: a path has to match its pattern before
 * anything is produced, and the rest get 404.
 */
#include "tools/devserver/web_pages.h"

#include <cairo.h>

#include <regex>

#include <glib.h>

#include "tools/devserver/product_common.h"

namespace hv::devserver {

namespace {

// What the browser may be sent to; checked before anything is echoed back.
const std::regex kPages(R"(^/(alerts/[A-Za-z0-9_-]{1,40}/|r/[A-Za-z0-9_-]{1,40}|spotters/[A-Za-z0-9_.-]{1,40}|training/|training/certificate|account/|privacy|download/?[A-Za-z0-9_./-]{0,60})$)");
// A lower-case first segment, then one or two more: "/a/b.png" and "/a/b/c.png" match, "/a.png"
// does not.
const std::regex kPhotos(R"(^/[a-z0-9_-]{1,30}(/[A-Za-z0-9_-]{1,60}){1,2}\.png$)");

}  // namespace

std::optional<std::string> WebPages::photo(const std::string& path) {
  if (!std::regex_match(path, kPhotos)) return std::nullopt;
  // The path's hash seeds the background colour, so a repeated request in one run gets the same
  // picture.
  Seeded s(std::hash<std::string>{}(path));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, s.uniform(0.2, 0.8), s.uniform(0.2, 0.8), s.uniform(0.2, 0.8));
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
  cairo_arc(cr, 32, 24, 11, 0, 2 * G_PI);
  cairo_fill(cr);
  // The upper half of a circle centred on the bottom edge, since cairo's y axis points down: it
  // spans x 10 to 54 and peaks at y 42, below the disc that ends at y 35.
  cairo_arc(cr, 32, 64, 22, G_PI, 2 * G_PI);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string png;
  // cairo hands the PNG over in pieces, each appended to `png`; the surface must live until this
  // returns.
  cairo_surface_write_to_png_stream(
      surface,
      [](void* out, const unsigned char* data, unsigned int size) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), size);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

WebPages::WebPages(Origin& web, Origin& photo) {
  web.otherwise([](const Request& r) {
    if (r.method != "GET" || !std::regex_match(r.path, kPages)) {
      reply(r.msg, 404, "<!doctype html><title>Not found</title><p>Not found.</p>", "text/html");
      return;
    }
    // The path matched a plain pattern, so it is safe to show as it is.
    reply(r.msg, 200,
          "<!doctype html><meta charset=utf-8><title>Halvane devserver</title><h1>" + r.path +
              "</h1><p>The local devserver stands in for this page.</p>",
          "text/html; charset=utf-8");
  });
  photo.otherwise([](const Request& r) {
    // Qualified because the constructor's parameter `photo` hides the static function.
    auto png = r.method == "GET" ? WebPages::photo(r.path) : std::nullopt;
    if (!png) {
      reply(r.msg, 404, "", "text/plain");
      return;
    }
    soup_server_message_set_status(r.msg, 200, nullptr);
    // The bytes are copied because `png` is gone when the handler returns.
    soup_server_message_set_response(r.msg, "image/png", SOUP_MEMORY_COPY, png->data(), png->size());
  });
}

}  // namespace hv::devserver
