// The lightning layer in a real map window: the pop's curve, a white-hot bolt early in the pop,
// the accent colour after it, the fade at the end of the lifetime, energy order and replay.
#include "app/screens/radar_map/lightning_layer.h"

#include <gtest/gtest.h>

#include "app/theme/palette.h"
#include "tests/app/screens/radar_map/layer_window.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::colourDistance;
using testing::over;

TEST(BoltPop, GrowsPeaksAndSettlesOver900Ms) {
  struct Row {
    std::chrono::milliseconds h;
    double scale;
    bool hot;
  };
  for (const Row& r : {Row{0ms, 0.4, true}, Row{100ms, 0.749, true}, Row{315ms, 1.5, true},
                       Row{400ms, 1.352, false}, Row{630ms, 0.95, false}, Row{899ms, 0.9998, false},
                       Row{900ms, 1.0, false}}) {
    const BoltPop p = boltPop(r.h);
    EXPECT_NEAR(p.scale, r.scale, 0.002) << r.h.count();
    EXPECT_EQ(p.hot(), r.hot) << r.h.count();
  }
  EXPECT_EQ(boltPop(900ms).glow, 0);
  EXPECT_NEAR(boltPop(360ms).glow, 0.6, 1e-9) << "hot ends at 360 ms";
}

class Lightning : public testing::LayerWindow {
 protected:
  void SetUp() override {
    LayerWindow::SetUp();
    if (HasFatalFailure()) return;
    view->moveTo({centre.latitude, centre.longitude}, 8);
    layer = std::make_shared<LightningLayer>(feed, clock);
    view->setLayers({layer});
  }
  void TearDown() override {
    HvColors::current = &HvPalette::dark();
    LayerWindow::TearDown();
  }
  // A strong flash (26 px) at `p`, `age` old, heard `heard` ago.
  HvFlash flash(HvLatLng p, std::chrono::milliseconds age, std::chrono::milliseconds heard, double energy = 1e9) {
    HvFlash f = HvFlash::at(std::chrono::duration_cast<std::chrono::milliseconds>(
                                (clock.now() - age).time_since_epoch()).count(),
                            p, energy);
    f.heardTime = clock.now() - heard;
    return f;
  }
  std::uint32_t centrePixel() { return shot().at(400, 300); }
  // A flash handed on as a poll hands it on: taken in, then the feed's listeners told.
  void hear(const HvFlash& f) {
    feed.absorb({f}, true);
    feed.sweep();
  }

  const HvLatLng centre{41.0, -96.0};
  LightningFeed feed{clock};
  std::shared_ptr<LightningLayer> layer;
};

TEST_F(Lightning, AFreshFlashIsWhiteHotThenTakesTheAccentInBothLooks) {
  for (const HvPalette* look : {&HvPalette::dark(), &HvPalette::light()}) {
    HvColors::current = look;
    LightningFeed f{clock};
    auto l = std::make_shared<LightningLayer>(f, clock);
    view->setLayers({l});
    f.absorb({flash(centre, 100ms, 100ms)}, true);
    EXPECT_EQ(centrePixel(), 0xFFFFFFFFu) << "hot at 100 ms";
    clock.advance(300ms);  // heard 400 ms ago
    l->markDirty();
    EXPECT_LE(colourDistance(centrePixel(), look->accent300.argb), 2) << "past the peak, no longer hot";
    clock.advance(1s);
    l->markDirty();
    EXPECT_LE(colourDistance(centrePixel(), look->accent300.argb), 2);
  }
}

TEST_F(Lightning, FadesToItsFloorAtTheLifetimeAndThenGoes) {
  feed.absorb({flash(centre, 599s, 599s)}, true);
  clock.advance(1s);  // age exactly the lifetime
  layer->markDirty();
  const std::uint32_t accent = HvColors::accent300().argb;
  EXPECT_LE(colourDistance(centrePixel(), over(accent, 0.18, over(HvColors::accent400().argb, 0.18 * 0.4 * 0.9,
                                                                    kGround))), 12);
  clock.advance(1ms);
  layer->markDirty();
  EXPECT_EQ(centrePixel(), kGround);
}

