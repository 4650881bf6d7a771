// The proximity plot: its frame as values, and what it paints on an image surface.
#include "app/screens/lightning/proximity_plot.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include <pango/pangocairo.h>

#include "tests/support/fail_on_gtk_warnings.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/paint.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// Every age in these tests counts back from this fixed instant, so no result depends on the wall
// clock.
const tk::TimePoint kNow = tk::TimePoint(1721000600000ms);
// Side of the square plot in pixels. Forty miles span 0.42 of it, so a mile is 0.42 * 400 / 40 =
// 4.2 pixels and the 40-mile ring has a radius of 168.
constexpr double kW = 400;

// Miles and bearing are handed over as given and not worked out from the coordinates, which stay
// near one spot. The last argument shifts the latitude by thousandths of a degree, so that flashes
// otherwise alike differ in position.
FlashFix fix(double miles, double bearing, std::chrono::milliseconds age, std::optional<double> energy = std::nullopt,
             int n = 0) {
  HvFlash f = HvFlash::at(std::chrono::duration_cast<std::chrono::milliseconds>((kNow - age).time_since_epoch()).count(),
                          {38 + n * 1e-3, -97}, energy);
  // A flash counts as heard the moment it struck; the ping test overwrites this field to separate
  // the two times.
  f.heardTime = f.time;
  return {f, miles, bearing};
}

// Callers pass the fixes oldest first, since the tests take the last one as the newest. The radius
// is in miles and the window in minutes, and empty() takes them in the opposite order.
LightningView viewOf(std::vector<FlashFix> fixes, int radius = 8, int window = 10) {
  SavedLocation home;
  home.name = "Oak Hill";
  LightningView v = LightningView::empty(home, kNow, window, radius);
  v.fixes = std::move(fixes);
  return v;
}

// Contrasting ink: each role its own colour, on a black ground.
PlotInk testInk() {
  // Solid rings show in the green channel, flashes in the blue one and cell labels, being cyan, in
  // both. That lets a test read one channel and know what was painted there.
  return {Color(0xFF202020), Color(0xFF00FF00), Color(0xFF808080), Color(0xFF808080), Color(0xFF0000FF),
          Color(0xFF0000FF), Color(0xFFFFFFFF), Color(0xFFFFFF00), Color(0xFFFFFF00), Color(0xFF00FFFF)};
}

struct Image {
  tk::CairoSurface surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kW), static_cast<int>(kW))};
  // Black only.
  Image() {
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // Paints the frame directly with paintPlot, on opaque black, so a translucent colour reads as
  // its opacity times its full value. The optional ping is the progress of the ping ring; without
  // it no ring is drawn.
  explicit Image(const PlotFrame& f, const PlotOptions& o = PlotOptions::large(), std::optional<double> ping = {}) {
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    // A new cache for each image keeps anything from an earlier paint out of it, which makes this
    // the reference the painter's kept layers are compared with.
    tk::map::SpriteCache sprites;
    paintPlot(cr, f, testInk(), o, ping, sprites);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixel memory is read directly, as at() does.
    cairo_surface_flush(surface.get());
  }
  // 0xRRGGBB of the pixel (premultiplied channels; opaque here).
  std::uint32_t at(double x, double y) const {
    // Coordinates are truncated to whole pixels and not range-checked, so callers must stay within
    // 0 to 399. The stride is in bytes, which is why the row offset is added before the cast to
    // 32-bit pixels.
    const auto* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const auto* px = reinterpret_cast<const std::uint32_t*>(data + static_cast<int>(y) * stride) + static_cast<int>(x);
    return *px & 0xFFFFFF;
  }
  int green(double x, double y) const { return (at(x, y) >> 8) & 0xFF; }
  int red(double x, double y) const { return (at(x, y) >> 16) & 0xFF; }
  int blue(double x, double y) const { return at(x, y) & 0xFF; }
};

