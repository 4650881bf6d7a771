// Raster tiles from a real HTTP server on 127.0.0.1: PNG and WebP decoded off the UI thread,
// colour matrix, overzoom beyond the native range and the error callback.
#include "toolkit/map/raster_tile_layer.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webp/encode.h>

#include <cmath>
#include <set>

#include "tests/support/loopback_server.h"
#include "tests/toolkit/map/tile_images.h"
#include "toolkit/runtime/cairo_handles.h"

namespace tk::map {
namespace {

// Encodes without loss, so the decoded pixel equals r, g, b exactly and the tests can compare
// colours with EXPECT_EQ. WebPEncodeLosslessRGBA allocates `out`; its bytes are copied into the
// string before WebPFree releases them.
std::string solidWebp(int r, int g, int b) {
  std::vector<std::uint8_t> px(256 * 256 * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(px.data(), 256, 256, 256 * 4, &out);
  std::string s(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return s;
}

// Serves tiles by path prefix: /png/ and /webp/ give a solid image, /missing/ a bare 404, and
// other paths an HTML body with status 200. Each path asked for is recorded, failures included, so
// a test can check afterwards which zoom and which query the layer really used.
class RasterServer : public testing::Test {
 protected:
  void SetUp() override {
    png = solidPng(200, 40, 30);
    webp = solidWebp(20, 120, 220);
    server.on("/", [this](SoupServerMessage* msg) {
      auto* t = this;
      const std::string p = g_uri_get_path(soup_server_message_get_uri(msg));
      t->paths.insert(p);
      if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg))) t->queries.push_back(q);
      const std::string& body = p.rfind("/png/", 0) == 0 ? t->png : p.rfind("/webp/", 0) == 0 ? t->webp : t->junk;
      if (p.rfind("/missing/", 0) == 0) {
        soup_server_message_set_status(msg, 404, nullptr);
        return;
      }
      soup_server_message_set_status(msg, 200, nullptr);
      // The type is image/png for WebP and junk bodies as well, so the WebP test passes only if
      // the declared type does not pick the decoder. SOUP_MEMORY_COPY has libsoup take its own
      // copy, leaving the fixture's strings free to be served again.
      soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_COPY, body.data(), body.size());
    });
    base = server.base();
    client = makeSoupFetch("halvane-test");
  }

  // Paints until every requested tile settled; returns the centre pixel (0xRRGGBB).
  std::uint32_t paintSettled(RasterTileLayer& layer, Camera cam) {
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256));
    cairo_surface_t* s = surface.get();
    // Clears to transparent before each paint. Without it, a tile that a failed reload removed
    // would still show from the earlier paint, and the `clear` policy could not be seen as 0.
    auto paint = [&] {
      CairoContext cr(cairo_create(s));
      cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr.get());
      cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
      layer.paint({cr.get(), cam, 1});
    };
    paint();
    // The first paint issues the requests and the main loop delivers the answers, so the loop
    // turns it by hand without blocking. Failed tiles must count as settled too, or the 404 tests
    // would run to the limit of 5000 turns of 1 ms, about five seconds.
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
  std::vector<std::string> queries;
  std::shared_ptr<HttpFetch> client;
};

TEST_F(RasterServer, PngAndWebpTilesDrawTheirPixels) {
  const Camera cam{{41.88, -87.63}, 6, 256, 256};
  RasterTileOptions o;
  // No fade, so a tile is at full strength in the paint that follows its arrival and the exact
  // colour can be read.
  o.fadeInMs = 0;
  o.provider = templateProvider(base + "/png/{z}/{x}/{y}.png", client);
  RasterTileLayer pngLayer(o);
  // The PNG's 200, 40, 30 is C8 28 1E in hex; the WebP's 20, 120, 220 below is 14 78 DC.
  EXPECT_EQ(paintSettled(pngLayer, cam), 0xC8281Eu);
  o.provider = templateProvider(base + "/webp/{z}/{x}/{y}.webp", client);
  RasterTileLayer webpLayer(o);
  EXPECT_EQ(paintSettled(webpLayer, cam), 0x1478DCu);
}

