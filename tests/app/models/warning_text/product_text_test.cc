/*
 * Checks warning text at several depths: the chunks that wt::chunkText cuts, the typed blocks from
 * parseProduct and productBlocks, the reading of CAP XML, and the named facts that
 * CapProduct::parse picks out. Expected strings pin exact wording and spacing, so a changed phrase
 * or limit shows up here. The CAP tests share the constant kCap, and one of them breaks a copy.
 * The hostile input test asks mainly for no exception and for valid UTF-8.
 */
#include <gtest/gtest.h>

#include "app/models/warning_text/cap_product.h"
#include "app/models/warning_text/chunker.h"
#include "app/models/warning_text/product_text.h"
#include "app/models/warning_text/text.h"
#include "tests/app/models/warning_text/block_helpers.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using test::all;
using test::field;
using test::tags;

// Puts the kind before the bar, so ordinary text starts with a bare "|". Rows are left out, which
// is why the table case calls wt::chunkText directly.
std::vector<std::string> chunkTexts(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& c : wt::chunkText(text)) out.push_back(c.kind + "|" + c.text);
  return out;
}

TEST(ChunkerTest, DropsNoiseHeadlinesAndJoinsLines) {
  // Routing lines, both headlines, the indented continuation of LAT...LON and the && and $$ marks
  // vanish. SVRBMX near the top is dropped as an identifier, but the similar SVSFWD at the end
  // survives.
  const std::string text =
      "WUUS54 KBMX 312311\nSVRBMX\nALC119-010000-\n\n"
      "...SEVERE THUNDERSTORM WARNING REMAINS IN EFFECT UNTIL 845 PM CDT...\n\n"
      "...A HEADLINE OVER\nTWO LINES...\n\n"
      "At 415 PM CDT, a storm was\nnear Dallas.\n\n"
      "LAT...LON 3259 8839 3276 8813\n      3269 8804 3264 8806\n"
      "TIME...MOT...LOC 2310Z 238DEG 39KT 3221 8853\n\n&&\n$$\n"
      "SVSFWD\n";
  EXPECT_EQ(chunkTexts(text), (std::vector<std::string>{"|At 415 PM CDT, a storm was near Dallas.", "|SVSFWD"}));
  // An open headline swallows at most five lines.
  EXPECT_EQ(chunkTexts("...OPEN HEADLINE\na\nb\nc\nd\ne\nf\n"), (std::vector<std::string>{"|f"}));
}

TEST(ChunkerTest, LabelsBreakOnlyWhereTheyMay) {
  EXPECT_EQ(chunkTexts("Storms are moving east\nHAZARD...Hail."),
            (std::vector<std::string>{"|Storms are moving east", "|HAZARD...Hail."}));
  // A known label breaks in any case; an unlisted mixed-case one only after a sentence end.
  EXPECT_EQ(chunkTexts("Storms are moving east\nHazard...Hail."),
            (std::vector<std::string>{"|Storms are moving east", "|Hazard...Hail."}));
  EXPECT_EQ(chunkTexts("Storms are moving east\nStorm motion...east."),
            (std::vector<std::string>{"|Storms are moving east Storm motion...east."}));
  EXPECT_EQ(chunkTexts("Storms are moving east.\nStorm motion...east."),
            (std::vector<std::string>{"|Storms are moving east.", "|Storm motion...east."}));
  // Capitals, an ellipsis and a finished sentence before it are not enough: this opening with a
  // time of day is running text and joins the line before.
  EXPECT_EQ(chunkTexts("Storms are moving east.\nAT 415 PM CDT...A STORM"),
            (std::vector<std::string>{"|Storms are moving east. AT 415 PM CDT...A STORM"}));
}

