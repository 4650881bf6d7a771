/*
 * Checks the map's styles and themes, the tile provider it shares, and the prefetch that fills the
 * cache ahead of use. The style tests read the real asset files, and one of them draws a
 * hand-built tile and compares pixels with the style's own colours. Themes arrive through
 * callbacks, which `wait` turns into plain return values by pumping the main loop. The prefetch
 * tests drive their timers with a manual clock, while the fake clients' answers and the worker
 * threads still need the real loop, so both have to be moved forward.
 */
#include "app/data/basemap/basemap.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <cairo.h>
#include <protozero/pbf_writer.hpp>

#include "app/data/basemap/basemap_prefetch.h"
#include "tests/support/pump_until.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/platform/assets.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/vector/renderer.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Read as the application reads them: from the asset folder the bundle ships as it stands.
std::optional<std::string> asset(const std::string& path) {
  // The reader's result becomes a plain optional, which is what `Basemap` takes; the reason for a
  // failure is dropped.
  auto bytes = tk::Assets(fs::path(HV_SOURCE_DIR) / "assets").read(path);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

template <typename F>
void spinUntil(F done) {
  // Themes and tiles load on worker threads: the limit only bounds a failure.
  EXPECT_TRUE(testing::pumpUntil(done, std::chrono::seconds(60)));
}

// `done` is kept apart from `out` because a null theme is a valid answer that means failure.
// Waiting for a non-null pointer would hang on exactly those cases.
Basemap::ThemePtr wait(const std::function<void(Basemap::ThemeDone)>& ask) {
  bool done = false;
  Basemap::ThemePtr out;
  ask([&](Basemap::ThemePtr t) {
    out = t;
    done = true;
  });
  spinUntil([&] { return done; });
  EXPECT_TRUE(done);
  return out;
}

TEST(Basemap, StyleAssetsMeetTheirContract) {
  for (auto b : {Brightness::Light, Brightness::Dark}) {
    auto text = asset(basemapStyleAsset(b));
    ASSERT_TRUE(text) << basemapStyleAsset(b);
    const json style = json::parse(*text);
    EXPECT_TRUE(style["sources"].contains("hvbase"));
    bool water = false, symbol = false;
    for (const auto& l : style["layers"]) {
      // A background layer draws no tile data and so names no source; the others must name the one
      // that is later renamed for each band.
      if (l.value("type", "") != "background") {
        EXPECT_EQ(l["source"], "hvbase") << l["id"];
      }
      // A prefix test, so "water" and an id such as "water_river" both count.
      water |= l["id"].get<std::string>().rfind("water", 0) == 0;
      symbol |= l["type"] == "symbol";
    }
    EXPECT_TRUE(water);
    EXPECT_TRUE(symbol);
    EXPECT_TRUE(tk::vector::readTheme(style).theme);
  }
}

// A tile in the schema our styles are written for: land everywhere, water on the left quarter, a
// highway across the middle and a town's name.
std::string schemaTile() {
  // Zigzag coding keeps small negative steps small: 1 becomes 2, -1 becomes 1 and 1024 becomes
  // 2048.
  auto zig = [](std::int32_t v) { return std::uint32_t((v << 1) ^ (v >> 31)); };
  // The command sits in the low three bits and its repeat count above them: `cmd(1, 1)` is 9,
  // `cmd(2, 3)` is 26 and `cmd(7, 1)` is 15.
  auto cmd = [](std::uint32_t id, std::uint32_t count) { return (id & 7) | (count << 3); };
  struct Feature {
    int type;  // 1 point, 2 line, 3 polygon
    std::vector<std::pair<int, int>> points;
    std::vector<std::pair<std::string, std::string>> tags;
  };
  auto layer = [&](protozero::pbf_writer& tile, const std::string& name, const std::vector<Feature>& features) {
    // A nested writer fills in its length when it is destroyed, and its parent must not be written
    // to before then. That is why each feature and value writer below lives within one turn of its
    // loop.
    protozero::pbf_writer l(tile, 3);
    l.add_uint32(15, 2);
    l.add_string(1, name);
    std::vector<std::string> keys, values;
    // Gives a string's position in the table, adding it when it is new, so repeated keys and
    // values are stored once. `it` is taken again from `insert`, as growing the vector makes the
    // old iterator invalid.
    auto index = [](std::vector<std::string>& v, const std::string& s) {
      auto it = std::find(v.begin(), v.end(), s);
      if (it == v.end()) it = v.insert(v.end(), s);
      return std::uint32_t(it - v.begin());
    };
    for (const auto& f : features) {
      protozero::pbf_writer fw(l, 2);
      std::vector<std::uint32_t> tags;
      // Tags are pairs of positions, key then value. The town's two tags become 0, 0, 1, 1.
      for (const auto& [k, v] : f.tags) tags.push_back(index(keys, k)), tags.push_back(index(values, v));
      fw.add_packed_uint32(2, tags.begin(), tags.end());
      fw.add_enum(3, f.type);
      // A geometry starts with one move to its first point, and the pen starts at 0, 0.
      std::vector<std::uint32_t> g{cmd(1, 1)};
      int x = 0, y = 0;
      for (std::size_t i = 0; i < f.points.size(); ++i) {
        // The remaining points share one line command, written just before the second point. Four
        // corners give a count of 3; a lone point gets no line command at all.
        if (i == 1) g.push_back(cmd(2, std::uint32_t(f.points.size() - 1)));
        // Each point is stored as a step from the one before, not as a position. From 1024,0 to
        // 1024,4096 the step is 0,4096, written as 0 and 8192.
        g.push_back(zig(f.points[i].first - x));
        g.push_back(zig(f.points[i].second - y));
        x = f.points[i].first, y = f.points[i].second;
      }
      // The close command draws the last edge, so polygons are listed without repeating their
      // first corner.
      if (f.type == 3) g.push_back(cmd(7, 1));
      fw.add_packed_uint32(4, g.begin(), g.end());
    }
    // Keys and values can be written only after all features, because the features fill the two
    // tables as they go.
    for (const auto& k : keys) l.add_string(3, k);
    for (const auto& v : values) {
      protozero::pbf_writer vw(l, 4);
      vw.add_string(1, v);
    }
    l.add_uint32(5, 4096);
  };
  std::string out;
  protozero::pbf_writer tile(out);
  layer(tile, "earth", {{3, {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}}, {{"kind", "earth"}}}});
  // 1024 of 4096 units is a quarter of the width, or the first 128 pixels of the drawing.
  layer(tile, "water", {{3, {{0, 0}, {1024, 0}, {1024, 4096}, {0, 4096}}, {{"kind", "water"}}}});
  layer(tile, "roads", {{2, {{0, 2048}, {4096, 2048}}, {{"kind", "highway"}}}});
  // At 8 units to the pixel the town's point lands at 325, 150.
  layer(tile, "places", {{1, {{2600, 1200}}, {{"kind", "locality"}, {"name", "Springfield"}}}});
  return out;
}

