// The number boxes' arithmetic on the real form table: reading typed text, keeping it on screen,
// the minus and plus steps on the field's grid, and the hints and lines around the box.
#include "app/screens/spotter/report/refresh/report_number.h"

#include <gtest/gtest.h>
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

// Looks the field up in the real form table and returns a copy, so a test may change its bounds
// without touching the table. An unknown key records a failure and gives a default field; the test
// goes on with it.
HvReportField fieldOf(HvEventType type, const std::string& key) {
  for (const auto& f : hvReportFields(type)) {
    if (f.key == key) return f;
  }
  ADD_FAILURE() << "no field " << key;
  return {};
}

TEST(ReportNumber, ReadsOnlyDecimalText) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"1.", 1.0},   {" 2.50 ", 2.5},      {".5", 0.5},          {"250", 250.0},
               {"", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt}, {"1,5", std::nullopt},
               {"-3", std::nullopt}, {"1e3", std::nullopt}};
  // Comparing optionals checks both presence and value, so text that cannot be read must give no
  // value and not 0.
  for (const auto& c : cases) EXPECT_EQ(reportNumberParse(c.text), c.value) << c.text;
  // This filter judges one character at a time. It cannot stop a second point, which is why the
  // parser has to refuse 1.2.3 itself.
  EXPECT_TRUE(reportNumberAccepts(U'7'));
  EXPECT_TRUE(reportNumberAccepts(U'.'));
  EXPECT_FALSE(reportNumberAccepts(U'-'));
  EXPECT_FALSE(reportNumberAccepts(U'e'));
}

TEST(ReportNumber, TypedTextStaysWhileItReadsAsTheAnswer) {
  EXPECT_TRUE(reportNumberKeepsText("1.", 1.0));
  EXPECT_TRUE(reportNumberKeepsText("2.50", 2.5));
  // 0.1 + 0.2 is 0.30000000000000004 as a double, so the match has to allow for rounding;
  // otherwise the box would rewrite the 0.3 the user typed.
  EXPECT_TRUE(reportNumberKeepsText("0.3", 0.1 + 0.2));
  EXPECT_TRUE(reportNumberKeepsText("", std::nullopt));
  // A lone point does not read as a number yet, so it agrees with having no answer and may stay
  // while the user types on.
  EXPECT_TRUE(reportNumberKeepsText(".", std::nullopt));
  EXPECT_FALSE(reportNumberKeepsText("1.", 2.0));
  EXPECT_FALSE(reportNumberKeepsText("1", std::nullopt));
  EXPECT_FALSE(reportNumberKeepsText("", 20.0));
  EXPECT_EQ(reportNumberShown(2.0), "2");
  EXPECT_EQ(reportNumberShown(0.25), "0.25");
  EXPECT_EQ(reportNumberShown(std::nullopt), "");
}

TEST(ReportNumber, StepsSnapToTheGridWithinTheBounds) {
  const auto gust = fieldOf(HvEventType::highWind, "magnitude");
  const auto hail = fieldOf(HvEventType::hail, "magnitude");
  HvReportField ice = fieldOf(HvEventType::iceAccumulation, "magnitude");
  // Built by hand without a minimum or maximum, to show that stepping works on a field with no
  // bounds.
  HvReportField plain{HvFieldKind::number, "trunk", "Trunk", false};
  plain.unit = "in";
  plain.step = 1;
  // The hail grid counts from its minimum of 0.25 and not from zero: 0.25, 0.75, 1.25. A typed 1.1
  // lies between the last two, so plus gives 1.25 and minus gives 0.75, each less than a full step
  // away.
  const struct {
    const char* what;
    const HvReportField* field;
    std::optional<double> from;
    int direction;
    std::optional<double> to;
  } cases[] = {
      {"plus on an empty gust starts at the minimum", &gust, std::nullopt, +1, 20.0},
      {"plus on an empty hail size", &hail, std::nullopt, +1, 0.25},
      {"minus on an empty box does nothing", &hail, std::nullopt, -1, std::nullopt},
      {"minus at the minimum stays", &gust, 20.0, -1, 20.0},
      {"plus at the maximum stays", &gust, 250.0, +1, 250.0},
      {"a typed 1.1 snaps up", &hail, 1.1, +1, 1.25},
      {"a typed 1.1 snaps down", &hail, 1.1, -1, 0.75},
      {"no remainder from 0.05 steps", &ice, 0.12, +1, 0.15},
      {"a typed 1. steps to 2", &plain, 1.0, +1, 2.0},
      {"no bounds: minus to zero", &plain, 1.0, -1, 0.0},
  };
  for (const auto& c : cases) {
    const auto got = reportNumberStep(c.from, c.direction, *c.field);
    // Must come before the values are read: it stops the test if only one side has a value, so
    // past the next line both can be dereferenced.
    ASSERT_EQ(got.has_value(), c.to.has_value()) << c.what;
    if (!got) continue;
    // Exactly the decimal value, not one a bit beside it.
    EXPECT_EQ(reportNumberShown(*got), reportNumberShown(*c.to)) << c.what;
    // This comparison lets a difference of a few units in the last place pass, so the shown text
    // is compared as well.
    EXPECT_DOUBLE_EQ(*got, *c.to) << c.what;
  }
  // Pins the table's step that the 0.12 to 0.15 row depends on.
  EXPECT_DOUBLE_EQ(ice.step, 0.05);
}

TEST(ReportNumber, HintsAndProblemLines) {
  const auto gust = fieldOf(HvEventType::highWind, "magnitude");
  const auto hail = fieldOf(HvEventType::hail, "magnitude");
  EXPECT_EQ(reportRangeHint(hail), "Required, 0.25 to 12 in");
  HvReportField plain{HvFieldKind::number, "trunk", "Trunk", false};
  // With neither bounds nor a required mark there is nothing to say, so the hint is empty, even
  // for a number field.
  EXPECT_EQ(reportRangeHint(plain), "");
  plain.required = true;
  EXPECT_EQ(reportRangeHint(plain), "required");
  EXPECT_EQ(reportUnitWord("in"), "inches");
  EXPECT_EQ(reportUnitWord("mph"), "mph");

  // The last argument decides whether a bad number counts yet: 300 is over the maximum of 250 both
  // times, but is reported only when it is true.
  EXPECT_FALSE(reportNumberInvalid(gust, 300.0, false));
  EXPECT_TRUE(reportNumberInvalid(gust, 300.0, true));
  EXPECT_FALSE(reportNumberInvalid(gust, 60.0, true));
  // An empty box is invalid only where the field is required; the optional field on the next line
  // may stay empty.
  EXPECT_TRUE(reportNumberInvalid(hail, std::nullopt, true));
  EXPECT_FALSE(reportNumberInvalid(HvReportField{HvFieldKind::number, "x", "X", false}, std::nullopt, true));
  EXPECT_EQ(reportNumberProblem(gust, 300.0), "Between 20 and 250 mph.");
  EXPECT_EQ(reportNumberProblem(gust, std::nullopt), "Give a number to send the report.");

  EXPECT_EQ(reportGustValues(gust), (std::vector<double>{50, 60, 70, 80}));
  EXPECT_TRUE(reportGustValues(hail).empty());
  auto narrow = gust;
  // The suggested gusts keep to the field's own bounds: with a maximum of 65, the 70 and 80 drop
  // out.
  narrow.max = 65;
  EXPECT_EQ(reportGustValues(narrow), (std::vector<double>{50, 60}));
}

}  // namespace
}  // namespace hv
