#pragma once
// The map sheets' motion: 260 ms on the cubic-bezier curve (0.32, 0.72, 0, 1), a quick start
// that settles softly. The kit's tweens run linear and pass their progress through this.
namespace hv {

inline constexpr int kMapSheetMs = 260;

// The curve's progress y at time fraction t (both 0..1): x(s) is solved for s, y(s) returned.
double mapSheetCurve(double t);

// Any cubic-bezier easing from (0, 0) to (1, 1) through the two control points.
double cubicBezierEase(double x1, double y1, double x2, double y2, double t);

}  // namespace hv