TEST_F(RasterServer, ColourMatrixOverzoomAndErrors) {
  RasterTileOptions o;
  o.fadeInMs = 0;
  // The camera below is at zoom 7.6, beyond this limit, so the layer has to enlarge zoom 5 tiles;
  // the recorded paths confirm that no deeper tile was asked for.
  o.maxNativeZoom = 5;
  o.provider = templateProvider(base + "/png/{z}/{x}/{y}.png", client);
  // Swap red and blue.
  o.colorMatrix = ColorMatrix{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  RasterTileLayer layer(o);
  // The matrix is four rows of five, one row per output channel. Red takes the input's blue and
  // blue its red, so (200, 40, 30) becomes (30, 40, 200), which is 1E 28 C8.
  EXPECT_EQ(paintSettled(layer, {{41.88, -87.63}, 7.6, 256, 256}), 0x1E28C8u);
  for (const auto& p : paths) EXPECT_EQ(p.rfind("/png/5/", 0), 0u) << p;  // drawn from zoom 5

  std::vector<std::pair<tk::vector::TileId, std::string>> errors;
  RasterTileOptions bad;
  bad.provider = templateProvider(base + "/missing/{z}/{x}/{y}.png", client);
  bad.onError = [&](tk::vector::TileId t, const std::string& why) { errors.emplace_back(t, why); };
  RasterTileLayer missing(bad);
  // The pixel is ignored; the call is there to turn the main loop until the failures have come
  // back.
  paintSettled(missing, {{0, 0}, 2, 256, 256});
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].second.find("HTTP 404"), std::string::npos);
  // Both layers report into this one vector, which onError captures by reference. Emptying it
  // makes errors[0] below the junk layer's own.
  errors.clear();
  bad.provider = templateProvider(base + "/junk/{z}/{x}/{y}.png", client);
  RasterTileLayer junkLayer(bad);
  paintSettled(junkLayer, {{0, 0}, 2, 256, 256});
  ASSERT_FALSE(errors.empty());
  // The server answered 200 here, so this error comes from decoding the body and not from the HTTP
  // status.
  EXPECT_EQ(errors[0].second, "not an image");
}

// A parameter's value is percent-encoded as a whole, so `&` cannot start a second parameter and
// `/../` cannot change the path. A placeholder with no value given, {s} here, expands to nothing.
TEST_F(RasterServer, NamedParametersStayOneEncodedValue) {
  EXPECT_EQ(expandTileTemplate("/r/{z}/{x}/{y}.png?v={v}&s={s}", {3, 1, 2}, {{"v", "a&b/../x"}}),
            "/r/3/1/2.png?v=a%26b%2F..%2Fx&s=");
  RasterTileOptions o;
  o.provider = templateProvider(base + "/png/{z}/{x}/{y}.png?v={v}", client, {{"v", "a&b/../x"}});
  RasterTileLayer layer(o);
  paintSettled(layer, {{41.88, -87.63}, 6, 256, 256});
  ASSERT_FALSE(queries.empty());
  // Splits on & first and decodes afterwards. One entry whose decoded value is the original string
  // therefore proves that the & travelled encoded.
  GHashTable* params = g_uri_parse_params(queries[0].c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr);
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(g_hash_table_size(params), 1u);
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(params, "v")), "a&b/../x");
  g_hash_table_unref(params);
  for (const auto& p : paths) EXPECT_EQ(p.rfind("/png/6/", 0), 0u) << p;
}

