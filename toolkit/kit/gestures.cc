/*
 * Turns plain pointer coordinates and times into taps, holds and drag velocities. Each tracker is
 * armed by its press or start, updated by moves and finished by its release or end; moves outside
 * that span have no effect.
 */
#include "toolkit/kit/gestures.h"

#include <cmath>

namespace tk {

void TapTracker::press(int button, double x, double y) {
  if (button != 1) return;
  down_ = true;
  moved_ = false;
  x0_ = x;
  y0_ = y;
}

void TapTracker::move(double x, double y) {
  // Once set, moved_ lasts until the next press, so coming back to the start does not make a tap
  // again.
  if (down_ && std::hypot(x - x0_, y - y0_) >= wobble_) moved_ = true;
}

bool TapTracker::release(int button, double x, double y) {
  if (button != 1 || !down_) return false;
  // Counts the release point as well, and must run while down_ is still set, or move would ignore
  // it.
  move(x, y);
  down_ = false;
  return !moved_;
}

void HoldDetector::press(int button, double x, double y) {
  if (button != 1) return;
  down_ = true;
  held_ = false;
  x0_ = x;
  y0_ = y;
  timer_ = clock_.after(Duration(holdMs_), [this] {
    if (!down_) return;
    held_ = true;
    onHold_();
  });
}

void HoldDetector::move(double x, double y) {
  // After the hold has fired, moving no longer undoes it.
  if (down_ && !held_ && std::hypot(x - x0_, y - y0_) > slop_) {
    down_ = false;
    timer_.cancel();
  }
}

// held_ is left set until the next press, so held() still answers after the button is up.
void HoldDetector::release() {
  down_ = false;
  timer_.cancel();
}

void DragFollow::start(double x, double y, std::int64_t ms) {
  active_ = true;
  lx_ = x;
  ly_ = y;
  samples_.clear();
  samples_.push_back({x, y, ms});
}

std::pair<double, double> DragFollow::move(double x, double y, std::int64_t ms) {
  if (!active_) return {0, 0};
  const std::pair<double, double> d{x - lx_, y - ly_};
  lx_ = x;
  ly_ = y;
  samples_.push_back({x, y, ms});
  while (samples_.size() > 2 && ms - samples_.front().ms > 100) samples_.pop_front();
  return d;
}

std::pair<double, double> DragFollow::end(double x, double y, std::int64_t ms) {
  move(x, y, ms);
  active_ = false;
  if (samples_.size() < 2) return {0, 0};
  const Sample& a = samples_.front();
  const Sample& b = samples_.back();
  const double dt = (b.ms - a.ms) / 1000.0;
  if (dt <= 0) return {0, 0};
  // From y 0 at 0 ms to y 40 at 50 ms is 40 / 0.05 = 800 pixels per second, a flick by isFlick's
  // default.
  return {(b.x - a.x) / dt, (b.y - a.y) / dt};
}

}  // namespace tk