TEST(ProximityPlot, AFlashTwentyMilesEastSitsAFifthOfTheWidthRightOfTheCentre) {
  const auto v = viewOf({fix(20, 90, 1min, 1e-12)});
  const PlotFrame f = preparePlotFrame(v, std::nullopt, PlotOptions::large(), kW);
  ASSERT_EQ(f.dots.size(), 1u);
  // 20 miles * 4.2 = 84 pixels, which is 0.21 of the width, so the dot stands at x = 284. Bearing
  // 90 is due east and leaves y at the centre.
  EXPECT_NEAR(f.dots[0].x, kW / 2 + 0.21 * kW, 1e-9);
  EXPECT_NEAR(f.dots[0].y, kW / 2, 1e-9);
  const Image img(f);
  EXPECT_GT(img.blue(f.dots[0].x, f.dots[0].y), 150) << "the core";
  EXPECT_EQ(img.blue(f.dots[0].x + 12, f.dots[0].y + 12), 0) << "beyond the glow";
  EXPECT_GT(img.blue(f.dots[0].x + f.dots[0].radius + 1.5, f.dots[0].y), 0) << "the glow around the core";
}

TEST(ProximityPlot, TheAlarmRadiusReplacesItsSolidRing) {
  // Between two dashes of the alarm circle (dash 0 spans 0..12.4 degrees), at 17 degrees below east.
  auto ringAt = [](double miles) {
    // For 30 miles the radius is 126 pixels. Image y grows downwards, so a positive angle lies
    // below east.
    const double a = 17 * 3.14159265358979 / 180, r = miles * 0.42 * kW / 40;
    return std::pair{kW / 2 + std::cos(a) * r, kW / 2 + std::sin(a) * r};
  };
  // An alarm radius of 30 coincides with a ring and takes its place, leaving three; 8 and 15 match
  // none, so all four stay.
  for (auto [radius, solid30] : {std::pair{30, false}, std::pair{8, true}, std::pair{15, true}}) {
    const PlotFrame f = preparePlotFrame(viewOf({}, radius), std::nullopt, PlotOptions::large(), kW);
    EXPECT_EQ(f.rings.size(), radius == 30 ? 3u : 4u);
    const Image img(f);
    const auto [x, y] = ringAt(30);
    int g = 0;
    // An antialiased line can fall between pixels, so the brightest of a 3 by 3 block is taken.
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) g = std::max(g, img.green(x + dx, y + dy));
    }
    EXPECT_EQ(g > 100, solid30) << radius;
    // The dashes themselves are red, at 45 % opacity.
    const double r = radius * 0.42 * kW / 40, a = 6 * 3.14159265358979 / 180;
    // Six degrees is about the middle of dash 0. Full red at 45 % over black gives about 115,
    // hence the bounds of 30 and 160.
    int red = 0;
    for (int d = -1; d <= 1; ++d) red = std::max(red, img.red(kW / 2 + std::cos(a) * r + d, kW / 2 + std::sin(a) * r));
    EXPECT_GT(red, 30) << radius;
    EXPECT_LT(red, 160) << radius << ": at 45 %";
  }
}

