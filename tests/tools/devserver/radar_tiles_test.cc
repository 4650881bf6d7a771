#include "tools/devserver/radar_tiles.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <cmath>
#include <numbers>
#include <set>

#include "app/data/level2/moment_palette.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"
#include "toolkit/platform/http_client.h"
#include "tests/support/pump_until.h"
#include "tests/support/patient_http.h"

namespace hv::devserver {
namespace {

using testing::run;
using namespace std::chrono_literals;

// 2026-12-14 12:00:00 UTC.
const tk::TimePoint kTilesNoon = tk::TimePoint{} + std::chrono::seconds(1797249600);

tk::HttpResponse tileGet(const std::string& url) {
  tk::HttpClient client(testing::patientHttp());
  tk::HttpRequest r;
  r.url = url;
  auto response = run(client.send(std::move(r)));
  EXPECT_TRUE(response) << url;
  return response ? *response : tk::HttpResponse{};
}

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;  // Cairo's native ARGB
  int opaque() const {
    return int(std::count_if(argb.begin(), argb.end(), [](std::uint32_t p) { return (p >> 24) != 0; }));
  }
};

// Read as any PNG reader would.
std::optional<Image> decodePng(const std::string& bytes) {
  struct Cursor {
    const std::string* s;
    std::size_t at = 0;
  } cursor{&bytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* c, unsigned char* out, unsigned int n) {
        auto* cur = static_cast<Cursor*>(c);
        if (cur->at + n > cur->s->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, cur->s->data() + cur->at, n);
        cur->at += n;
        return CAIRO_STATUS_SUCCESS;
      },
      &cursor);
  std::optional<Image> out;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    Image img{cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), {}};
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < img.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
      img.argb.insert(img.argb.end(), row, row + img.width);
    }
    out = std::move(img);
  }
  cairo_surface_destroy(s);
  return out;
}

// Every colour a moment's palette draws for 8-bit codes of the given scale, as Cairo's ARGB.
std::set<std::uint32_t> paletteColours(const char* moment, double offset, double scale) {
  std::set<std::uint32_t> out;
  for (std::uint32_t c : MomentPalette::forMoment(moment)->lookup(8, offset, scale)) {
    if (c != 0) out.insert((c & 0xFF000000u) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  }
  return out;
}

// The slippy-map tile holding a point.
TileAddress tileAt(double lat, double lon, int z) {
  const double n = double(1 << z);
  const double y = (1 - std::asinh(std::tan(lat * std::numbers::pi / 180)) / std::numbers::pi) / 2 * n;
  return {z, int((lon + 180) / 360 * n), int(y)};
}

std::string tilePath(TileAddress t) {
  return std::to_string(t.z) + "/" + std::to_string(t.x) + "/" + std::to_string(t.y) + ".png";
}

std::int64_t scanOf(tk::TimePoint t) {
  return (std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() - 120000) / 300000;
}

class RadarTilesTest : public ::testing::Test {
 protected:
  RadarTilesTest() : recorded(std::string(HV_SOURCE_DIR) + "/tools/devserver/data") {
    // Two KLOT volumes, one of each other radar; KDMX and TORD start after the scan of noon.
    ds.radarTiles().setVolumes(
        [this](const std::string& site) {
          if (site == "KLOT") return recorded.volumes(site, {kTilesNoon - 12min, kTilesNoon - 6min});
          if (site == "TORD") return recorded.volumes(site, {kTilesNoon - 3min});
          if (site == "KDMX") return recorded.volumes(site, {kTilesNoon - 4min});
          return std::vector<KeptVolume>{};
        },
        {"KDMX", "KLOT", "TORD"});
  }
  std::string radar(const std::string& rest) const { return ds.addresses().radarTiles + rest; }

  RecordedVolumes recorded;
  tk::ManualClock clock{kTilesNoon};
  Devserver ds{{.clock = &clock}};
};

TEST_F(RadarTilesTest, TheCatalogListsTheMadeUpProductsAndTheRadarsWhereTheirDataPutsThem) {
  auto products = nlohmann::json::parse(tileGet(radar("/products.json")).body);
  EXPECT_EQ(products["scan_seconds"], 300);
  EXPECT_EQ(products["scan"], scanOf(kTilesNoon));
  EXPECT_EQ(products["products"][0]["slug"], "n0q");
  EXPECT_GE(products["products"][0]["lags"].size(), 11u);  // a full loop of 12 frames
  std::set<std::pair<std::string, std::string>> site;
  for (const auto& p : products["site_products"]) site.emplace(p["slug"], p["network"]);
  EXPECT_EQ(site, (std::set<std::pair<std::string, std::string>>{
                      {"n0q", "NEXRAD"}, {"n0u", "NEXRAD"}, {"tr0", "TWDR"}, {"tv0", "TWDR"}}));

  auto sites = nlohmann::json::parse(tileGet(radar("/sites.json")).body)["sites"];
  ASSERT_EQ(sites.size(), 3u);
  struct Known {
    const char* id;
    double lat, lon;
    const char* network;
  };
  const Known known[] = {{"KLOT", 41.6045, -88.0847, "NEXRAD"}, {"TORD", 41.797, -87.858, "TWDR"}};
  for (const auto& k : known) {
    auto it = std::find_if(sites.begin(), sites.end(), [&](const auto& s) { return s["id"] == k.id; });
    ASSERT_NE(it, sites.end()) << k.id;
    EXPECT_EQ((*it)["network"], k.network);
    EXPECT_NEAR(double((*it)["lat"]), k.lat, 0.03) << k.id;
    EXPECT_NEAR(double((*it)["lon"]), k.lon, 0.03) << k.id;
    EXPECT_FALSE(std::string((*it)["name"]).empty());
  }
}

TEST_F(RadarTilesTest, ScansAreTheStartsOfTheKeptVolumes) {
  auto scans = nlohmann::json::parse(tileGet(radar("/scans.json?site=KLOT&product=n0q")).body)["scans"];
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0]["stamp"], "202612141148");
  EXPECT_EQ(scans[1]["stamp"], "202612141154");
  EXPECT_EQ(tileGet(radar("/scans.json?site=KXYZ&product=n0q")).status, 404);
  EXPECT_EQ(tileGet(radar("/scans.json?site=KLOT&product=tr0")).status, 404);  // not a terminal radar
}

