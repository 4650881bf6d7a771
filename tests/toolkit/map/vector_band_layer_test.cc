// Basemap bands drawn from the real city tiles: decoded once per tile for every band, drawn from
// the deepest zoom the provider has when the map zooms further in; labels placed for the whole
// view once the camera has been still.
#include "toolkit/map/vector_band_layer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

#include "tests/support/scratch_dir.h"
#include "tests/toolkit/vector/tile_data.h"
#include "toolkit/map/vector_label_layer.h"

namespace tk::map {
namespace {

namespace fs = std::filesystem;

using tk::vector::testdata::kData;
using tk::vector::testdata::slurp;

// Serves the Chicago tiles of the test data (zoom 13 only), answering on the next loop turn.
struct FolderProvider : tk::vector::TileProvider {
  std::map<tk::vector::TileId, int> asked;
  int maxZoom() const override { return 13; }
  void provide(tk::vector::TileId t, std::function<void(tk::vector::TileAnswer)> done) override {
    ++asked[t];
    const fs::path f = kData / "chicago" / (t.text() + ".mvt");
    std::string name = std::to_string(t.z) + "-" + std::to_string(t.x) + "-" + std::to_string(t.y) + ".mvt";
    tk::vector::TileAnswer a;
    if (fs::exists(kData / "chicago" / name)) a.bytes = slurp(kData / "chicago" / name);
    else a.failure = {"missing", 404, false};
    auto* box = new std::pair<std::function<void(tk::vector::TileAnswer)>, tk::vector::TileAnswer>(std::move(done), a);
    g_idle_add([](gpointer p) -> gboolean {
      auto* b = static_cast<std::pair<std::function<void(tk::vector::TileAnswer)>, tk::vector::TileAnswer>*>(p);
      b->first(b->second);
      delete b;
      return G_SOURCE_REMOVE;
    }, box);
  }
};

std::shared_ptr<const tk::vector::Theme> theme(std::set<tk::vector::LayerKind> kinds) {
  auto t = tk::vector::readTheme(nlohmann::json::parse(slurp(kData / "style/basic-v9.json")));
  return std::make_shared<const tk::vector::Theme>(t.theme->restricted(kinds, ""));
}

std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x] & 0xFFFFFF;
}

