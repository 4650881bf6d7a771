// The wind layers in a real map window: barbs on light and dark maps with their feathers, labels
// and taps; particles that drift on the map's clock, rescale on zoom, turn still for reduced
// motion and stop when hidden, paused, without a grid or still; an animating wind layer leaves
// the basemap bands under it alone.
#include "app/screens/radar_map/wind_layers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/state/radar/station_barbs.h"
#include "tests/app/models/wind/wind_fixture.h"
#include "tests/app/screens/radar_map/layer_window.h"
#include "tests/toolkit/vector/tile_data.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/map/vector_band_layer.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::colourDistance;
using testing::over;

HvStation station(std::string id, double lat, double lon, double speed, std::optional<double> from,
                  std::string source = "metar") {
  HvStation s;
  s.stationId = std::move(id);
  s.position = {lat, lon};
  s.source = std::move(source);
  s.windSpeed = speed;
  s.windDirection = from;
  s.ageSeconds = 60;
  return s;
}

// Whether some pixel inside the box is within `tol` of the colour.
bool anyNear(const testing::LayerWindow::Shot& s, int x0, int y0, int x1, int y1, std::uint32_t colour, int tol = 24) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (colourDistance(s.at(x, y), colour) <= tol) return true;
    }
  }
  return false;
}

class Barbs : public testing::LayerWindow {};

TEST_F(Barbs, StationBarbsDrawFeathersByHemisphereAndLabelsOnBothLooks) {
  // 12 kt from the west north and south of the equator, each in the middle of its half of the view.
  view->moveTo({0, -60}, 5);
  const tk::map::Camera cam = view->camera();
  // Half a pixel down, so the 1.5 px staff covers one pixel row whole.
  const tk::map::LatLng north = cam.unproject({400, 150.5}), south = cam.unproject({400, 450.5});
  const auto points = stationBarbPoints(
      {station("n", north.lat, north.lon, 12, 270), station("s", south.lat, south.lon, 12, 270)}, std::string("kt"));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(std::hypot(points[0].u, points[0].v), 6.17, 0.005);
  EXPECT_EQ(points[0].label, "12");
  for (bool light : {true, false}) {
    auto layer = std::make_shared<WindBarbLayer>();
    layer->setPoints(points);
    layer->setLight(light);
    view->setLayers({layer});
    const auto s = shot();
    const std::uint32_t colour = windBandColorsFor(light)[windBandOf(6.17)];
    const std::uint32_t halo = light ? 0xFFFFFFFF : 0xFF060A0E;
    // The staff runs 19 px west; the one full barb leans 8 px to the pole side.
    EXPECT_TRUE(anyNear(s, 385, 150, 395, 150, colour, 8)) << "staff, light " << light;
    EXPECT_TRUE(anyNear(s, 377, 142, 381, 146, colour, 60)) << "feather above the staff in the north";
    EXPECT_FALSE(anyNear(s, 377, 155, 381, 159, colour, 60)) << "none below it";
    EXPECT_TRUE(anyNear(s, 377, 455, 381, 459, colour, 60)) << "feather below the staff in the south";
    EXPECT_FALSE(anyNear(s, 377, 442, 381, 446, colour, 60));
    // Row 149 lies inside the 3.6 px halo and a quarter inside the 1.5 px staff.
    const std::uint32_t haloed = over(halo, light ? 0.9 : 0.85, kGround);
    EXPECT_LE(colourDistance(s.at(390, 149), over(colour, 0.25, haloed)), 16) << "halo";
    EXPECT_TRUE(anyNear(s, 405, 144, 418, 156, colour, 40)) << "label 11 px downwind";
  }
}

TEST_F(Barbs, ATapNearAStationBarbFindsItsStation) {
  view->moveTo({40, -100}, 7);
  const tk::map::Camera cam = view->camera();
  const tk::map::LatLng at = cam.unproject({300, 300}), buoyAt = cam.unproject({330, 300});
  const auto points = stationBarbPoints(
      {station("ndbc:1", buoyAt.lat, buoyAt.lon, 10, 0, "ndbc"), station("metar:KOMA", at.lat, at.lon, 10, 90)},
      std::string("kt"));
  // 10 kt from the east: the staff runs east, its middle at (309.5, 300).
  EXPECT_EQ(barbStationAt(points, cam, {300, 317})->stationId, "metar:KOMA");
  EXPECT_FALSE(barbStationAt(points, cam, {300, 319})) << "19 px from the point and the staff";
  EXPECT_FALSE(barbStationAt(points, cam, {330, 281})) << "the buoy 30 px away was thinned away";
}

