// The hail measuring screen's decisions without the screen: default handles, the ruler field,
// estimate and refusal, the readout's texts, the loupe's place and what confirming gives.
#include "app/models/hail_measurement/hail_measure.h"

#include <gtest/gtest.h>
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using K = HvHailMeasureKind;

// A 4000 by 3000 photo with a reference of `refPx` and a stone of `stonePx`, both level.
HvHailMeasureInput photo(K kind, double refPx, double stonePx) {
  HvHailMeasureInput in;
  in.kind = kind;
  in.width = 4000;
  in.height = 3000;
  // The order is fixed: handles 0 and 1 are the reference, 2 and 3 the stone. Each pair shares one
  // y, so its span is simply the difference in x.
  in.handles = {HvHailPoint{720, 1920}, HvHailPoint{720 + refPx, 1920}, HvHailPoint{2080, 1140},
                HvHailPoint{2080 + stonePx, 1140}};
  return in;
}

// The defaults are fractions of the photo: x at 0.18 and 0.33 with y at 0.64 for the reference, x
// at 0.52 and 0.70 with y at 0.38 for the stone. An AR measurement replaces the stone pair only,
// its fractions scaled up: 0.25 * 4000 = 1000 and 0.5 * 3000 = 1500.
TEST(HailMeasure, DefaultHandlesOnA4000By3000Photo) {
  const auto h = hvHailDefaultHandles(4000, 3000);
  EXPECT_EQ(h[0], (HvHailPoint{720, 1920}));
  EXPECT_EQ(h[1], (HvHailPoint{1320, 1920}));
  EXPECT_EQ(h[2], (HvHailPoint{2080, 1140}));
  EXPECT_EQ(h[3], (HvHailPoint{2800, 1140}));
  HvArMeasurement ar;
  ar.stonePoints = std::array<HvHailPoint, 2>{HvHailPoint{0.25, 0.5}, HvHailPoint{0.5, 0.5}};
  const auto fromAr = hvHailDefaultHandles(4000, 3000, &ar);
  EXPECT_EQ(fromAr[2], (HvHailPoint{1000, 1500}));
  EXPECT_EQ(fromAr[1], (HvHailPoint{1320, 1920}));
}

TEST(HailMeasure, TheRulerField) {
  // Spaces around the number are allowed, but the rest must be one positive number, so 1.2.3, 2x,
  // 0 and -2 give nothing. The flag picks the unit: 2 is 20 mm in centimetres and 50.8 mm in
  // inches.
  const std::tuple<const char*, bool, std::optional<double>> cases[] = {
      {"", false, std::nullopt},  {"0", false, std::nullopt}, {".", false, std::nullopt}, {"  ", true, std::nullopt},
      {"2", true, 20.0},          {"2", false, 50.8},         {" 1.5 ", false, 38.1},     {"1.2.3", false, std::nullopt},
      {"-2", false, std::nullopt}, {"2x", false, std::nullopt}};
  for (const auto& [text, cm, mm] : cases) {
    const auto got = hvHailRulerMm(text, cm);
    // This has to stop the test on a mismatch, because *got is read below whenever a value is
    // expected.
    ASSERT_EQ(got.has_value(), mm.has_value()) << text;
    if (mm) {
      EXPECT_NEAR(*got, *mm, 1e-9) << text;
    }
  }
  auto in = photo(K::ruler, 200, 300);
  for (const char* text : {"", "0", "."}) {
    in.rulerText = text;
    const auto s = hvHailMeasure(in);
    EXPECT_EQ(s.refusal, HvHailRefusal::noRulerDistance) << text;
    EXPECT_FALSE(s.estimate);
    EXPECT_EQ(hvHailRefusalText(*s.refusal, K::ruler, s.referencePx), "Enter the distance between the two ruler marks.");
    EXPECT_FALSE(hvHailConfirm(in)) << text;
  }
  in.rulerText = "2";
  in.centimetres = true;
  // The marks are 2 cm apart over 200 pixels, so 300 pixels of stone are 20 / 200 * 300 = 30 mm.
  EXPECT_NEAR(hvHailMeasure(in).estimate->sizeMm, 30.0, 1e-9);
}

