// Animated painter layers in a real window under Xvfb: frames on the view's clock (a manual one
// here, GTK's frame clock for the system clock), stopped while the map is off screen, and per
// frame only the animated layer's own surface is painted again.
#include "toolkit/map/painter_layer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/toolkit/map/map_window.h"
#include "toolkit/map/fast_paint.h"
#include "toolkit/map/layers.h"
#include "toolkit/runtime/cairo_handles.h"

namespace tk::map {
namespace {

class Blinker : public AnimatedPainterLayer {
 public:
  Blinker() : AnimatedPainterLayer([this](cairo_t* cr, const Camera&) { draw(cr); }) {}
  std::vector<std::int64_t> frames;
  int screenChanges = 0;

 protected:
  void frame(std::int64_t us) override {
    frames.push_back(us);
    markDirty();
  }
  void screenChanged() override { ++screenChanges; }

 private:
  void draw(cairo_t* cr) {
    cairo_set_source_rgb(cr, frames.size() % 2, 0, 0);
    cairo_rectangle(cr, 0, 0, 20, 20);
    cairo_fill(cr);
  }
};

class AnimatedLayers : public MapWindowTest {
 protected:
  tk::ManualClock clock;
};

TEST_F(AnimatedLayers, FramesFollowTheManualClockAndStopOffScreen) {
  view = std::make_unique<MapView>(clock);
  auto under = std::make_shared<PainterLayer>([](cairo_t* cr, const Camera&) {
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
  });
  auto blink = std::make_shared<Blinker>();
  view->setLayers({under, blink});
  open();
  ASSERT_FALSE(HasFatalFailure());
  blink->setAnimating(true);
  EXPECT_TRUE(blink->animating());
  for (int i = 0; i < 10; ++i) clock.advance(std::chrono::milliseconds(16));
  ASSERT_EQ(blink->frames.size(), 10u);
  EXPECT_EQ(blink->frames.front(), 0) << "elapsed time starts at the first frame";
  EXPECT_EQ(blink->frames.back(), 9 * 16000);

  // Drawn frames repaint the animated surface alone.
  const int underPaints = under->paints(), blinkPaints = blink->paints();
  for (int i = 0; i < 5; ++i) {
    clock.advance(std::chrono::milliseconds(16));
    const int want = blink->paints() + 1;
    spinUntil([&] { return blink->paints() >= want; });
  }
  EXPECT_GE(blink->paints(), blinkPaints + 5);
  EXPECT_EQ(under->paints(), underPaints);

  gtk_widget_hide(window);
  EXPECT_FALSE(blink->animating()) << "off screen";
  clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(blink->frames.size(), 15u);
  gtk_widget_show(window);
  EXPECT_TRUE(blink->animating()) << "back on screen, still wanted";
  clock.advance(std::chrono::milliseconds(16));
  EXPECT_EQ(blink->frames.size(), 16u);
  EXPECT_EQ(blink->frames.back(), 0) << "a restart counts from 0 again";

  blink->setAnimating(false);
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(blink->frames.size(), 16u);
  view->setLayers({under});
  blink->setAnimating(true);
  EXPECT_FALSE(blink->animating()) << "a layer out of the stack never ticks";
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(AnimatedLayers, OnTheSystemClockFramesComeFromTheDisplay) {
  view = std::make_unique<MapView>();
  auto blink = std::make_shared<Blinker>();
  view->setLayers({blink});
  open();
  ASSERT_FALSE(HasFatalFailure());
  blink->setAnimating(true);
  spinUntil([&] { return blink->frames.size() >= 4; });
  ASSERT_GE(blink->frames.size(), 4u);
  EXPECT_GT(blink->frames.back(), blink->frames[1]);
  blink->setAnimating(false);
  const auto n = blink->frames.size();
  spinUntil([] { return false; }, 150);
  EXPECT_EQ(blink->frames.size(), n);
}

// The view drawn into an image, within `clip` when given (as GTK clips a window's damage).
tk::CairoSurface drawView(MapView& view, const ScreenBox* clip = nullptr) {
  tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600));
  tk::CairoContext cr(cairo_create(s.get()));
  if (clip) {
    cairo_rectangle(cr.get(), clip->x, clip->y, clip->width, clip->height);
    cairo_clip(cr.get());
  }
  gtk_widget_draw(view.widget(), cr.get());
  cairo_surface_flush(s.get());
  return s;
}

std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
}

