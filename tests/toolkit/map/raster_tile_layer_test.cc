// Raster tiles from a real HTTP server on 127.0.0.1: PNG and WebP decoded off the UI thread,
// colour matrix, overzoom beyond the native range and the error callback.
#include "toolkit/map/raster_tile_layer.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webp/encode.h>

#include <set>

#include "tests/support/loopback_server.h"
#include "toolkit/runtime/cairo_handles.h"

namespace tk::map {
namespace {

std::string solidPng(int r, int g, int b) {
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256));
  cairo_surface_t* s = surface.get();
  {
    CairoContext cr(cairo_create(s));
    cairo_set_source_rgb(cr.get(), r / 255.0, g / 255.0, b / 255.0);
    cairo_paint(cr.get());
  }
  std::string out;
  cairo_surface_write_to_png_stream(s, [](void* c, const unsigned char* d, unsigned int n) {
    static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
    return CAIRO_STATUS_SUCCESS;
  }, &out);
  return out;
}

std::string solidWebp(int r, int g, int b) {
  std::vector<std::uint8_t> px(256 * 256 * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(px.data(), 256, 256, 256 * 4, &out);
  std::string s(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return s;
}

class RasterServer : public testing::Test {
 protected:
  void SetUp() override {
    png = solidPng(200, 40, 30);
    webp = solidWebp(20, 120, 220);
    server.on("/", [this](SoupServerMessage* msg) {
      auto* t = this;
      const std::string p = g_uri_get_path(soup_server_message_get_uri(msg));
      t->paths.insert(p);
      const std::string& body = p.rfind("/png/", 0) == 0 ? t->png : p.rfind("/webp/", 0) == 0 ? t->webp : t->junk;
      if (p.rfind("/missing/", 0) == 0) {
        soup_server_message_set_status(msg, 404, nullptr);
        return;
      }
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_COPY, body.data(), body.size());
    });
    base = server.base();
    client = makeSoupFetch("halvane-test");
  }

  // Paints until every requested tile settled; returns the centre pixel (0xRRGGBB).
  std::uint32_t paintSettled(RasterTileLayer& layer, Camera cam) {
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256));
    cairo_surface_t* s = surface.get();
    auto paint = [&] {
      CairoContext cr(cairo_create(s));
      layer.paint({cr.get(), cam, 1});
    };
    paint();
    for (int i = 0; i < 5000 && (layer.requested() == 0 || layer.settled() < layer.requested()); ++i) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    paint();
    cairo_surface_flush(s);
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s))[128 * 64 + 128] & 0xFFFFFF;
  }

  std::string png, webp, junk = "<html>not an image</html>";
  hv::testing::LoopbackServer server;
  std::string base;
  std::set<std::string> paths;
  std::shared_ptr<HttpFetch> client;
};

TEST_F(RasterServer, PngAndWebpTilesDrawTheirPixels) {
  const Camera cam{{41.88, -87.63}, 6, 256, 256};
  RasterTileOptions o;
  o.fadeInMs = 0;
  o.provider = templateProvider(base + "/png/{z}/{x}/{y}.png", client);
  RasterTileLayer pngLayer(o);
  EXPECT_EQ(paintSettled(pngLayer, cam), 0xC8281Eu);
  o.provider = templateProvider(base + "/webp/{z}/{x}/{y}.webp", client);
  RasterTileLayer webpLayer(o);
  EXPECT_EQ(paintSettled(webpLayer, cam), 0x1478DCu);
}

TEST_F(RasterServer, ColourMatrixOverzoomAndErrors) {
  RasterTileOptions o;
  o.fadeInMs = 0;
  o.maxNativeZoom = 5;
  o.provider = templateProvider(base + "/png/{z}/{x}/{y}.png", client);
  // Swap red and blue.
  o.colorMatrix = ColorMatrix{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  RasterTileLayer layer(o);
  EXPECT_EQ(paintSettled(layer, {{41.88, -87.63}, 7.6, 256, 256}), 0x1E28C8u);
  for (const auto& p : paths) EXPECT_EQ(p.rfind("/png/5/", 0), 0u) << p;  // drawn from zoom 5

  std::vector<std::pair<tk::vector::TileId, std::string>> errors;
  RasterTileOptions bad;
  bad.provider = templateProvider(base + "/missing/{z}/{x}/{y}.png", client);
  bad.onError = [&](tk::vector::TileId t, const std::string& why) { errors.emplace_back(t, why); };
  RasterTileLayer missing(bad);
  paintSettled(missing, {{0, 0}, 2, 256, 256});
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].second.find("HTTP 404"), std::string::npos);
  errors.clear();
  bad.provider = templateProvider(base + "/junk/{z}/{x}/{y}.png", client);
  RasterTileLayer junkLayer(bad);
  paintSettled(junkLayer, {{0, 0}, 2, 256, 256});
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].second, "not an image");
}

}  // namespace
}  // namespace tk::map
