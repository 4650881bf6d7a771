// The sheets' easing curve against points worked out by hand from its control points.
#include "app/widgets/map/sheet_curve.h"

#include <gtest/gtest.h>
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

TEST(MapSheetCurve, EndsFixedAndFastEarly) {
  EXPECT_EQ(mapSheetCurve(0), 0);
  EXPECT_EQ(mapSheetCurve(1), 1);
  EXPECT_EQ(mapSheetCurve(-0.5), 0);
  EXPECT_EQ(mapSheetCurve(2), 1);
  // At s = 0.5: x = 3·0.25·0.5·0.32 + 0 + 0.125 = 0.245, y = 3·0.25·0.5·0.72 + 3·0.25·0.5·1 + 0.125 = 0.77.
  EXPECT_NEAR(mapSheetCurve(0.245), 0.77, 1e-6);
  // Monotonic, and well past the linear line early on.
  double prev = 0;
  for (int i = 1; i <= 100; ++i) {
    const double y = mapSheetCurve(i / 100.0);
    EXPECT_GE(y, prev);
    prev = y;
  }
  EXPECT_GT(mapSheetCurve(0.2), 0.5);
  // The straight curve is the identity.
  EXPECT_NEAR(cubicBezierEase(0.25, 0.25, 0.75, 0.75, 0.3), 0.3, 1e-6);
}

}  // namespace
}  // namespace hv
