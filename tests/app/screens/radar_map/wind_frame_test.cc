// The wind frame's two pixel kernels lay the same bytes: the devserver's wind drawn as particle
// trails and as still streamlines, into a cleared layer surface and over an opaque map, at one
// and two device pixels per map pixel, in both map looks.
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "app/screens/radar_map/wind_layers.h"
#include "tools/devserver/obs_fields.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace {

using hv::devserver::LandMask;
using hv::devserver::ObsFields;
using Kernel = tk::map::SegmentBatcher::Kernel;

// The size in map pixels; draw() multiplies it by the case's scale, so a scale of 2 gives a
// surface of 2560 by 1440.
constexpr int kW = 1280, kH = 720;

std::shared_ptr<const hv::WindGrid> devserverWind() {
  // Built on the first call and kept for the whole run, a null result included, which the test's
  // ASSERT_TRUE(grid) then reports.
  static const auto grid = []() -> std::shared_ptr<const hv::WindGrid> {
    auto mask = LandMask::load(HV_DEVSERVER_DATA, ObsFields::kNx, ObsFields::kNy, ObsFields::kWest, ObsFields::kNorth,
                               ObsFields::kStep);
    if (!mask) return nullptr;
    auto g = hv::parseWindGrid(ObsFields::windFile(*mask, std::chrono::system_clock::now(), false));
    return g ? std::make_shared<const hv::WindGrid>(std::move(*g)) : nullptr;
  }();
  return grid;
}

struct Case {
  const char* name;
  bool still;
  double scale;
  bool opaque;
  bool light;
};

// Rows are packed with no stride padding, so index i is the pixel at (i % width, i / width).
struct Drawing {
  std::vector<std::uint32_t> pixels;
  int width = 0;
};

Drawing draw(const hv::WindSegments& segments, const Case& c, Kernel kernel) {
  const int w = static_cast<int>(kW * c.scale), h = static_cast<int>(kH * c.scale);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // With the device scale set, the gradient and the strokes keep using map pixels whatever the
  // scale.
  cairo_surface_set_device_scale(s, c.scale, c.scale);
  cairo_t* cr = cairo_create(s);
  // Without this fill the new ARGB32 surface stays fully transparent, which is the cleared layer
  // of the cases.
  if (c.opaque) {
    // A map under the wind with every channel varying, so blending is tested, not copying.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, kW, kH);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.93, 0.9, 0.82);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.05, 0.2, 0.35);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
  }
  tk::map::SegmentBatcher strokes(kernel);
  hv::queueWindStrokes(strokes, segments, c.light, c.still);
  // Queueing is given no cairo context, so the strokes can reach the surface only here, while cr
  // is still alive.
  strokes.flush(cr);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(s);
  Drawing d;
  d.width = w;
  // The stride is in bytes and may exceed w * 4, so rows are copied one by one.
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    d.pixels.insert(d.pixels.end(), row, row + w);
  }
  cairo_surface_destroy(s);
  return d;
}

TEST(WindFrame, TheVectorKernelDrawsTheScalarKernelsPixelsOnTheDevserversWind) {
  const auto grid = devserverWind();
  ASSERT_TRUE(grid);
  const hv::WindView view = hv::windViewOf(tk::map::Camera{{38, -95}, 5, kW, kH});

  hv::WindSegments trails, streamlines;
  hv::WindParticles particles;
  particles.setGrid(grid);
  particles.setView(view);
  for (int i = 0; i < 60; ++i) particles.step(0.0334);  // full trails
  // The segments are taken once, before the cases, so both kernels are handed identical input.
  particles.paintInto(trails);
  hv::windStreamlinesInto(streamlines, grid.get(), view);
  ASSERT_GT(trails.segmentCount(), 5000u);
  ASSERT_GT(streamlines.segmentCount(), 1000u);

  const Case cases[] = {
      {"trails, cleared layer", false, 1, false, true},
      {"trails over the map, dark look", false, 1, true, false},
      {"trails at two device pixels", false, 2, true, true},
      {"streamlines, cleared layer", true, 1, false, false},
      {"streamlines over the map at two device pixels", true, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const hv::WindSegments& segments = c.still ? streamlines : trails;
    const Drawing before = draw(segments, c, Kernel::scalar), after = draw(segments, c, Kernel::vector);
    // The same background without wind: over the opaque map a pixel's own value could not tell
    // whether a stroke touched it.
    const Drawing none = draw(hv::WindSegments{}, c, Kernel::scalar);
    ASSERT_EQ(before.pixels.size(), after.pixels.size());
    // The floor for drawn is one pixel in fifty: 18432 of 921600 at scale 1.
    std::size_t drawn = 0, differing = 0, first = 0;
    for (std::size_t i = 0; i < before.pixels.size(); ++i) {
      drawn += before.pixels[i] != none.pixels[i];
      // The && lets differing count mismatches only, so first keeps the index of the earliest one.
      if (before.pixels[i] != after.pixels[i] && differing++ == 0) first = i;
    }
    // The wind covers a good part of the view, so equal pictures are not two empty ones.
    EXPECT_GT(drawn, before.pixels.size() / 50);
    // With a width of 1280, a first of 2565 is reported as (5, 2).
    EXPECT_EQ(differing, 0u) << "first at (" << first % before.width << ", " << first / before.width << "): "
                             << std::hex << before.pixels[first] << " became " << after.pixels[first];
  }
}

}  // namespace
