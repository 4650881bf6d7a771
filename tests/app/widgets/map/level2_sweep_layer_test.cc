// A real KLOT reflectivity sweep drawn by the sweep layer in a map window under Xvfb.
#include "app/widgets/map/level2_sweep_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdlib>

#include "app/data/level2/moment_palette.h"
#include "app/data/level2/sweep_geometry.h"
#include "tests/app/data/level2/sweep_fixtures.h"
#include "tests/toolkit/map/map_window.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

// Red, green and blue differ (32, 64, 106), so a read that swaps red and blue cannot pass for the
// ground.
constexpr std::uint32_t kBackground = 0xFF20406A;

struct Rgb {
  int r, g, b;
};
Rgb rgbOfArgb(std::uint32_t p) { return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}; }
// Raster and palette colours keep red in the low byte, while Cairo pixels keep it in bits 16 to
// 23. A colour read through the wrong one of these two helpers comes out with red and blue
// exchanged.
Rgb rgbOfPacked(std::uint32_t c) { return {int(c & 255), int(c >> 8 & 255), int(c >> 16 & 255)}; }
// The colour expected for the layer at 88% over an opaque ground, rounded per channel: 200 over 32
// gives 176 + 3.84, so 180.
Rgb blend(Rgb top, Rgb under) {
  auto mix = [](int a, int b) { return int(std::lround(0.88 * a + 0.12 * b)); };
  return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b)};
}
bool near(Rgb a, Rgb b, int tol = 2) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// The volume and its raster are read once for the suite and only read by the tests; each test gets
// its own view and layer, so a picture set in one cannot show in the next.
class SweepLayerWindow : public tk::map::MapWindowTest {
 protected:
  static void SetUpTestSuite() {
    // A June afternoon volume with storms over the radar's range, as its real-time chunks.
    std::vector<std::string> chunks;
    const std::filesystem::path dir = std::filesystem::path(HV_TEST_DATA_DIR) / "nexrad-level2/chunks/KLOT-20190617-181704";
    for (const auto& e : std::filesystem::directory_iterator(dir))
      chunks.push_back(e.path());
    // A directory iterator gives its entries in no set order, so the paths are sorted before the
    // volume is read from them.
    std::sort(chunks.begin(), chunks.end());
    volume = new testing::RealVolume(testing::readVolume(chunks));
    const RadarSweep* ref = volume->get(1, "REF");
    // This can be missing in two ways: the pointer stays null when the volume has no such sweep,
    // and the optional is empty when rasterising gives nothing. SetUp checks both before a test
    // dereferences it twice.
    if (ref) raster = new std::optional<SweepRaster>(rasteriseSweep(*ref, false, std::nullopt, std::nullopt, {}, 1024, std::nullopt));
  }
  static void TearDownTestSuite() {
    delete raster;
    delete volume;
    raster = nullptr;
    volume = nullptr;
  }
  void SetUp() override {
    MapWindowTest::SetUp();
    // A fatal assertion leaves only the function it stands in, so a failure inside the base's
    // SetUp, or in open() below, has to be asked for here to stop this one too.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(volume && volume->get(1, "REF"));
    ASSERT_TRUE(raster && *raster);
    view = std::make_unique<tk::map::MapView>();
    view->setBackground(kBackground);
    layer = std::make_shared<Level2SweepLayer>("level2/KLOT");
    view->setLayers({layer});
    open();
    if (HasFatalFailure()) return;
    const auto& r = **raster;
    view->moveTo({(r.north + r.south) / 2, (r.west + r.east) / 2}, 7.2);
  }
  // What the map draws now, as Cairo ARGB32 pixels.
  tk::CairoSurface frame() {
    const int w = gtk_widget_get_allocated_width(view->widget()), h = gtk_widget_get_allocated_height(view->widget());
    tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_t* cr = cairo_create(s.get());
    // Draws the widget straight into the image, without waiting for the window's next frame, so
    // the pixels show the layer and camera as they are at this call.
    gtk_widget_draw(view->widget(), cr);
    cairo_destroy(cr);
    // Cairo may hold back drawing; the flush has to come before at() reads the surface's memory
    // directly.
    cairo_surface_flush(s.get());
    return s;
  }
  static Rgb at(cairo_surface_t* s, int x, int y) {
    // The stride counts bytes and may exceed the width times four, so the row is found in bytes
    // before the cast to 32-bit pixels. There is no bounds check: x and y must lie inside the
    // surface.
    const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return rgbOfArgb(reinterpret_cast<const std::uint32_t*>(row)[x]);
  }