template <typename F>
void spinUntil(F done) {
  for (int i = 0; i < 10000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(500);
}

TEST(VectorBands, BandsShareDecodedTilesAndOverzoomFromTheDeepestZoom) {
  auto provider = std::make_shared<FolderProvider>();
  auto source = std::make_shared<VectorTileSource>(provider);
  using K = tk::vector::LayerKind;
  auto ground = std::make_shared<VectorBandLayer>(source, theme({K::Background, K::Fill, K::Line}));
  auto labels = std::make_shared<VectorBandLayer>(source, theme({K::Symbol}));
  // Zoom 15 over Lake Michigan inside tile 13/2102/3042 (its south-west quarter).
  const double lon = tk::map::lonAt((2102 + 0.25) * 256, 13), lat = tk::map::latAt((3042 + 0.75) * 256, 13);
  Camera cam{{lat, lon}, 15, 512, 512};
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
  auto paintAll = [&] {
    cairo_t* cr = cairo_create(out);
    const PaintContext ctx{cr, cam, 1};
    ground->paint(ctx);
    labels->paint(ctx);
    cairo_destroy(cr);
  };
  paintAll();  // asks for the tiles
  // Every tile in view, not just some: renders finish in any order on the pool's threads.
  const TileSpan span = visibleTiles(cam, 15);
  const auto inView = static_cast<std::size_t>((span.x1 - span.x0 + 1) * (span.y1 - span.y0 + 1));
  spinUntil([&] {
    paintAll();
    return ground->readyTiles() >= inView && labels->readyTiles() >= 1;
  });
  paintAll();
  ASSERT_GE(ground->readyTiles(), 4u);
  for (const auto& [t, n] : provider->asked) {
    EXPECT_EQ(t.z, 13);  // never deeper than the provider goes
    EXPECT_EQ(n, 1);     // one request per tile for both bands
  }
  EXPECT_EQ(provider->asked.count({13, 2102, 3042}), 1u);
  // The middle of the view is lake water in this style (#a0cfdf).
  EXPECT_EQ(pixel(out, 256, 256), 0xa0cfdfu);
  cairo_surface_write_to_png(out, (hv::testing::caseOutputDir() / "band-overzoom.png").c_str());
  cairo_surface_destroy(out);

  // Where four tiles meet at a fractional zoom the city is drawn seamlessly across them.
  cam = Camera{{tk::map::latAt(3044 * 256.0, 13), tk::map::lonAt(2101 * 256.0, 13)}, 13.4, 800, 600};
  out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
  std::set<std::uint32_t> colours;
  auto sample = [&] {
    colours.clear();
    for (int y = 0; y < 600; y += 7)
      for (int x = 0; x < 800; x += 7) colours.insert(pixel(out, x, y));
  };
  const std::size_t before = ground->readyTiles();
  spinUntil([&] {
    paintAll();
    return ground->readyTiles() >= before + 5;  // the five city tiles of the view (of its eight)
  });
  paintAll();
  sample();
  EXPECT_GT(colours.size(), 20u);  // roads, parks, water, land and labels, not one flat colour
  cairo_surface_write_to_png(out, (hv::testing::caseOutputDir() / "band-city.png").c_str());
  cairo_surface_destroy(out);

  // A band without a theme draws nothing.
  auto empty = std::make_shared<VectorBandLayer>(source, nullptr);
  cairo_surface_t* blank = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t* cr = cairo_create(blank);
  empty->paint({cr, cam, 1});
  cairo_destroy(cr);
  EXPECT_EQ(pixel(blank, 32, 32), 0u);
  cairo_surface_destroy(blank);
}

// Over its byte budget a band keeps the view's tiles and drops the others, counting the bytes of
// a high-density screen's larger surfaces.
TEST(VectorBands, OverTheByteBudgetOnlyTheViewsTilesStay) {
  auto provider = std::make_shared<FolderProvider>();
  auto source = std::make_shared<VectorTileSource>(provider);
  using K = tk::vector::LayerKind;
  auto ground = std::make_shared<VectorBandLayer>(source, theme({K::Background, K::Fill, K::Line}), 160, 1);
  auto at = [](double fx, double fy) {
    return Camera{{tk::map::latAt((3042 + fy) * 256, 13), tk::map::lonAt((2102 + fx) * 256, 13)}, 15, 400, 400};
  };
  auto tilesOf = [](const Camera& cam) {
    const TileSpan span = visibleTiles(cam, 15);
    return static_cast<std::size_t>((span.x1 - span.x0 + 1) * (span.y1 - span.y0 + 1));
  };
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 800);
  auto paint = [&](const Camera& cam) {
    cairo_t* cr = cairo_create(out);
    ground->paint({cr, cam, 2});
    cairo_destroy(cr);
  };
  const Camera first = at(0.25, 0.75), second = at(0.75, 0.25);
  spinUntil([&] {
    paint(first);
    return ground->readyTiles() >= tilesOf(first);
  });
  ASSERT_EQ(ground->readyTiles(), tilesOf(first));
  const std::size_t tileBytes = 512 * 512 * 4;
  spinUntil([&] {
    paint(second);
    return ground->readyBytes() == tilesOf(second) * tileBytes && ground->readyTiles() == tilesOf(second) &&
           ground->renders() >= int(tilesOf(first) + tilesOf(second));
  });
  EXPECT_EQ(ground->readyTiles(), tilesOf(second));
  EXPECT_EQ(ground->readyBytes(), tilesOf(second) * tileBytes);
  cairo_surface_destroy(out);
}

