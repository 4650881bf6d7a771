// Labels placed for a whole view across the real city tiles, against labels placed tile by tile:
// a label on a seam is drawn once and whole, and labels of neighbouring tiles never overlap.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>

#include "tests/support/scratch_dir.h"
#include "tests/toolkit/vector/tile_data.h"
#include "toolkit/vector/renderer.h"

namespace tk::vector {
namespace {

namespace fs = std::filesystem;

using tk::vector::testdata::kData;
using tk::vector::testdata::slurp;

bool overlaps(const PlacedLabel& a, const PlacedLabel& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool same(const PlacedLabel& a, const PlacedLabel& b) {
  return a.layer == b.layer && a.text == b.text && std::fabs(a.x - b.x) <= 3 && std::fabs(a.y - b.y) <= 3;
}

// The four city tiles 13/2100..2101/3043..3044 as a 2×2 view at `tile` px per tile, labels only.
class CityBlock : public ::testing::Test {
 protected:
  static constexpr int kTiles[4][2] = {{2100, 3043}, {2101, 3043}, {2100, 3044}, {2101, 3044}};
  void SetUp() override {
    auto style = readTheme(nlohmann::json::parse(slurp(kData / "style/bright-v9.json")));
    ASSERT_TRUE(style.theme) << style.error;
    theme = style.theme->restricted({LayerKind::Symbol}, "-labels");
    for (const auto& [x, y] : kTiles) {
      auto t = prepareTile(slurp(kData / "chicago" / ("13-" + std::to_string(x) + "-" + std::to_string(y) + ".mvt")));
      ASSERT_TRUE(t);
      tiles.push_back({t, kTile, (x - 2100) * kTile, (y - 3043) * kTile});
    }
  }
  ~CityBlock() override {
    if (surface) cairo_surface_destroy(surface);
  }

  std::vector<PlacedLabel> perView() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * kTile, 2 * kTile);
    cairo_t* cr = cairo_create(surface);
    auto placed = renderLabels(cr, tiles, theme, kZoom);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_write_to_png(surface, (hv::testing::caseOutputDir() / "labels-per-view.png").c_str());
    return placed;
  }

  // Each tile on its own, clipped to its square, as the tile bands draw them.
  std::vector<PlacedLabel> perTile() {
    std::vector<PlacedLabel> placed;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * kTile, 2 * kTile);
    for (const auto& t : tiles) {
      cairo_t* cr = cairo_create(s);
      cairo_rectangle(cr, t.originX, t.originY, kTile, kTile);
      cairo_clip(cr);
      RenderParams p;
      p.zoom = kZoom;
      p.tileSize = kTile;
      p.originX = t.originX;
      p.originY = t.originY;
      p.placed = &placed;
      renderTile(cr, *t.tile, theme, p);
      cairo_destroy(cr);
    }
    cairo_surface_write_to_png(s, (hv::testing::caseOutputDir() / "labels-per-tile.png").c_str());
    cairo_surface_destroy(s);
    return placed;
  }

  static bool straddles(const PlacedLabel& l) {
    return (l.x0 < kTile && l.x1 > kTile) || (l.y0 < kTile && l.y1 > kTile);
  }

  static constexpr double kTile = 512, kZoom = 14;
  Theme theme;
  std::vector<TileInView> tiles;
  cairo_surface_t* surface = nullptr;
};

// Alpha of the view's render at (x, y).
int alpha(cairo_surface_t* s, int x, int y) {
  return cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x * 4 + 3];
}

TEST_F(CityBlock, LabelsOnSeamsAreDrawnOnceAndWhole) {
  const auto view = perView();
  const auto tile = perTile();
  int straddlers = 0, inkedBothSides = 0;
  for (const auto& l : view) {
    if (!straddles(l)) continue;
    SCOPED_TRACE(l.text);
    ++straddlers;
    EXPECT_TRUE(l.x0 >= 0 && l.y0 >= 0 && l.x1 <= 2 * kTile && l.y1 <= 2 * kTile);
    EXPECT_EQ(std::count_if(view.begin(), view.end(), [&](const PlacedLabel& o) { return same(l, o); }), 1);
    // Tile by tile it is lost: neither tile has room for it.
    EXPECT_FALSE(std::any_of(tile.begin(), tile.end(), [&](const PlacedLabel& o) { return same(l, o); }));
    // Its text is drawn on both sides of the seam.
    const bool vertical = l.x0 < kTile && l.x1 > kTile;
    const double lo = vertical ? l.x0 : l.y0, hi = vertical ? l.x1 : l.y1;
    if (kTile - lo < 6 || hi - kTile < 6) continue;
    int before = 0, after = 0;
    for (int y = int(l.y0) + 1; y < int(l.y1); ++y) {
      for (int x = int(l.x0) + 1; x < int(l.x1); ++x) {
        const int a = alpha(surface, x, y);
        ((vertical ? x : y) < kTile ? before : after) += a > 128;
      }
    }
    EXPECT_GT(before, 5);
    EXPECT_GT(after, 5);
    ++inkedBothSides;
  }
  EXPECT_GE(straddlers, 3);  // the city block has several, from street, station and place layers
  EXPECT_GE(inkedBothSides, 1);
}

TEST_F(CityBlock, LabelsOfNeighbouringTilesNeverOverlap) {
  const auto view = perView();
  for (std::size_t i = 0; i < view.size(); ++i) {
    for (std::size_t j = i + 1; j < view.size(); ++j)
      EXPECT_FALSE(overlaps(view[i], view[j])) << view[i].text << " / " << view[j].text;
  }
  // Labels a tile keeps on its own but that run into a label reaching over from its neighbour:
  // of each such pair only one is drawn.
  int conflicts = 0;
  for (const auto& t : perTile()) {
    for (const auto& v : view) {
      if (straddles(v) && overlaps(t, v) && !same(t, v)) {
        ++conflicts;
        EXPECT_FALSE(std::any_of(view.begin(), view.end(), [&](const PlacedLabel& o) { return same(t, o); })) << t.text;
      }
    }
  }
  EXPECT_GE(conflicts, 3);
  // Priority follows the style's layer order from the top down, not the tiles' order.
  auto rank = [&](const std::string& id) {
    return std::find_if(theme.layers.begin(), theme.layers.end(), [&](const StyleLayer& l) { return l.id == id; }) -
           theme.layers.begin();
  };
  for (std::size_t i = 1; i < view.size(); ++i) EXPECT_GE(rank(view[i - 1].layer), rank(view[i].layer));
}

// Tile buffers repeat a feature near an edge in every tile that touches it (the city's
// neighbourhood names come in up to three copies): each is drawn once, as are whole tiles given twice.
TEST_F(CityBlock, RepeatedFeaturesAreDrawnOnce) {
  const auto once = perView();
  for (std::size_t i = 0; i < once.size(); ++i) {
    for (std::size_t j = i + 1; j < once.size(); ++j) EXPECT_FALSE(same(once[i], once[j])) << once[i].text;
  }
  cairo_surface_destroy(surface);
  const std::size_t n = tiles.size();
  for (std::size_t i = 0; i < n; ++i) tiles.push_back(tiles[i]);
  const auto twice = perView();
  ASSERT_EQ(twice.size(), once.size());
  for (std::size_t i = 0; i < once.size(); ++i) EXPECT_TRUE(same(once[i], twice[i])) << once[i].text;
}

}  // namespace
}  // namespace tk::vector