TEST(ChunkerTest, DoubleSpacingColumnsTablesAndMerging) {
  // No line ends a sentence, so the blank lines count as double spacing and the four lines join.
  // Full stops keep the next case's chunks apart.
  EXPECT_EQ(chunkTexts("One line\n\ntwo line\n\nthree line\n\nfour line\n"),
            (std::vector<std::string>{"|One line two line three line four line"}));
  EXPECT_EQ(chunkTexts("One.\n\nTwo.\n\nThree.\n"), (std::vector<std::string>{"|One.", "|Two.", "|Three."}));
  // Wide gaps between names become commas, and so does the line break after COLLIN, or two names
  // would run together.
  EXPECT_EQ(chunkTexts("In Texas this includes\nDALLAS     TARRANT     COLLIN\nDENTON AND WISE\n"),
            (std::vector<std::string>{"|In Texas this includes DALLAS, TARRANT, COLLIN, DENTON AND WISE"}));
  // A short capital word among the first lines is taken for a product identifier.
  EXPECT_EQ(chunkTexts("DALLAS     TARRANT     COLLIN\nDENTON\n"), (std::vector<std::string>{"|DALLAS, TARRANT, COLLIN"}));
  // The outer lines are two halves of one sentence, yet the table row keeps them apart, whereas
  // the $$ separator further down lets such halves join.
  const auto chunks = wt::chunkText("Storms were\n\nDANGER  ZONE  AHEAD\n\nseen near Dallas.\n");
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].text, "Storms were");
  EXPECT_EQ(chunks[1].kind, "|");
  EXPECT_EQ(chunks[1].rows, (std::vector<std::string>{"DANGER  ZONE  AHEAD"}));
  EXPECT_EQ(chunks[2].text, "seen near Dallas.");  // no merging across a table
  EXPECT_EQ(chunkTexts("A sentence cut\n$$\nin the middle.\n"),
            (std::vector<std::string>{"|A sentence cut in the middle."}));
  EXPECT_TRUE(chunkTexts("Wind forecasts reflect the predominant speed and direction.\n").empty());
}

TEST(BlocksTest, FieldsPlacesTagsAndPeriods) {
  // The hail threat and hail size stand on two lines but must give one tag. The dash item near the
  // end has tag wording yet must come out as a paragraph.
  const std::string text =
      "* WHAT...Severe thunderstorms.\n\n* WHERE...Dallas County.\n\n* WHEN...Until 845 PM CDT.\n\n"
      "Locations impacted include...\nDallas, Fort Worth, Arlington and Irving.\n\n"
      "HAIL THREAT...RADAR INDICATED\nMAX HAIL SIZE...1.00 IN\n"
      "TORNADO DAMAGE THREAT...CONSIDERABLE\nMAX WIND GUST...<50 MPH\n\n"
      ".TONIGHT...Showers likely.\n.WEDNESDAY...Sunny.\n\n"
      "- TORNADO...OBSERVED\n\nX\n";
  const auto blocks = parseProduct(text);
  // ASSERT stops the test here if the label is absent; the next line would otherwise dereference a
  // null pointer.
  ASSERT_TRUE(field(blocks, "What's happening"));
  EXPECT_EQ(field(blocks, "What's happening")->value, "Severe thunderstorms.");
  EXPECT_EQ(field(blocks, "Where")->value, "Dallas County.");
  EXPECT_EQ(field(blocks, "When")->value, "Until 845 PM CDT.");
  const auto places = all<CapPlaces>(blocks);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].heading, "Places affected");
  EXPECT_EQ(places[0].places, (std::vector<std::string>{"Dallas", "Fort Worth", "Arlington", "Irving"}));
  // The size comes first in the hail value although its source line comes first in the text. The
  // last member is true just for the considerable tornado damage.
  EXPECT_EQ(tags(blocks), (std::vector<CapTag>{
                              {"Hail", "up to 1.00\" (quarter size), seen on radar", false},
                              {"Tornado damage", "considerable, take cover now", true},
                              {"Wind", "under 50 mph", false},
                          }));
  const auto periods = all<CapPeriods>(blocks);
  ASSERT_EQ(periods.size(), 1u);
  ASSERT_EQ(periods[0].periods.size(), 2u);
  EXPECT_EQ(periods[0].periods[0].when, "Tonight");
  EXPECT_EQ(periods[0].periods[1].when, "Wednesday");
  EXPECT_EQ(periods[0].periods[1].text, "Sunny.");
  const auto paras = all<CapPara>(blocks);
  ASSERT_EQ(paras.size(), 1u);  // the dash item; the single character is dropped
  EXPECT_EQ(paras[0].text, "Tornado: OBSERVED");
}