// A view across the 180th meridian draws the grid's tiles on both sides of it: the columns asked
// for are the grid's own, and the east half of the view is not left blank. Every tile is answered
// with one lake tile, so any drawn tile paints its water.
TEST(VectorBands, AViewAcrossTheDateLineDrawsBothSides) {
  struct Everywhere : tk::vector::TileProvider {
    std::set<tk::vector::TileId> asked;
    std::string bytes = slurp(kData / "chicago" / "13-2102-3042.mvt");
    int maxZoom() const override { return 13; }
    void provide(tk::vector::TileId t, std::function<void(tk::vector::TileAnswer)> done) override {
      asked.insert(t);
      done({bytes, {}});
    }
  };
  auto provider = std::make_shared<Everywhere>();
  auto ground = std::make_shared<VectorBandLayer>(std::make_shared<VectorTileSource>(provider),
                                                  theme({tk::vector::LayerKind::Background, tk::vector::LayerKind::Fill}));
  const Camera cam{{0, 179.9}, 3, 500, 256};
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 500, 256);
  auto paint = [&] {
    cairo_t* cr = cairo_create(out);
    ground->paint({cr, cam, 1});
    cairo_destroy(cr);
  };
  spinUntil([&] {
    paint();
    return ground->readyTiles() >= 4;
  });
  paint();
  for (const auto& t : provider->asked) {
    EXPECT_GE(t.x, 0) << t.text();
    EXPECT_LT(t.x, 8) << t.text();
  }
  EXPECT_TRUE(provider->asked.count({3, 7, 3}) && provider->asked.count({3, 0, 3})) << "both sides of the meridian";
  // The lake in the south-west quarter of each tile of the top row: columns 7 and 0 meet at x 250.6.
  EXPECT_EQ(pixel(out, 59, 64), 0xa0cfdfu) << "west of the meridian";
  EXPECT_EQ(pixel(out, 315, 64), 0xa0cfdfu) << "east of the meridian";
  cairo_surface_destroy(out);
}

// The labels band over the four city tiles 13/2100..2101/3043..3044, which a 500² view at zoom 13
// centred on their common corner shows and no other tile. Tiles come from a pool of its own and
// time from a manual clock.
class LabelBand : public ::testing::Test {
 protected:
  void SetUp() override {
    source = std::make_shared<VectorTileSource>(provider, clock, pool);
    // Load the tiles first, so that only the clock decides when labels are placed.
    spinUntil([&] {
      int ready = 0;
      for (int y = 3043; y <= 3044; ++y)
        for (int x = 2100; x <= 2101; ++x) ready += source->get({13, x, y}) != nullptr;
      return ready == 4;
    });
  }
  ~LabelBand() override {
    for (auto* s : frames) cairo_surface_destroy(s);
  }

  // Paints the layer for cam into a new frame of the camera's size at the device scale.
  cairo_surface_t* paint(VectorLabelLayer& layer, const Camera& cam, int scale = 1) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(cam.width) * scale, int(cam.height) * scale);
    frames.push_back(s);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    layer.paint({cr, cam, scale});
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
  }

  // Runs the main loop until the placements handed out have come back.
  static void settle(VectorLabelLayer& layer) {
    spinUntil([&] { return layer.stats().shown + layer.stats().dropped == layer.stats().started; });
  }

  static int inked(cairo_surface_t* s) {
    int n = 0;
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
      for (int x = 0; x < cairo_image_surface_get_width(s); ++x) n += (pixel(s, x, y) | alpha(s, x, y)) != 0;
    return n;
  }
  static int alpha(cairo_surface_t* s, int x, int y) {
    return cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x * 4 + 3];
  }

  const Camera cam{{latAt(3044 * 256.0, 13), lonAt(2101 * 256.0, 13)}, 13, 500, 500};
  std::shared_ptr<FolderProvider> provider = std::make_shared<FolderProvider>();
  tk::ManualClock clock;
  WorkerPool pool{2};
  std::shared_ptr<VectorTileSource> source;
  std::shared_ptr<const tk::vector::Theme> labels = theme({tk::vector::LayerKind::Symbol});
  std::vector<cairo_surface_t*> frames;
};

TEST_F(LabelBand, PlacesOnceTheCameraHasBeenStillAndMovesItsLabelsWithTheMap) {
  VectorLabelLayer layer(source, labels, clock);
  paint(layer, cam);
  clock.advance(VectorLabelLayer::kQuiet - std::chrono::milliseconds(1));
  paint(layer, cam);  // the same camera again is no move
  EXPECT_EQ(layer.stats().started, 0);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(layer.stats().started, 1);
  settle(layer);
  ASSERT_EQ(layer.stats().shown, 1);
  const cairo_surface_t* still = paint(layer, cam);
  EXPECT_GT(inked(const_cast<cairo_surface_t*>(still)), 2000);

  // A drag: every move restarts the wait, and meanwhile the labels ride along with the map.
  cairo_surface_t* dragged = nullptr;
  for (int dx = 10; dx <= 40; dx += 10) {
    dragged = paint(layer, cam.panned(dx, 0));
    clock.advance(VectorLabelLayer::kQuiet - std::chrono::milliseconds(50));
  }
  EXPECT_EQ(layer.stats().started, 1);
  int differ = 0;
  for (int y = 0; y < 500; y += 2)
    for (int x = 0; x < 460; x += 2) differ += std::abs(alpha(dragged, x + 40, y) - alpha(const_cast<cairo_surface_t*>(still), x, y)) > 2;
  EXPECT_EQ(differ, 0);
  clock.advance(std::chrono::milliseconds(50));
  EXPECT_EQ(layer.stats().started, 2);
  settle(layer);
  ASSERT_TRUE(layer.placedFor());
  EXPECT_DOUBLE_EQ(layer.placedFor()->center.lon, cam.panned(40, 0).center.lon);

  // Without a theme (loading or failed) nothing is placed or drawn.
  VectorLabelLayer bare(source, nullptr, clock);
  cairo_surface_t* none = paint(bare, cam);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(bare.stats().started, 0);
  EXPECT_EQ(inked(none), 0);
}

