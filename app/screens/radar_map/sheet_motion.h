#pragma once
// A sheet's shown height: it follows a drag at once and moves to a new resting height over the
// map sheets' 260 ms curve.
#include <functional>

#include "app/widgets/map/sheet_curve.h"
#include "toolkit/kit/animation.h"

namespace hv {

class SheetMotion {
 public:
  // `apply` places the sheet at a height (during the motion and at its end).
  explicit SheetMotion(std::function<void(double)> apply) : apply_(std::move(apply)) {}
  // The height the sheet should rest at, or follow while dragging. Returns the height to lay
  // the sheet out at now.
  double to(Gtk::Widget& clockOwner, double target, bool dragging) {
    if (dragging || !animated_ || !tk::animationsEnabled()) {
      tween_.stop();
      shown_ = target_ = target;
      animated_ = true;
      return shown_;
    }
    if (target == target_) return shown_;
    const double from = shown_;
    target_ = target;
    tween_.start(clockOwner, kMapSheetMs, tk::Curve::linear, [this, from, target](double t) {
      shown_ = from + (target - from) * mapSheetCurve(t);
      apply_(shown_);
    });
    return shown_;
  }
  double shown() const { return shown_; }
  bool moving() const { return tween_.running(); }

 private:
  std::function<void(double)> apply_;
  tk::Tween tween_;
  double shown_ = 0, target_ = 0;
  bool animated_ = false;  // the first height is taken at once
};

}  // namespace hv