TEST_F(Barbs, GridBarbsFollowTheGridAndTheLabelCacheEmptiesWhenFull) {
  view->moveTo({38, -95}, 6);
  auto layer = std::make_shared<WindBarbLayer>();
  layer->setGrid(testing::sharedWind(testing::uniformWind(5, 5)), "kt");
  view->setLayers({layer});
  shot();
  EXPECT_GT(layer->placed().size(), 100u);
  EXPECT_EQ(layer->cachedLabels(), 1u) << "one text, one colour";
  layer->setGrid(nullptr, "kt");
  const auto s = shot();
  EXPECT_TRUE(layer->placed().empty());
  EXPECT_EQ(s.differing(kGround), 0) << "no grid, no barbs";

  // Each new text after 512 starts the cache again.
  std::vector<BarbPoint> many;
  const tk::map::Camera cam = view->camera();
  for (int i = 0; i < 520; ++i) {
    const tk::map::LatLng p = cam.unproject({10.0 + 45 * (i % 17), 10.0 + 45 * (i / 17 % 13)});
    many.push_back({.lat = p.lat, .lon = p.lon, .u = 5, .label = std::to_string(i)});
  }
  for (int start = 0; start < 520; start += 200) {
    layer->setPoints(std::vector<BarbPoint>(many.begin() + start, many.begin() + std::min(520, start + 200)));
    shot();
  }
  EXPECT_LE(layer->cachedLabels(), WindBarbLayer::kLabelCache);
  EXPECT_LT(layer->cachedLabels(), 520u - 400u + 1u + 200u);
}

class Particles : public testing::LayerWindow {
 protected:
  void SetUp() override {
    LayerWindow::SetUp();
    if (HasFatalFailure()) return;
    settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
    view->moveTo({38, -95}, 5);
  }
  void TearDown() override {
    g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
    LayerWindow::TearDown();
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) clock.advance(16ms);
  }
  GtkSettings* settings = nullptr;
  tk::desktop::AppLifecycle lifecycle;
};

TEST_F(Particles, DriftOnTheMapClockAndDrawInTheBandColourOnBothLooks) {
  for (bool light : {true, false}) {
    auto layer = std::make_shared<WindLayer>(&lifecycle);
    layer->setLight(light);
    layer->setGrid(testing::sharedWind(testing::uniformWind(8, 0)));
    view->setLayers({layer});
    shot();
    ASSERT_TRUE(layer->animating());
    EXPECT_EQ(layer->particles().count(), windParticleCount(800, 600));
    ticks(30);  // about 15 steps
    EXPECT_EQ(layer->particles().liveCount(), layer->particles().count());
    EXPECT_GT(layer->segments().segmentCount(), 5000u);
    const auto s = shot();
    EXPECT_GT(s.differing(kGround), 5000) << "light " << light;
    const std::uint32_t colour = windBandColorsFor(light)[windBandOf(8)];
    EXPECT_TRUE(anyNear(s, 0, 0, 799, 599, over(colour, 0.9, kGround), 6)) << "newest segments";
  }
}

TEST_F(Particles, RescaleOnAZoomChange) {
  auto layer = std::make_shared<WindLayer>(&lifecycle);
  layer->setGrid(testing::sharedWind(testing::uniformWind(3, 3)));
  view->setLayers({layer});
  shot();
  ticks(10);
  const auto& p = layer->particles();
  const double x = p.headX(3), y = p.headY(3);
  ASSERT_GT(p.validCount(3), 1);
  view->moveTo(view->camera().center, 6);
  shot();
  EXPECT_EQ(p.view()->zoom, 6);
  EXPECT_NEAR(p.headX(3), 2 * x, 0.01);
  EXPECT_NEAR(p.headY(3), 2 * y, 0.01);
  EXPECT_EQ(p.validCount(3), 1);
}

