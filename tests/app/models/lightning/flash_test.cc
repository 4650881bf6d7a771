/*
 * Checks how a lightning feed's reply becomes a FlashHistory and how a box across the date line is
 * split and its replies joined. Rows become flashes with an id, a key, a time, a position and
 * perhaps an energy, and since tells from when the history is complete. There are two readers,
 * fromJson over a parsed document and fromText straight over the text, and they must give the same
 * history, so a change to one needs the same change in the other.
 */
#include "app/models/lightning/flash.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A fixed clock, 2024-07-14 23:43:20 UTC, passed to the readers so that the fallback for since can
// be checked exactly.
const tk::TimePoint kNow = tk::TimePoint(1721000600000ms);

// A row is time in milliseconds, latitude, longitude and an optional energy. The last five entries
// lack a usable time, latitude or longitude and are dropped without failing the reply, which
// leaves nine flashes. A bad energy costs only the energy, not the flash.
TEST(Flash, RowsBecomeFlashesWithIdsAndDotSizes) {
  auto h = FlashHistory::fromJson(json::parse(R"({"flashes": [
      [1721000000000, 35.123456, -97.5],
      [1721000001000, 35, -97, 2e-13],
      [1721000002000, 35, -97, 2e-12], [1721000003000, 35, -97, 5e-11],
      [1721000004000, 35, -97, 2e-15], [1721000005000, 35, -97, 1e-18],
      [1721000006000, 35, -97, 0], [1721000007000, 35, -97, -3e-13], [1721000008000, 35, -97, "big"],
      [1721000009000, 35], [1721000010000, "35", -97], "row", {"a": 1}, [null, 35, -97]
    ]})"), kNow);
  ASSERT_EQ(h.flashes.size(), 9u);
  const HvFlash& first = h.flashes[0];
  // The id rounds the position to four decimals, but the flash itself keeps the full 35.123456.
  EXPECT_EQ(first.id, "1721000000000:35.1235:-97.5000");
  EXPECT_EQ(first.time, tk::TimePoint(1721000000000ms));
  EXPECT_EQ(first.heardTime, first.time);
  EXPECT_DOUBLE_EQ(first.position.latitude, 35.123456);
  EXPECT_FALSE(first.energy);
  EXPECT_EQ(first.sizePx(), 14);

  // Dots run from 11 to 26 pixels, and a tenfold energy adds 5 between the limits: 2e-13 gives 21
  // and 2e-12 gives 26, where 5e-11 stays too. A missing, zero or negative energy gets the neutral
  // 14 and not the smallest dot.
  const double sizes[] = {14, 21, 26, 26, 11, 11, 14, 14, 14};
  for (std::size_t i = 0; i < h.flashes.size(); ++i) EXPECT_NEAR(h.flashes[i].sizePx(), sizes[i], 1e-9) << i;
  EXPECT_FALSE(h.flashes[8].energy) << "a text energy is no energy";
}

TEST(Flash, KeysAreEqualExactlyWhenIdsAre) {
  // Both positions print as 35.1234 and -97.5000, so ids and keys are equal although the
  // coordinates differ. A key built from the raw doubles would tell them apart.
  const HvFlash a = HvFlash::at(1721000000000, {35.12344, -97.5});
  EXPECT_EQ(a.key, HvFlash::at(1721000000000, {35.12341, -97.50001}).key) << "the same text";
  EXPECT_EQ(a.key, HvFlash::keyOf(a.id));
  // The first pair is the hard one: both latitudes round to zero, but the texts keep the sign, so
  // the key must keep it as well.
  const std::pair<HvLatLng, HvLatLng> differ[] = {{{-0.00001, 10}, {0.00001, 10}},  // "-0.0000" and "0.0000"
                                                  {{1.0001, 10}, {1.0002, 10}},
                                                  {{1, -10}, {1, 10}}};
  for (const auto& [p, q] : differ) {
    const HvFlash x = HvFlash::at(5, p), y = HvFlash::at(5, q);
    ASSERT_NE(x.id, y.id);
    EXPECT_FALSE(x.key == y.key) << x.id << " " << y.id;
  }
  EXPECT_FALSE(HvFlash::at(5, {1, 1}).key == HvFlash::at(6, {1, 1}).key);
}

// A truncated reply is complete only from its first row on, so that row's time wins over the
// stated since; in the first case it is the first row that counts, not the smallest time. With no
// rows the stated since is used, and when that is missing or unreadable, 70 minutes before now.
TEST(Flash, SinceFollowsTruncationThenTheReplyThenSeventyMinutes) {
  struct Case {
    const char* reply;
    tk::TimePoint since;
  } cases[] = {
      {R"({"truncated": true, "since": "2024-07-14T00:00:00Z", "flashes": [[1721000100000, 1, 2], [1721000000000, 1, 2]]})",
       tk::TimePoint(1721000100000ms)},
      {R"({"truncated": true, "since": "2024-07-14T23:00:00Z", "flashes": []})",
       tk::TimePoint(1720998000000ms)},
      {R"({"truncated": false, "since": "2024-07-14T23:00:00.5Z", "flashes": []})",
       tk::TimePoint(1720998000500ms)},
      {R"({"truncated": false})", kNow - 4200s},
      {R"({"since": "yesterday", "flashes": 3})", kNow - 4200s},
  };
  for (const auto& c : cases) EXPECT_EQ(FlashHistory::fromJson(json::parse(c.reply), kNow).since, c.since) << c.reply;
}