  static inline testing::RealVolume* volume = nullptr;
  static inline std::optional<SweepRaster>* raster = nullptr;
  std::shared_ptr<Level2SweepLayer> layer;
};

TEST_F(SweepLayerWindow, ShowsTheSweepAtEightyEightPercentOverTheBackground) {
  const auto& r = **raster;
  SweepTextureHolder holder;
  // The layer follows the holder while it is still empty, so the picture can reach it only through
  // the holder's replacement; this test never calls setTexture.
  layer->follow(&holder);
  holder.replaceWith(r);
  ASSERT_TRUE(layer->hasPicture());
  const double yN = mercatorY(r.north), yS = mercatorY(r.south);
  // Close up on the echoes, where the picture is magnified.
  double sx = 0, sy = 0, n = 0;
  // Averages the column and row of each raster pixel with a non-zero alpha, to aim the camera at
  // the middle of the echoes.
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      if ((*r.colors)[std::size_t(y) * r.width + x] >> 24) sx += x, sy += y, ++n;
  ASSERT_GT(n, 0);
  // Raster rows are evenly spaced in Mercator y, not in latitude, so the row is interpolated there
  // and turned back. The added 0.5 moves from a pixel's index to its centre: a mean column of
  // 499.5 in a raster 1000 wide is exactly half way across.
  view->moveTo({latFromMercatorY(yN + (yS - yN) * (sy / n + 0.5) / r.height), r.west + (r.east - r.west) * (sx / n + 0.5) / r.width}, 8.5);
  auto shot = frame();
  const auto& cam = view->camera();
  const Rgb bg = rgbOfArgb(kBackground);
  int coloured = 0, clear = 0;
  // Screen pixels whose 3×3 raster neighbourhood is one colour: bilinear filtering gives that
  // colour exactly, wherever the pixel falls between raster pixels.
  for (int y = 0; y < int(cam.height); ++y) {
    for (int x = 0; x < int(cam.width); ++x) {
      const auto p = cam.unproject({x + 0.5, y + 0.5});
      const double rx = (p.lon - r.west) / (r.east - r.west) * r.width;
      const double ry = (yN - mercatorY(p.lat)) / (yN - yS) * r.height;
      const int cx = int(std::floor(rx)), cy = int(std::floor(ry));
      // Skips screen pixels off the raster or on its outermost ring, which also keeps the
      // neighbour reads below inside the colour array.
      if (cx < 1 || cy < 1 || cx >= r.width - 1 || cy >= r.height - 1) continue;
      const std::uint32_t c = (*r.colors)[std::size_t(cy) * r.width + cx];
      bool uniform = true;
      for (int dy = -1; dy <= 1 && uniform; ++dy)
        for (int dx = -1; dx <= 1; ++dx) uniform &= (*r.colors)[std::size_t(cy + dy) * r.width + cx + dx] == c;
      if (!uniform) continue;
      const Rgb want = (c >> 24) ? blend(rgbOfPacked(c), bg) : bg;
      (c >> 24) ? ++coloured : ++clear;
      const Rgb got = at(shot.get(), x, y);
      ASSERT_TRUE(near(got, want)) << "pixel " << x << "," << y << " is " << got.r << "," << got.g << "," << got.b
                                   << ", wanted " << want.r << "," << want.g << "," << want.b;
    }
  }
  // Most pixels may be skipped above, so these two floors keep the test from passing with next to
  // nothing compared.
  EXPECT_GT(coloured, 100) << "the sample must reach echoes";
  EXPECT_GT(clear, 200);
}