// Each policy first loads a good image, then reloads from a provider that answers 404. `keep`
// leaves the old image and reports, `clear` leaves a transparent pixel and reports, `ignore`
// leaves the old image and stays silent.
TEST_F(RasterServer, AFailedReloadKeepsClearsOrIgnores) {
  const Camera cam{{41.88, -87.63}, 6, 256, 256};
  struct Case {
    TileErrorPolicy policy;
    std::uint32_t after;
    bool reported;
  };
  for (const Case& c : {Case{TileErrorPolicy::keep, 0xC8281Eu, true}, Case{TileErrorPolicy::clear, 0u, true},
                        Case{TileErrorPolicy::ignore, 0xC8281Eu, false}}) {
    int errors = 0;
    RasterTileOptions o;
    o.fadeInMs = 0;
    o.errorPolicy = c.policy;
    o.onError = [&](tk::vector::TileId, const std::string&) { ++errors; };
    o.provider = templateProvider(base + "/png/{z}/{x}/{y}.png", client);
    RasterTileLayer layer(o);
    EXPECT_EQ(paintSettled(layer, cam), 0xC8281Eu);
    const int before = layer.requested();
    layer.setProvider(templateProvider(base + "/missing/{z}/{x}/{y}.png", client));
    EXPECT_EQ(paintSettled(layer, cam), c.after) << int(c.policy);
    // requested() is a running total that setProvider does not reset, so asking for the same tiles
    // a second time doubles it.
    EXPECT_EQ(layer.requested(), 2 * before);  // every tile asked again
    EXPECT_EQ(errors > 0, c.reported);
  }
  // A reload that succeeds replaces the image.
  RasterTileOptions o;
  o.fadeInMs = 0;
  o.provider = templateProvider(base + "/png/{z}/{x}/{y}.png", client);
  RasterTileLayer layer(o);
  paintSettled(layer, cam);
  layer.setProvider(templateProvider(base + "/webp/{z}/{x}/{y}.webp", client));
  EXPECT_EQ(paintSettled(layer, cam), 0x1478DCu);
}

// Answers nothing until told; records what was asked.
struct HeldProvider : RasterTileProvider {
  std::vector<tk::vector::TileId> asked;
  // Callbacks in the order of the fetches, held until a test calls them, so the test decides when
  // and how a tile settles.
  std::vector<std::function<void(std::optional<std::string>, std::string)>> pending;
  void fetch(tk::vector::TileId t, std::function<void(std::optional<std::string>, std::string)> done) override {
    asked.push_back(t);
    pending.push_back(std::move(done));
  }
  void answerAll(const std::string& bytes) {
    // Takes the list out before calling anything, so a fetch made from inside a callback is queued
    // for the next round and does not alter the vector being walked.
    auto all = std::move(pending);
    pending.clear();
    for (std::size_t i = 0; i < all.size(); ++i) {
      // Odd positions get the bytes and even ones a refusal, so two or more pending tiles cover
      // both outcomes; a single one is refused.
      if (i % 2) all[i](bytes, {});
      else all[i](std::nullopt, "refused");
    }
  }
};

// Paints once without turning the main loop, so what has been asked for afterwards was asked for
// during the paint itself.
void paintOnce(RasterTileLayer& layer, Camera cam) {
  CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(cam.width), int(cam.height)));
  CairoContext cr(cairo_create(s.get()));
  layer.paint({cr.get(), cam, 1});
}

// Runs up to n rounds of ready main-loop work without blocking; it does not wait for something
// that is not ready yet.
void pumpTurns(int n) {
  for (int i = 0; i < n; ++i) g_main_context_iteration(nullptr, FALSE);
}

TEST(RasterCounting, TilesSettlingTogetherGiveOneNotification) {
  auto held = std::make_shared<HeldProvider>();
  int notified = 0;
  auto counting = std::make_shared<CountingTileProvider>(held, [&] { ++notified; });
  RasterTileOptions o;
  o.provider = counting;
  RasterTileLayer layer(o);
  paintOnce(layer, {{41.88, -87.63}, 6.5, 512, 512});
  const int asked = counting->requested();
  ASSERT_GE(asked, 4);
  EXPECT_FALSE(counting->ready());
  held->answerAll(solidPng(1, 2, 3));  // failures and images alike settle
  EXPECT_EQ(counting->settled(), asked);
  EXPECT_TRUE(counting->ready());
  // The callback waits for a turn of the main loop. That is how several tiles settling in one go
  // end in a single notification.
  EXPECT_EQ(notified, 0);  // not inline
  pumpTurns(20);
  EXPECT_EQ(notified, 1);

  // Nothing asked is not ready; a provider gone before its turn notifies nobody.
  auto idle = std::make_shared<CountingTileProvider>(held, [&] { ++notified; });
  EXPECT_FALSE(idle->ready());
  idle->fetch({2, 1, 1}, [](std::optional<std::string>, std::string) {});
  // The only pending fetch is refused, which settles it and leaves a notification due. Dropping
  // the provider before the loop turns must cancel it, so the count stays at 1.
  held->answerAll("x");
  idle.reset();
  pumpTurns(20);
  EXPECT_EQ(notified, 1);
}