void expectSameHistory(const FlashHistory& a, const FlashHistory& b, const std::string& what) {
  EXPECT_EQ(a.since, b.since) << what;
  // Sizes must match before the loop indexes both lists. A failed ASSERT leaves only this helper,
  // so the caller carries on, and what names the reply in question.
  ASSERT_EQ(a.flashes.size(), b.flashes.size()) << what;
  for (std::size_t i = 0; i < a.flashes.size(); ++i) {
    const HvFlash &x = a.flashes[i], &y = b.flashes[i];
    EXPECT_EQ(x.id, y.id) << what << " #" << i;
    EXPECT_TRUE(x.key == y.key) << what << " #" << i;
    EXPECT_EQ(x.time, y.time) << what << " #" << i;
    EXPECT_EQ(x.heardTime, y.heardTime) << what << " #" << i;
    EXPECT_EQ(x.position.latitude, y.position.latitude) << what << " #" << i;
    EXPECT_EQ(x.position.longitude, y.position.longitude) << what << " #" << i;
    EXPECT_EQ(x.energy, y.energy) << what << " #" << i;
  }
}

// The text reader against a document parse and the document reader: none exactly where the
// parse fails or gives no object, else the same history.
void expectTextReadAgrees(const std::string& body) {
  // With exceptions off, a failed parse comes back as a discarded value, which lets one code path
  // handle good and broken bodies.
  const json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  const auto read = FlashHistory::fromText(body, kNow);
  const bool readable = !doc.is_discarded() && doc.is_object();
  // This must be an ASSERT, since *read below would otherwise be taken from an empty optional.
  ASSERT_EQ(read.has_value(), readable) << body;
  if (readable) expectSameHistory(*read, FlashHistory::fromJson(doc, kNow), body);
}

TEST(Flash, TheTextReaderAgreesWithTheDocumentReader) {
  // No expected result is written beside a body, because the document parse decides it: a new case
  // needs only its text. The bodies holding a zero byte are built with an explicit length, as a
  // plain literal would end at that byte. The escaped name in one body spells flashes, so the text
  // reader has to decode names before comparing them.
  const std::string bodies[] = {
      R"({"flashes": [
        [1721000000000, 35.123456, -97.5], [1721000001000, 35, -97, 2e-13], [1721000008000, 35, -97, "big"],
        [1721000009000, 35], [1721000010000, "35", -97], "row", {"a": 1}, [null, 35, -97],
        [1.7210000115e12, 35, -97.00005, 3e-13, [9], {"x": [[1]]}], [-5, -0.00001, 0],
        [1000000000000000, 1, 2], [1000000000000001, 1, 2], [-1000000000000000, 1, 2],
        [[1721000000000], 1, 2], [1721000000000, {"lat": 1}, 2], [1721000000000, 1, 2, {"e": 1}],
        [true, 1, 2], [1721000000000, 1, 2, null], []
      ], "truncated": false, "since": "2024-07-14T23:00:00Z"})",
      R"({"truncated": true, "since": "2024-07-14T00:00:00Z", "flashes": [[1721000100000, 1, 2]]})",
      R"({"truncated": true, "since": "2024-07-14T23:00:00Z", "flashes": [["x", 1, 2]]})",
      // A repeated name: a document keeps the last.
      R"({"flashes": [[1721000000000, 1, 2]], "flashes": [[1721000005000, 3, 4]], "truncated": true, "truncated": 1})",
      R"({"since": "2024-07-14T00:00:00Z", "since": 5, "flashes": [[1721000000000, 1, 2]], "flashes": {}})",
      // Members of the wrong type, and the names only inside another member.
      R"({"flashes": {"0": [1721000000000, 1, 2]}, "truncated": "yes", "since": 17})",
      R"({"flashes": "[[1721000000000, 1, 2]]", "truncated": [true], "since": ["2024-07-14T00:00:00Z"]})",
      R"({"meta": {"flashes": [[1721000000000, 1, 2]], "since": "2024-07-14T00:00:00Z", "truncated": true},
          "list": [{"flashes": [[1721000000000, 1, 2]]}], "fl\u0061shes": [[1721000003000, 1, 2]]})",
      "{}",
      // No object, or no JSON at all.
      R"([[1721000000000, 1, 2]])", R"("flashes")", "3", "null", "", "  ",
      R"({"flashes": [[1721000000000, 1, 2]])", R"({"flashes": [[1721000000000, 1, 2]]}x)",
      R"({"flashes": [[1721000000000, 1, 2]]} {})", R"({"flashes": [[1e400, 1, 2]]})",
      R"({"flashes": [[1721000000000, 1, 2,]]})", "// note\n{}", R"({"flashes": [[1721000000000, 1, 2]], })",
      "{\"since\": \"\xff\"}",
      // Numbers and words at the edges of the grammar.
      R"({"flashes": [[1721000000000, -0, -0.0, 1.5E+3], [-1721000000000, 0.0, 1E2],
          [1721000000000, -999999999999999999, 999999999999999999], [1234567890123456789e-6, 1, 2]]})",
      // Counts of 19 digits and more.
      R"({"flashes": [[1721000000000, 9999999999999999999, -9223372036854775809]]})",
      R"({"flashes": [[1721000000000, 18446744073709551616, 1], [18446744073709551615, 1, 2],
          [9223372036854775807, 1, 2], [-9223372036854775808, 1, 2]]})",
      R"({"flashes": [[1721000000000, 1e-400, 5e-324]]})",
      R"({"a": tru})", R"({"a": nul})", R"({"a": 01})", R"({"a": 1.})", R"({"a": .5})", R"({"a": -})", R"({"a": 1e})",
      R"({"a": +1})", R"({"a": 0x1})", R"({"a" 1})", R"({"a": 1 "b": 2})", R"({"a": [1 2 3]})", R"({,})", R"({"a": [1,]})", R"({"a": [,1]})",
      R"({"a": 1}})", R"({"a": [1]]})", R"({"a": "open})", R"({"a": 'b'})", "{\"a\": \"x\ty\"}", R"({"a": "\q"})",
      R"({"a": "\ud800"})", R"({"since": "2024-07-14T00:00:00\u005a", "flashes": [[1721000000000, 1, 2]]})",
      "\xef\xbb\xbf{\"flashes\": [[1721000000000, 1, 2]]}", std::string("{}\0", 3), std::string("{\"a\": \0}", 8),
  };
  for (const std::string& body : bodies) expectTextReadAgrees(body);
}