// The widget's painter keeps the rings, labels, centre and compass as images between frames: its
// frames match a paint from nothing, and a new alarm radius or width draws those layers anew.
TEST(ProximityPlot, ThePaintersKeptLayersMatchAFreshPaintAndFollowTheRadius) {
  std::vector<FlashFix> fixes;
  // Ages run from 400 s down to 10 s and distances from 3 to 34.2 miles, so the dots spread over
  // the rings; bearings run past 360 degrees.
  for (int i = 0; i < 40; ++i) fixes.push_back(fix(3 + i * 0.8, i * 37.0, std::chrono::seconds(10 * (40 - i)), 1e-13, i));
  PlotPainter painter;
  // Captures the painter by reference, so layers it kept from one call are there for the next,
  // while the image itself starts black each time.
  auto viaPainter = [&](const PlotFrame& f) {
    auto img = std::make_unique<Image>();
    cairo_t* cr = cairo_create(img->surface.get());
    painter.paint(cr, f, testInk(), PlotOptions::large(), std::nullopt);
    cairo_destroy(cr);
    cairo_surface_flush(img->surface.get());
    return img;
  };
  // Counts colour channels, not pixels, that differ by more than 24. The limit of 40 below is out
  // of 400 * 400 * 3 = 480000.
  auto differing = [](const Image& a, const Image& b) {
    int off = 0;
    for (int y = 0; y < kW; ++y) {
      for (int x = 0; x < kW; ++x) {
        for (int shift : {0, 8, 16}) off += std::abs(int((a.at(x, y) >> shift) & 0xFF) - int((b.at(x, y) >> shift) & 0xFF)) > 24;
      }
    }
    return off;
  };
  // The repeated 30 is the case where the kept layers must be reused: 8, 30 and 15 each make them
  // once, which gives the count of 3 at the end.
  for (int radius : {8, 30, 30, 15}) {
    LightningView v = viewOf(fixes, radius);
    v.fixes.back().flash.time = kNow;  // a fresh one too
    const PlotFrame f = preparePlotFrame(v, std::nullopt, PlotOptions::large(), kW);
    const auto fresh = Image(f);
    const auto kept = viaPainter(f);
    EXPECT_LT(differing(fresh, *kept), 40) << radius;
    // Between two dashes on the 30-mile ring: solid unless that is the alarm radius.
    const double a = 17 * 3.14159265358979 / 180, r = 30 * 0.42 * kW / 40;
    EXPECT_EQ(kept->green(kW / 2 + std::cos(a) * r, kW / 2 + std::sin(a) * r) > 100, radius != 30) << radius;
  }
  EXPECT_EQ(painter.layersMade(), 3) << "once per radius in a row";
}

TEST(ProximityPlot, DotsFollowAgeEnergyAndTheNewestLimit) {
  std::vector<FlashFix> many;
  // Ages run from 160 s down to 0.4 s, all well inside the 10-minute window, so it is the limit on
  // dots that drops flashes and not their age.
  for (int i = 0; i < 400; ++i) many.push_back(fix(10, i * 0.9, std::chrono::milliseconds(400 * (400 - i)), {}, i));
  const auto big = viewOf(many);
  EXPECT_EQ(preparePlotFrame(big, std::nullopt, PlotOptions::large(), kW).dots.size(), 260u);
  EXPECT_EQ(preparePlotFrame(big, std::nullopt, PlotOptions::small(), kW).dots.size(), 150u);
  const PlotFrame newest = preparePlotFrame(big, std::nullopt, PlotOptions::large(), kW);
  EXPECT_EQ(newest.dots.back(), plotDot(many.back(), big, 5, kW)) << "the newest are kept";

  const auto v = viewOf({});
  struct Case {
    std::optional<double> energy;
    double radius;
  } cases[] = {{std::nullopt, 2.125}, {0.0, 2.125}, {1e-15, 1.25}, {1e-16, 1.25}, {4000e-15, 3.75}, {1e-9, 3.75}};
  // Unknown and zero energy share a middle size. Known energies are clamped: 1e-16 gets the same
  // radius as 1e-15, and 1e-9 the same as 4000e-15.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(plotDot(fix(5, 0, 1min, c.energy), v, 5, kW).radius, c.radius);

  // Opacity falls from 0.88 for a flash at this instant to 0.26 at the end of the 10-minute
  // window.
  EXPECT_DOUBLE_EQ(plotDot(fix(5, 0, 0ms), v, 5, kW).opacity, 0.88);
  EXPECT_NEAR(plotDot(fix(5, 0, 10min), v, 5, kW).opacity, 0.26, 1e-12);
  EXPECT_TRUE(plotDot(fix(5, 0, 1499ms), v, 5, kW).fresh);
  EXPECT_FALSE(plotDot(fix(5, 0, 1500ms), v, 5, kW).fresh);
  EXPECT_DOUBLE_EQ(plotDot(fix(55, 0, 0ms), v, 5, kW).y, kW / 2 - 0.42 * kW) << "capped at 40 miles";
}