TEST(HailMeasure, ACoinAndAStoneGiveTheSizeItsRangeAndTheButton) {
  // photo() sets no coin, so this rests on the input's default being the 24.26 mm quarter: 300
  // pixels are 1.433 in, shown as 1.5.
  const auto s = hvHailMeasure(photo(K::coin, 200, 300));
  ASSERT_TRUE(s.measured());
  EXPECT_EQ(hvHailUseLabel(s), "Use 1.5 in");
  EXPECT_EQ(hvHailRangeText(*s.estimate), "1.32 to 1.55");
  EXPECT_FALSE(s.estimate->nearSevere());

  const auto inch = hvHailMeasure(photo(K::coin, 200, 200));
  EXPECT_EQ(hvHailUseLabel(inch), "Use 1 in");
  EXPECT_TRUE(inch.estimate->nearSevere());

  // A photo of no size is a third state, with neither an estimate nor a refusal, so code that
  // reads the result must not take a missing refusal for a measurement.
  const auto none = hvHailMeasure(HvHailMeasureInput{});  // not decoded yet
  EXPECT_FALSE(none.estimate);
  EXPECT_FALSE(none.refusal);
  EXPECT_EQ(hvHailUseLabel(none), "Use this size");
}

TEST(HailMeasure, RefusalsAtTheirEdges) {
  struct Case {
    K kind;
    double refPx, stonePx;
    std::optional<HvHailRefusal> refusal;
    const char* text;
  };
  const double mmPerInch = 25.4;
  // The stone's pixels for a size against a quarter of 200 pixels.
  auto stoneFor = [&](double inches) { return inches * mmPerInch / 24.26 * 200; };
  // The limits themselves pass: 80 pixels of reference and 8 of stone are enough. The upper limit
  // looks at the unrounded size, since 12.01 in would round to 12 and yet is refused. The 1e-9
  // taken off the 12-inch span keeps floating-point error from pushing it over the limit.
  const Case cases[] = {
      {K::coin, 79.9, 300, HvHailRefusal::referenceTooSmall,
       "The coin is only 80 pixels across in this photo, too small to measure against. Take a closer shot, with the "
       "coin and the stone filling more of the frame."},
      {K::coin, 80.0, 300, std::nullopt, nullptr},
      {K::coin, 200, 7.99, HvHailRefusal::noStone, "Drag the stone handles to its two ends."},
      {K::coin, 200, 8.0, std::nullopt, nullptr},
      {K::coin, 200, stoneFor(12.01), HvHailRefusal::tooLarge,
       "That is over 12 inches, more than a report takes. Check the handles are on the right things."},
      {K::coin, 200, stoneFor(12) - 1e-9, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    const auto s = hvHailMeasure(photo(c.kind, c.refPx, c.stonePx));
    EXPECT_EQ(s.refusal, c.refusal) << c.refPx << " " << c.stonePx;
    // The passing rows hold a null text, so the message may only be compared for rows that expect
    // a refusal.
    if (c.refusal) {
      EXPECT_EQ(hvHailRefusalText(*c.refusal, c.kind, s.referencePx), c.text);
      EXPECT_EQ(hvHailUseLabel(s), "Use this size");
    }
  }
  auto ruler = photo(K::ruler, 79.9, 300);
  // With the field left empty the refusal could be the missing distance, so one is given to reach
  // the check on the marks.
  ruler.rulerText = "1";
  const auto s = hvHailMeasure(ruler);
  EXPECT_EQ(hvHailRefusalText(*s.refusal, K::ruler, s.referencePx),
            "The ruler marks are only 80 pixels apart. Pick marks further apart, at least 80.");
}

TEST(HailMeasure, ArModeChecksNoReferenceAndFollowsAHandMove) {
  HvArMeasurement ar;
  ar.method = HvHailMethod::lidar;
  ar.frameWidthPx = 2000;
  // The scale belongs to the 2000-pixel AR frame, not to the photo, and has to be converted by the
  // ratio of the widths before it is used on the photo's pixels.
  ar.mmPerPx = 0.1;
  ar.sizeMm = 33;
  ar.uncertaintyMm = 2;
  ar.distanceM = 0.254;
  auto in = photo(K::ar, 0, 400);
  in.ar = ar;
  EXPECT_EQ(hvHailArLine(ar, false), "Measured in AR with LiDAR from 25 cm away.");
  auto s = hvHailMeasure(in);
  ASSERT_TRUE(s.measured());
  // The reference handles coincide here, which would be refused for a coin, yet the AR size of 33
  // mm stands. The 400-pixel stone span plays no part until adjusted is set.
  EXPECT_EQ(s.estimate->sizeMm, 33);
  in.adjusted = true;
  s = hvHailMeasure(in);
  EXPECT_NEAR(s.estimate->sizeMm, 400 * 0.05, 1e-9);  // 0.1 mm at 2000 px is 0.05 at 4000
  EXPECT_EQ(hvHailArLine(ar, true), "Measured in AR with LiDAR from 25 cm away. Adjusted by hand.");
  const auto m = hvHailConfirm(in);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->device, "linux");
  EXPECT_TRUE(m->adjusted);
  // AR has no reference object in the photo, so the record holds no reference points. Its method
  // is taken from the AR measurement, as K::ar does not tell LiDAR from a plane.
  EXPECT_FALSE(m->referencePoints);
  EXPECT_EQ(m->method, HvHailMethod::lidar);
  ar.method = HvHailMethod::arPlane;
  // A distance of 0 means none is known, and the line then leaves out how far away the phone was.
  ar.distanceM = 0;
  EXPECT_EQ(hvHailArLine(ar, false), "Measured in AR on the surface.");
}