TEST(Basemap, OurStylesDrawTheirSchema) {
  auto tile = tk::vector::prepareTile(schemaTile());
  ASSERT_TRUE(tile);
  for (auto b : {Brightness::Light, Brightness::Dark}) {
    const json style = json::parse(*asset(basemapStyleAsset(b)));
    auto theme = tk::vector::readTheme(style).theme;
    ASSERT_TRUE(theme);
    // Takes the expected colour from the style itself, so a palette change does not break the
    // test. It relies on the property being a plain colour string; an unknown id is reported and
    // gives a default colour.
    auto colour = [&](const std::string& id, const char* property) {
      for (const auto& l : style["layers"])
        if (l["id"] == id) return tk::vector::parseColor(l["paint"][property].get<std::string>()).value();
      ADD_FAILURE() << id;
      return tk::vector::Color{};
    };
    // `s` and `data` point into this surface, so `owned` has to live until the last pixel has been
    // read.
    const tk::CairoSurface owned = tk::vector::renderTileSurface(*tile, *theme, 13, 512);
    cairo_surface_t* s = owned.get();
    const auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    auto near = [&](int x, int y, const tk::vector::Color& c) {
      // Rows are `stride` bytes apart, which may be more than 4 times the width. Each pixel is one
      // 32-bit value with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
      const std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
      const int r = (px >> 16) & 255, g = (px >> 8) & 255, bl = px & 255;
      // A difference of 3 out of 255 in each channel is allowed for rounding and blending.
      return std::abs(r - int(std::lround(c.r * 255))) <= 3 && std::abs(g - int(std::lround(c.g * 255))) <= 3 &&
             std::abs(bl - int(std::lround(c.b * 255))) <= 3;
    };
    SCOPED_TRACE(basemapStyleAsset(b));
    // x 60 is inside the 128 pixels of water, x 400 is on land, and y 400 keeps both clear of the
    // road, which runs at 2048 / 8 = 256.
    EXPECT_TRUE(near(60, 400, colour("water", "fill-color")));
    EXPECT_TRUE(near(400, 400, colour("earth", "fill-color")));
    EXPECT_TRUE(near(400, 256, colour("roads_highway", "line-color")));
    // The town's name: text-coloured ink around its point, none far from it.
    int ink = 0;
    // The box reaches 75 pixels to either side of the point at 325 and 20 above and below 150. The
    // test asks for more than 20 matching pixels rather than exact glyph shapes, which depend on
    // the fonts installed.
    for (int y = 130; y < 170; ++y)
      for (int x = 250; x < 400; ++x) ink += near(x, y, colour("places_locality", "text-color"));
    EXPECT_GT(ink, 20);
  }
}

