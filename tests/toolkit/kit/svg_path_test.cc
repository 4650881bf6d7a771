#include "toolkit/kit/svg_path.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/numeric_locale.h"

namespace tk {
namespace {

using Op = VectorPath::Op;

VectorPath parse(const char* s) {
  auto p = parseSvgPath(s);
  EXPECT_TRUE(p.has_value()) << s;
  return p.value_or(VectorPath{});
}

// The end point of the op at index i.
std::pair<double, double> endOf(const VectorPath& p, std::size_t i) {
  std::size_t c = 0;
  for (std::size_t k = 0; k <= i; ++k) {
    const auto op = p.ops()[k];
    const std::size_t n = op == Op::Cubic ? 6 : op == Op::Close ? 0 : 2;
    if (k == i) return {p.coords()[c + n - 2], p.coords()[c + n - 1]};
    c += n;
  }
  return {NAN, NAN};
}

TEST(SvgPathTokens, NumbersSplitOnMinusAndSecondPoint) {
  EXPECT_EQ(svgPathTokens("M10-5"), (std::vector<std::string>{"M", "10", "-5"}));
  EXPECT_EQ(svgPathTokens("1.5.5"), (std::vector<std::string>{"1.5", ".5"}));
  EXPECT_EQ(svgPathTokens("1e-3,2E3"), (std::vector<std::string>{"1e-3", "2", "E", "3"}));
  EXPECT_EQ(svgPathTokens("+4 -.6"), (std::vector<std::string>{"4", "-.6"}));
}

TEST(SvgPath, ImplicitRepetitionRelativeCommandsAndClose) {
  // Numbers after M are lines; Z closes.
  auto tri = parse("M7.6 4.4 16.6 9.9 7.6 15.4z");
  EXPECT_EQ(tri.ops(), (std::vector<Op>{Op::Move, Op::Line, Op::Line, Op::Close}));
  // A relative move followed by bare numbers is a relative line.
  auto rel = parse("m1 1 2 2");
  EXPECT_EQ(endOf(rel, 1), std::make_pair(3.0, 3.0));
  // After Z the current point is the subpath start, so "l" starts there.
  auto z = parse("M2 2h4v4zl1 1");
  EXPECT_EQ(endOf(z, 4), std::make_pair(3.0, 3.0));
  // h and v keep the other coordinate.
  auto hv = parse("M1 2h5v7H0V1");
  EXPECT_EQ(endOf(hv, 1), std::make_pair(6.0, 2.0));
  EXPECT_EQ(endOf(hv, 2), std::make_pair(6.0, 9.0));
  EXPECT_EQ(endOf(hv, 3), std::make_pair(0.0, 9.0));
  EXPECT_EQ(endOf(hv, 4), std::make_pair(0.0, 1.0));
}

TEST(SvgPath, SmoothCurvesReflectTheLastControlPoint) {
  // q then t: the t segment's control point is (9.6, 10.0). As a cubic, its first control point
  // lies 2/3 of the way from the start (7.2, 7.6) to that point.
  auto p = parse("M2.4 7.6q2.4-2.4 4.8 0t4.8 0");
  ASSERT_EQ(p.ops().size(), 3u);
  const double* c = p.coords().data() + 2 + 6;
  EXPECT_NEAR(c[0], 7.2 + 2.0 / 3 * (9.6 - 7.2), 1e-9);
  EXPECT_NEAR(c[1], 7.6 + 2.0 / 3 * (10.0 - 7.6), 1e-9);
  EXPECT_NEAR(c[4], 12.0, 1e-9);
  // S after L: first control point is the current point; S after C reflects C's second one.
  auto afterLine = parse("M0 0L10 0S20 10 30 0");
  EXPECT_EQ(afterLine.coords()[4], 10.0);
  EXPECT_EQ(afterLine.coords()[5], 0.0);
  auto afterCurve = parse("M0 0C0 5 5 10 10 10S20 10 30 0");
  const double* s = afterCurve.coords().data() + 2 + 6;
  EXPECT_EQ(s[0], 15.0);  // 2*10 - 5
  EXPECT_EQ(s[1], 10.0);  // 2*10 - 10
}

TEST(SvgPath, ArcsBecomeCurvesEndingOnTheTarget) {
  // A full circle as two half arcs of radius 7 around (12, 12).
  auto p = parse("M12 5a7 7 0 1 0 0 14 7 7 0 0 0 0-14z");
  EXPECT_EQ(p.ops().front(), Op::Move);
  EXPECT_EQ(p.ops().back(), Op::Close);
  std::size_t idx = 0;
  for (std::size_t i = 0; i < p.ops().size(); ++i) {
    if (p.ops()[i] == Op::Cubic) idx = i;
  }
  auto [x, y] = endOf(p, idx);
  EXPECT_NEAR(x, 12, 1e-9);
  EXPECT_NEAR(y, 5, 1e-9);
  // Every point of the curves stays on the circle's bounding box.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  p.appendTo(cr);
  double x1, y1, x2, y2;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  EXPECT_NEAR(x1, 5, 0.05);
  EXPECT_NEAR(x2, 19, 0.05);
  EXPECT_NEAR(y1, 5, 0.05);
  EXPECT_NEAR(y2, 19, 0.05);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  // Zero radius is a straight line; a quarter arc with sweep 1 bulges the clockwise way.
  EXPECT_EQ(parse("M0 0A0 5 0 0 1 10 10").ops()[1], Op::Line);
  auto q = parse("M0 0a10 10 0 0 1 10 10");
  EXPECT_GT(q.coords()[2], 5.0);  // first control point lies to the right of the start
}

TEST(SvgPath, MalformedDataIsRejected) {
  for (const char* bad : {"5 5", "M1", "M1 2L3", "M1 2z 3 4", "M1 2C1 2 3", "M1 2X 5",
                          "M1e999 2", "M0 0A1 1 0 0 1 2"}) {
    EXPECT_FALSE(parseSvgPath(bad).has_value()) << bad;
  }
  EXPECT_FALSE(parseSvgPath(std::string(70000, '1')).has_value());
  // Letters that are no command draw nothing and do not stop the reader.
  auto p = parseSvgPath("M0 0 X L1 1");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->ops().size(), 2u);
  EXPECT_TRUE(parseSvgPath("").has_value());
}

// Glyph paths are machine text: a decimal comma in the process locale must not cut "7.6" to 7
// or ".6" to 0.
class SvgPathLocale : public hv::testing::EachNumericLocale {};

TEST_P(SvgPathLocale, FractionsReadTheSameUnderAnyNumberLocale) {
  struct C { const char* path; std::vector<double> coords; };
  const C cases[] = {
      {"M7.6 4.4 16.6 9.9", {7.6, 4.4, 16.6, 9.9}},
      {"M.6-.25l1.5.5", {0.6, -0.25, 2.1, 0.25}},
      {"M1e-1 2.5e1h0.75", {0.1, 25, 0.85, 25}},
      {"M0 0v-12.125", {0, 0, 0, -12.125}},
  };
  for (const auto& c : cases) {
    const auto p = parseSvgPath(c.path);
    ASSERT_TRUE(p.has_value()) << c.path;
    ASSERT_EQ(p->coords().size(), c.coords.size()) << c.path;
    for (std::size_t i = 0; i < c.coords.size(); ++i) EXPECT_NEAR(p->coords()[i], c.coords[i], 1e-12) << c.path << " #" << i;
  }
}

HV_EACH_NUMERIC_LOCALE(SvgPathLocale);

}  // namespace
}  // namespace tk