TEST_F(Lightning, FlashesUpTo30PixelsOutsideTheViewAreDrawn) {
  const tk::map::Camera cam = view->camera();
  for (auto [x, drawn] : {std::pair{-25.0, 1}, std::pair{-31.0, 0}, std::pair{cam.width + 29, 1},
                          std::pair{cam.width + 31, 0}}) {
    LightningFeed f{clock};
    auto l = std::make_shared<LightningLayer>(f, clock);
    view->setLayers({l});
    const tk::map::LatLng p = cam.unproject({x, 300});
    f.absorb({flash({p.lat, p.lon}, 5s, 5s)}, true);
    shot();
    EXPECT_EQ(l->drawn(), drawn) << x;
  }
}

TEST_F(Lightning, TheStrongestFlashIsDrawnOnTop) {
  // The weak one is still hot (white); the strong one, past its pop, covers it.
  feed.absorb({flash(centre, 2s, 1s, 5e10), flash(centre, 50ms, 50ms, 1e6)}, true);
  EXPECT_LE(colourDistance(centrePixel(), HvColors::accent300().argb), 2);
}

TEST_F(Lightning, ReplayShowsFlashesHeardByThenWithoutThePop) {
  // 1 s old at the replay moment, and heard just now: live it pops, in replay it does not.
  feed.absorb({flash(centre, 61s, 50ms)}, true);
  const auto east = HvLatLng{centre.latitude, centre.longitude + 0.4};  // about 73 px east at zoom 8
  feed.absorb({flash(east, 10s, 10s)}, true);
  layer->setReplayAt(clock.now() - 60s);
  const auto s = shot();
  EXPECT_LE(colourDistance(s.at(400, 300), HvColors::accent300().argb), 2);
  const auto p = view->camera().project({east.latitude, east.longitude});
  EXPECT_EQ(s.at(static_cast<int>(p.x), static_cast<int>(p.y)), kGround) << "heard after the replay moment";

  // Live again: the flash heard after the replay moment is back.
  layer->setReplayAt(std::nullopt);
  const auto live = shot();
  EXPECT_LE(colourDistance(live.at(400, 300), 0xFFFFFFFFu), 16) << "live, the late-heard flash is white-hot";
  EXPECT_LE(colourDistance(live.at(static_cast<int>(p.x), static_cast<int>(p.y)), HvColors::accent300().argb), 6);
}

// Frames run while a flash pops; between pops a timer repaints the fade each time it moves by a
// step, so an idle map with lightning asks nothing of the frame clock; off the map nothing runs.
TEST_F(Lightning, RunsFramesOnlyThroughAPopAndRepaintsTheFadeAsItMoves) {
  EXPECT_FALSE(layer->animating()) << "no flash, no frames";
  hear(flash(centre, 0ms, 0ms));
  EXPECT_TRUE(layer->animating());
  const int before = layer->paints();
  for (int i = 0; i < 10; ++i) {
    clock.advance(16ms);
    shot();
  }
  EXPECT_GE(layer->paints(), before + 10) << "each frame of the pop";
  clock.advance(2s);
  shot();
  EXPECT_FALSE(layer->animating()) << "the pop is over";
  const int settled = layer->paints();
  for (int i = 0; i < 30; ++i) {
    clock.advance(16ms);
    shot();
  }
  EXPECT_LE(layer->paints(), settled + 1) << "after the pop, a repaint only as the fade moves";
  EXPECT_EQ(LightningLayer::fadeStep(std::chrono::seconds(600)), std::chrono::milliseconds(2352));
  clock.advance(LightningLayer::fadeStep(feed.ttl()));
  shot();
  EXPECT_GT(layer->paints(), settled) << "the fade moves on";
  // A new flash pops again.
  hear(flash({centre.latitude + 0.1, centre.longitude}, 0ms, 0ms));
  EXPECT_TRUE(layer->animating());
  view->setLayers({});
  EXPECT_FALSE(layer->animating());
  const int gone = layer->paints();
  clock.advance(5s);
  shot();
  EXPECT_EQ(layer->paints(), gone) << "off the map, no fade either";
}

}  // namespace
}  // namespace hv