TEST(Basemap, BandThemesAreReadOnceAndSplitByLayerKind) {
  // Reading themes needs just the asset function, so there is no tile provider here.
  Basemap map(nullptr, asset);
  auto ground = wait([&](auto d) { map.groundTheme(Brightness::Dark, d); });
  ASSERT_TRUE(ground);
  EXPECT_EQ(ground->id, "protomaps-black-dark-ground");
  for (const auto& l : ground->layers) EXPECT_NE(l.kind, tk::vector::LayerKind::Symbol);
  EXPECT_EQ(ground, wait([&](auto d) { map.groundTheme(Brightness::Dark, d); }));  // the same result
  for (const auto& l : ground->layers) {
    // Layers without a source, such as a background, have nothing to rename.
    if (!l.source.empty()) {
      EXPECT_EQ(l.source, "hvbase-ground");
    }
  }
  auto labels = wait([&](auto d) { map.labelTheme(Brightness::Light, d); });
  ASSERT_TRUE(labels);
  // Without this check the loop below would pass on a theme that had no layers.
  ASSERT_FALSE(labels->layers.empty());
  for (const auto& l : labels->layers) EXPECT_EQ(l.kind, tk::vector::LayerKind::Symbol);
  auto roads = wait([&](auto d) { map.roadTheme(Brightness::Light, d); });
  ASSERT_TRUE(roads);
  EXPECT_EQ(roads->id, "hv-roads-light");
  EXPECT_EQ(roads->layers.size(), 3u);
  EXPECT_EQ(roads->layers[2].id, "hv_roads_highway");
  EXPECT_DOUBLE_EQ(roads->layers[0].minzoom, 12);
  auto borders = wait([&](auto d) { map.borderTheme(Brightness::Dark, d); });
  ASSERT_TRUE(borders);
  EXPECT_EQ(borders->layers[1].id, "hv_borders_country");
  auto bright = wait([&](auto d) { map.brightTheme(d); });
  ASSERT_TRUE(bright);
  EXPECT_EQ(bright->id, "protomaps-white-light-bright");

  // "[1,2]" is valid JSON but not a style object, so this covers the failure that comes after
  // parsing has succeeded. The callback still has to run, with a null theme.
  Basemap broken(nullptr, [](const std::string&) { return std::optional<std::string>("[1,2]"); });
  EXPECT_FALSE(wait([&](auto d) { broken.theme(Brightness::Light, d); }));
  // Roads and borders wait for the full theme of their brightness and fail with it.
  EXPECT_FALSE(wait([&](auto d) { broken.roadTheme(Brightness::Light, d); }));
  EXPECT_FALSE(wait([&](auto d) { broken.borderTheme(Brightness::Dark, d); }));
}