TEST(BlocksTest, TagValuesAndPlaceRules) {
  // The third member flags the worst values. A gust of 80 sets it and 62.5 does not; hail of 2.00
  // sets it and 0.10 does not, so the limits lie between.
  EXPECT_EQ(toTag("TORNADO", "RADAR INDICATED"), (CapTag{"Tornado", "seen on radar", false}));
  EXPECT_EQ(toTag("MAX WIND GUST", "80 MPH"), (CapTag{"Wind", "gusts to 80 mph", true}));
  EXPECT_EQ(toTag("MAX WIND GUST", "62.5 MPH"), (CapTag{"Wind", "gusts to 62.5 mph", false}));
  EXPECT_EQ(toTag("MAX WIND GUST", "UNKNOWN"), (CapTag{"Wind", "Unknown", false}));
  // Far beyond a long long: once undefined behaviour in the cast.
  EXPECT_EQ(toTag("MAX WIND GUST", "12345678901234567890123456 MPH"),
            (CapTag{"Wind", "gusts to 1.2345678901234568e+25 mph", true}));
  EXPECT_EQ(toTag("MAX HAIL SIZE", "2.00 IN"), (CapTag{"Hail", "up to 2.00\" (hen egg size)", true}));
  // No size comparison is given for hail this small, so the bracket is left out.
  EXPECT_EQ(toTag("MAX HAIL SIZE", "0.10 IN"), (CapTag{"Hail", "up to 0.10\"", false}));
  EXPECT_EQ(toTag("WATERSPOUT", "POSSIBLE"), (CapTag{"Waterspout", "possible", false}));
  EXPECT_EQ(toTag("FLASH FLOOD", "SOMETHING NEW"), (CapTag{"Flash flood", "something new", false}));
  EXPECT_EQ(splitPlaces("Dallas"), (std::vector<std::string>{"Dallas"}));
  EXPECT_EQ(splitPlaces("Dallas and Irving"), (std::vector<std::string>{"Dallas", "Irving"}));
  // The "and" here joins the ends of a range; splitting would leave "23" as a place of its own.
  EXPECT_EQ(splitPlaces("Interstate 20 between mile markers 1 and 23"),
            (std::vector<std::string>{"Interstate 20 between mile markers 1 and 23"}));
  // This heading about locations is replaced by a fixed one, the next is kept in title case, and
  // the third is not taken for a place heading.
  EXPECT_EQ(placeHeading("Some locations that will experience flooding include"), "Places affected");
  EXPECT_EQ(placeHeading("THIS INCLUDES THE FOLLOWING"), "This Includes the Following");
  EXPECT_EQ(placeHeading("Other things"), std::nullopt);
  // A single place with a digit becomes a field instead.
  const auto blocks = parseProduct("Locations impacted include...\nInterstate 35 near mile marker 12.\n");
  EXPECT_TRUE(all<CapPlaces>(blocks).empty());
  ASSERT_TRUE(field(blocks, "Locations impacted include"));
  // A precautionary heading alone gives no field; with dash items it holds them.
  const auto alone = parseProduct("PRECAUTIONARY/PREPAREDNESS ACTIONS...\n\nMove inside now.\n");
  EXPECT_FALSE(field(alone, "What to do"));
  EXPECT_EQ(all<CapPara>(alone).size(), 1u);
  const auto items = parseProduct("PRECAUTIONARY/PREPAREDNESS ACTIONS...\n\n- Move inside.\n- Stay away from windows.\n");
  ASSERT_TRUE(field(items, "What to do"));
  EXPECT_EQ(field(items, "What to do")->items, (std::vector<std::string>{"Move inside.", "Stay away from windows."}));
  // Tables: two rows are paragraphs, three stay a table.
  EXPECT_EQ(all<CapPara>(parseProduct("AA  BB  CC\nDD  EE  FF\n")).size(), 2u);
  EXPECT_EQ(all<CapTable>(parseProduct("AA  BB  CC\nDD  EE  FF\nGG  HH  II\n")).size(), 1u);
}