TEST(RasterCounting, MinimumZoomLoadAheadAndStartAfterTheFrame) {
  const Camera cam{{41.88, -87.63}, 6, 256, 256};
  // Builds a new layer and provider for each set of options, paints once, turns the loop `turns`
  // times and returns how many tiles were asked for. With 0 turns it counts only requests made
  // inside the paint.
  auto count = [&](RasterTileOptions o, int turns) {
    auto held = std::make_shared<HeldProvider>();
    o.provider = held;
    RasterTileLayer layer(o);
    paintOnce(layer, cam);
    pumpTurns(turns);
    return held->asked.size();
  };
  RasterTileOptions plain;
  const std::size_t inView = count(plain, 0);
  ASSERT_GE(inView, 1u);
  RasterTileOptions shallow;
  // Above the camera's zoom of 6, so no tile may be requested, not even on later turns.
  shallow.minShownZoom = 6.5;
  EXPECT_EQ(count(shallow, 5), 0u);
  RasterTileOptions ahead;
  ahead.loadAhead = 1;
  EXPECT_GT(count(ahead, 0), inView + 4);
  // Loading ahead keeps to the bounds: a box of the view's own tiles asks for nothing more.
  auto held = std::make_shared<HeldProvider>();
  RasterTileOptions boxed = ahead;
  boxed.provider = held;
  // A box shrunk to the camera's centre point touches one tile, so only that one may be asked for
  // although loadAhead is 1. At zoom 6, with 64 columns, it is column 16: (-87.63 + 180) / 360 ×
  // 64 is about 16.4.
  boxed.bounds = GeoBox{-87.63, 41.88, -87.63, 41.88};
  RasterTileLayer layer(boxed);
  paintOnce(layer, cam);
  ASSERT_EQ(held->asked.size(), 1u);
  EXPECT_EQ(held->asked.front().x, tileColumn(-87.63, 6));
  EXPECT_EQ(held->asked.front().y, tileRow(41.88, 6));
  RasterTileOptions later;
  // The paint itself asks for nothing; after a few turns of the loop the same tiles as in the
  // plain case have been requested.
  later.startAfterFrame = true;
  EXPECT_EQ(count(later, 0), 0u);
  EXPECT_EQ(count(later, 5), inView);
}

// A view across the 180th meridian asks for the grid's tiles on either side of it and draws them
// both, each where its copy of the world lies; a layer with bounds keeps to the first copy.
TEST(RasterWrap, AViewAcrossTheDateLineDrawsTheTilesOfBothSides) {
  auto held = std::make_shared<HeldProvider>();
  RasterTileOptions o;
  o.provider = held;
  o.fadeInMs = 0;
  RasterTileLayer layer(o);
  // Zoom 3 has 8 columns of 256 px. The view reaches 250 px to either side of the meridian, less
  // than one tile, so it touches column 7 and the next one, which wraps from 8 to 0.
  const Camera cam{{0, 180}, 3, 500, 256};
  paintOnce(layer, cam);
  std::set<int> columns;
  for (const auto& t : held->asked) {
    EXPECT_EQ(t.z, 3);
    EXPECT_GE(t.x, 0);
    EXPECT_LT(t.x, 8);
    columns.insert(t.x);
  }
  EXPECT_EQ(columns, (std::set<int>{7, 0})) << "the last column west of the meridian, the first east of it";
  // Every tile answered: the whole view is drawn, the east half too.
  const std::size_t answered = held->pending.size();
  ASSERT_GE(answered, 4u);
  for (auto& done : held->pending) done(solidPng(200, 40, 20), {});
  held->pending.clear();
  // Decoding happens off this thread, so an answered tile counts as ready only some turns later;
  // painting at once could miss it.
  for (int i = 0; i < 5000 && layer.readyTiles() < answered; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 500, 256));
  {
    CairoContext cr(cairo_create(s.get()));
    layer.paint({cr.get(), cam, 1});
  }
  cairo_surface_flush(s.get());
  auto pixel = [&](int x, int y) {
    return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s.get()) +
                                                   y * cairo_image_surface_get_stride(s.get()) + x * 4);
  };
  // The meridian lies at x = 250, so x = 100 tests column 7 and x = 400 the wrapped column 0.
  EXPECT_EQ(pixel(100, 128) & 0xFFFFFF, 0xC82814u);
  EXPECT_EQ(pixel(400, 128) & 0xFFFFFF, 0xC82814u);

  auto boundedHeld = std::make_shared<HeldProvider>();
  RasterTileOptions bounded;
  bounded.provider = boundedHeld;
  // The box spans the whole world, yet it stops at 180°, so the half of the view east of the
  // meridian asks for nothing.
  bounded.bounds = GeoBox{-180, -60, 180, 60};
  RasterTileLayer kept(bounded);
  paintOnce(kept, {{0, 180}, 3, 500, 256});
  for (const auto& t : boundedHeld->asked) EXPECT_EQ(t.x, 7) << "only the first copy's columns";
}

