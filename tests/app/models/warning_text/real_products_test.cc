// The reader on real warning products: every product of the shared data parses, machine lines
// never reach the reader, and each gives the fields, places and threat tags its text holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/models/alerts/alert.h"
#include "app/models/alerts/alert_actions.h"
#include "app/models/warning_text/cap_product.h"
#include "app/models/warning_text/product_text.h"
#include "app/models/warning_text/text.h"
#include "tests/app/models/warning_text/block_helpers.h"

namespace hv {
namespace {

using test::all;
using test::field;
using test::tags;

// Reads in binary so the line ends reach the parser exactly as stored. A path that cannot be
// opened gives an empty string and no failure here, so such a mistake shows only in the checks
// that use the text.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The name may carry its subfolder, as in "text/TOROAX_0.txt", or be a folder itself, as the
// directory walk below uses it.
std::string dataPath(const std::string& name) { return std::string(HV_TEST_DATA_DIR) + "/nws-alerts/" + name; }

// Splits the file into products and parses the one at the zero-based index. An index past the end
// records a failure naming the file and gives no blocks. It has to be EXPECT and not ASSERT,
// because ASSERT returns without a value and does not compile in a function that returns one.
std::vector<CapBlock> blocksOf(const std::string& name, std::size_t product = 0) {
  const auto products = splitFeed(readFile(dataPath(name)));
  EXPECT_LT(product, products.size()) << name;
  return product < products.size() ? productBlocks(products[product]) : std::vector<CapBlock>{};
}

// Compares whole tags, so a right label with another value or flag is no match. The position of
// the tag in the product does not matter here; tests that care about order compare the full list.
bool hasTag(const std::vector<CapBlock>& blocks, const CapTag& tag) {
  for (const auto& t : tags(blocks))
    if (t == tag) return true;
  return false;
}

// Takes the first list whose heading is exactly the given one. An empty result can mean that the
// heading is absent or that its list is empty, so callers compare with named places or a count
// above zero.
std::vector<std::string> placesUnder(const std::vector<CapBlock>& blocks, const std::string& heading) {
  for (const auto& p : all<CapPlaces>(blocks))
    if (p.heading == heading) return p.places;
  return {};
}

TEST(RealProductsTest, EveryProductParsesWithoutMachineLines) {
  std::size_t products = 0;
  for (const auto& dir : {"text", "feed"}) {
    // The iterator's order is unspecified and it does not enter subfolders, so no check in the
    // loop may depend on which file comes first. A folder that does not exist throws and fails the
    // test.
    for (const auto& entry : std::filesystem::directory_iterator(dataPath(dir))) {
      for (const auto& product : splitFeed(readFile(entry.path()))) {
        ++products;
        const auto blocks = productBlocks(product);
        EXPECT_FALSE(blocks.empty()) << entry.path();
        const std::string text = test::allText(blocks);
        // The search is case-sensitive. One code is listed in two spellings because the reader
        // softens capitals, so a line that slipped through could show up in either form.
        for (const char* machine : {"/O.", "LAT...LON", "TIME...MOT", "$$", "&&", "WFUS5", "WWUS", "WUUS",
                                    "Okz036", "OKZ036", "00000.0", "4100 9578"}) {
          EXPECT_EQ(text.find(machine), std::string::npos) << entry.path() << " shows " << machine;
        }
        // Sanitizing replaces bad bytes, so text that comes back unchanged was valid UTF-8
        // already.
        EXPECT_EQ(wt::sanitizeUtf8(text), text);
      }
    }
  }
  // Counts products, 42 in all, and not files, since one feed file can hold several. It also
  // proves that the loops ran; adding data to either folder means changing this sum.
  EXPECT_EQ(products, 18u + 7u + 4u + 13u);
}

TEST(RealProductsTest, TornadoWarningAndItsStatements) {
  const auto tor = blocksOf("text/TOROAX_0.txt");
  ASSERT_TRUE(std::holds_alternative<CapTags>(tor.front()));  // tags come first
  // The flag at the end of a tag is expected true for confirmed or catastrophic threats and false
  // for radar-based ones, possible ones and plain sizes.
  EXPECT_TRUE(hasTag(tor, {"Tornado", "confirmed on the ground", true}));
  EXPECT_TRUE(hasTag(tor, {"Hail", "up to 1.50\" (ping pong ball size)", false}));
  // Comparing the vectors checks order and number too, so a place that is split, joined or added
  // by mistake fails.
  EXPECT_EQ(placesUnder(tor, "Warned area"),
            (std::vector<std::string>{"Northwestern Mills County in southwestern Iowa",
                                      "Central Pottawattamie County in southwestern Iowa"}));
  EXPECT_EQ(field(tor, "In effect until")->value, "600 PM CDT.");
  EXPECT_EQ(field(tor, "The hazard")->value, "Damaging tornado and ping pong ball size hail.");
  EXPECT_EQ(field(tor, "How we know")->value, "Weather spotters confirmed tornado.");
  EXPECT_NE(field(tor, "What to expect")->value.find("Flying debris"), std::string::npos);
  // The sizes are asserted before indexing, because ASSERT leaves the test while EXPECT would go
  // on to read past the end.
  const auto timeline = all<CapTimeline>(tor);
  ASSERT_EQ(timeline.size(), 1u);
  ASSERT_EQ(timeline[0].stops.size(), 2u);
  EXPECT_EQ(timeline[0].stops[0].place, "East Council Bluffs Airport");
  EXPECT_EQ(timeline[0].stops[0].time, "510 PM CDT");
  EXPECT_EQ(timeline[0].stops[1].place, "Treynor");

  // The statement's continuing segment: its places, and the cancelled segment's text.
  const auto svs = blocksOf("text/TOROAX_1.txt");
  EXPECT_EQ(placesUnder(svs, "Places affected"), (std::vector<std::string>{"Underwood", "Neola", "Minden"}));
  const auto text = test::allText(svs);
  EXPECT_NE(text.find("has moved out of the warned area"), std::string::npos);
  EXPECT_EQ(text.find("635"), std::string::npos);  // the sequence number of the framing
  // The correction with the catastrophic damage threat.
  const auto cor = blocksOf("text/TOROAX_2.txt");
  EXPECT_TRUE(hasTag(cor, {"Tornado damage", "catastrophic, this is a life-threatening emergency", true}));
  // At 1.75 the name is already golf ball, while text_clean_test.cc still has 1.74 as ping pong
  // ball: a size takes the largest name it has reached.
  EXPECT_TRUE(hasTag(cor, {"Hail", "up to 1.75\" (golf ball size)", false}));
  EXPECT_EQ(placesUnder(cor, "Places affected"),
            (std::vector<std::string>{"Neola", "Shelby", "Minden", "Arrowhead Park"}));
  // The expiration statement is short and says so.
  const auto exp = test::allText(blocksOf("text/TOROAX_3.txt"));
  EXPECT_NE(exp.find("moved out of the area"), std::string::npos);
}

TEST(RealProductsTest, TornadoEmergencyStatements) {
  const auto e = blocksOf("text/TORE_SVS_E.txt");
  EXPECT_EQ(field(e, "The hazard")->value, "Tornado.");
  EXPECT_EQ(field(e, "How we know")->value, "Radar indicated rotation.");
  // These are whole timelines, not single stops, so stops[0].stops[0] is the first stop of the
  // only timeline.
  const auto stops = all<CapTimeline>(e);
  ASSERT_EQ(stops.size(), 1u);
  // Two towns reached at the same time stay one stop with a joined name.
  EXPECT_EQ(stops[0].stops[0].place, "Marshalltown and Conrad");
  EXPECT_EQ(stops[0].stops[0].time, "440 PM CDT");
  const auto f = blocksOf("text/TORE_SVS_F.txt");
  EXPECT_EQ(field(f, "How we know")->value, "Law enforcement confirmed tornado.");
  // The same product's hail tag, checked further down, says 1.25 inches, which is the half dollar
  // size named here.
  EXPECT_EQ(field(f, "The hazard")->value, "Damaging tornado and half dollar size hail.");
  const auto tor = blocksOf("text/TORE_TOR.txt");
  EXPECT_EQ(placesUnder(tor, "Warned area").size(), 4u);
}

TEST(RealProductsTest, SevereThunderstormWarnings) {
  // Index 1 picks the second product of the feed file.
  const auto svr = blocksOf("feed/warnings_20210606_22-19.txt", 1);
  EXPECT_EQ(placesUnder(svr, "Places affected"), (std::vector<std::string>{"Keenesburg", "Prospect Valley", "Roggen"}));
  EXPECT_EQ(field(svr, "The hazard")->value, "60 mph wind gusts and quarter size hail.");
  // This field keeps number and unit joined, while the hazard sentence above has them apart.
  EXPECT_EQ(field(svr, "Wind")->value, "60MPH");
  // The capitals-only product of 2012 reads as sentences.
  const auto caps = test::allText(blocksOf("text/SVRBMX.txt"));
  // The comma after "for" follows the rule that text_clean_test.cc shows: three dots between words
  // of a capitals text become a comma.
  EXPECT_NE(caps.find("Severe Thunderstorm Warning for, Sumter County in West Central Alabama"), std::string::npos);
  EXPECT_NE(caps.find("Until 700 PM CDT"), std::string::npos);
  EXPECT_NE(caps.find("Moving Northeast at 45 MPH"), std::string::npos);
  const auto lmk = blocksOf("text/SVRLMK_1.txt");
  EXPECT_EQ(field(lmk, "The hazard")->value, "60 MPH Wind Gusts.");
  // at() throws on an empty list, so a product that lost its tags fails the test instead of
  // reading past the end.
  EXPECT_EQ(tags(lmk).at(0).label, "Tornado");
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(tags(lmk).at(0).value.rfind("possible", 0), 0u);
}

// The older threat lines (TORNADO...RADAR INDICATED over HAIL...<.75IN) give one tag each, the
// hail line never running on into the tornado line's value.
TEST(RealProductsTest, OlderThreatLinesGiveOneTagEach) {
  // The full list is compared, so an extra, lost or reordered tag fails as well as a wrong one.
  EXPECT_EQ(tags(blocksOf("text/TORE_TOR.txt")),
            (std::vector<CapTag>{{"Tornado", "seen on radar", false}, {"Hail", "under .75\"", false}}));
  EXPECT_EQ(tags(blocksOf("text/SVRLMK_1.txt")),
            (std::vector<CapTag>{{"Tornado", "possible", false}, {"Hail", "under .75\"", false}}));
  EXPECT_EQ(tags(blocksOf("text/TORE_SVS_F.txt")),
            (std::vector<CapTag>{{"Tornado", "confirmed on the ground", true}, {"Hail", "up to 1.25\" (half dollar size)", false}}));
  // A hail line that reports no hail still gives a tag, with the value "none".
  EXPECT_TRUE(hasTag(blocksOf("text/SMWLWX.txt"), {"Hail", "none", false}));
}

TEST(RealProductsTest, FlashFloodWarningAndItsExtension) {
  const auto ffw = blocksOf("text/FFW_FFWFFC_0.txt");
  EXPECT_TRUE(hasTag(ffw, {"Flash flood", "seen on radar", false}));
  EXPECT_EQ(field(ffw, "In effect until")->value, "1100 AM EDT Sunday.");
  EXPECT_EQ(placesUnder(ffw, "Places affected").size(), 8u);
  // The sixth place has a full stop inside its name, which must neither end the list nor cut the
  // name in two.
  EXPECT_EQ(placesUnder(ffw, "Places affected")[5], "James H. Floyd State Park");
  const auto ext = blocksOf("text/FFW_FFWFFC_1.txt");
  EXPECT_TRUE(hasTag(ext, {"Flash flood", "confirmed on the ground", true}));
  EXPECT_TRUE(hasTag(ext, {"Flood damage", "catastrophic, this is a life-threatening emergency", true}));
  // A range stays as written; it is not reduced to its upper figure.
  EXPECT_TRUE(hasTag(ext, {"Rainfall rate", "0.5-1 Inch in 1 Hour", false}));
  EXPECT_EQ(field(ext, "In effect until")->value, "100 PM EDT.");
  EXPECT_EQ(field(ext, "How we know")->value, "Emergency management reported.");
}

TEST(RealProductsTest, WinterSequence) {
  const auto zr = test::allText(blocksOf("text/WSWOUN_0.txt"));
  EXPECT_NE(zr.find("Freezing Rain Advisory"), std::string::npos);
  EXPECT_NE(zr.find("Timing: Overnight Through Mid-Morning Wednesday."), std::string::npos);
  // A short capital bullet without items is kept as a paragraph, not lost.
  EXPECT_NE(zr.find("Ice Accumulations: Up to 1/8 Inch."), std::string::npos);
  const auto wc = test::allText(blocksOf("text/WSWOUN_1.txt"));
  EXPECT_NE(wc.find("Wind Chill Advisory"), std::string::npos);
  const auto ww = blocksOf("text/WSWOUN_2.txt");
  const auto text = test::allText(ww);
  EXPECT_NE(text.find("Winter Weather Advisory for Snow"), std::string::npos);
  EXPECT_NE(text.find("Including the Cities of, Altus, Frederick"), std::string::npos);
  // field gives a pointer that is null when no block has the label, so this checks only that the
  // field is there.
  EXPECT_TRUE(field(ww, "Ice"));
}

TEST(RealProductsTest, SpecialWeatherStatementSnowSquallAndMarine) {
  const auto sps = test::allText(blocksOf("text/SPS_SPSJAX.txt"));
  EXPECT_NE(sps.find("Strong Thunderstorm"), std::string::npos);
  const auto sqw = blocksOf("text/SQW_SQWBTV.txt");
  EXPECT_TRUE(hasTag(sqw, {"Snow squall", "seen on radar", false}));
  EXPECT_EQ(placesUnder(sqw, "Warned area").size(), 2u);
  EXPECT_EQ(field(sqw, "What to expect")->value, "Dangerous life-threatening travel.");
  const auto sqwPlaces = placesUnder(sqw, "Places affected");
  EXPECT_EQ(sqwPlaces.front(), "Woodstock");
  EXPECT_EQ(sqwPlaces.size(), 20u);
  const auto smw = blocksOf("text/SMWLWX.txt");
  // The knots get their miles per hour in brackets: 34 knots times about 1.151 is 39.1, shown as
  // 39. "Mph" has this form because the gloss is softened along with the capitals text.
  EXPECT_NE(field(smw, "The hazard")->value.find("Knots (39 Mph)"), std::string::npos);
  const auto lix = blocksOf("feed/warnings_20210606_15.txt", 1);
  EXPECT_EQ(tags(lix).at(0).label, "Waterspout");
  EXPECT_EQ(placesUnder(lix, "Places affected"), (std::vector<std::string>{"Isle Derniers", "Caillou Bay"}));
  const auto mws = blocksOf("feed/warnings_20210606_15.txt", 6);
  // This product's list stands under "Areas affected", and placesUnder needs that exact heading;
  // "Places affected" would not find it.
  EXPECT_EQ(placesUnder(mws, "Areas affected").size(), 4u);
}

TEST(RealProductsTest, NamedFactsAndActionsOfTheTornadoWarning) {
  HvAlert alert;
  alert.event = "Tornado Warning";
  // Event and description are set before the first product() call, because its result is kept from
  // then on.
  alert.description = splitFeed(readFile(dataPath("text/TOROAX_0.txt")))[0];
  const auto& p = alert.product();
  EXPECT_EQ(p.hazard, "Damaging tornado and ping pong ball size hail.");
  EXPECT_EQ(p.source, "Weather spotters confirmed tornado.");
  // The field keeps the unit in capitals as the product has it; threatTag() below makes the
  // readable "1.50 in hail" from it.
  EXPECT_EQ(p.maxHailSize, "1.50 IN");
  EXPECT_EQ(p.movement, "Moving north at 45 mph");
  EXPECT_EQ(p.office, "Omaha/Valley Nebraska");
  EXPECT_EQ(p.threatTag(), "1.50 in hail");
  EXPECT_EQ(&alert.product(), &p);  // parsed once and kept
  // No instruction is set on this alert, so the action has to come from the rest of it. The flood
  // alert below has one, and only its first sentence is taken.
  EXPECT_EQ(protectiveAction(alert), "Go to a small inside room on the lowest floor, away from windows.");
  HvAlert ffw;
  ffw.event = "Flash Flood Statement";
  ffw.instruction = "Turn around, don't drown when encountering flooded roads. Most flood deaths occur in vehicles.";
  EXPECT_EQ(protectiveAction(ffw), "Turn around, don't drown when encountering flooded roads.");
}

// A whole product above its own instruction: the precautionary paragraphs the instruction holds
// are read once, under the instruction; everything else of the product stays as it was.
TEST(RealProductsTest, TheBodyLeavesOutWhatTheInstructionRepeats) {
  const std::string omaha = splitFeed(readFile(dataPath("text/TOROAX_0.txt"))).at(0);
  // As the backend hands it over: the section's lines, wrapped its own way.
  const std::string instruction =
      "To repeat, a tornado is on the ground. TAKE COVER NOW! Move to a basement or an interior room\n"
      "on the lowest floor of a sturdy building. Avoid windows. If you are outdoors, in a mobile home,\n"
      "or in a vehicle, move to the closest substantial shelter and protect yourself from flying debris.";
  // get_if gives null for the other block types, so only paragraphs can match.
  const auto repeats = [](const CapBlock& b) {
    const auto* p = std::get_if<CapPara>(&b);
    return p && p->text.find("To repeat, a tornado") != std::string::npos;
  };
  const auto whole = productBlocks(omaha);
  // Exactly one match is required first. With none, the expected list would equal the whole
  // product and the comparison below would prove nothing about removal.
  ASSERT_EQ(std::count_if(whole.begin(), whole.end(), repeats), 1);
  std::vector<CapBlock> expected;
  std::copy_if(whole.begin(), whole.end(), std::back_inserter(expected), [&](const CapBlock& b) { return !repeats(b); });
  EXPECT_EQ(test::allText(productBodyBlocks(omaha, instruction)), test::allText(expected));

  // Kept: a section the instruction does not hold, and any section without an instruction.
  const std::string other = "Move to higher ground now.";
  // Three instructions that must remove nothing: one the product does not contain, one of white
  // space only, and none at all.
  for (const auto& given : {std::optional<std::string>(other), std::optional<std::string>(" \n"), std::optional<std::string>()}) {
    EXPECT_EQ(test::allText(productBodyBlocks(omaha, given)), test::allText(whole)) << given.value_or("none");
  }
  // Without a product there is no body, even when an instruction is given.
  EXPECT_TRUE(productBodyBlocks(std::nullopt, instruction).empty());

  // Dash items the instruction holds go with their heading; the paragraph after the section that
  // it does not hold stays; the closing mark is no paragraph either way.
  const std::string dashed =
      "At 500 PM, a storm was near Town.\n\nPRECAUTIONARY/PREPAREDNESS ACTIONS...\n\n"
      "- Go inside.\n- Stay away from windows.\n\nA second storm follows it.\n\n&&\n";
  const auto body = productBodyBlocks(dashed, std::string("- Go inside.\n- Stay away from windows."));
  // Shows that the section is read with both items when there is no instruction, so the null just
  // below comes from the removal and not from a section the reader missed.
  EXPECT_EQ(field(productBlocks(dashed), "What to do")->items.size(), 2u);
  EXPECT_EQ(field(body, "What to do"), nullptr);
  std::vector<std::string> paragraphs;
  for (const auto& p : all<CapPara>(body)) paragraphs.push_back(p.text);
  EXPECT_EQ(paragraphs, (std::vector<std::string>{"At 500 PM, a storm was near Town.", "A second storm follows it."}));
}

TEST(RealProductsTest, CapIndexIsNoCapAlert) {
  // The ATOM index holds entries, not an alert: it is no CAP alert for the reader.
  EXPECT_FALSE(readCapXml(readFile(dataPath("cap/nws_atom_feed_example.xml"))));
}

}  // namespace
}  // namespace hv