TEST(ProductTextTest, WireHeaderAndInstruction) {
  // The cut runs through the issue time but stops before its newline, so the result starts with a
  // line break. In the second text an issue time without an area code line is not taken for a
  // header, and nothing is cut.
  const std::string product = "WUUS54 KBMX 312311\nALC119-010000-\n611 PM CDT THU MAY 31 2012\nText after.";
  EXPECT_EQ(dropWireHeader(product), "\nText after.");
  const std::string noUgc = "Severe Weather Statement\n518 PM CDT Fri Apr 26 2024\nText.";
  EXPECT_EQ(dropWireHeader(noUgc), noUgc);
  // The first argument is the product, the second a separately supplied instruction. Blank counts
  // as none, but a usable one comes back with its outer spaces intact.
  EXPECT_EQ(productInstruction(std::nullopt, std::nullopt), "");
  EXPECT_EQ(productInstruction(std::string("plain text"), std::string("  ")), "");
  EXPECT_EQ(productInstruction(std::string("x"), std::string(" Go inside ")), " Go inside ");
  EXPECT_TRUE(productBlocks(std::nullopt).empty());
  EXPECT_TRUE(productBlocks(std::string(" \n ")).empty());
}

const char* kCap =
    "<?xml version=\"1.0\"?>\n<alert xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\">\n<info>\n"
    "<event>Tornado Warning</event>\n"
    "<description>* WHAT...A tornado &amp; hail.\n\nThe storm &#x2014; moving east.</description>\n"
    "<instruction>TAKE COVER NOW!</instruction>\n"
    "<parameter><valueName>maxHailSize</valueName><value>1.00</value></parameter>\n"
    "<parameter><valueName>VTEC</valueName><value>/O.NEW.KOAX.TO.W.0038.240426T2159Z-240426T2300Z/</value></parameter>\n"
    "<parameter><valueName>tornadoDetection</valueName><value>RADAR INDICATED</value></parameter>\n"
    "<parameter><valueName>flashFloodDetection</valueName><value>OBSERVED</value></parameter>\n"
    "</info>\n</alert>\n";

TEST(CapTest, ReadsDescriptionInstructionAndThreatParameters) {
  const auto reading = readCapXml(kCap);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->instruction, "TAKE COVER NOW!");
  EXPECT_EQ(reading->description, "* WHAT...A tornado & hail.\n\nThe storm \u2014 moving east.");
  const auto blocks = productBlocks(std::string(kCap));
  ASSERT_FALSE(blocks.empty());
  // Tags from the threat parameters come before the description's blocks.
  ASSERT_TRUE(std::holds_alternative<CapTags>(blocks[0]));
  // Four parameters give three tags, since VTEC is not a threat. Hail has no detection parameter
  // here, so its text stops at the size.
  EXPECT_EQ(std::get<CapTags>(blocks[0]).tags,
            (std::vector<CapTag>{{"Hail", "up to 1.00\" (quarter size)", false},
                                 {"Tornado", "seen on radar", false},
                                 {"Flash flood", "confirmed on the ground", true}}));
  EXPECT_EQ(field(blocks, "What's happening")->value, "A tornado & hail.");
  EXPECT_EQ(productInstruction(std::string(kCap), std::nullopt), "TAKE COVER NOW!");
  EXPECT_EQ(productInstruction(std::string(kCap), std::string("Other.")), "Other.");
}

TEST(CapTest, BrokenMarkupIsReadByItsTagsAndNonCapIsPlainText) {
  std::string broken = kCap;
  // 8 is the length of the closing event tag. If find missed it, replace would throw
  // std::out_of_range, so kCap must keep that tag.
  broken.replace(broken.find("</event>"), 8, "</evnt>");  // not well-formed any more
  // Must exist before readCapXml runs, or the message checked below goes unrecorded.
  tk::log::Capture log;
  const auto reading = readCapXml(broken);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->tags.size(), 3u);
  EXPECT_TRUE(log.contains("not well-formed"));
  EXPECT_FALSE(readCapXml("<alerts>x</alerts>"));
  EXPECT_FALSE(readCapXml("<alert><info><headline>h</headline></info></alert>"));  // no description
  // A CAP alert without a description shows as plain text.
  EXPECT_FALSE(parseProduct("<alert> <info></info></alert>").empty());
}