TEST_F(RadarTilesTest, AMosaicTileOverChicagoHoldsEchoesAndOneFarAwayIsTransparent) {
  const std::string over = "/n0q/" + tilePath(tileAt(41.6045, -88.0847, 7)) + "?s=" + std::to_string(scanOf(kTilesNoon));
  auto response = tileGet(radar(over));
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.header("content-type"), "image/png");
  auto image = decodePng(response.body);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 256);
  EXPECT_EQ(image->height, 256);
  EXPECT_GT(image->opaque(), 500);
  const auto ref = paletteColours("REF", 66, 2);
  for (std::uint32_t p : image->argb) {
    if (p >> 24) { ASSERT_TRUE(ref.count(p)) << std::hex << p; }
  }

  // Off Florida no radar reaches: a blank tile of a kept scan.
  const std::string far = "/n0q/" + tilePath(tileAt(27.0, -82.0, 7)) + "?s=" + std::to_string(scanOf(kTilesNoon));
  auto blank = decodePng(tileGet(radar(far)).body);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->width, 256);
  EXPECT_EQ(blank->opaque(), 0);
  // Before the first volume no radar has anything: that scan is not kept.
  const std::string early = "/n0q/" + tilePath(tileAt(41.6045, -88.0847, 7)) + "?s=" +
                            std::to_string(scanOf(kTilesNoon - 20min));
  EXPECT_EQ(tileGet(radar(early)).status, 404);
}

TEST_F(RadarTilesTest, TilesOfOneVolumeDecodeItOnceAndAreKept) {
  const auto klot = tileAt(41.6045, -88.0847, 8);
  const std::string s = "?s=" + std::to_string(scanOf(kTilesNoon));
  tileGet(radar("/n0q/" + tilePath(klot) + s));
  const auto decodes = ds.radarTiles().decodesRun();
  EXPECT_GE(decodes, 1u);
  tileGet(radar("/n0q/" + tilePath({klot.z, klot.x + 1, klot.y}) + s));
  EXPECT_EQ(ds.radarTiles().decodesRun(), decodes);
  const auto drawn = ds.radarTiles().tilesDrawn();
  EXPECT_EQ(tileGet(radar("/n0q/" + tilePath(klot) + s)).status, 200);
  EXPECT_EQ(ds.radarTiles().tilesDrawn(), drawn);
}