TEST_F(Particles, TheTickerStopsWhenHiddenPausedWithoutAGridOrStill) {
  auto layer = std::make_shared<WindLayer>(&lifecycle);
  view->setLayers({layer});
  shot();
  EXPECT_FALSE(layer->animating()) << "no grid";
  layer->setGrid(testing::sharedWind(testing::uniformWind(3, 3)));
  EXPECT_TRUE(layer->animating());
  for (auto state : {tk::desktop::AppLifecycleState::hidden, tk::desktop::AppLifecycleState::paused}) {
    lifecycle.report(state);
    EXPECT_FALSE(layer->animating());
    lifecycle.report(tk::desktop::AppLifecycleState::inactive);
    EXPECT_TRUE(layer->animating()) << "inactive still animates";
  }
  gtk_widget_hide(window);
  EXPECT_FALSE(layer->animating()) << "off screen";
  gtk_widget_show(window);
  EXPECT_TRUE(layer->animating());
  layer->setGrid(nullptr);
  EXPECT_FALSE(layer->animating());
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(Particles, ReducedMotionDrawsStillStreamlines) {
  g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  auto layer = std::make_shared<WindLayer>(&lifecycle);
  layer->setGrid(testing::sharedWind(testing::uniformWind(8, 0)));
  view->setLayers({layer});
  const auto s = shot();
  EXPECT_TRUE(layer->still());
  EXPECT_FALSE(layer->animating()) << "the ticker never starts";
  // Seeds 34 px apart over 800 × 600, each with 8 steps and an arrowhead.
  EXPECT_EQ(layer->segments().segmentCount(), 24u * 18u * 10u);
  const std::uint32_t colour = windBandColorsFor(true)[windBandOf(8)];
  EXPECT_TRUE(anyNear(s, 17 + 6 * 3, 15, 17 + 8 * 3, 19, over(colour, 0.95, kGround), 8)) << "level 3 at 0.95";
  ticks(30);
  EXPECT_EQ(layer->segments().segmentCount(), 24u * 18u * 10u) << "nothing moves";

  g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
  EXPECT_FALSE(layer->still());
  EXPECT_TRUE(layer->animating());
}

// Serves the city tiles of the shared test data, answering on the next loop turn.
struct CityTiles : tk::vector::TileProvider {
  int maxZoom() const override { return 13; }
  void provide(tk::vector::TileId t, std::function<void(tk::vector::TileAnswer)> done) override {
    namespace fs = std::filesystem;
    const fs::path f = tk::vector::testdata::kData / "chicago" /
                       (std::to_string(t.z) + "-" + std::to_string(t.x) + "-" + std::to_string(t.y) + ".mvt");
    tk::vector::TileAnswer a;
    if (fs::exists(f)) a.bytes = tk::vector::testdata::slurp(f);
    else a.failure = {"missing", 404, false};
    pending.push_back([this, done = std::move(done), a] {
      if (a.bytes) ++served;
      done(a);
    });
  }
  std::vector<std::function<void()>> pending;
  std::size_t served = 0;  // tiles answered with data
};

TEST_F(Particles, SixtyTicksOfWindRenderNoBasemapTileAnew) {
  auto provider = std::make_shared<CityTiles>();
  auto source = std::make_shared<tk::map::VectorTileSource>(provider, clock);
  auto style = tk::vector::readTheme(
      nlohmann::json::parse(tk::vector::testdata::slurp(tk::vector::testdata::kData / "style/basic-v9.json")));
  using K = tk::vector::LayerKind;
  auto ground = std::make_shared<tk::map::VectorBandLayer>(
      source, std::make_shared<const tk::vector::Theme>(style.theme->restricted({K::Background, K::Fill, K::Line}, "")));
  auto wind = std::make_shared<WindLayer>(&lifecycle);
  wind->setGrid(testing::sharedWind(testing::uniformWind(6, 2, -90, 40, -85, 44, 0.25)));
  view->moveTo({41.88, -87.63}, 13);
  view->setLayers({ground, wind});
  // Let every tile in view arrive and render: each tile served with data is rendered once, and
  // a paint after that asks for nothing more.
  shot();
  for (int round = 0; round < 40 && !provider->pending.empty(); ++round) {
    auto answers = std::move(provider->pending);
    provider->pending.clear();
    for (auto& a : answers) a();
    spinUntil([&] {
      return ground->readyTiles() >= provider->served && ground->readyTiles() == std::size_t(ground->renders());
    });
    shot();
  }
  ASSERT_TRUE(provider->pending.empty());
  ASSERT_GT(ground->readyTiles(), 0u);
  const int renders = ground->renders();
  const int windPaints = wind->paints();
  for (int i = 0; i < 60; ++i) {
    const long steps = wind->steps();
    const int paints = wind->paints();
    clock.advance(16ms);
    // A step is drawn in the window's next frame, before the next tick, however late that comes.
    if (wind->steps() > steps) spinUntil([&] { return wind->paints() > paints; });
  }
  EXPECT_GE(wind->paints(), windPaints + 19) << "a step and a repaint every third 16 ms tick";
  EXPECT_EQ(ground->renders(), renders);
  EXPECT_TRUE(provider->pending.empty()) << "no tile asked for again";
}

}  // namespace
}  // namespace hv