TEST(Basemap, ThemeWithoutBrightnessFollowsTheClassicPalette) {
  Basemap map(nullptr, asset);
  EXPECT_EQ(wait([&](auto d) { map.theme(d); })->id, "protomaps-black-dark");  // the palette starts dark
  // The source belongs to the class, not to `map`, yet the existing map follows it on its next
  // request. The theme is therefore chosen at each call and not fixed at construction.
  Basemap::setBrightnessSource([] { return Brightness::Light; });
  EXPECT_EQ(wait([&](auto d) { map.theme(d); })->id, "protomaps-white-light");
  Basemap::setBrightnessSource([] { return Brightness::Dark; });
  EXPECT_EQ(wait([&](auto d) { map.theme(d); })->id, "protomaps-black-dark");
  // The setting is shared by the whole program, so it is put back to the default for the tests
  // that follow.
  Basemap::setBrightnessSource({});
}

// The program's data directory is its own, set before GLib first reads it, so the shared tiles
// never reach the real one.
struct DataHome : ::testing::Environment {
  // Runs while the program's globals are being set up, before any test starts. That matters
  // because GLib remembers the data directory from its first look at the environment.
  DataHome() {
    char tmpl[] = "/tmp/basemap-home-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  ~DataHome() override { fs::remove_all(dir); }
  fs::path dir;
};
// GoogleTest owns the object and deletes it at the end, which removes the folder. This pointer is
// for reading `dir` and must not be deleted.
DataHome* const dataHome = static_cast<DataHome*>(::testing::AddGlobalTestEnvironment(new DataHome));

TEST(Basemap, SharedTilesLiveUnderTheApplicationSupportDirectory) {
  const fs::path home = dataHome->dir;
  // Stops the test if GLib has remembered some other directory, before anything below can touch
  // it.
  ASSERT_EQ(fs::path(g_get_user_data_dir()), home);
  // The program name becomes a folder in the cache path, as the expected directory below shows.
  g_set_prgname("hv-basemap-test");

  // A local backend's address stands in for the build's, as for every other service.
  const std::string address = "http://127.0.0.1:9/halvane-basemap/{z}/{x}/{y}.mvt";
  // Has to be set before the first call of `tiles()`, which creates the shared provider. It is
  // removed straight afterwards, and the later calls still give the same provider with this
  // address.
  setenv("HV_BASEMAP_TEMPLATE", address.c_str(), 1);
  auto tiles = Basemap::tiles();
  unsetenv("HV_BASEMAP_TEMPLATE");
  ASSERT_TRUE(tiles);
  EXPECT_EQ(Basemap::tiles(), tiles);
  EXPECT_EQ(tiles->urlTemplate(), address);
  // 512 × 1024 × 1024 bytes.
  EXPECT_EQ(tiles->store().maxBytes(), 536870912u);
  ASSERT_TRUE(tiles->store().directory());
  EXPECT_EQ(*tiles->store().directory(), home / "hv-basemap-test" / "basemap" / BasemapStore::folderName(address));
  EXPECT_EQ(tiles->minZoom(), 0);
  EXPECT_EQ(tiles->maxZoom(), 13);

  // Built without a provider, a map uses the shared one, and all its source names lead to that
  // same object, so bands asking for the same tile can share its download.
  Basemap map(asset);
  EXPECT_EQ(&map.provider(), tiles.get());
  const auto providers = map.providers();
  EXPECT_EQ(providers.size(), 5u);
  for (const char* name : Basemap::kSourceNames) EXPECT_EQ(providers.at(name), tiles) << name;
}

TEST(Basemap, WithSourceAndBrightStyleRewriteOnlyWhatTheyShould) {
  // The layers cover the edges of the water rule: two ids to recolour, one with "water" at the end
  // rather than the start, one symbol layer, and a bare 7 that is no layer and has to pass through
  // unharmed.
  const Basemap::Style style = Basemap::Style::parse(R"({"sources": {"hvbase": {"type": "vector"}, "other": {}},
    "layers": [{"id": "water", "type": "fill", "source": "hvbase", "paint": {"fill-color": "#000"}},
               {"id": "water_river", "type": "line", "source": "hvbase", "paint": {"line-color": "#000"}},
               {"id": "landuse_water", "type": "fill", "source": "hvbase", "paint": {"fill-color": "#000"}},
               {"id": "waterlabel", "type": "symbol", "source": "other", "paint": {"text-color": "#000"}},
               7]})");
  // Renaming the source to the name it already has changes nothing.
  EXPECT_EQ(Basemap::withSource(style, "hvbase"), style);
  const Basemap::Style moved = Basemap::withSource(style, "hvbase-roads");
  EXPECT_TRUE(moved["sources"].contains("hvbase-roads"));
  EXPECT_FALSE(moved["sources"].contains("hvbase"));
  EXPECT_EQ(moved["layers"][0]["source"], "hvbase-roads");
  // Layers that use another source keep it; just the references to "hvbase" move.
  EXPECT_EQ(moved["layers"][3]["source"], "other");
  EXPECT_EQ(moved["layers"][4], 7);
  const Basemap::Style bright = Basemap::brightStyle(style);
  // Fills and lines are recoloured through their own properties, "fill-color" here and
  // "line-color" below.
  EXPECT_EQ(bright["layers"][0]["paint"]["fill-color"], "#afd4f0");
  EXPECT_EQ(bright["layers"][1]["paint"]["line-color"], "#afd4f0");
  EXPECT_EQ(bright["layers"][2]["paint"]["fill-color"], "#000");
  EXPECT_EQ(bright["layers"][3]["paint"], style["layers"][3]["paint"]);
}