TEST_F(RadarTilesTest, ASiteTileDrawsThatRadarsVelocity) {
  auto scans = nlohmann::json::parse(tileGet(radar("/scans.json?site=TORD&product=tv0")).body)["scans"];
  ASSERT_EQ(scans.size(), 1u);
  const std::string stamp = scans[0]["stamp"];
  const std::string path = "/tv0/tord/" + tilePath(tileAt(41.797, -87.858, 9));

  // The stamp of a kept scan and the newest (empty) name the same volume.
  auto image = decodePng(tileGet(radar(path + "?v=" + stamp)).body);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 256);
  EXPECT_GT(image->opaque(), 500);
  EXPECT_EQ(tileGet(radar(path + "?v=")).body, tileGet(radar(path + "?v=" + stamp)).body);

  // Velocity colours, never reflectivity ones, at the radar's own code scale.
  const auto decoded = decodeLowestTilts(recorded.volumes("TORD", {kTilesNoon})[0]);
  ASSERT_TRUE(decoded.velocity);
  const auto vel = paletteColours("VEL", decoded.velocity->offset, decoded.velocity->scale);
  const auto ref = paletteColours("REF", decoded.reflectivity->offset, decoded.reflectivity->scale);
  int velocityOnly = 0;
  for (std::uint32_t p : image->argb) {
    if (!(p >> 24)) continue;
    ASSERT_TRUE(vel.count(p)) << std::hex << p;
    velocityOnly += !ref.count(p);
  }
  EXPECT_GT(velocityOnly, 0);
  EXPECT_EQ(tileGet(radar(path + "?v=202612141200")).status, 404);  // no such scan kept
}

TEST_F(RadarTilesTest, TileAddressesOutsideTheCatalogOrTheGridAre404) {
  const std::string s = "?s=" + std::to_string(scanOf(kTilesNoon));
  const std::string paths[] = {
      "/n0x/7/32/47.png" + s,        // slug not in the catalog
      "/n0u/7/32/47.png" + s,        // a site product is no mosaic
      "/n0q/13/0/0.png" + s,         // deeper than z12
      "/n0q/7/128/47.png" + s,       // x beyond the grid
      "/n0q/7/32/-1.png" + s,        // not a tile number
      "/n0q/7/32/4a.png" + s,        //
      "/n0q/7/32/47.jpg" + s,        //
      "/n0q/7/32/47.png",            // no scan
      "/n0q/7/32/47.png?s=-3",       //
      "/n0q/kxyz/7/32/47.png",       // a site not served
      "/n0q/KLOT/7/32/47.png",       // site names are lower case
      "/tr0/klot/7/32/47.png",       // a terminal product on a NEXRAD site
      "/n0q/tord/7/32/47.png",       // and the reverse
      "/n0q/../7/32/47.png",         //
      "/n0q/klot/7/32/47.png?v=1",   // a stamp that is not one
      "/n0q/klot/7/32/47/1.png" + s  // one segment too many
  };
  for (const auto& p : paths) EXPECT_EQ(tileGet(radar(p)).status, 404) << p;
  EXPECT_EQ(ds.radarTiles().decodesRun(), 0u);
}

