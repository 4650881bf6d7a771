// The radar legend: which ramp a product gets, its labels and stop positions, and the legend box
// drawn in the pane ink of both looks.
#include "app/screens/radar_map/layer_panes/radar_legend.h"

#include <gtest/gtest.h>

#include "app/screens/radar_map/layer_panes/pane_parts.h"
#include "tests/app/screens/radar_map/layer_panes/pane_looks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/widgets.h"

namespace hv {
namespace {

using testing::near;

// Only the slug and label vary between tests; the shape is fixed to a site product and the other
// fields keep their defaults.
RadarProduct product(const char* slug, const char* label) {
  RadarProduct p;
  p.slug = slug;
  p.label = label;
  p.shape = RadarShape::site;
  return p;
}

// Each stop pairs a value with its colour. Only the values go to rampPositions, which turns them
// into fractions of the ramp's span, 0 at the first stop and 1 at the last.
std::vector<double> positionsOf(const RadarRamp& ramp) {
  std::vector<double> values;
  for (const auto& s : ramp.stops) values.push_back(s.first);
  return rampPositions(values);
}

TEST(RadarRamp, VelocityProductsGetTheVelocityRamp) {
  // Addresses are compared, not contents: forProduct must return a reference to the shared ramp,
  // so an equal copy would fail here.
  for (const char* slug : {"n0s", "n0u", "n0g", "tv0"})
    EXPECT_EQ(&RadarRamp::forProduct(product(slug, "x")), &RadarRamp::velocity()) << slug;
  for (const char* slug : {"n0q", "n0r", "tr0", "eet"})
    EXPECT_EQ(&RadarRamp::forProduct(product(slug, "x")), &RadarRamp::reflectivity()) << slug;
  EXPECT_EQ(RadarRamp::reflectivity().labels(), (std::vector<std::string>{"5", "40", "75"}));
  EXPECT_EQ(RadarRamp::velocity().labels(), (std::vector<std::string>{"\u221270", "0", "+70"}));
  // The value is rounded to a whole number and its sign is U+2212, not the ASCII hyphen, so -16.4
  // reads as 16 behind a true minus.
  EXPECT_EQ(RadarRamp::velocity().format(-16.4), "\u221216");
  EXPECT_EQ(RadarRamp::reflectivity().unit, "dBZ");
  EXPECT_EQ(RadarRamp::velocity().unit, "kt");
}

TEST(RadarRamp, StopPositions) {
  const auto refl = positionsOf(RadarRamp::reflectivity());
  // The size has to hold before the loop indexes up to refl[14], so this check ends the test on a
  // mismatch.
  ASSERT_EQ(refl.size(), 15u);
  for (int k = 0; k < 15; ++k) EXPECT_NEAR(refl[k], k / 14.0, 1e-12) << k;
  const auto vel = positionsOf(RadarRamp::velocity());
  ASSERT_EQ(vel.size(), 10u);
  // These stops are not evenly spread. The ramp runs from -70 to +70, 140 kt in all, so the -5
  // stop sits at (-5 + 70) / 140 and the +5 stop at (5 + 70) / 140.
  EXPECT_NEAR(vel[4], 65.0 / 140, 1e-12);
  EXPECT_NEAR(vel[5], 75.0 / 140, 1e-12);
  EXPECT_EQ(vel.front(), 0);
  EXPECT_EQ(vel.back(), 1);
}

TEST(RadarLegend, BoxBarAndLabelsInBothLooks) {
  // Each ramp is drawn once in a classic look and once in a newer one, and once dark and once
  // light.
  struct Case {
    testing::Look look;
    const char* slug;
    const char* label;
  } cases[] = {{testing::kClassicDark, "n0q", "Base reflectivity"},
               {testing::kClassicLight, "n0u", "Base velocity"},
               {testing::kLight, "n0q", "Base reflectivity"},
               {testing::kDark, "n0u", "Base velocity"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.look.name);
    // Declared outside the builder so that the pixel checks below blend with the same ink the
    // legend was built with.
    PaneInk ink;
    testing::ControlWindow win(c.look, [&] {
      ink = testing::inkFor(c.look);
      return radarLegend(ink, product(c.slug, c.label));
    });
    const bool velocity = std::string(c.slug) == "n0u";
    EXPECT_EQ(static_cast<tk::Text&>(win.byKey("legend-title")).text(),
              velocity ? "BASE VELOCITY \u00B7 kt" : "BASE REFLECTIVITY \u00B7 dBZ");
    EXPECT_EQ(static_cast<tk::Text&>(win.byKey("legend-label/0")).text(), velocity ? "\u221270" : "5");
    EXPECT_EQ(static_cast<tk::Text&>(win.byKey("legend-label/2")).text(), velocity ? "+70" : "75");
    auto& bar = win.byKey("legend-bar");
    EXPECT_EQ(bar.get_allocated_width(), 196);
    auto shot = win.snap();
    shot.save(std::string("radar-legend-") + c.look.name);
    auto [bx, by] = win.originOf(bar);
    // The middle of the bar: 40 dBZ exactly, or halfway between the ±5 kt stops.
    const Color mid = velocity ? tk::lerp(Color(0xFF2C3E46), Color(0xFF4A3838), 0.5) : Color(0xFFE5BC00);
    // Column 98 is half of the 196 px bar, position 0.5. On the velocity ramp that is 0 kt,
    // between the stops at 65/140 and 75/140, hence the even mix.
    EXPECT_TRUE(near(shot.at(bx + 98, by + 4), mid, 6));
    // One pixel in, the velocity ramp is already about 0.7 kt past its first stop (140 / 196), so
    // the tolerance is wider than at the middle.
    EXPECT_TRUE(near(shot.at(bx + 1, by + 4), velocity ? Color(0xFF00F5BE) : Color(0xFF04E9E7), 12));
    // The box: panel fill inside its padding and an n800 border, over the grey ground.
    auto& box = win.byKey("radar-legend");
    auto [x, y] = win.originOf(box);
    const int h = box.get_allocated_height();
    const Color ground(0xFF808080);
    // As small as its content: the bar's width, or a longer title's.
    EXPECT_EQ(box.get_allocated_width(), std::max(196, win.byKey("legend-title").get_allocated_width()) + 24);
    EXPECT_TRUE(near(shot.at(x + 5, y + h / 2), tk::alphaBlend(ink.panel(), ground), 3));
    // The border is expected over the panel fill, which itself lies over the ground, so the colour
    // is blended in two steps.
    EXPECT_TRUE(near(shot.at(x, y + h / 2), tk::alphaBlend(ink.n800(), tk::alphaBlend(ink.panel(), ground)), 40));
  }
}

}  // namespace
}  // namespace hv
