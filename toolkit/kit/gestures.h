#pragma once
// Pointer gesture rules kept apart from GTK events so they can be tested with plain numbers:
// tap versus wobble, hold, drag-follow and flick. Times are in milliseconds.
#include <cstdint>
#include <deque>
#include <functional>

#include "toolkit/runtime/clock.h"

namespace tk {

// A press and release on the primary button that moved less than `wobble` pixels is a tap;
// more is a drag and never a tap.
class TapTracker {
 public:
  explicit TapTracker(double wobble = 6) : wobble_(wobble) {}
  void press(int button, double x, double y);
  void move(double x, double y);
  // True when the release completes a tap.
  bool release(int button, double x, double y);
  void cancel() { down_ = false; }
  bool pressed() const { return down_; }

 private:
  double wobble_;
  bool down_ = false, moved_ = false;
  double x0_ = 0, y0_ = 0;
};

// A hold: the primary button kept down for `holdMs` without moving more than `slop` pixels.
// Other buttons are ignored. Fires once, from the clock's timer.
class HoldDetector {
 public:
  HoldDetector(Clock& clock, std::function<void()> onHold, int holdMs = 380, double slop = 8)
      : clock_(clock), onHold_(std::move(onHold)), holdMs_(holdMs), slop_(slop) {}
  void press(int button, double x, double y);
  void move(double x, double y);
  void release();
  bool held() const { return held_; }

 private:
  Clock& clock_;
  std::function<void()> onHold_;
  int holdMs_;
  double slop_;
  Timer timer_;
  bool down_ = false, held_ = false;
  double x0_ = 0, y0_ = 0;
};

// Follows a drag: each move reports the offset from the previous point; the end reports the
// release velocity (pixels per second) from the last 100 ms of motion.
class DragFollow {
 public:
  void start(double x, double y, std::int64_t ms);
  // Offset since the previous point.
  std::pair<double, double> move(double x, double y, std::int64_t ms);
  // Velocity at release (pixels per second).
  std::pair<double, double> end(double x, double y, std::int64_t ms);
  bool active() const { return active_; }

 private:
  struct Sample {
    double x, y;
    std::int64_t ms;
  };
  bool active_ = false;
  double lx_ = 0, ly_ = 0;
  std::deque<Sample> samples_;
};

// A flick: release speed at least `minSpeed` pixels per second along the axis.
inline bool isFlick(double velocity, double minSpeed = 700) {
  return velocity >= minSpeed || velocity <= -minSpeed;
}

}  // namespace tk
