#include "toolkit/kit/color.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

TEST(Color, OpacityReplacesAlphaAndLerpMixesEveryChannel) {
  EXPECT_EQ(Color(0x29E6EAEB).withOpacity(1.0), Color(0xFFE6EAEB));
  EXPECT_EQ(Color(0xFF31A4AF).withOpacity(0.12).a(), 31);  // 0.12 * 255 = 30.6
  EXPECT_EQ(lerp(Color(0x00000000), Color(0xFFFFFFFF), 0.5), Color(0x80808080));
  EXPECT_EQ(lerp(Color(0xFF102030), Color(0xFF203040), 0.0), Color(0xFF102030));
}

TEST(Color, BlendAndLightness) {
  // An opaque colour over anything is itself; half white over black is mid grey.
  EXPECT_EQ(alphaBlend(Color(0xFF123456), Color(0xFFFFFFFF)), Color(0xFF123456));
  EXPECT_EQ(alphaBlend(Color(0x80FFFFFF), Color(0xFF000000)), Color(0xFF808080));
  // Lightness 0.7 of pure red (l = 0.5) is l = 0.35: 0xB30000.
  EXPECT_EQ(scaleLightness(Color(0xFFFF0000), 0.7), Color(0xFFB30000));
  EXPECT_EQ(scaleLightness(Color(0xFF808080), 0.0), Color(0xFF000000));
}

}  // namespace
}  // namespace tk