TEST(ProximityPlot, ASelectedCellShowsOnlyItsFlashesAndCircle) {
  // The two southern flashes are 0.001 degree of latitude apart, the northern one 0.011 degree
  // (about 0.76 miles) from the southern centre. A bare distance test against a spread of 1 mile
  // would therefore take in all three.
  LightningView v = viewOf({fix(12, 0, 1min, {}, 0), fix(12, 180, 1min, {}, 10), fix(12, 180, 30s, {}, 11)}, 15);
  StormCell north, south;
  north.id = 4, north.label = "Cell E", north.miles = 12, north.bearing = 0, north.spreadMi = 1;
  north.center = v.fixes[0].flash.position;
  south.id = 5, south.label = "Cell F", south.miles = 16, south.bearing = 180, south.spreadMi = 1;
  south.center = v.fixes[2].flash.position;
  v.cells = {north, south};
  const PlotFrame all = preparePlotFrame(v, std::nullopt, PlotOptions::large(), kW);
  ASSERT_EQ(all.cells.size(), 2u);
  EXPECT_TRUE(all.cells[0].inside) << "12 miles with radius 15: the alarm colour";
  EXPECT_FALSE(all.cells[1].inside);
  // One mile of spread would be 4.2 pixels, so the minimum applies.
  EXPECT_DOUBLE_EQ(all.cells[0].radius, 9) << "a small spread is at least 9 pixels";

  const PlotFrame one = preparePlotFrame(v, 5, PlotOptions::large(), kW);
  ASSERT_EQ(one.cells.size(), 1u);
  EXPECT_EQ(one.cells[0].label, "Cell F");
  EXPECT_EQ(one.dots.size(), 2u);
  // A selection that is no longer in the snapshot draws every flash.
  EXPECT_EQ(preparePlotFrame(v, 9, PlotOptions::large(), kW).dots.size(), 3u);
  PlotOptions noCells = PlotOptions::large();
  noCells.showCells = false;
  EXPECT_TRUE(preparePlotFrame(v, std::nullopt, noCells, kW).cells.empty());

  const Image img(all);
  const auto& c = all.cells[0];
  int red = 0;
  for (int d = -1; d <= 1; ++d) red = std::max(red, img.red(c.x + c.radius * std::cos(0.1) + d, c.y + c.radius * std::sin(0.1)));
  EXPECT_GT(red, 30) << "the inside cell's dashes are red";
}

TEST(ProximityPlot, ANewFlashHeardUnderFourSecondsAgoPingsOnce) {
  struct Case {
    std::chrono::milliseconds heard;
    bool pings;
  } cases[] = {{3s, true}, {3999ms, true}, {4s, false}, {0ms, true}};
  for (const auto& c : cases) {
    LightningView v = viewOf({fix(10, 90, 20s)});
    // The flash struck 20 s ago, yet it pings if it was heard recently: the time of hearing
    // decides, and exactly 4 s is already too late.
    v.fixes.back().flash.heardTime = kNow - c.heard;
    EXPECT_EQ(shouldPing(v, std::nullopt), c.pings) << c.heard.count();
    EXPECT_FALSE(shouldPing(v, v.fixes.back().flash.id)) << "never twice";
  }
  EXPECT_FALSE(shouldPing(viewOf({}), std::nullopt));

  tk::testing::ensureGtk();
  ProximityPlot plot(PlotOptions::large());
  LightningView v = viewOf({fix(10, 90, 20s)});
  v.fixes.back().flash.heardTime = kNow - 3s;
  auto shared = std::make_shared<const LightningView>(v);
  plot.set(shared, std::nullopt);
  // Setting the same snapshot again must not ping a second time, because its newest flash has
  // already done so.
  plot.set(shared, std::nullopt);
  EXPECT_EQ(plot.pings(), 1);
  LightningView later = v;
  later.fixes.push_back(fix(10, 80, 5s, {}, 9));
  later.fixes.back().flash.heardTime = kNow - 4s;
  plot.set(std::make_shared<const LightningView>(later), std::nullopt);
  EXPECT_EQ(plot.pings(), 1) << "heard 4 s before: a catch-up flash";

  // The ping is a ring of 9 pixels growing to 39 in the dot colour.
  const PlotFrame f = preparePlotFrame(v, std::nullopt, PlotOptions::large(), kW);
  ASSERT_TRUE(f.pingAt);
  const Image quiet(f), ringing(f, PlotOptions::large(), 0.5);
  // Halfway through, the radius is (1 + 0.6) * 15 = 24; progress 0 gives 9 and progress 1 gives
  // 39.
  const double r = (2 * 0.5 + 0.6) * 15;
  EXPECT_EQ(quiet.blue(f.pingAt->first, f.pingAt->second - r), 0);
  EXPECT_GT(ringing.blue(f.pingAt->first, f.pingAt->second - r) + ringing.blue(f.pingAt->first, f.pingAt->second - r - 1), 40);
}

