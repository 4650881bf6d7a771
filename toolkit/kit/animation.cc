#include "toolkit/kit/animation.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace tk {

namespace {
bool gEnabled = true;

// Cubic Bézier curve through (0,0), (x1,y1), (x2,y2), (1,1), solved for x by bisection.
double bezier(double x1, double y1, double x2, double y2, double t) {
  auto at = [](double a, double b, double s) {
    return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s;
  };
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    (at(x1, x2, s) < t ? lo : hi) = s;
  }
  return at(y1, y2, s);
}

gint64 gPinnedUs = 0;
gint64 nowUs() { return gPinnedUs ? gPinnedUs : g_get_monotonic_time(); }
}  // namespace

void setAnimationsEnabled(bool on) { gEnabled = on; }
void pinAnimationTime(gint64 us) { gPinnedUs = us; }
bool animationsEnabled() { return gEnabled; }

double applyCurve(Curve c, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (c) {
    case Curve::linear: return t;
    case Curve::easeOut: return bezier(0, 0, 0.58, 1, t);
    case Curve::easeInOut: return bezier(0.42, 0, 0.58, 1, t);
    case Curve::fastOutSlowIn: return bezier(0.4, 0, 0.2, 1, t);
  }
  return t;
}

void Tween::stop() {
  if (tickId_ && widget_) gtk_widget_remove_tick_callback(widget_, tickId_);
  tickId_ = 0;
}

void Tween::watch(GtkWidget* w) {
  if (w == widget_) return;
  if (widget_) g_object_weak_unref(G_OBJECT(widget_), &Tween::widgetGone, this);
  widget_ = w;
  if (widget_) g_object_weak_ref(G_OBJECT(widget_), &Tween::widgetGone, this);
}

void Tween::widgetGone(gpointer self, GObject*) {
  auto* t = static_cast<Tween*>(self);
  // Its tick callback went with it.
  t->widget_ = nullptr;
  t->tickId_ = 0;
}

void Tween::start(Gtk::Widget& w, int ms, Curve curve, std::function<void(double)> step) {
  stop();
  step_ = std::move(step);
  if (!gEnabled || ms <= 0) {
    step_(1.0);
    return;
  }
  watch(w.gobj());
  ms_ = ms;
  curve_ = curve;
  startUs_ = nowUs();
  tickId_ = w.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double t = double(nowUs() - startUs_) / (ms_ * 1000.0);
    if (t >= 1) {
      tickId_ = 0;
      auto step = step_;  // the step may start another tween
      step(1.0);
      return false;
    }
    step_(applyCurve(curve_, t));
    return true;
  });
}

bool AfterNextFrame::wait(Gtk::Widget& w, std::function<void()> then) {
  cancel();
  GdkFrameClock* clock = gtk_widget_get_frame_clock(w.gobj());
  if (!clock) return false;
  clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
  then_ = std::move(then);
  handler_ = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](AfterNextFrame* self) {
                                        auto then = std::move(self->then_);
                                        self->cancel();
                                        then();
                                      }),
                                      this);
  // Asked of the clock itself: a widget with nothing to redraw in sight (scrolled out of view)
  // would bring no frame with a redraw of its own.
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
  return true;
}

void AfterNextFrame::cancel() {
  if (!clock_) return;
  // A clock disposed with its window has already dropped its handlers.
  if (g_signal_handler_is_connected(clock_, handler_)) g_signal_handler_disconnect(clock_, handler_);
  g_object_unref(clock_);
  clock_ = nullptr;
  handler_ = 0;
  then_ = nullptr;
}

}  // namespace tk
