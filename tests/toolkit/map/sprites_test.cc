// Pre-blurred sprites: a blurred mask that spreads a shape's edge over about three sigmas, drawn
// once per quantised size and blur.
#include "toolkit/map/sprites.h"

#include "toolkit/map/fast_paint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tk::map {
namespace {

// Reads the mask's coverage at a point given in the shape's own coordinates. The origin shifts it
// past the blur margin and the device scale turns it into pixels: x = 20 with origin 9 at scale 2
// is column 58. It reads one byte per pixel and checks no bounds, so the point must lie inside the
// mask.
int alphaAt(const Sprite& s, double x, double y) {
  cairo_surface_t* m = s.mask.get();
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(m, &sx, &sy);
  const int px = static_cast<int>((x + s.originX) * sx), py = static_cast<int>((y + s.originY) * sy);
  return cairo_image_surface_get_data(m)[py * cairo_image_surface_get_stride(m) + px];
}

// Returns a painter for makeBlurredSprite that holds `side` by value, so it stays valid after this
// call returns.
auto square(double side) {
  return [side](cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, side, side);
    cairo_fill(cr);
  };
}

TEST(Sprites, BlurSpreadsTheEdgeOverThreeSigmas) {
  for (int scale : {1, 2}) {
    const Sprite s = makeBlurredSprite(square(40), 40, 40, 3, scale);
    // The margin is three sigmas, 3 × 3 = 9, on each side. That makes the mask 40 + 18 = 58 wide
    // before scaling, and x = 48.5 below still falls inside it, at 57.5.
    EXPECT_EQ(s.originX, 9);
    EXPECT_EQ(cairo_image_surface_get_width(s.mask.get()), (40 + 18) * scale);
    EXPECT_GE(alphaAt(s, 20, 20), 250) << "inside stays solid";
    EXPECT_NEAR(alphaAt(s, 40, 20), 128, 30) << "the edge is half covered";
    EXPECT_GT(alphaAt(s, 43, 20), 10) << "the glow reaches out";
    EXPECT_LT(alphaAt(s, 43, 20), 100);
    EXPECT_LE(alphaAt(s, 48.5, 20), 3) << "about nothing three sigmas out";
  }
  const Sprite sharp = makeBlurredSprite(square(10), 10, 10, 0.2, 1);
  EXPECT_EQ(alphaAt(sharp, 9.5, 5), 255);
  EXPECT_EQ(alphaAt(sharp, 10.5, 5), 0) << "below half a pixel nothing is blurred";
}

TEST(Sprites, PaintingTintsTheMask) {
  const Sprite s = makeBlurredSprite(square(10), 10, 10, 1, 1);
  tk::CairoSurface target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40));
  tk::CairoContext cr(cairo_create(target.get()));
  s.paint(cr.get(), 15, 15, 0xFFFF0000, 0.5);
  cairo_surface_flush(target.get());
  const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(target.get()));
  // The 10 px square painted at (15, 15) has its centre at (20, 20), five sigmas from any edge, so
  // the mask is solid there and the alpha is the opacity alone: 0.5 × 255, about 128. The row
  // length of 40 works because an ARGB32 row of 40 pixels needs no padding.
  const std::uint32_t centre = px[20 * 40 + 20];
  EXPECT_NEAR(centre >> 24, 128, 2);
  EXPECT_NEAR((centre >> 16) & 255, 128, 2) << "premultiplied red";
  EXPECT_EQ(centre & 0xFFFF, 0u);
  EXPECT_EQ(px[2 * 40 + 2], 0u);
}

