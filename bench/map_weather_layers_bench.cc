// One 1280×720 map frame over a cached basemap (an already rendered surface) with the wind
// particles (a step of 2000 particles, the 56 batched strokes into the layer's own surface, and
// composing it) and with the lightning layer (600 flashes, 50 of them popping).
#include <benchmark/benchmark.h>

#include <random>

#include "app/screens/radar_map/lightning_layer.h"
#include "app/screens/radar_map/wind_layers.h"
#include "tests/app/models/wind/wind_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kW = 1280, kH = 720;
const tk::map::Camera kCamera{{38, -95}, 5, kW, kH};

// A basemap already drawn: varied enough that composing over it is not trivially cheap.
tk::CairoSurface cachedBasemap() {
  tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH));
  tk::CairoContext cr(cairo_create(s.get()));
  for (int i = 0; i < 64; ++i) {
    cairo_set_source_rgb(cr.get(), 0.8 + 0.002 * i, 0.85, 0.9 - 0.003 * i);
    cairo_rectangle(cr.get(), (i % 8) * 160, (i / 8) * 90, 160, 90);
    cairo_fill(cr.get());
  }
  return s;
}

struct BenchWind : hv::WindLayer {
  using hv::WindLayer::frame;
};

void windParticleFrame(benchmark::State& state) {
  auto base = cachedBasemap();
  tk::CairoSurface out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH));
  tk::CairoContext cr(cairo_create(out.get()));
  BenchWind wind;
  // A wind that turns across the view, so particles span several speed bands.
  hv::WindGrid grid = hv::testing::uniformWind(0, 0, -140, 15, -50, 60, 0.5);
  for (int r = 0; r < grid.ny; ++r) {
    for (int c = 0; c < grid.nx; ++c) {
      grid.u[r * grid.nx + c] = static_cast<float>(2 + 0.12 * c);
      grid.v[r * grid.nx + c] = static_cast<float>(6 * std::sin(r * 0.1));
    }
  }
  wind.setGrid(hv::testing::sharedWind(std::move(grid)));
  const tk::map::PaintContext ctx{cr.get(), kCamera, 1};
  wind.paint(ctx);  // takes the view
  std::int64_t us = 0;
  for (int i = 0; i < 60; ++i) wind.frame(us += 33400);  // full trails
  for (auto _ : state) {
    wind.frame(us += 33400);
    cairo_set_source_surface(cr.get(), base.get(), 0, 0);
    cairo_paint(cr.get());
    wind.paint(ctx);
    cairo_surface_flush(out.get());
  }
  state.counters["particles"] = wind.particles().count();
  state.counters["segments"] = static_cast<double>(wind.segments().segmentCount());
}
BENCHMARK(windParticleFrame)->Unit(benchmark::kMillisecond);

// The frame's strokes alone (the same trails every time) with each pixel kernel, side by side
// under the same machine load: argument 0 the scalar loop, 1 four pixels at a time.
void windStrokes(benchmark::State& state) {
  const auto kernel = state.range(0) ? tk::map::SegmentBatcher::Kernel::vector : tk::map::SegmentBatcher::Kernel::scalar;
  tk::CairoSurface out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH));
  tk::CairoContext cr(cairo_create(out.get()));
  hv::WindGrid grid = hv::testing::uniformWind(0, 0, -140, 15, -50, 60, 0.5);
  for (int r = 0; r < grid.ny; ++r) {
    for (int c = 0; c < grid.nx; ++c) {
      grid.u[r * grid.nx + c] = static_cast<float>(2 + 0.12 * c);
      grid.v[r * grid.nx + c] = static_cast<float>(6 * std::sin(r * 0.1));
    }
  }
  hv::WindParticles particles;
  particles.setGrid(hv::testing::sharedWind(std::move(grid)));
  particles.setView(hv::windViewOf(kCamera));
  for (int i = 0; i < 60; ++i) particles.step(0.0334);
  hv::WindSegments segments;
  particles.paintInto(segments);
  tk::map::SegmentBatcher strokes(kernel);
  for (auto _ : state) {
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    hv::queueWindStrokes(strokes, segments, true, false);
    strokes.flush(cr.get());
  }
  state.counters["segments"] = static_cast<double>(segments.segmentCount());
}
BENCHMARK(windStrokes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void lightningFrame(benchmark::State& state) {
  auto base = cachedBasemap();
  tk::CairoSurface out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH));
  tk::CairoContext cr(cairo_create(out.get()));
  tk::ManualClock clock;
  const tk::TimePoint start = clock.now();
  hv::LightningFeed feed(clock);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<hv::HvFlash> flashes;
  for (int i = 0; i < 600; ++i) {
    const tk::map::LatLng p = kCamera.unproject({unit(random) * kW, unit(random) * kH});
    const auto age = std::chrono::milliseconds(static_cast<long>(unit(random) * 590000));
    hv::HvFlash f = hv::HvFlash::at(
        std::chrono::duration_cast<std::chrono::milliseconds>((start - age).time_since_epoch()).count(),
        {p.lat, p.lon}, std::pow(10, 6 + 4 * unit(random)));
    // 50 of them were heard within the pop, spread over its phases.
    f.heardTime = i < 50 ? start - std::chrono::milliseconds(i * 17) : f.time;
    flashes.push_back(f);
  }
  feed.absorb(flashes, true);
  hv::LightningLayer layer(feed, clock);
  const tk::map::PaintContext ctx{cr.get(), kCamera, 1};
  for (auto _ : state) {
    // The clock stands still so that all 50 stay mid-pop; every frame repaints the layer whole.
    layer.markDirty();
    cairo_set_source_surface(cr.get(), base.get(), 0, 0);
    cairo_paint(cr.get());
    layer.paint(ctx);
    cairo_surface_flush(out.get());
  }
  state.counters["flashes"] = static_cast<double>(feed.flashCount());
}
BENCHMARK(lightningFrame)->Unit(benchmark::kMillisecond);

}  // namespace
