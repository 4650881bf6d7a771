#pragma once
// Painter layers that animate on the map. A FrameTicker delivers frames: on GTK's frame clock
// (in step with the display) while the view runs on the system clock, and every 16 ms of the
// view's own clock otherwise, so tests advance a manual clock instead of waiting. An
// AnimatedPainterLayer repaints only its own cached surface per frame; the layers under and over
// it draw from their caches.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "toolkit/map/layers.h"
#include "toolkit/runtime/clock.h"

namespace tk::map {

class FrameTicker {
 public:
  using Tick = std::function<void(std::int64_t elapsedUs)>;
  static constexpr tk::Duration kManualPeriod{16};

  FrameTicker(MapView& view, Tick tick);
  ~FrameTicker();
  FrameTicker(const FrameTicker&) = delete;
  FrameTicker& operator=(const FrameTicker&) = delete;

  // Elapsed time starts again at 0 with each start.
  void start();
  void stop();
  bool running() const { return running_; }
  int ticks() const { return ticks_; }

 private:
  static gboolean onFrame(GtkWidget*, GdkFrameClock*, gpointer);
  void deliver(std::int64_t nowUs);

  MapView& view_;
  Tick tick_;
  bool running_ = false;
  guint tickId_ = 0;
  tk::Timer timer_;
  std::int64_t startUs_ = -1;
  int ticks_ = 0;
};

class AnimatedPainterLayer : public PainterLayer {
 public:
  explicit AnimatedPainterLayer(Painter painter);
  ~AnimatedPainterLayer() override;

  void attached(MapView* view) override;
  void detached() override;
  // In a view whose widget is mapped.
  bool onScreen() const;
  // Frames run while wanted and on screen; a layer taken off the screen stops until it is back.
  void setAnimating(bool wanted);
  bool animating() const { return ticker_ && ticker_->running(); }
  MapView* mapView() const { return view_; }

 protected:
  // One frame, with the time since the ticker started.
  virtual void frame(std::int64_t elapsedUs) = 0;
  // The layer came on or went off the screen (its ticker is already in line).
  virtual void screenChanged() {}

 private:
  void sync();
  void watch(MapView* view);
  void unwatch();

  bool wanted_ = false;
  bool inView_ = false;  // between attached and detached
  std::unique_ptr<FrameTicker> ticker_;
  GtkWidget* watched_ = nullptr;
  gulong mapId_ = 0, unmapId_ = 0;
};

}  // namespace tk::map
