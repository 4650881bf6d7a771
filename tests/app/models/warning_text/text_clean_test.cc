#include <gtest/gtest.h>

#include "app/models/warning_text/clean.h"
#include "app/models/warning_text/pattern.h"
#include "app/models/warning_text/product_text.h"
#include "app/models/warning_text/text.h"
#include "toolkit/runtime/log.h"

namespace hv::wt {
namespace {

TEST(PatternTest, KeepsEcmaScriptMeaningsOnIcu) {
  // \d and \w are ASCII; \s is ECMAScript white space (with U+FEFF, without U+0085).
  EXPECT_FALSE(Pattern(R"(^\d+$)").test("\u0663\u0664"));
  EXPECT_TRUE(Pattern(R"(^\d+$)").test("34"));
  EXPECT_TRUE(Pattern(R"(^\s$)").test("\uFEFF"));
  EXPECT_FALSE(Pattern(R"(^\s$)").test("\u0085"));
  EXPECT_TRUE(Pattern(R"(a\b)").test("a\u00e9"));  // é is no word character
  // $ without multi-line matches only at the very end, not before a final line feed.
  EXPECT_FALSE(Pattern("abc$").test("abc\n"));
  EXPECT_TRUE(Pattern("^abc$", kMultiLine).test("x\nabc\ny"));
  EXPECT_TRUE(Pattern("^$", kMultiLine).test("abc\n"));  // the empty last line
  // The dot stops at line ends unless dot-all.
  EXPECT_FALSE(Pattern("a.b").test("a\nb"));
  EXPECT_TRUE(Pattern("a.b", kDotAll).test("a\nb"));
  EXPECT_TRUE(Pattern("HAZARD", kAnyCase).test("hazard"));
  // Variable-length look-behind, as the storm timeline split needs.
  const auto parts = Pattern(R"((?<=\d{3,4} (?:AM|PM) [A-Z]{2,4})\.\s*)").split("A around 510 PM CDT. B around 1015 AM CHST.");
  EXPECT_EQ(parts, (std::vector<std::string>{"A around 510 PM CDT", "B around 1015 AM CHST", ""}));
  // Byte offsets of groups in UTF-8 text.
  auto m = Pattern("(b+)").find("\u00e9\u00e9bbc");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start(1), 4u);
  EXPECT_EQ(m->group(1), "bb");
}

TEST(PatternTest, HostileInputHitsTheLimitInsteadOfHanging) {
  tk::log::Capture log;
  const std::string text(30000, 'a');
  // Catastrophic backtracking: gives up within the time limit and counts as no match.
  EXPECT_FALSE(Pattern("^(a+)+b$").test(text));
  EXPECT_TRUE(log.contains("pattern gave up"));
}

TEST(CleanTest, SoftenCaps) {
  EXPECT_EQ(softenCaps("SEVERE THUNDERSTORM WARNING FOR NORTHERN DALLAS COUNTY UNTIL 845 PM CDT"),
            "Severe Thunderstorm Warning for Northern Dallas County until 845 PM CDT");
  EXPECT_EQ(softenCaps("Mixed Case TEXT here"), "Mixed Case TEXT here");
  EXPECT_EQ(softenCaps("TOR"), "TOR");
  EXPECT_EQ(softenCaps("TONIGHT", 2), "Tonight");
  EXPECT_EQ(softenCaps("REST OF TODAY", 2), "Rest of Today");
  EXPECT_EQ(softenCaps("THE AREA. IN THE"), "The Area. In the");
  EXPECT_EQ(softenCaps("NORTH-CENTRAL AND/OR (WESTERN I-35"), "North-Central and/or (Western I-35");
  EXPECT_EQ(softenCaps("AND/OR THIS"), "And/or This");
  EXPECT_EQ(softenCaps("WINDS  TO 40 MPH, CDT."), "Winds  to 40 MPH, CDT.");
  EXPECT_DOUBLE_EQ(upperRatio("ABc"), 2.0 / 3);
  EXPECT_EQ(upperRatio("123"), 0);
  EXPECT_EQ(caseWord("mph", false), "Mph");
}

TEST(CleanTest, CleanGlossesAndHail) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"MOVING EAST AT 25 KT...HAIL UP TO 1 INCH...", "Moving East at 25 KT (29 Mph), Hail up to 1 Inch"},
      {"At 415 PM CDT /515 PM EDT/, a storm was near Dallas ...moving east.",
       "At 415 PM CDT (515 PM EDT), a storm was near Dallas...moving east."},
      {"NW wind 10 to 15 kt.", "Northwest wind 10 to 15 kt (17 mph)."},
      {"WINDS 25 KT", "WINDS 25 KT (29 mph)"},
      {"  spaced \n\t text  ", "spaced text"},
      {"10kt", "10 kt (12 mph)"},
      {"XYZ wind", "XYZ wind"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanText(c.in), c.out) << c.in;
  EXPECT_EQ(hailComparison(0.2), std::nullopt);
  EXPECT_EQ(hailComparison(0.88), "nickel");
  EXPECT_EQ(hailComparison(1.0), "quarter");
  EXPECT_EQ(hailComparison(1.74), "ping pong ball");
  EXPECT_EQ(hailComparison(2.0), "hen egg");
  EXPECT_EQ(hailComparison(5.0), "softball");
}

TEST(DecodeXmlTest, SinglePassAndOnlyValidCharacters) {
  EXPECT_EQ(hv::decodeXml("&amp;lt; &LT; &NBSP;&#65;&#x42;&#X43; &bogus;"), "&lt; <  ABC &bogus;");
  // 0, surrogates and values beyond U+10FFFF stay as written: never invalid UTF-8.
  for (const char* ref : {"&#0;", "&#xD800;", "&#56319;", "&#x110000;", "&#99999999999999999999;", "&#x;"})
    EXPECT_EQ(hv::decodeXml(ref), ref);
  EXPECT_EQ(hv::decodeXml("&#x1F32A;"), "\U0001F32A");
  EXPECT_EQ(sanitizeUtf8("ok\xff\xed\xa0\x80"), "ok\uFFFD\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(utf8Prefix("\u00e9\u00e9", 3), "\u00e9");
}

}  // namespace
}  // namespace hv::wt