TEST(Flash, ABoxOverTheDateLineIsAskedAsItsTwoSides) {
  // Bounds are west, south, east, north. A box may run past 180 on either side, and the part
  // beyond is moved by 360 degrees: 180.1 becomes -179.9 and forms a second box starting at -180.
  // A box wider than a full turn, such as -181 to 181, becomes the whole range once and not two
  // overlapping sides.
  struct Case {
    GeoBounds box;
    std::vector<GeoBounds> sides;
  } cases[] = {
      {{-98, 37, -96, 39}, {{-98, 37, -96, 39}}},
      {{178.9, -17, 180.1, -16}, {{178.9, -17, 180, -16}, {-180, -17, -179.9, -16}}},
      {{-180.1, -17, -178.9, -16}, {{179.9, -17, 180, -16}, {-180, -17, -178.9, -16}}},
      {{-181, 80, 181, 90}, {{-180, 80, 180, 90}}},
  };
  for (const auto& c : cases) {
    const auto sides = sidesOfDateLine(c.box);
    ASSERT_EQ(sides.size(), c.sides.size()) << c.box.west;
    for (std::size_t i = 0; i < sides.size(); ++i) {
      EXPECT_NEAR(sides[i].west, c.sides[i].west, 1e-9) << c.box.west << " side " << i;
      EXPECT_NEAR(sides[i].east, c.sides[i].east, 1e-9) << c.box.west << " side " << i;
      EXPECT_EQ(sides[i].south, c.sides[i].south);
      EXPECT_EQ(sides[i].north, c.sides[i].north);
    }
  }
  // The sides' replies as one: every flash oldest first, complete from the later start.
  FlashHistory east{kNow - 62min, {HvFlash::at(3000, {-16.5, 179.9}), HvFlash::at(9000, {-16.5, 179.8})}};
  // This flash falls in time between the two of the other side, so simply appending one list to
  // the other would give the wrong order.
  FlashHistory west{kNow - 40min, {HvFlash::at(5000, {-16.5, -179.9})}};
  const FlashHistory both = joinSides({east, west});
  // One side has nothing to say about the time before 40 minutes ago, so the joined history may
  // only claim to be complete from there, not from 62 minutes ago.
  EXPECT_EQ(both.since, kNow - 40min);
  ASSERT_EQ(both.flashes.size(), 3u);
  EXPECT_EQ(both.flashes[0].id, east.flashes[0].id);
  EXPECT_EQ(both.flashes[1].id, west.flashes[0].id);
  EXPECT_EQ(both.flashes[2].id, east.flashes[1].id);
}

}  // namespace
}  // namespace hv
