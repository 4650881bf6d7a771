// The line glyphs: every path of the shell icons and the bar glyphs reads into a Cairo path
// inside the 24 grid, and painting scales lines with the glyph.
#include <cairo.h>
#include <gtest/gtest.h>

#include "app/widgets/shell_chrome.h"
#include "app/widgets/shell_icon.h"

namespace hv {
namespace {

struct Extents {
  double x1, y1, x2, y2;
};
Extents extentsOf(const tk::VectorPath& p) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  p.appendTo(cr);
  Extents e;
  cairo_path_extents(cr, &e.x1, &e.y1, &e.x2, &e.y2);
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return e;
}

void expectInGrid(const tk::VectorPath& p, const std::string& what) {
  ASSERT_FALSE(p.empty()) << what;
  const Extents e = extentsOf(p);
  EXPECT_GE(e.x1, 0.0) << what;
  EXPECT_GE(e.y1, 0.0) << what;
  EXPECT_LE(e.x2, 24.0) << what;
  EXPECT_LE(e.y2, 24.0) << what;
}

TEST(Glyphs, EveryBarGlyphStrokeBecomesACairoPath) {
  for (int i = 0; i < kBarGlyphCount; ++i) {
    const auto g = static_cast<BarGlyph>(i);
    for (const auto& stroke : strokesOf(g)) {
      if (!stroke.path) continue;
      auto parsed = tk::parseSvgPath(*stroke.path);
      ASSERT_TRUE(parsed.has_value()) << toString(g) << " " << *stroke.path;
      expectInGrid(*parsed, toString(g));
    }
    const auto& cached = pathsOf(g);
    EXPECT_EQ(cached.size(), strokesOf(g).size());
    EXPECT_EQ(&pathsOf(g), &cached);  // read once, then reused
    for (std::size_t k = 0; k < cached.size(); ++k)
      EXPECT_EQ(cached[k].filled, !strokesOf(g)[k].path && strokesOf(g)[k].filled) << toString(g);
  }
  // pinAdd draws the same pin outline as pin.
  EXPECT_EQ(*strokesOf(BarGlyph::pinAdd)[0].path, *strokesOf(BarGlyph::pin)[0].path);
  EXPECT_EQ(toString(BarGlyph::satellite), "BarGlyph.satellite");
}

TEST(Glyphs, EveryShellIconPathBecomesACairoPath) {
  for (int i = 0; i < kShellIconCount; ++i) {
    const auto icon = static_cast<ShellIcon>(i);
    for (auto d : dataOf(icon).paths) {
      auto parsed = tk::parseSvgPath(d);
      ASSERT_TRUE(parsed.has_value()) << dataOf(icon).name << " " << d;
      expectInGrid(*parsed, std::string(dataOf(icon).name));
    }
  }
  EXPECT_EQ(dataOf(ShellIcon::grip).strokeWidth, 2.6);
  EXPECT_EQ(dataOf(ShellIcon::signal).strokeWidth, 2.2);
}

// Ink of a glyph painted into a square image: count of covered pixels and its bounding box.
struct Ink {
  int pixels = 0, minX = 1 << 20, maxX = -1;
};
Ink paintInk(const std::vector<GlyphPath>& paths, int size, double stroke) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
  cairo_t* cr = cairo_create(s);
  paintGlyph(cr, paths, size, size, stroke, tk::kBlack);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  Ink ink;
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (cairo_image_surface_get_data(s)[y * stride + x] > 127) {
        ++ink.pixels;
        ink.minX = std::min(ink.minX, x);
        ink.maxX = std::max(ink.maxX, x);
      }
  cairo_surface_destroy(s);
  return ink;
}

TEST(Glyphs, LinesGrowWithTheGlyphAndDotsShowWithRoundCaps) {
  const Ink small = paintInk(pathsOf(ShellIcon::menu), 24, 1.8);
  const Ink big = paintInk(pathsOf(ShellIcon::menu), 48, 1.8);
  // Twice the size: twice as long and twice as thick, so about four times the ink.
  EXPECT_NEAR(double(big.pixels) / small.pixels, 4.0, 0.6);
  // A segment of almost no length still draws a round dot.
  EXPECT_GT(paintInk(pathsOf(ShellIcon::grip), 48, 2.6).pixels, 6 * 8);
  EXPECT_NEAR(double(paintInk(pathsOf(BarGlyph::bolt), 40, 1.7).pixels) /
                  paintInk(pathsOf(BarGlyph::bolt), 20, 1.7).pixels,
              4.0, 0.8);
}

TEST(Glyphs, BadgeTexts) {
  EXPECT_EQ(badgeText(99), "99");
  EXPECT_EQ(badgeText(100), "99+");
  EXPECT_EQ(badgeText(1), "1");
}

}  // namespace
}  // namespace hv
