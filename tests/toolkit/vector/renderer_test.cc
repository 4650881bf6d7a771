// The real city tiles drawn with the two real styles must look like the city: water where the
// tile has water, parks where it has parks, roads in their road colour, and labels. The places
// to sample come from the tile's own geometry, the expected colours from the style documents.
#include "toolkit/vector/renderer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/scratch_dir.h"
#include "tests/toolkit/vector/tile_data.h"

namespace tk::vector {
namespace {

namespace fs = std::filesystem;
constexpr int kSize = 512;

using tk::vector::testdata::kData;
using tk::vector::testdata::slurp;

struct Rgb {
  int r, g, b;
};

Rgb hex(const char* h) {
  const unsigned v = static_cast<unsigned>(std::stoul(h + 1, nullptr, 16));
  if (std::strlen(h) == 4) return {int((v >> 8) & 15) * 17, int((v >> 4) & 15) * 17, int(v & 15) * 17};
  return {int(v >> 16), int((v >> 8) & 255), int(v & 255)};
}

struct StyleCase {
  const char* file;
  Rgb water, park, motorway;
  const char* motorwayClass;
};
const StyleCase kStyles[] = {
    {"basic-v9.json", hex("#a0cfdf"), hex("#d2edae"), hex("#fff"), "motorway"},
    // This style lays white at 0.3 over its water (#a0c8f0), shifted 2.5 px down.
    {"bright-v9.json", {189, 217, 245}, hex("#d8e8c8"), hex("#fc8"), "motorway"},
};

class Rendered {
 public:
  Rendered(const std::string& tileName, const StyleCase& style, bool labels = true) {
    std::string why;
    tile = prepareTile(slurp(kData / "chicago" / tileName), &why);
    EXPECT_TRUE(tile) << why;
    auto theme = readTheme(nlohmann::json::parse(slurp(kData / "style" / style.file)));
    EXPECT_TRUE(theme.theme) << theme.error;
    Theme t = *theme.theme;
    if (!labels) t = t.restricted({LayerKind::Background, LayerKind::Fill, LayerKind::Line}, "");
    surface = renderTileSurface(*tile, t, 13, kSize);
    const fs::path dir = hv::testing::caseOutputDir();
    cairo_surface_write_to_png(surface.get(), (dir / (tileName + "-" + style.file + (labels ? "" : "-nolabels") + ".png")).c_str());
  }
  Rgb at(int x, int y) const {
    const auto* row = cairo_image_surface_get_data(surface.get()) + y * cairo_image_surface_get_stride(surface.get());
    const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[x];
    return {int((px >> 16) & 255), int((px >> 8) & 255), int(px & 255)};
  }

  std::shared_ptr<const PreparedTile> tile;
  tk::CairoSurface surface;
};

bool near(Rgb a, Rgb b, int tol = 3) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

bool inside(const std::vector<Point>& ring, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    if ((ring[i].y > y) != (ring[j].y > y) &&
        x < (ring[j].x - ring[i].x) * (y - ring[i].y) / (ring[j].y - ring[i].y) + ring[i].x)
      in = !in;
  }
  return in;
}

// Share of grid samples inside the polygon (outer ring, holes excluded) that show the colour.
double shareInside(const Rendered& r, const Geometry& g, double unit, Rgb want) {
  int total = 0, hit = 0;
  for (int y = 4; y < kSize; y += 8) {
    for (int x = 4; x < kSize; x += 8) {
      const double tx = x / unit, ty = y / unit;
      bool in = inside(g.parts[0], tx, ty);
      for (std::size_t k = 1; k < g.parts.size() && in; ++k) in = !inside(g.parts[k], tx, ty);
      if (!in) continue;
      ++total;
      hit += near(r.at(x, y), want);
    }
  }
  return total ? double(hit) / total : -1;
}

// The largest polygon of a source layer whose "class" is cls (any class when null).
const Geometry* largest(const PreparedTile& t, const char* layerName, const char* cls, double& area) {
  const Geometry* best = nullptr;
  area = 0;
  for (std::size_t li = 0; li < t.tile.layers.size(); ++li) {
    const Layer& l = t.tile.layers[li];
    if (l.name != layerName) continue;
    for (std::size_t fi = 0; fi < l.features.size(); ++fi) {
      const Geometry& g = t.geometry[li][fi];
      if (g.type != GeomType::Polygon || g.parts.empty()) continue;
      const Value* v = l.property(l.features[fi], "class");
      if (cls && (!v || v->string != cls)) continue;
      double a = 0;
      const auto& ring = g.parts[0];
      for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) a += ring[j].x * ring[i].y - ring[i].x * ring[j].y;
      if (std::fabs(a) > area) {
        area = std::fabs(a);
        best = &g;
      }
    }
  }
  return best;
}