TEST_F(SweepLayerWindow, GatesShowWhereTheirGroundPositionProjects) {
  const RadarSweep& sweep = *volume->get(1, "REF");
  const auto table = MomentPalette::forMoment("REF")->lookupFor(sweep);
  // Gates in smooth echo (every neighbour within two codes, 1 dBZ): a close-up raster interpolates
  // between gate centres, so at a centre it shows that gate's own colour.
  auto smooth = [&](int slot, int gate) {
    const unsigned code = sweep.code(slot, gate);
    if (!(table[code] >> 24)) return false;
    for (int ds = -1; ds <= 1; ++ds)
      for (int dg = -1; dg <= 1; ++dg) {
        // Slots form a ring, so slot 0 has the last slot as its neighbour; adding kSlots first
        // keeps the remainder from going negative. Gates do not wrap, so callers pass 1 to gates -
        // 2.
        const unsigned c = sweep.code((slot + ds + RadarSweep::kSlots) % RadarSweep::kSlots, gate + dg);
        // The codes are unsigned, so the two-code limit is written with additions: code - 2 would
        // wrap to a huge number for code 1.
        if (!(table[c] >> 24) || c + 2 < code || c > code + 2) return false;
      }
    return true;
  };
  std::optional<GatePosition> centre;
  for (int slot = 0; slot < RadarSweep::kSlots && !centre; ++slot)
    for (int gate = 100; gate < sweep.gates - 1 && !centre; ++gate)
      if (smooth(slot, gate)) centre = gatePosition(sweep, slot, gate);
  ASSERT_TRUE(centre);
  // The box takes its edges in the order east, north, south, west: 0.6 degrees of longitude by 0.4
  // of latitude about the chosen gate.
  const SweepBox window{centre->longitude + 0.3, centre->latitude + 0.2, centre->latitude - 0.2, centre->longitude - 0.3};
  auto close = rasteriseSweep(sweep, false, window, std::nullopt, {}, 1024, std::nullopt);
  ASSERT_TRUE(close);
  layer->setTexture(SweepTexture::upload(*close));
  view->moveTo({centre->latitude, centre->longitude}, 11);
  auto shot = frame();
  const auto& cam = view->camera();
  const Rgb bg = rgbOfArgb(kBackground);
  int checked = 0;
  for (int slot = 0; slot < RadarSweep::kSlots && checked < 60; ++slot) {
    for (int gate = 1; gate < sweep.gates - 1 && checked < 60; ++gate) {
      if (!smooth(slot, gate)) continue;
      const auto pos = gatePosition(sweep, slot, gate);
      const auto s = cam.project({pos->latitude, pos->longitude});
      // The 2-pixel margin leaves room for the search one pixel each way below.
      if (s.x < 2 || s.y < 2 || s.x >= cam.width - 2 || s.y >= cam.height - 2) continue;
      const Rgb want = blend(rgbOfPacked(table[sweep.code(slot, gate)]), bg);
      // The projected centre falls between pixels and is cut to a whole one, so a match in any of
      // the nine pixels around it counts.
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) found = near(at(shot.get(), int(s.x) + dx, int(s.y) + dy), want);
      EXPECT_TRUE(found) << "slot " << slot << " gate " << gate << " at " << s.x << "," << s.y;
      ++checked;
    }
  }
  EXPECT_GE(checked, 10);
}

TEST_F(SweepLayerWindow, KeepsItsPictureAfterTheTextureGoesAndDrawsNothingWithout) {
  const auto& r = **raster;
  const Rgb bg = rgbOfArgb(kBackground);
  const int cx = int(view->camera().width / 2), cy = int(view->camera().height / 2);
  auto blank = frame();
  EXPECT_TRUE(near(at(blank.get(), cx, cy), bg, 0));
  EXPECT_FALSE(layer->tap({double(cx), double(cy)}, view->camera()));

  auto texture = SweepTexture::upload(r);
  layer->setTexture(texture);
  auto before = frame();
  // The layer still holds the disposed texture here, so the next frame has to come from what it
  // kept; setTexture(nullptr) further down is what takes the picture away.
  texture->dispose();  // the holder let it go; no new one yet
  auto after = frame();
  int same = 0, differ = 0;
  // Every 13th pixel each way gives 47 rows of 62 samples. The bounds rely on a map of at least
  // 800 × 600.
  for (int y = 0; y < 600; y += 13)
    for (int x = 0; x < 800; x += 13) {
      const Rgb a = at(before.get(), x, y), b = at(after.get(), x, y);
      (a.r == b.r && a.g == b.g && a.b == b.b) ? ++same : ++differ;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_FALSE(layer->tap({double(cx), double(cy)}, view->camera())) << "the picture never takes taps";

  layer->setTexture(nullptr);
  auto none = frame();
  for (int y = 0; y < 600; y += 29)
    for (int x = 0; x < 800; x += 29) ASSERT_TRUE(near(at(none.get(), x, y), bg, 0));
}

}  // namespace
}  // namespace hv
