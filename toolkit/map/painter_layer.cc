/*
 * Runs per-frame animation for a map layer only while it is wanted and its view's widget is
 * mapped. Attaching, detaching, the widget's map and unmap signals and setAnimating() lead to a
 * check that starts or stops the ticker. The ticker turns clock readings into elapsed time and
 * passes it to frame(). Stopping keeps the wish to animate, so frames resume, counted from 0, when
 * the layer is back on screen.
 */
#include "toolkit/map/painter_layer.h"

namespace tk::map {

FrameTicker::FrameTicker(MapView& view, Tick tick) : view_(view), tick_(std::move(tick)) {}

FrameTicker::~FrameTicker() { stop(); }

void FrameTicker::start() {
  if (running_) return;
  running_ = true;
  startUs_ = -1;
  tk::Clock& clock = view_.clock();
  if (&clock == &tk::Clock::system()) {
    tickId_ = gtk_widget_add_tick_callback(view_.widget(), onFrame, this, nullptr);
  } else {
    timer_ = clock.every(kManualPeriod, [this] { deliver(view_.clock().monotonic().count()); });
  }
}

void FrameTicker::stop() {
  if (!running_) return;
  running_ = false;
  if (tickId_) gtk_widget_remove_tick_callback(view_.widget(), tickId_);
  tickId_ = 0;
  timer_.cancel();
}

gboolean FrameTicker::onFrame(GtkWidget*, GdkFrameClock* clock, gpointer self) {
  static_cast<FrameTicker*>(self)->deliver(gdk_frame_clock_get_frame_time(clock));
  return G_SOURCE_CONTINUE;
}

void FrameTicker::deliver(std::int64_t nowUs) {
  // The first frame after a start sets the origin: frames at 5000000 and 5016000 deliver 0 and
  // 16000.
  if (startUs_ < 0) startUs_ = nowUs;
  ++ticks_;
  tick_(nowUs - startUs_);
}

AnimatedPainterLayer::AnimatedPainterLayer(Painter painter) : PainterLayer(std::move(painter)) {
  setRepaintBoundary(true);
}

AnimatedPainterLayer::~AnimatedPainterLayer() {
  // The tick callback and signal handlers hold a bare pointer to this layer, so both must go
  // before it does.
  ticker_.reset();
  unwatch();
}

void AnimatedPainterLayer::watch(MapView* view) {
  unwatch();
  watched_ = view->widget();
  auto changed = +[](GtkWidget*, gpointer self) {
    auto* layer = static_cast<AnimatedPainterLayer*>(self);
    layer->sync();
    layer->screenChanged();
  };
  mapId_ = g_signal_connect(watched_, "map", G_CALLBACK(changed), this);
  unmapId_ = g_signal_connect(watched_, "unmap", G_CALLBACK(changed), this);
}

void AnimatedPainterLayer::unwatch() {
  if (!watched_) return;
  // A view's widget that was destroyed (the window closed before the view went) has already
  // dropped its handlers.
  for (gulong id : {mapId_, unmapId_}) {
    if (g_signal_handler_is_connected(watched_, id)) g_signal_handler_disconnect(watched_, id);
  }
  watched_ = nullptr;
}

void AnimatedPainterLayer::attached(MapView* view) {
  ticker_.reset();  // a ticker belongs to one view
  inView_ = true;
  watch(view);
  sync();
  screenChanged();
}

void AnimatedPainterLayer::detached() {
  // Cleared first, so onScreen() is already false when screenChanged() runs below.
  inView_ = false;
  ticker_.reset();
  unwatch();
  screenChanged();
}

bool AnimatedPainterLayer::onScreen() const { return inView_ && view_ && gtk_widget_get_mapped(view_->widget()); }

void AnimatedPainterLayer::setAnimating(bool wanted) {
  wanted_ = wanted;
  sync();
}

void AnimatedPainterLayer::sync() {
  const bool run = wanted_ && onScreen();
  if (!run) {
    if (ticker_) ticker_->stop();
    return;
  }
  if (!ticker_) ticker_ = std::make_unique<FrameTicker>(*view_, [this](std::int64_t us) { frame(us); });
  // Does nothing while running, so repeated calls don't restart elapsed time.
  ticker_->start();
}

}  // namespace tk::map