TEST(VectorRender, LakeTileIsWater) {
  for (const auto& style : kStyles) {
    SCOPED_TRACE(style.file);
    Rendered r("13-2102-3042.mvt", style);
    double area;
    const Geometry* water = largest(*r.tile, "water", nullptr, area);
    ASSERT_TRUE(water);
    EXPECT_GT(shareInside(r, *water, kSize / 4096.0, style.water), 0.9);
  }
}

TEST(VectorRender, ParksAndRiverAreDrawnInTheirColours) {
  for (const auto& style : kStyles) {
    SCOPED_TRACE(style.file);
    // Humboldt Park fills much of this tile; the Chicago River crosses the next one.
    Rendered park("13-2100-3043.mvt", style);
    double area;
    const Geometry* g = largest(*park.tile, "landuse", "park", area);
    ASSERT_TRUE(g);
    EXPECT_GT(shareInside(park, *g, kSize / 4096.0, style.park), 0.6);

    Rendered river("13-2101-3044.mvt", style);
    const Geometry* w = largest(*river.tile, "water", nullptr, area);
    ASSERT_TRUE(w);
    // The river is narrow: bridges cross it and an offset highlight leaves a band at one bank.
    EXPECT_GT(shareInside(river, *w, kSize / 4096.0, style.water), 0.4);
  }
}

TEST(VectorRender, MotorwaysShowTheirColourAlongTheirLength) {
  for (const auto& style : kStyles) {
    SCOPED_TRACE(style.file);
    Rendered r("13-2101-3044.mvt", style, /*labels=*/false);
    const Layer* road = r.tile->tile.layer("road");
    ASSERT_TRUE(road);
    const std::size_t li = road - r.tile->tile.layers.data();
    int total = 0, hit = 0;
    const double unit = kSize / double(road->extent);
    for (std::size_t fi = 0; fi < road->features.size(); ++fi) {
      const Value* cls = road->property(road->features[fi], "class");
      const Value* structure = road->property(road->features[fi], "structure");
      if (!cls || cls->string != style.motorwayClass || (structure && structure->string != "none")) continue;
      for (const auto& part : r.tile->geometry[li][fi].parts) {
        for (std::size_t i = 1; i < part.size(); ++i) {
          const double x = (part[i - 1].x + part[i].x) / 2 * unit, y = (part[i - 1].y + part[i].y) / 2 * unit;
          if (std::hypot(part[i].x - part[i - 1].x, part[i].y - part[i - 1].y) * unit < 12) continue;
          if (x < 2 || y < 2 || x > kSize - 3 || y > kSize - 3) continue;
          ++total;
          hit += near(r.at(int(x), int(y)), style.motorway, 6);
        }
      }
    }
    ASSERT_GT(total, 5);
    EXPECT_GT(double(hit) / total, 0.6) << hit << " of " << total;
  }
}

TEST(VectorRender, LabelsAreDrawnAndStayInsideTheTile) {
  for (const auto& style : kStyles) {
    SCOPED_TRACE(style.file);
    Rendered with("13-2101-3044.mvt", style);
    Rendered without("13-2101-3044.mvt", style, /*labels=*/false);
    int changed = 0, dark = 0, edge = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const Rgb a = with.at(x, y), b = without.at(x, y);
        if (near(a, b, 0)) continue;
        ++changed;
        dark += a.r + a.g + a.b < 3 * 140;
        edge += x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1;
      }
    }
    EXPECT_GT(changed, 3000);  // dozens of street and place names
    EXPECT_GT(dark, 500);      // drawn in dark text over the light map
    EXPECT_EQ(edge, 0);        // no label cut by the tile's edge
  }
}