TEST(CapProductTest, NamedFactsOfASevereThunderstormWarning) {
  const std::string text =
      "...SEVERE THUNDERSTORM WARNING IN EFFECT...\n\n"
      "At 401 PM MDT, a severe thunderstorm was near Keota,\nmoving EAST at 25 MPH.\n\n"
      "HAZARD...60 mph wind gusts and quarter size hail.\r\n\r\n"
      "SOURCE...Radar indicated.\n\n"
      "IMPACT...Expect damage to roofs, siding, and trees.\n     Hail damage to vehicles is expected.\n\n"
      "* Locations impacted include...\n  New Raymer and Keota.\n\n"
      "National Weather Service\nDenver CO\n\n"
      "4056 10415\n"
      "MAX HAIL SIZE...1.00 IN\nMAX WIND GUST...60 MPH\n";
  const auto p = CapProduct::parse(text);
  EXPECT_EQ(p.hazard, "60 mph wind gusts and quarter size hail.");
  EXPECT_EQ(p.source, "Radar indicated.");
  EXPECT_EQ(p.impact, "Expect damage to roofs, siding, and trees. Hail damage to vehicles is expected. *");
  EXPECT_EQ(p.locations, "New Raymer and Keota. National Weather Service Denver CO 4056 10415");
  EXPECT_EQ(p.maxHailSize, "1.00 IN");
  EXPECT_EQ(p.maxWindGust, "60 MPH");
  // Comes from the narrative's "moving EAST at 25 MPH": the direction keeps its capitals, while
  // the first letter is raised and the unit lowered.
  EXPECT_EQ(p.movement, "Moving EAST at 25 mph");
  EXPECT_EQ(p.office, "Denver CO");
  EXPECT_EQ(p.narrative, "At 401 PM MDT, a severe thunderstorm was near Keota, moving EAST at 25 MPH.");
  // With both values present the tag joins them, wind first. A gust alone is worded differently,
  // as in the 70 MPH case below.
  EXPECT_EQ(p.threatTag(), "60 mph \u00B7 1.00 in hail");
  EXPECT_EQ(p.raw.find('\r'), std::string::npos);

  // An upper bound such as "<.75 IN" adds no hail to the tag, which falls back to the source
  // without its full stop.
  EXPECT_EQ(CapProduct::parse(std::string("SOURCE...Radar indicated rotation.\nMAX HAIL SIZE...<.75 IN\n")).threatTag(),
            "Radar indicated rotation");
  // Zero hail counts as no threat, and with neither wind nor source there is nothing to show.
  EXPECT_EQ(CapProduct::parse(std::string("MAX HAIL SIZE...0.00 IN\n")).threatTag(), std::nullopt);
  EXPECT_EQ(CapProduct::parse(std::string("MAX WIND GUST...70 MPH\n")).threatTag(), "70 mph gusts");
  const auto empty = CapProduct::parse(std::string("  "));
  EXPECT_EQ(empty.raw, "");
  EXPECT_EQ(empty.threatTag(), std::nullopt);
}

TEST(HostileInputTest, HugeLinesDeepNestingAndReferencesStayWithinLimits) {
  // A 1 MB single line is cut to the size limit and parsed without trouble.
  std::string huge(1 << 20, 'A');
  huge.insert(100, "...");
  EXPECT_NO_THROW(productBlocks(huge));
  EXPECT_NO_THROW(CapProduct::parse(huge));
  // Deeply nested markup.
  std::string deep = "<alert><info><description>";
  // None of the 100,000 tags is closed, so the text is deep and also not well-formed. Code that
  // recursed once per level could exhaust the stack.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  deep += "x</description></info></alert>";
  EXPECT_NO_THROW(productBlocks(deep));
  // CAP inside CAP inside CAP...: nesting stops at a fixed depth.
  std::string nested = "HAZARD...Hail.";
  for (int i = 0; i < 12; ++i) {
    std::string escaped;
    // One pass over the characters does not touch the ampersands it has just added. Earlier layers
    // are escaped again, so each decoding uncovers one layer.
    for (char c : nested) escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    nested = "<alert><info><description>" + escaped + "</description></info></alert>";
  }
  const auto blocks = productBlocks(nested);
  EXPECT_FALSE(blocks.empty());
  // Invalid bytes and references never leave as invalid UTF-8.
  const std::string bad = "HAZARD...\xff\xfe bad &#xD800; bytes.\n* WHAT...\xc3 x.\n";
  for (const auto& b : productBlocks(bad)) {
    const auto j = toJson(b).dump();
    // Sanitizing valid text is expected to change nothing, so equality shows that the block's text
    // was already valid.
    EXPECT_EQ(wt::sanitizeUtf8(j), j);
  }
}

}  // namespace
}  // namespace hv
