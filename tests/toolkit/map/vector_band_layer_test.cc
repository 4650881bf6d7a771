// Basemap bands drawn from the real city tiles: decoded once per tile for every band, drawn from
// the deepest zoom the provider has when the map zooms further in.
#include "toolkit/map/vector_band_layer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tk::map {
namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(HV_SHARED_DATA_DIR) / "vector-tiles";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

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
  spinUntil([&] {
    paintAll();
    return ground->readyTiles() >= 4 && labels->readyTiles() >= 1;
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
  cairo_surface_write_to_png(out, (fs::path(HV_BINARY_DIR) / "band-overzoom.png").c_str());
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
    return ground->readyTiles() >= before + 6;  // the six city tiles of the view
  });
  paintAll();
  sample();
  EXPECT_GT(colours.size(), 20u);  // roads, parks, water, land and labels, not one flat colour
  cairo_surface_write_to_png(out, (fs::path(HV_BINARY_DIR) / "band-city.png").c_str());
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

}  // namespace
}  // namespace tk::map

// Fontconfig keeps its configuration and caches for the life of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
