#include "app/widgets/map/sheet_curve.h"

#include <algorithm>
#include <cmath>

namespace hv {

namespace {
double bezier(double p1, double p2, double s) {
  const double u = 1 - s;
  return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}
}  // namespace

double cubicBezierEase(double x1, double y1, double x2, double y2, double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // x(s) rises monotonically for control x within 0..1, so bisection always finds s.
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 60; ++i) {
    s = (lo + hi) / 2;
    if (bezier(x1, x2, s) < t) lo = s;
    else hi = s;
  }
  return bezier(y1, y2, s);
}

double mapSheetCurve(double t) { return cubicBezierEase(0.32, 0.72, 0, 1, t); }

}  // namespace hv