// A placement that comes back after the camera or the theme changed is not shown.
TEST_F(LabelBand, PlacementForAStaleCameraOrThemeIsDropped) {
  const Camera moved = cam.panned(-5, 5);  // still the same four tiles
  for (const bool themeChange : {false, true}) {
    SCOPED_TRACE(themeChange ? "theme" : "camera");
    VectorLabelLayer layer(source, labels, clock);
    paint(layer, cam);
    clock.advance(VectorLabelLayer::kQuiet);
    ASSERT_EQ(layer.stats().started, 1);
    // Its result waits on the main loop, which has not turned yet.
    if (themeChange) layer.setTheme(theme({tk::vector::LayerKind::Symbol}));
    else paint(layer, moved);
    settle(layer);
    EXPECT_EQ(layer.stats().dropped, 1);
    const Camera& now = themeChange ? cam : moved;
    if (!themeChange) {
      EXPECT_FALSE(layer.placedFor());
      EXPECT_EQ(inked(paint(layer, now)), 0);
      clock.advance(VectorLabelLayer::kQuiet);
      settle(layer);
    }
    // The theme change placed again at once, the camera change after its quiet time.
    EXPECT_EQ(layer.stats().started, 2);
    EXPECT_EQ(layer.stats().shown, 1);
    ASSERT_TRUE(layer.placedFor());
    EXPECT_DOUBLE_EQ(layer.placedFor()->center.lat, now.center.lat);
    EXPECT_DOUBLE_EQ(layer.placedFor()->center.lon, now.center.lon);
  }
}

// Tiles that arrive after the camera settled are placed without another move, and the settled
// picture at device scale 2 is exactly the labels placed for the whole view by the renderer.
TEST_F(LabelBand, TilesArrivingLaterArePlacedAndTheResultMatchesTheRenderer) {
  auto fresh = std::make_shared<VectorTileSource>(provider, clock, pool);
  VectorLabelLayer layer(fresh, labels, clock);
  paint(layer, cam, 2);
  clock.advance(VectorLabelLayer::kQuiet);
  EXPECT_EQ(layer.stats().started, 0);  // nothing has arrived yet
  spinUntil([&] {
    int ready = 0;
    for (int y = 3043; y <= 3044; ++y)
      for (int x = 2100; x <= 2101; ++x) ready += fresh->get({13, x, y}) != nullptr;
    return ready == 4 && layer.stats().shown + layer.stats().dropped == layer.stats().started;
  });
  EXPECT_GE(layer.stats().shown, 1);
  cairo_surface_t* shown = paint(layer, cam, 2);

  cairo_surface_t* direct = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 1000);
  frames.push_back(direct);
  cairo_t* cr = cairo_create(direct);
  cairo_scale(cr, 2, 2);
  std::vector<tk::vector::TileInView> tiles;
  for (int y = 3043; y <= 3044; ++y)
    for (int x = 2100; x <= 2101; ++x) tiles.push_back({fresh->get({13, x, y}), 256, (x - 2101) * 256.0 + 250, (y - 3044) * 256.0 + 250});
  tk::vector::renderLabels(cr, tiles, *labels, 13);
  cairo_destroy(cr);
  cairo_surface_flush(direct);
  EXPECT_GT(inked(direct), 8000);
  EXPECT_EQ(0, std::memcmp(cairo_image_surface_get_data(shown), cairo_image_surface_get_data(direct),
                           cairo_image_surface_get_stride(direct) * 1000));
}

}  // namespace
}  // namespace tk::map