// `Style` has to keep keys in the order they were written. A JSON type that sorts its keys would
// put "alpha" first, and removing and re-adding the renamed source would move it to the end.
TEST(Basemap, WithSourceKeepsTheSourcesInTheirOrder) {
  const auto style = Basemap::Style::parse(R"({"version": 8, "sources": {"zeta": {}, "hvbase": {"type": "vector"},
    "alpha": {"type": "raster"}}, "layers": []})");
  const auto moved = Basemap::withSource(style, "hvbase-labels");
  std::vector<std::string> keys;
  for (const auto& [key, value] : moved["sources"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "hvbase-labels", "alpha"}));
  EXPECT_EQ(moved["sources"]["hvbase-labels"], style["sources"]["hvbase"]);
  EXPECT_EQ(moved["sources"]["alpha"], style["sources"]["alpha"]);
  EXPECT_EQ(moved.begin().key(), "version");  // the document's own keys stay in place too
}

TEST(BasemapPrefetchTiles, WorldUsaAndPlaceBoxes) {
  // With no places, zooms 0 to 3 still cover the whole world: 1 + 4 + 16 + 64 = 85 tiles.
  const auto none = BasemapPrefetch::tilesFor({});
  std::size_t world = 0;
  for (const auto& t : none) world += t.z <= 3;
  EXPECT_EQ(world, 85u);
  // The list runs from low zoom to high, so a run that stops early has already asked for the tiles
  // that cover the most ground.
  for (std::size_t i = 1; i < none.size(); ++i) EXPECT_LE(none[i - 1].z, none[i].z);
  // With 0 as the place's second value its box shrinks to a point, which leaves a single tile at
  // zoom 13: the one that holds the point.
  const auto one = BasemapPrefetch::tilesFor({{{40, -95}, 0}});
  std::vector<tk::vector::TileId> z13;
  for (const auto& t : one) if (t.z == 13) z13.push_back(t);
  ASSERT_EQ(z13.size(), 1u);
  EXPECT_EQ(z13[0].x, tk::map::tileColumn(-95, 13));
  EXPECT_EQ(z13[0].y, tk::map::tileRow(40, 13));
  // The same place twice adds nothing.
  EXPECT_EQ(BasemapPrefetch::tilesFor({{{40, -95}, 0}, {{40, -95}, 0}}).size(), one.size());
  // Near the 180th meridian the box is cut at the grid's edge, never wrapped.
  for (const auto& t : BasemapPrefetch::tilesFor({{{52, 179.9}, 10}})) {
    if (t.z >= 8) {
      EXPECT_GT(t.x, (1 << t.z) / 2);
    }
  }
}