// Beyond the byte budget the tiles drawn longest ago go, not those first in tile order, and never
// the view's own: three one-tile views, a budget of two tiles.
TEST(RasterBudget, TheTilesDrawnLongestAgoGoFirst) {
  auto held = std::make_shared<HeldProvider>();
  RasterTileOptions o;
  o.provider = held;
  o.keepBuffer = 0;
  o.fadeInMs = 0;
  // Room for two decoded tiles of 256 × 256 pixels at 4 bytes each, 524288 bytes in all.
  o.byteBudget = 2 * 256 * 256 * 4;
  RasterTileLayer layer(o);
  // A 200-px view centred on one tile of zoom 6 holds that tile alone.
  auto view = [](int x, int y) {
    // Inverts the Web Mercator projection at the tile's middle; n is the 64 tiles per side at zoom
    // 6. For x = 40 the longitude is 40.5 / 64 × 360 - 180 = 47.8125. The view reaches 100 px from
    // that middle, inside the tile's 128.
    const double n = 64, pi = std::acos(-1.0);
    const double lon = (x + 0.5) / n * 360 - 180;
    const double lat = std::atan(std::sinh(pi * (1 - 2 * (y + 0.5) / n))) * 180 / pi;
    return Camera{{lat, lon}, 6, 200, 200};
  };
  const std::string png = solidPng(9, 9, 9);
  // Paints to ask for the tile, answers it, waits for the decoded image and paints again so that
  // the tile counts as drawn. If the tile is already held, nothing is pending and the wait is
  // skipped.
  auto show = [&](Camera cam) {
    paintOnce(layer, cam);
    auto pending = std::move(held->pending);
    held->pending.clear();
    for (auto& done : pending) done(png, {});
    const std::size_t before = layer.readyTiles();
    for (int i = 0; i < 5000 && !pending.empty() && layer.readyTiles() == before; ++i) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    paintOnce(layer, cam);
  };
  const Camera a = view(10, 20), b = view(40, 20), c = view(25, 30);
  show(a);
  show(b);
  ASSERT_EQ(held->asked.size(), 2u);
  show(a);  // drawn again: now b is the older
  show(c);
  // c made three tiles, one over the budget. b was drawn longest ago, so a and c remain.
  EXPECT_EQ(layer.readyTiles(), 2u);
  const std::size_t asked = held->asked.size();
  // Whether a tile was kept shows in the requests: painting a asks for nothing, while painting b
  // has to fetch it again.
  paintOnce(layer, a);
  EXPECT_EQ(held->asked.size(), asked) << "a was kept";
  paintOnce(layer, b);
  EXPECT_EQ(held->asked.size(), asked + 1) << "b went";
}

}  // namespace
}  // namespace tk::map
