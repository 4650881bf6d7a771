#pragma once
// Value animations driven by a widget's frame clock. Tests switch animations off so every change
// lands at once.
#include <glib.h>
#include <gtkmm/widget.h>

#include <functional>

namespace tk {

void setAnimationsEnabled(bool on);
bool animationsEnabled();
// Tests pin the time animations read (microseconds on the monotonic clock) so that a loaded
// machine cannot skip the frames they look at; 0 goes back to the real clock.
void pinAnimationTime(gint64 us);

enum class Curve { linear, easeOut, easeInOut, fastOutSlowIn };
double applyCurve(Curve c, double t);

// Runs from 0 to 1 over `ms` on the widget's frame clock, calling `step(progress)` each frame
// (already shaped by the curve) and once more with 1 at the end. Starting again restarts. The
// widget may go before the tween (a layout swapped out mid-motion): the tween then just ends.
class Tween {
 public:
  Tween() = default;
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;
  ~Tween() {
    stop();
    watch(nullptr);
  }

  void start(Gtk::Widget& w, int ms, Curve curve, std::function<void(double)> step);
  void stop();
  bool running() const { return tickId_ != 0; }

 private:
  void watch(GtkWidget* w);
  static void widgetGone(gpointer self, GObject* widget);
  GtkWidget* widget_ = nullptr;  // watched: cleared when it is finalized
  guint tickId_ = 0;
  gint64 startUs_ = 0;
  int ms_ = 0;
  Curve curve_ = Curve::linear;
  std::function<void(double)> step_;
};

// One call after the next frame the widget's window paints: only then are the places of what was
// just shown known. Waiting again replaces the call; cancelling or going drops it.
class AfterNextFrame {
 public:
  AfterNextFrame() = default;
  AfterNextFrame(const AfterNextFrame&) = delete;
  AfterNextFrame& operator=(const AfterNextFrame&) = delete;
  ~AfterNextFrame() { cancel(); }

  // False, and nothing waits, while the widget has no frame clock (it is not realized).
  bool wait(Gtk::Widget& w, std::function<void()> then);
  void cancel();
  bool waiting() const { return clock_ != nullptr; }

 private:
  GdkFrameClock* clock_ = nullptr;  // held: a window's clock can go with it before we do
  gulong handler_ = 0;
  std::function<void()> then_;
};

}  // namespace tk
