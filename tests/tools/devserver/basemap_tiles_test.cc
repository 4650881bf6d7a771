/*
 * Fetches basemap tiles from a dev server over HTTP, decodes them with the toolkit's vector code
 * and checks what they contain and how they look when drawn. Places are given as longitude and
 * latitude, turned into tile units, and tested against the polygons of a layer or against a pixel
 * of the rendered tile. Expected colours are read from the application's dark style, so drawing
 * and expectation share one source. The last test builds a data folder of its own to show which
 * file names become tiles.
 */
#include "tools/devserver/basemap_tiles.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_server.h"
#include "toolkit/platform/fonts.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/vector/renderer.h"
#include "tools/devserver/devserver.h"
#include "tools/devserver/outlines.h"

namespace hv::devserver {
namespace {

using testing::run;

// A status of 0 stands for a request that got no response.
struct Fetched {
  int status = 0;
  std::string body;
};

Fetched fetch(Devserver& ds, const std::string& path) {
  // Keeps just the origin of the tile template, so that callers can supply the complete path,
  // malformed ones included.
  const std::string base = ds.addresses().basemapTemplate.substr(0, ds.addresses().basemapTemplate.find("/halvane-basemap/"));
  tk::HttpClient client;
  auto r = run(client.send(tk::HttpRequest::get(base + path)));
  if (!r) return {};
  return {r->status, r->body};
}

std::string tileUrl(int z, int x, int y) {
  return "/halvane-basemap/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".mvt";
}

nlohmann::json darkStyle() {
  std::ifstream in(std::string(HV_SOURCE_DIR) + "/assets/basemap/protomaps-black.style.json");
  return nlohmann::json::parse(in);
}

// A paint colour of the style as the 0xRRGGBB of an opaque pixel.
std::uint32_t colourOf(const nlohmann::json& style, std::string_view layer, const char* property) {
  for (const auto& l : style["layers"]) {
    if (l["id"] == layer) {
      // Channels run from 0 to 1 and are rounded to 0–255 with red in the high byte, the layout of
      // a Cairo pixel once its alpha is masked off. The property must be a plain colour string; an
      // expression would throw here.
      auto c = tk::vector::parseColor(l["paint"][property].get<std::string>()).value();
      return (std::uint32_t(std::lround(c.r * 255)) << 16) | (std::uint32_t(std::lround(c.g * 255)) << 8) |
             std::uint32_t(std::lround(c.b * 255));
    }
  }
  // Records a failure without stopping the test; the 0 returned is also the value of black.
  ADD_FAILURE() << "no layer " << layer;
  return 0;
}

// Gives the index and not the layer itself because the decoded geometry is a separate list in the
// same order as the layers. Check for -1 before using it as an index.
int layerIndex(const tk::vector::PreparedTile& t, std::string_view name) {
  for (std::size_t i = 0; i < t.tile.layers.size(); ++i) {
    if (t.tile.layers[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Even–odd over every ring of every polygon of the layer: holes and overlapping pieces count.
bool insideLayer(const tk::vector::PreparedTile& t, std::string_view name, double px, double py) {
  const int li = layerIndex(t, name);
  if (li < 0) return false;
  for (const auto& g : t.geometry[static_cast<std::size_t>(li)]) {
    // Parity starts again for each feature, so a hole cancels its own outer ring, but two features
    // that overlap can't cancel each other.
    bool inside = false;
    for (const auto& ring : g.parts) {
      // j trails i and starts at the last point, so the edge that closes the ring is tested as
      // well. For an empty ring j wraps round, but the body never runs.
      for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const auto &a = ring[i], &b = ring[j];
        // An edge counts when exactly one end lies below the point's y, so a shared vertex is not
        // counted twice and a level edge is skipped, which also keeps the divisor from being zero.
        // For an edge from (10, 0) to (10, 20) and the point (5, 10), the crossing is at x = 10; 5
        // is less, so the state flips.
        if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x) inside = !inside;
      }
    }
    if (inside) return true;
  }
  return false;
}

// Where a lon/lat lies in tile z/x/y, in tile units.
std::pair<double, double> inTile(double lon, double lat, int z, int x, int y) {
  const MPoint m = mercator(lon, lat);
  const double n = std::ldexp(1.0, z);
  // The projected point is a fraction of the world's width and height; times 2^z it counts tiles,
  // and less the tile number it is the share of this tile. Longitude -87.3 at zoom 7 gives 0.2575
  // * 128 = 32.96, so in column 32 it lies at 0.96 * 4096, about 3932.
  return {(m.x * n - x) * 4096, (m.y * n - y) * 4096};
}

TEST(BasemapTiles, AChicagoTileRendersWaterRoadsAndLabelsWithTheDarkStyle) {
  tk::ManualClock clock(std::chrono::system_clock::now());
  Devserver ds({.clock = &clock});
  // West Loop and River North: the river, the expressways, named streets.
  auto got = fetch(ds, tileUrl(13, 2101, 3044));
  ASSERT_EQ(got.status, 200);
  std::string error;
  auto tile = tk::vector::prepareTile(got.body, &error);
  ASSERT_TRUE(tile) << error;
  for (const char* layer : {"earth", "water", "roads", "landuse", "buildings"}) {
    EXPECT_GE(layerIndex(*tile, layer), 0) << layer;
  }
  const auto* roads = tile->tile.layer("roads");
  ASSERT_NE(roads, nullptr);
  std::set<std::string> kinds;
  int named = 0;
  for (const auto& f : roads->features) {
    if (const auto* k = roads->property(f, "kind")) kinds.insert(k->string);
    named += roads->property(f, "name") != nullptr;
  }
  // The set must match exactly, so an unexpected kind of road fails as much as a missing one.
  EXPECT_EQ(kinds, (std::set<std::string>{"highway", "major_road", "minor_road", "rail"}));
  EXPECT_GT(named, 10);

  // Must come before the render, which lays out the road labels counted at the end.
  ASSERT_TRUE(tk::registerFonts(tk::fontsDir()));
  const auto style = darkStyle();
  auto read = tk::vector::readTheme(style, "dark");
  ASSERT_TRUE(read.theme) << read.error;
  const auto& theme = *read.theme;
  const int size = 512;
  tk::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  auto cr = cairo_create(surface.get());
  std::vector<tk::vector::PlacedLabel> placed;
  // The surface is as large as the tile size, so the tile fills it. The placed list receives the
  // labels that were set, which lets the test check their text without reading pixels.
  tk::vector::renderTile(cr, *tile, theme, {.zoom = 13, .tileSize = size, .placed = &placed});
  cairo_destroy(cr);
  // Cairo needs a flush before its pixel memory is read directly.
  cairo_surface_flush(surface.get());
  // Pixels of the style's water fill and of each road line colour.
  auto count = [&](std::uint32_t rgb) {
    const auto* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    int n = 0;
    for (int y = 0; y < size; ++y) {
      // The stride is in bytes, so the row offset is added to the byte pointer before the cast to
      // 32-bit pixels.
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
      // Masking drops the alpha byte. Edge pixels blended by antialiasing have other values and
      // are not counted, so the totals stand for solid colour.
      for (int x = 0; x < size; ++x) n += (row[x] & 0xffffff) == rgb;
    }
    return n;
  };
  auto colour = [&](const char* layer, const char* property) { return colourOf(style, layer, property); };
  EXPECT_GT(count(colour("water", "fill-color")), 200);
  EXPECT_GT(count(colour("roads_highway", "line-color")), 200);
  EXPECT_GT(count(colour("roads_major_road", "line-color")), 200);
  int roadLabels = 0;
  for (const auto& l : placed) roadLabels += l.layer == "roads_label" && !l.text.empty();
  EXPECT_GT(roadLabels, 2);
}

TEST(BasemapTiles, AtZoomSevenLakeMichiganIsNoLandAndAStateBorderCrosses) {
  tk::ManualClock clock(std::chrono::system_clock::now());
  Devserver ds({.clock = &clock});
  // This tile spans longitudes -90 to -87.19 and latitudes of about 40.98 to 43.07, so the points
  // below must stay within that range; the lake point is close to the eastern edge.
  const int z = 7, x = 32, y = 47;  // Chicago, the lake's southern half, Wisconsin's border
  auto got = fetch(ds, tileUrl(z, x, y));
  ASSERT_EQ(got.status, 200);
  auto tile = tk::vector::prepareTile(got.body);
  ASSERT_TRUE(tile);
  auto [lakeX, lakeY] = inTile(-87.3, 42.3, z, x, y);
  auto [ilX, ilY] = inTile(-88.5, 41.5, z, x, y);
  auto [wiX, wiY] = inTile(-88.5, 42.8, z, x, y);
  // The lake is tested as a gap in the land, which is also why the drawing below expects the
  // background colour there.
  EXPECT_FALSE(insideLayer(*tile, "earth", lakeX, lakeY));
  EXPECT_TRUE(insideLayer(*tile, "earth", ilX, ilY));
  EXPECT_TRUE(insideLayer(*tile, "earth", wiX, wiY));

  // The Illinois–Wisconsin line: a state border running across the tile near 42.5°N.
  const auto* b = tile->tile.layer("boundaries");
  ASSERT_NE(b, nullptr);
  const int bi = layerIndex(*tile, "boundaries");
  const double border = inTile(-88.5, 42.5, z, x, y).second;
  bool crosses = false;
  for (std::size_t i = 0; i < b->features.size(); ++i) {
    const auto* kind = b->property(b->features[i], "kind_detail");
    if (!kind || kind->number != 4) continue;
    for (const auto& part : tile->geometry[static_cast<std::size_t>(bi)][i].parts) {
      // The limits start the wrong way round, so a part with no point near the border gives 0 -
      // 4096 and can't pass the width test.
      float lo = 4096, hi = 0;
      for (const auto& p : part) {
        // Near means within 64 of the tile's 4096 units, to allow for a border that is not
        // perfectly straight.
        if (std::abs(p.y - border) < 64) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
      }
      // One part alone must span about a quarter of the tile; short pieces are not added together.
      crosses |= hi - lo > 1000;
    }
  }
  EXPECT_TRUE(crosses);

  // Drawn as the map draws it: the lake in the style's background colour, Illinois in earth's.
  const auto style = darkStyle();
  auto theme = tk::vector::readTheme(style, "dark");
  ASSERT_TRUE(theme.theme);
  // At 256 pixels a side, one pixel covers 4096 / 256 = 16 tile units, the divisor used by the
  // pixel lookup below. The lake's 3932 falls in pixel column 245.
  auto surface = tk::vector::renderTileSurface(*tile, *theme.theme, z, 256);
  cairo_surface_flush(surface.get());
  auto pixel = [&](double tx, double ty) {
    const auto* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    return reinterpret_cast<const std::uint32_t*>(data + int(ty / 16) * stride)[int(tx / 16)] & 0xffffff;
  };
  EXPECT_EQ(pixel(lakeX, lakeY), colourOf(style, "background", "background-color"));
  EXPECT_EQ(pixel(ilX, ilY), colourOf(style, "earth", "fill-color"));

  // Made once, kept after.
  EXPECT_EQ(ds.basemap().keptTiles(), 1u);
  EXPECT_EQ(fetch(ds, tileUrl(z, x, y)).body, got.body);
  EXPECT_EQ(ds.basemap().keptTiles(), 1u);
}

TEST(BasemapTiles, TheWorldTileHasLandAndBordersAndBadTileNumbersAnswer404) {
  tk::ManualClock clock(std::chrono::system_clock::now());
  Devserver ds({.clock = &clock});
  auto world = tk::vector::prepareTile(fetch(ds, tileUrl(0, 0, 0)).body);
  ASSERT_TRUE(world);
  // Kansas and central Africa are land, the mid-Atlantic and mid-Pacific are not.
  auto at = [&](double lon, double lat) {
    auto [px, py] = inTile(lon, lat, 0, 0, 0);
    return insideLayer(*world, "earth", px, py);
  };
  EXPECT_TRUE(at(-98, 38.5));
  EXPECT_TRUE(at(22, 5));
  EXPECT_FALSE(at(-40, 30));
  EXPECT_FALSE(at(-150, 0));
  std::set<double> details;
  const auto* b = world->tile.layer("boundaries");
  ASSERT_NE(b, nullptr);
  for (const auto& f : b->features) details.insert(b->property(f, "kind_detail")->number);
  // Both values must occur in the world tile, and no other.
  EXPECT_EQ(details, (std::set<double>{2, 4}));

  // Covers zoom 14, one above the highest used here, and numbers just past the grid: zoom 13 has
  // columns 0 to 8191, and zoom 0 a single row. The rest are spellings a lenient number parser
  // might let through, such as a plus sign or leading zeros, and paths with a wrong ending or
  // number of parts.
  for (const char* path : {"/halvane-basemap/14/0/0.mvt", "/halvane-basemap/13/8192/0.mvt",
                           "/halvane-basemap/0/0/1.mvt", "/halvane-basemap/-1/0/0.mvt",
                           "/halvane-basemap/7/32/-1.mvt", "/halvane-basemap/7/+32/47.mvt",
                           "/halvane-basemap/7/32/47.png", "/halvane-basemap/7/32/47",
                           "/halvane-basemap/7/32/47.mvt/1", "/halvane-basemap/7/32/a.mvt",
                           "/halvane-basemap/7/32.mvt", "/halvane-basemap/00000013/0/0.mvt",
                           "/halvane-basemap/13/2101/3044.mvt.gz"}) {
    EXPECT_EQ(fetch(ds, path).status, 404) << path;
  }
  // The one kept tile is the world tile from above, so the refused requests left nothing in the
  // store.
  EXPECT_EQ(ds.basemap().keptTiles(), 1u);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string gzip(const std::string& in) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead of
  // its own.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Asked after the stream is set up, so the bound reflects those settings. With that much room a
  // single deflate call with Z_FINISH can complete the output, and the string is then cut to the
  // bytes written.
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Another data folder: its tiles are the ones converted, gzipped or not; names that are no tile
// are left alone, and the rest of the world is cut from the outlines.
TEST(BasemapTiles, EveryTileOfTheDataFolderIsConvertedAndServed) {
  const std::string data = std::string(HV_SOURCE_DIR) + "/tools/devserver/data";
  // GLib allocates the returned path, so it is copied into a string and freed at once.
  gchar* raw = g_dir_make_tmp("basemap-XXXXXX", nullptr);
  ASSERT_NE(raw, nullptr);
  const std::string dir = raw;
  g_free(raw);
  g_mkdir((dir + "/tiles").c_str(), 0700);
  g_mkdir((dir + "/basemap").c_str(), 0700);
  // An ASSERT needs a function returning void, and a failure here leaves this lambda, not the
  // whole test.
  auto write = [](const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
  };
  // The server takes its whole data folder from dir, so the outlines have to be copied along with
  // the tiles.
  for (const char* f : {"states-10m.json", "countries-110m.json"}) {
    write(dir + "/basemap/" + f, slurp(data + "/basemap/" + f));
  }
  // The same bytes are written under four names, so differences in what is served come from the
  // name alone.
  const std::string street = slurp(data + "/tiles/13-2101-3044.mvt");
  write(dir + "/tiles/13-2101-3044.mvt.gz", gzip(street));
  // Moved to another place, it is served there.
  write(dir + "/tiles/12-1050-1522.mvt", street);
  // Zoom 14 is out of range and .txt is no tile ending; neither may keep the server from starting
  // or serving the rest.
  write(dir + "/tiles/14-1-1.mvt", street);
  write(dir + "/tiles/13-2101-3043.txt", street);

  tk::ManualClock clock(std::chrono::system_clock::now());
  {
    // The inner block destroys the server before its data folder is removed below.
    Devserver ds({.clock = &clock, .dataDir = dir});
    auto roadsOf = [&](int z, int x, int y) -> std::size_t {
      auto got = fetch(ds, tileUrl(z, x, y));
      auto tile = tk::vector::prepareTile(got.body);
      if (got.status != 200 || !tile) return 999999;
      const auto* roads = tile->tile.layer("roads");
      return roads ? roads->features.size() : 0;
    };
    EXPECT_GT(roadsOf(13, 2101, 3044), 100u);
    EXPECT_GT(roadsOf(12, 1050, 1522), 100u);
    // The .txt file is passed over, so this tile is cut from the outlines, which bring no roads.
    EXPECT_EQ(roadsOf(13, 2101, 3043), 0u);
    EXPECT_EQ(roadsOf(13, 1, 1), 0u);
  }
  // g_remove deletes a directory only when it is empty, so the files come first, then the two
  // subfolders, and last the folder itself as the empty suffix. A file added to the test must be
  // added here too.
  for (const char* f : {"/basemap/states-10m.json", "/basemap/countries-110m.json", "/tiles/13-2101-3044.mvt.gz",
                        "/tiles/12-1050-1522.mvt", "/tiles/14-1-1.mvt", "/tiles/13-2101-3043.txt", "/tiles",
                        "/basemap", ""}) {
    g_remove((dir + f).c_str());
  }
}

}  // namespace
}  // namespace hv::devserver