// A client that fails every request a moment later, counting them.
struct Failing : tk::map::HttpFetch {
  int calls = 0;
  void get(const std::string&, std::chrono::milliseconds, std::function<void(tk::map::FetchResponse)> done) override {
    ++calls;
    // `g_idle_add` takes a plain function and one pointer, so the callback moves to the heap and
    // is deleted once it has been called. Answering from the loop means that `get` has returned
    // before the failure is delivered.
    auto* box = new std::function<void(tk::map::FetchResponse)>(std::move(done));
    g_idle_add([](gpointer p) -> gboolean {
      auto* d = static_cast<std::function<void(tk::map::FetchResponse)>*>(p);
      tk::map::FetchResponse r;
      r.error = "unreachable";
      (*d)(r);
      delete d;
      // Removes the idle source after one call; another turn would use the deleted callback.
      return G_SOURCE_REMOVE;
    }, box);
  }
};

// A prefetch's provider over a cache folder of its own, downloading through `client`.
template <typename Client>
struct PrefetchRig {
  // Declared first and so destroyed last: the folder outlives the provider that uses it. `root` is
  // read from it and must come after it.
  hv::testing::ScratchDir scratch{"basemap-prefetch"};
  fs::path root = scratch.path();
  tk::ManualClock clock;
  std::shared_ptr<Client> client = std::make_shared<Client>();
  std::shared_ptr<OfflineFirstTileProvider> provider;
  explicit PrefetchRig(std::uint64_t maxBytes = BasemapStore::kMaxBytes) {
    // The folder path is captured by value, so the store does not depend on the rig's address.
    auto store = std::make_shared<BasemapStore>(
        "p/{z}/{x}/{y}", [dir = root](std::string&) { return std::optional<fs::path>(dir); }, maxBytes);
    provider = std::make_shared<OfflineFirstTileProvider>(store, "p/{z}/{x}/{y}", client, clock);
    // Clears a setting that may come from the environment and would keep `schedule()` from
    // starting runs.
    unsetenv(BasemapPrefetch::kTestModeVariable);
  }
};

TEST(BasemapPrefetchRuns, DebouncedRunStopsAfterSixFailuresInARow) {
  PrefetchRig<Failing> rig;
  auto& clock = rig.clock;
  auto& client = rig.client;
  auto& provider = rig.provider;
  BasemapPrefetch prefetch([] { return std::vector<PrefetchPlace>{{{41.88, -87.63}, 10}}; }, provider, clock);
  // Each call restarts the 8 s wait. The calls come at 0, 5 and 10 s, so the run is due at 18 s:
  // at 17.999 s there is none, and one millisecond later there is one.
  prefetch.schedule();
  clock.advance(std::chrono::seconds(5));
  prefetch.schedule();
  clock.advance(std::chrono::seconds(5));
  prefetch.schedule();
  clock.advance(std::chrono::milliseconds(7999));
  EXPECT_EQ(prefetch.runs(), 0);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(prefetch.runs(), 1);  // one run, 8 s after the last schedule
  spinUntil([&] { return !prefetch.running(); });
  EXPECT_FALSE(prefetch.running());
  // Four workers; none starts a download once six failures in a row were counted.
  EXPECT_GE(client->calls, 6);
  // When the sixth failure is counted, the other three workers may each have a request out
  // already, so up to 9 calls are possible.
  EXPECT_LE(client->calls, 6 + 3);

  setenv(BasemapPrefetch::kTestModeVariable, "1", 1);
  BasemapPrefetch off([] { return std::vector<PrefetchPlace>{}; }, provider, clock);
  off.schedule();
  // 60 s is far beyond the 8 s wait, so a run would have started if the variable did not prevent
  // it.
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(off.runs(), 0);
  // The environment is shared by the whole program, so the variable must not stay set for later
  // tests.
  unsetenv(BasemapPrefetch::kTestModeVariable);
}