// Holds two sprites. `made` counts the misses: 10 and 12 are made, 10 is found again, and 10 under
// key 2 is the third, pushing out the 12. Asking for the 12 again makes the fourth.
TEST(Sprites, TheCacheMakesEachQuantisedSpriteOnceAndDropsTheOldest) {
  SpriteCache cache(2);
  int made = 0;
  auto make = [&](double size, double sigma) {
    ++made;
    return makeBlurredSprite(square(size), size, size, sigma, 1);
  };
  const Sprite* a = &cache.get(1, 10.0, 1.0, 1, make);
  // Comparing addresses shows that the stored sprite itself was returned, not an equal one made
  // again.
  EXPECT_EQ(&cache.get(1, 10.05, 1.02, 1, make), a) << "within a quarter pixel";
  EXPECT_EQ(made, 1);
  cache.get(1, 12, 1, 1, make);
  cache.get(1, 10, 1, 1, make);  // used again: the 12 is now the oldest
  cache.get(2, 10, 1, 1, make);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(cache.size(), 2u);
  cache.get(1, 10, 1, 1, make);
  EXPECT_EQ(made, 3) << "kept";
  cache.get(1, 12, 1, 1, make);
  EXPECT_EQ(made, 4) << "dropped before";
}

}  // namespace
}  // namespace tk::map

namespace tk::map {
namespace {

std::uint32_t pixelAt(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
}

TEST(FastPaint, SegmentsLandWhereCairoPutsThemAndJoinedSegmentsDoNotDarkenTheirJoint) {
  // A HiDPI surface with a device offset and a moved context: user (14, 10) is pixel (34, 26).
  tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 60));
  // The scale multiplies user units, while the offset is in device pixels and is added unscaled.
  // With the translation of 1, x = 14 gives (14 + 1) × 2 + 4 = 34 and y = 10 gives 10 × 2 + 6 =
  // 26.
  cairo_surface_set_device_scale(s.get(), 2, 2);
  cairo_surface_set_device_offset(s.get(), 4, 6);
  tk::CairoContext cr(cairo_create(s.get()));
  cairo_translate(cr.get(), 1, 0);
  SegmentBatcher batch;
  const float segs[] = {9, 10, 14, 10, 14, 10, 19, 10};  // round ends overlap at the joint
  // Two segments of four coordinates each, meeting at (14, 10). If they were blended one after the
  // other, the overlap would reach 0.75 opacity, about 191, and not the 128 expected below.
  batch.stroke(cr.get(), segs, 0xFFFF0000, 0.5, 2);
  EXPECT_NEAR(pixelAt(s.get(), 34, 26) >> 24, 128, 2) << "the joint is laid once at 0.5";
  EXPECT_NEAR((pixelAt(s.get(), 34, 26) >> 16) & 255, 128, 2);
  EXPECT_EQ(pixelAt(s.get(), 34, 31), 0u) << "2.5 px below the line in user space";
  EXPECT_NE(pixelAt(s.get(), 43, 26), 0u) << "the round end reaches past the end";
  // The line ends at x = 19 and its round end adds half the width, 1, so it stops at pixel (20 +
  // 1) × 2 + 4 = 46.
  EXPECT_EQ(pixelAt(s.get(), 47, 26), 0u);
}

// Draws the same sprite through cairo's mask and through the direct blit, then compares all four
// channels of every pixel. The position is in whole pixels, and the shared opaque background makes
// the blending count, not just the sprite's own colour.
TEST(FastPaint, ASpriteBlitMatchesCairosMaskAtWholePixels) {
  const Sprite sprite = makeBlurredSprite(square(12), 12, 12, 2, 1);
  tk::CairoSurface a(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40));
  tk::CairoSurface b(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40));
  tk::CairoContext ca(cairo_create(a.get())), cb(cairo_create(b.get()));
  for (cairo_t* c : {ca.get(), cb.get()}) {
    cairo_set_source_rgb(c, 0.2, 0.4, 0.6);
    cairo_paint(c);
  }
  sprite.paint(ca.get(), 10, 12, 0xFFFFC040, 0.7);
  blitSprite(cb.get(), sprite, 10, 12, 0xFFFFC040, 0.7);
  int worst = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const std::uint32_t p = pixelAt(a.get(), x, y), q = pixelAt(b.get(), x, y);
      for (int sh : {0, 8, 16, 24}) worst = std::max(worst, std::abs(int((p >> sh) & 255) - int((q >> sh) & 255)));
    }
  }
  // Leaves a difference of two steps out of 255 for rounding between the two ways of blending.
  EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace tk::map