TEST(HailMeasure, ConfirmGivesFractionsOfThePhoto) {
  const auto m = hvHailConfirm(photo(K::coin, 200, 300));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->method, HvHailMethod::coin);
  EXPECT_EQ(m->reference, "us_quarter");
  EXPECT_EQ(m->referenceMm, 24.26);
  EXPECT_EQ(m->stonePoints[0], (HvHailPoint{0.52, 0.38}));
  // The fraction is written out as a division to get the same double as the code under test; it is
  // 0.595.
  EXPECT_EQ(m->stonePoints[1], (HvHailPoint{(2080.0 + 300) / 4000, 0.38}));
  EXPECT_EQ((*m->referencePoints)[0], (HvHailPoint{0.18, 0.64}));
  EXPECT_EQ(m->inches, 1.5);
  auto ruler = photo(K::ruler, 200, 300);
  ruler.rulerText = "1";
  const auto r = hvHailConfirm(ruler);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reference, "ruler");
  EXPECT_EQ(r->referenceMm, 25.4);
  // A stone of 7 pixels is below the 8-pixel limit, so confirming gives no record at all.
  EXPECT_FALSE(hvHailConfirm(photo(K::coin, 200, 7)));
}

TEST(HailMeasure, HandlesStayOnThePhotoAndTheLoupeStaysWhole) {
  // Screen movement is divided by the scale to get photo pixels: 50 / 0.5 = 100 to the right and
  // -20 / 0.5 = 40 up, from (100, 100) to (200, 60). The result is then held within the photo,
  // edges included.
  EXPECT_EQ(hvHailDragged({100, 100}, 50, -20, 0.5, 4000, 3000), (HvHailPoint{200, 60}));
  EXPECT_EQ(hvHailDragged({100, 100}, -500, 9000, 0.5, 4000, 3000), (HvHailPoint{0, 3000}));
  // The loupe sits 110 above the finger and needs 58 on each side of its centre. When the top has
  // no room it goes 110 below instead, and 168 is the last y that still fits above, since 168 -
  // 110 = 58.
  EXPECT_EQ(hvHailLoupeCentre(400, 300, 1280, 0), (HvHailPoint{400, 190}));
  EXPECT_EQ(hvHailLoupeCentre(400, 150, 1280, 0), (HvHailPoint{400, 260}));  // 150 - 110 - 58 < 0
  EXPECT_EQ(hvHailLoupeCentre(400, 168, 1280, 0), (HvHailPoint{400, 58}));
  EXPECT_EQ(hvHailLoupeCentre(10, 400, 1280, 0), (HvHailPoint{58, 290}));
  EXPECT_EQ(hvHailLoupeCentre(1275, 400, 1280, 0), (HvHailPoint{1222, 290}));
  // A view 90 wide cannot hold a loupe of 116, and the left limit then wins over the right one of
  // 90 - 58 = 32.
  EXPECT_EQ(hvHailLoupeCentre(30, 400, 90, 0), (HvHailPoint{58, 290}));
  EXPECT_EQ(hvHailHandleLabel(K::ruler, 1), "Ruler, second mark");
  EXPECT_EQ(hvHailHandleLabel(K::coin, 0), "Coin, first edge");
  EXPECT_EQ(hvHailHandleLabel(K::ar, 3), "Stone, second end");
}

}  // namespace
}  // namespace hv
