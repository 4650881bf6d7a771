// Numbers in machine text read and written the same under C and under a decimal comma.
#include "toolkit/runtime/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/numeric_locale.h"

namespace tk {
namespace {

// Each test below runs once per numeric locale supplied by the base fixture, with the same
// expected values in all of them.
class NumberTextLocale : public hv::testing::EachNumericLocale {};

TEST_P(NumberTextLocale, ReadsAsStrtodDoesInTheCLocale) {
  struct C { const char* text; double value; std::size_t used; };
  // used counts leading blanks and the sign: "  \t30 GMT" uses 5, three blanks and two digits. An
  // exponent without digits is left unread, so "1e" uses 1, and "0x10" stops after the 0. Overflow
  // gives infinity and underflow 0, with the whole number used.
  const C read[] = {
      {"7.6", 7.6, 3},           {".6", 0.6, 2},          {"-.25x", -0.25, 4},  {"+2.5", 2.5, 4},
      {"  \t30 GMT", 30, 5},     {"1e-3,", 0.001, 4},     {"2E3", 2000, 3},     {"5.", 5, 2},
      {"1e", 1, 1},              {"3,5", 3, 1},           {"0x10", 0, 1},       {"1e999", INFINITY, 5},
      {"-1e999", -INFINITY, 6},  {"1e-999", 0, 6},        {"0.000e999", 0, 9},  {"inf", INFINITY, 3},
  };
  for (const auto& c : read) {
    const auto r = readNumberPrefix(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->value, c.value) << c.text;
    EXPECT_EQ(r->used, c.used) << c.text;
  }
  // NaN is unequal to itself, so it cannot go through the table's comparison.
  EXPECT_TRUE(std::isnan(readNumberPrefix("nan")->value));
  for (const char* none : {"", " ", "-", "+-1", "--1", "e5", ".", "x1", ",5"}) EXPECT_FALSE(readNumberPrefix(none)) << none;

  // Unlike the prefix reader, this accepts a text only if it is used up to its end: a leading
  // blank passes, a trailing one does not.
  EXPECT_EQ(readNumber(" 0.5"), 0.5);
  EXPECT_EQ(readNumber("-12.125"), -12.125);
  for (const char* partial : {"0.5 ", "0,5", "1.5px", ""}) EXPECT_FALSE(readNumber(partial)) << partial;
}

TEST_P(NumberTextLocale, WritesFixedDecimalsWithAPoint) {
  EXPECT_EQ(fixedNumber(0.5, 3), "0.500");
  EXPECT_EQ(fixedNumber(14, 1), "14.0");
  // The sign survives even when the digits round to zero.
  EXPECT_EQ(fixedNumber(-0.004, 2), "-0.00");
  EXPECT_EQ(fixedNumber(1234567.25, 2), "1234567.25");  // nothing groups the digits
  EXPECT_EQ(fixedNumber(2.5, 0), "2");                  // printf's rounding of a tie
}

HV_EACH_NUMERIC_LOCALE(NumberTextLocale);

}  // namespace
}  // namespace tk