// A painter that marks a small area dirty has that area alone painted again: its cache keeps the
// rest as it was, and translucent sprites written straight into it are not laid twice.
TEST_F(AnimatedLayers, AnAreaMarkedDirtyIsPaintedAgainAlone) {
  view = std::make_unique<MapView>(clock);
  view->setBackground(0xFF000000);
  const Sprite glow = makeBlurredSprite([](cairo_t* cr) { cairo_rectangle(cr, 0, 0, 20, 20), cairo_fill(cr); }, 20, 20, 2, 1);
  std::uint32_t shade = 0xFFFF0000;
  auto painter = std::make_shared<PainterLayer>([&](cairo_t* cr, const Camera&) {
    setSourceArgb(cr, shade);
    cairo_rectangle(cr, 55, 55, 10, 10);
    cairo_rectangle(cr, 690, 490, 10, 10);
    cairo_fill(cr);
    blitSprite(cr, glow, 100, 100, 0xFFFFFFFF, 0.5);
    blitSprite(cr, glow, 600, 400, 0xFFFFFFFF, 0.5);
  });
  view->setLayers({painter});
  open();
  ASSERT_FALSE(HasFatalFailure());
  const auto before = drawView(*view);

  shade = 0xFF00FF00;
  const ScreenBox area{50, 50, 100, 100};
  painter->markDirty(area);
  const auto after = drawView(*view);
  EXPECT_EQ(pixel(after.get(), 58, 58), 0xFF00FF00u) << "the area is painted anew";
  EXPECT_EQ(pixel(after.get(), 695, 495), 0xFFFF0000u) << "the rest of the cache holds";
  for (auto [x, y] : {std::pair{600, 400}, std::pair{612, 408}, std::pair{105, 112}}) {
    EXPECT_EQ(pixel(after.get(), x, y), pixel(before.get(), x, y)) << x << ", " << y << ": a sprite laid once";
  }
}

// An animated layer that alone changes has the view lay the pictures it keeps of the layers
// under and over it: those are painted once for the pictures, not on every frame. Any other
// change paints them again, and the pictures follow it.
class Patch : public AnimatedPainterLayer {
 public:
  Patch() : AnimatedPainterLayer([this](cairo_t* cr, const Camera&) {
    setSourceArgb(cr, colour);
    cairo_rectangle(cr, 300, 300, 20, 20);
    cairo_fill(cr);
  }) {}
  void turn(std::uint32_t argb) {
    colour = argb;
    markDirty(ScreenBox{300, 300, 20, 20});
  }
  std::uint32_t colour = 0xFFFF0000;

 protected:
  void frame(std::int64_t) override {}
};

TEST_F(AnimatedLayers, LayersUnderAndOverAnAnimationArePaintedOnceWhileItAloneChanges) {
  view = std::make_unique<MapView>(clock);
  view->setBackground(0xFF000000);
  auto under = std::make_shared<MarkerLayer>(), over = std::make_shared<MarkerLayer>();
  auto patch = std::make_shared<Patch>();
  view->setLayers({under, patch, over});
  open();
  ASSERT_FALSE(HasFatalFailure());
  int underDrawn = 0, overDrawn = 0;
  // A 10 px square of colour whose centre lies at `at`.
  auto square = [&](ScreenPoint at, std::uint32_t argb, int& drawn) {
    Marker m;
    m.point = view->camera().unproject(at);
    m.width = m.height = 10;
    m.draw = [argb, &drawn](cairo_t* cr, double w, double h) {
      ++drawn;
      setSourceArgb(cr, argb);
      cairo_rectangle(cr, 0, 0, w, h);
      cairo_fill(cr);
    };
    return m;
  };
  under->setMarkers({square({105, 105}, 0xFF0000FF, underDrawn)});
  over->setMarkers({square({320, 320}, 0xFF00FF00, overDrawn)});
  // Each change of the patch drawn in the window.
  auto turnAndDraw = [&](std::uint32_t argb) {
    const int want = patch->paints() + 1;
    patch->turn(argb);
    spinUntil([&] { return patch->paints() >= want; });
    ASSERT_GE(patch->paints(), want);
  };
  // The draw after the markers came paints everything; the next one makes the pictures.
  turnAndDraw(0xFFFFFF00);
  turnAndDraw(0xFF00FF00);
  const int under0 = underDrawn, over0 = overDrawn;
  for (std::uint32_t argb : {0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu, 0xFF808080u}) turnAndDraw(argb);
  EXPECT_EQ(underDrawn, under0) << "the layer under the animation is laid from its picture";
  EXPECT_EQ(overDrawn, over0) << "the layer over it too";
  auto shot = drawView(*view);
  EXPECT_EQ(pixel(shot.get(), 105, 105), 0xFF0000FFu) << "under";
  EXPECT_EQ(pixel(shot.get(), 305, 305), 0xFF808080u) << "the patch as last turned";
  EXPECT_EQ(pixel(shot.get(), 318, 318), 0xFF00FF00u) << "over the patch";
  EXPECT_EQ(underDrawn, under0) << "a whole draw from the pictures paints nothing again";

  // Another change: painted again, and the pictures made anew from what is now shown.
  over->setMarkers({square({400, 200}, 0xFF00FF00, overDrawn)});
  turnAndDraw(0xFFFF0000);
  turnAndDraw(0xFF00FF00);
  const int over1 = overDrawn;
  EXPECT_GT(over1, over0);
  turnAndDraw(0xFF0000FF);
  EXPECT_EQ(overDrawn, over1);
  shot = drawView(*view);
  EXPECT_EQ(pixel(shot.get(), 318, 318), 0xFF0000FFu) << "the marker moved away from the patch";
  EXPECT_EQ(pixel(shot.get(), 400, 200), 0xFF00FF00u) << "to here";
}

}  // namespace
}  // namespace tk::map
