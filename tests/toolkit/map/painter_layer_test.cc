// Animated painter layers in a real window under Xvfb: frames on the view's clock (a manual one
// here, GTK's frame clock for the system clock), stopped while the map is off screen, and per
// frame only the animated layer's own surface is painted again.
#include "toolkit/map/painter_layer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/toolkit/map/map_window.h"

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

}  // namespace
}  // namespace tk::map
