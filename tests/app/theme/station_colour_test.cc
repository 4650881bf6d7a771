/*
 * Checks that a temperature in C or F becomes an opaque ramp colour, while a missing or infinite
 * one takes neutral500 of the palette that HvColors::current points to. The test swaps that global
 * pointer and puts it back.
 */
#include "app/theme/station_colour.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/theme/palette.h"

namespace hv {
namespace {

TEST(StationColour, TheRampIsOpaqueAndNoReadingTakesTheCurrentLooksNeutral) {
  const HvPalette* before = HvColors::current;
  EXPECT_EQ(stationTempColor(0, "C"), tk::Color::fromArgb(255, 94, 155, 221));
  EXPECT_EQ(stationTempColor(68, "F"), tk::Color::fromArgb(255, 140, 184, 90));
  ASSERT_NE(HvPalette::dark().neutral500, HvPalette::light().neutral500);
  for (const HvPalette* look : {&HvPalette::dark(), &HvPalette::light()}) {
    HvColors::current = look;
    EXPECT_EQ(stationTempColor(std::nullopt, "C"), look->neutral500);
    EXPECT_EQ(stationTempColor(std::numeric_limits<double>::infinity(), "F"), look->neutral500);
  }
  HvColors::current = before;
}

}  // namespace
}  // namespace hv