// Cells drawn on top of each other, with flashes thick around them: each label stands on its own
// (no two boxes meet, each inside the square) and no flash shows through its letters.
TEST(ProximityPlot, CellLabelsStandApartAndClearOfTheFlashes) {
  PlotFrame f;
  f.width = kW, f.cx = f.cy = kW / 2, f.scale = 0.42 * kW / 40;
  // Centres 3 and 2 pixels apart under circles of radius 12, so labels placed without regard to
  // each other would collide.
  for (int i = 0; i < 3; ++i) f.cells.push_back({kW / 2 + 60 + i * 3, kW / 2 + 40 + i * 2, 12, false, std::string("Cell ") + char('W' + i)});
  // A cell at the square's bottom edge: its label goes above it.
  f.cells.push_back({80, kW - 6, 9, false, "Cell Z"});
  for (int y = 0; y < kW; y += 5)
    for (int x = int(kW / 2); x < kW; x += 5) f.dots.push_back({double(x), double(y), 2, 0.9, false});

  // The labels at the size they are painted in.
  tk::CairoContext measure(cairo_create(Image().surface.get()));
  auto* pc = pango_cairo_create_context(measure.get());
  // This style has to match the one paintPlot uses for cell labels; otherwise the boxes computed
  // here are not where the letters are painted.
  tk::TextStyle serif;
  serif.families = {testInk().serifFamily};
  serif.size = 14, serif.weight = 500, serif.lineHeight = 1;
  std::vector<std::pair<double, double>> sizes;
  for (const auto& c : f.cells) {
    auto layout = tk::makeTextLayout(pc, c.label, serif);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout.get(), &w, &h);
    sizes.push_back({double(w), double(h)});
  }
  g_object_unref(pc);
  const auto boxes = placeCellLabels(f, sizes);
  ASSERT_EQ(boxes.size(), f.cells.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const auto& b = boxes[i];
    EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.w <= kW && b.y + b.h <= kW) << f.cells[i].label;
    // Comparing with earlier boxes alone covers each pair once.
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(b.meets(boxes[j], 0)) << f.cells[i].label << " on " << f.cells[j].label;
  }
  EXPECT_LT(boxes[3].y + boxes[3].h, f.cells[3].y) << "above the cell at the bottom edge";

  // Painted: the labels' cyan shows in each box, the flashes' pure blue nowhere in it.
  const Image img(f);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const auto& b = boxes[i];
    int letters = 0, flashes = 0;
    for (int y = int(std::ceil(b.y)); y < int(b.y + b.h); ++y) {
      for (int x = int(std::ceil(b.x)); x < int(b.x + b.w); ++x) {
        // Cyan letters, even at their faded edges, have about equal green and blue, so they fail
        // the second test; a flash's blue far exceeds its green and is counted there.
        letters += img.green(x, y) > 120 && img.blue(x, y) > 120;
        flashes += img.blue(x, y) > img.green(x, y) + 60;
      }
    }
    EXPECT_GT(letters, 20) << f.cells[i].label;
    EXPECT_EQ(flashes, 0) << f.cells[i].label;
  }
}

}  // namespace
}  // namespace hv