// A client that keeps every request waiting until released, then fails them all.
struct Holding : tk::map::HttpFetch {
  std::vector<std::function<void(tk::map::FetchResponse)>> held;
  void get(const std::string&, std::chrono::milliseconds, std::function<void(tk::map::FetchResponse)> done) override {
    held.push_back(std::move(done));
  }
  void failAll() {
    // The list is emptied before any callback runs, because a callback can lead to a new `get`,
    // which adds to `held`. Looping over `held` itself would then use iterators that are no longer
    // valid.
    for (auto& done : std::exchange(held, {})) {
      tk::map::FetchResponse r;
      r.error = "unreachable";
      done(r);
    }
  }
};

// Schedules whose timer fires while a run goes on make one more run, 2 s after that run ends,
// however many they are. Only the first run trims the cache: a file over the cap before it goes,
// one put there before the second stays.
TEST(BasemapPrefetchRuns, SchedulesDuringARunMakeOneMoreRunTwoSecondsAfterIt) {
  // The cap is 100 bytes and each file put there has 1000, so any trim that sees one has to delete
  // it.
  PrefetchRig<Holding> rig(100);
  auto& clock = rig.clock;
  auto& client = rig.client;
  const fs::path cache = rig.root / "basemap";
  auto putFile = [&](const char* name) {
    fs::create_directories(cache);
    std::ofstream(cache / name) << std::string(1000, 'x');
  };
  putFile("before-first.bin");
  BasemapPrefetch prefetch([] { return std::vector<PrefetchPlace>{{{41.88, -87.63}, 10}}; }, rig.provider, clock);
  prefetch.schedule();
  clock.advance(BasemapPrefetch::kDebounce);
  ASSERT_EQ(prefetch.runs(), 1);
  // The workers reach the client a little after the run begins; waiting for the first held request
  // makes sure that the run is really under way.
  spinUntil([&] { return !client->held.empty(); });
  ASSERT_FALSE(client->held.empty());
  prefetch.schedule();
  prefetch.schedule();
  // 30 s is well past the debounce, so the timer of these two schedules fires while the first run
  // is still held open.
  clock.advance(std::chrono::seconds(30));
  EXPECT_EQ(prefetch.runs(), 1) << "nothing starts while a run goes on";
  // Failing six in a row ends the run.
  while (prefetch.running()) {
    client->failAll();
    // After each batch of failures, either the workers have asked again or the run has ended.
    // Waiting for just one of the two could go on until the time limit.
    spinUntil([&] { return !client->held.empty() || !prefetch.running(); });
  }
  EXPECT_FALSE(fs::exists(cache / "before-first.bin"));
  putFile("before-second.bin");
  // The manual clock stood still while the run was failing, so the delay counts in full from here:
  // nothing one millisecond before it is over, and the second run exactly on it.
  clock.advance(BasemapPrefetch::kRerunDelay - std::chrono::milliseconds(1));
  EXPECT_EQ(prefetch.runs(), 1);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(prefetch.runs(), 2);
  // The second run's requests are held as well and must be failed before it can end.
  while (prefetch.running()) {
    client->failAll();
    spinUntil([&] { return !client->held.empty() || !prefetch.running(); });
  }
  // Leaves ample time for a third run, which a separate rerun for each of the two schedules would
  // have caused.
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(prefetch.runs(), 2) << "one more run, not one for each schedule";
  EXPECT_TRUE(fs::exists(cache / "before-second.bin"));
  prefetch.dispose();
}

}  // namespace
}  // namespace hv