// Rails are drawn well under a pixel wide at city zooms; a line that thin must still show.
TEST(VectorRender, HairlinesAreDrawn) {
  auto tile = prepareTile(slurp(kData / "chicago/13-2101-3044.mvt"));
  ASSERT_TRUE(tile);
  for (const char* shape : {R"({"line-cap": "butt", "line-join": "miter"})", R"({"line-cap": "round", "line-join": "round"})"}) {
    for (double width : {0.3, 0.5}) {
      SCOPED_TRACE(std::string(shape) + " " + std::to_string(width));
      auto style = nlohmann::json::parse(R"({"layers": [
          {"id": "paper", "type": "background", "paint": {"background-color": "#fff"}},
          {"id": "rail", "type": "line", "source-layer": "road", "filter": ["==", "class", "major_rail"],
           "paint": {"line-color": "#000"}}]})");
      style["layers"][1]["layout"] = nlohmann::json::parse(shape);
      style["layers"][1]["paint"]["line-width"] = width;
      auto theme = readTheme(style);
      ASSERT_TRUE(theme.theme) << theme.error;
      tk::CairoSurface owned = renderTileSurface(*tile, *theme.theme, 13, kSize);
      cairo_surface_t* s = owned.get();
      int inked = 0;
      for (int y = 0; y < kSize; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
        for (int x = 0; x < kSize; ++x) inked += (row[x] & 0xff) < 0xe0;
      }
      EXPECT_GT(inked, 1000);  // several rail lines cross the whole tile
    }
  }
}

// Labels shaped once are kept for later renders on the same thread; a render at another device
// scale must not reuse what was shaped for the first, and a warm render must match a cold one.
TEST(VectorRender, KeptLabelsMatchFreshOnesAtEachScale) {
  auto tile = prepareTile(slurp(kData / "chicago/13-2101-3044.mvt"));
  auto theme = readTheme(nlohmann::json::parse(slurp(kData / "style/bright-v9.json")));
  ASSERT_TRUE(tile && theme.theme);
  auto render = [&](double scale) {
    const int px = static_cast<int>(256 * scale);
    tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px));
    {
      tk::CairoContext cr(cairo_create(s.get()));
      cairo_scale(cr.get(), scale, scale);
      RenderParams p;
      p.zoom = 13;
      p.tileSize = 256;
      renderTile(cr.get(), *tile, *theme.theme, p);
    }
    cairo_surface_flush(s.get());
    return std::string(reinterpret_cast<const char*>(cairo_image_surface_get_data(s.get())),
                       cairo_image_surface_get_stride(s.get()) * px);
  };
  // Each scale drawn first on a thread of its own, which has nothing kept yet.
  std::string cold1, cold2;
  std::thread([&] { cold1 = render(1); }).join();
  std::thread([&] { cold2 = render(2); }).join();
  const std::string warm1 = render(1);
  EXPECT_TRUE(warm1 == cold1);
  EXPECT_TRUE(render(2) == cold2);
  EXPECT_TRUE(render(1) == warm1);
}

TEST(VectorRender, GzipTileRendersLikeItsInflatedSelf) {
  const std::string gz = slurp(kData / "compressed/14-9384-9577.mvt.gz");
  auto a = prepareTile(gz);
  auto b = prepareTile(*inflate(gz));
  ASSERT_TRUE(a && b);
  auto theme = readTheme(nlohmann::json::parse(slurp(kData / "style/basic-v9.json")));
  tk::CairoSurface sa = renderTileSurface(*a, *theme.theme, 14, 256);
  tk::CairoSurface sb = renderTileSurface(*b, *theme.theme, 14, 256);
  EXPECT_EQ(0, std::memcmp(cairo_image_surface_get_data(sa.get()), cairo_image_surface_get_data(sb.get()),
                           cairo_image_surface_get_stride(sa.get()) * 256));
}

}  // namespace
}  // namespace tk::vector