// The decode and drawing of a tile may still be running on the pool when the devserver goes: their
// answers are dropped, never delivered to what is gone.
TEST(RadarTiles, WorkInFlightOutlivesTheDevserverHarmlessly) {
  tk::ManualClock clock(kTilesNoon);
  auto ds = std::make_unique<Devserver>(Options{.clock = &clock});
  RecordedVolumes recorded(std::string(HV_SOURCE_DIR) + "/tools/devserver/data");
  ds->radarTiles().setVolumes([&](const std::string& site) { return recorded.volumes(site, {kTilesNoon - 1min}); },
                              {"KLOT"});
  tk::HttpClient client;
  auto status = std::make_shared<std::optional<int>>();
  [](tk::HttpClient& c, std::string url, std::shared_ptr<std::optional<int>> out) -> tk::Task<void> {
    auto r = co_await c.send(tk::HttpRequest::get(url));
    *out = r ? r->status : -1;
  }(client, ds->addresses().radarTiles + "/n0q/klot/7/32/47.png?v=", status)
      .detach("tile");
  for (int i = 0; i < 200 && ds->requests().empty(); ++i) g_main_context_iteration(nullptr, TRUE);
  ASSERT_FALSE(ds->requests().empty());
  EXPECT_EQ(ds->radarTiles().decodesRun(), 0u);  // still decoding
  ds.reset();
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (!*status && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  EXPECT_NE(*status, std::optional<int>(200));
}

TEST(Satellite, FramesEveryTenMinutesAndBlankTilesOfEachFormat) {
  tk::ManualClock clock(kTilesNoon + 17min);
  Devserver ds({.clock = &clock});
  const std::string base = ds.addresses().satellite;
  auto frames = nlohmann::json::parse(tileGet(base + "/frames.json").body);
  EXPECT_EQ(frames["latest"], "2026-12-14T12:10:00Z");
  EXPECT_EQ(frames["frames"].back(), frames["latest"]);
  EXPECT_EQ(frames["frames"][frames["frames"].size() - 2], "2026-12-14T12:00:00Z");
  EXPECT_TRUE(std::find(frames["own_frames"].begin(), frames["own_frames"].end(), frames["latest"]) !=
              frames["own_frames"].end());
  EXPECT_LE(frames["detail_min_zoom"], frames["detail_max_zoom"]);
  const std::string t = frames["latest"];

  auto png = tileGet(base + "/geocolor/3/2/3.png?t=" + t);
  ASSERT_EQ(png.status, 200);
  EXPECT_EQ(png.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto image = decodePng(png.body);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 256);
  EXPECT_EQ(image->opaque(), 0);
  for (const std::string& path : {"/detail/8/65/95.webp?t=" + t, std::string("/lights/5/8/11.webp")}) {
    auto webp = tileGet(base + path);
    ASSERT_EQ(webp.status, 200) << path;
    EXPECT_EQ(webp.header("content-type"), "image/webp");
    EXPECT_EQ(webp.body.substr(0, 4), "RIFF");
    EXPECT_EQ(webp.body.substr(8, 4), "WEBP");
    int w = 0, h = 0;
    EXPECT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(webp.body.data()), webp.body.size(), &w, &h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
  }
  const std::string refused[] = {"/geocolor/3/2/3.png?t=2026-12-14T12:05:00Z",  // not a frame
                                 "/geocolor/3/2/3.png",
                                 "/geocolor/8/2/3.png?t=" + t,  // beyond its zooms
                                 "/detail/7/2/3.webp?t=" + t,
                                 "/detail/8/65/95.webp?t=2026-12-14T11:00:00Z",  // a frame without detail
                                 "/lights/5/8/11.png",
                                 "/lights/5/32/11.webp",
                                 "/clouds/5/8/11.webp"};
  for (const auto& path : refused) {
    EXPECT_EQ(tileGet(base + path).status, 404) << path;
  }
}

}  // namespace
}  // namespace hv::devserver

namespace hv::devserver {
namespace {

// As the program runs it: the tiles draw the Level II replay's own volumes, and a scan appears
// only once its volume is complete.
TEST(RadarTiles, DrawTheReplayedVolumesOnceComplete) {
  tk::ManualClock clock(kTilesNoon);
  Options o;
  o.clock = &clock;
  Devserver ds(o);
  ds.level2Replay().start();
  auto completeVolumes = [&] {
    int n = 0;
    for (const auto& v : ds.level2Replay().kept("KLOT")) n += v.complete;
    return n;
  };
  testing::pumpUntil([&] { return completeVolumes() > 0; }, std::chrono::seconds(60));
  ASSERT_EQ(completeVolumes(), 1);

  const std::string base = ds.addresses().radarTiles;
  auto scans = nlohmann::json::parse(tileGet(base + "/scans.json?site=KLOT&product=n0q").body)["scans"];
  ASSERT_EQ(scans.size(), 1u);
  auto tile = decodePng(tileGet(base + "/n0q/klot/7/32/47.png?v=" + scans[0]["stamp"].get<std::string>()).body);
  ASSERT_TRUE(tile);
  EXPECT_GT(tile->opaque(), 500);
  // The newest volume, the same one.
  auto newest = decodePng(tileGet(base + "/n0q/klot/7/32/47.png?v=").body);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->opaque(), tile->opaque());
}

// A fresh devserver lists its radars at once: their places come from the recorded volumes, not
// from the live volumes, whose chunks are out only once retimed (seconds of work) and whose
// newest is at first a bare header.
TEST(RadarTiles, TheReplayedRadarsAreListedAtOnce) {
  tk::ManualClock clock(kTilesNoon);
  Options o;
  o.clock = &clock;
  Devserver ds(o);
  auto sites = nlohmann::json::parse(tileGet(ds.addresses().radarTiles + "/sites.json").body)["sites"];
  std::set<std::string> ids;
  for (const auto& s : sites) ids.insert(s["id"]);
  EXPECT_EQ(ids, (std::set<std::string>{"KDMX", "KLOT", "TORD"}));
}

}  // namespace
}  // namespace hv::devserver
