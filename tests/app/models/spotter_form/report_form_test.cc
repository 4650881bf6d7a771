// The per-type form, its blockers and sentences, and the review's paragraph.
#include "app/models/spotter_form/report_form.h"

#include <gtest/gtest.h>

#include "app/models/icon_glyphs.h"
#include "app/models/local_time.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using E = HvEventType;

// 1.005 has no exact binary form and is stored slightly below itself, so plain scaling and
// rounding can give 1.00; the expected 1.01 needs that error allowed for. A small negative that
// rounds to nothing must also lose its minus sign.
TEST(ReportForm, NumbersHaveAtMostTwoDecimalsAndHalvesGoUp) {
  const std::pair<double, const char*> cases[] = {{0.25, "0.25"}, {1.50, "1.5"}, {12.0, "12"}, {0.10, "0.1"},
                                                  {0.125, "0.13"}, {1.005, "1.01"}, {-0.001, "0"}, {600, "600"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(hvNum(value), text) << value;
  // Distances keep one decimal below 10 and none from there up, again with halves going up: 14.5
  // becomes 15, where rounding to even would give 14. A zero decimal is dropped, so 1.98 and 9.96
  // read "2" and "10".
  const std::pair<double, const char*> distances[] = {{12.5, "13"}, {1.98, "2"}, {9.96, "10"}, {2.0, "2"},
                                                      {1.04, "1"},  {1.06, "1.1"}, {14.5, "15"}, {0.25, "0.3"}};
  for (const auto& [value, text] : distances) EXPECT_EQ(hvDistanceText(value), text) << value;
}

TEST(ReportForm, HailReferenceNamesTakeTheLastMatchAndPickingTheFirst) {
  EXPECT_EQ(hvHailReferenceName(0.75), "Penny");
  EXPECT_EQ(hvHailReferenceName(0.88), "Nickel");
  EXPECT_EQ(hvHailReferenceName(4.5), "Softball");
  // Sizes match within a small tolerance, so 1.0009 still has its name. The match is not to the
  // nearest, though: 5.0 and 0.5 get no name.
  EXPECT_EQ(hvHailReferenceName(1.0009), "Quarter");
  EXPECT_FALSE(hvHailReferenceName(5.0));
  EXPECT_FALSE(hvHailReferenceName(0.5));
  EXPECT_FALSE(hvHailReferenceName(std::nullopt));
  EXPECT_EQ(hvHailReferences().size(), 14u);
}

TEST(ReportForm, FieldsAndMagnitudesOfEachKindOfType) {
  // The position of each field is part of what is checked, as the form's fields come back in a
  // fixed order: reference picker, size, method.
  const auto hail = hvReportFields(E::hail);
  ASSERT_EQ(hail.size(), 3u);
  EXPECT_EQ(hail[0].kind, HvFieldKind::hailReference);
  EXPECT_TRUE(hail[1].magnitude);
  EXPECT_EQ(hail[1].label, "Largest stone");
  EXPECT_EQ(hail[1].step, 0.25);
  EXPECT_TRUE(hail[1].required);
  EXPECT_EQ(hail[2].kind, HvFieldKind::method);
  // The gust can stay empty here because the damage field is the one this type requires, as the
  // blocker cases below show.
  EXPECT_FALSE(hvReportFields(E::windDamage)[1].required);  // its gust
  // A type without fields has nothing to fill in, so it can't be blocked either.
  EXPECT_TRUE(hvReportFields(E::powerLineDown).empty());
  EXPECT_FALSE(hvMagnitudeRange(E::tornado));
  const auto ice = hvEventPresentation(E::iceAccumulation);
  EXPECT_EQ(ice.magnitudeStep, 0.05);
  EXPECT_EQ(ice.magnitudeShortLabel, "Ice thickness");
  EXPECT_EQ(ice.icon, U'\uE5C8');
  EXPECT_FALSE(ice.hint);
  const auto other = hvEventPresentation(E::other);
  // Without a unit the magnitude still has a step, so the two can't be assumed to come together.
  EXPECT_EQ(other.magnitudeStep, 1);
  EXPECT_FALSE(other.magnitudeUnit);
  EXPECT_EQ(hvEventPresentation(E::hail).shortHint, "any size");
  // Each type shows a picture of itself: a download cloud, a flag and a first-aid kit once stood
  // for these.
  for (const auto& [type, picture] : {std::pair{E::funnelCloud, glyph::funnelCloud}, std::pair{E::treeDown, glyph::tree},
                                      std::pair{E::structureDamage, glyph::houseLine}})
    EXPECT_EQ(hvEventPresentation(type).icon, picture) << int(type);
}

// One form and the full list of blockers it should give, in order; an empty list means that
// nothing stands in the way of sending.
struct BlockerCase {
  E type;
  HvAnswers answers;
  std::vector<std::string> blockers;
};

TEST(ReportForm, BlockersNameEmptyRequiredFieldsAndNumbersOutOfRange) {
  // An unanswered required field is named by its label alone, and a number out of range by its
  // label and limits. Limits are inclusive: hail of 0.25 and 12.0 passes, 12.25 does not. A
  // magnitude of the wrong type counts as unanswered, an empty set of ticks likewise, and a
  // confirmation answered false blocks just like a missing one. Water depth is in feet for a flood
  // but in inches for a flash flood. The odd limb and snow rate values don't block.
  const BlockerCase cases[] = {
      {E::hail, {{"magnitude", 12.25}}, {"largest stone between 0.25 and 12 in"}},
      {E::hail, {{"magnitude", 12.0}}, {}},
      {E::hail, {{"magnitude", 0.25}}, {}},
      {E::hail, {}, {"largest stone"}},
      {E::hail, {{"magnitude", std::string("1")}}, {"largest stone"}},
      {E::flood, {{"saw", HvAnswerSet{"Swiftly moving water"}}, {"magnitude", 0.05}}, {"water depth between 0.1 and 60 ft"}},
      {E::flashFlood, {{"saw", HvAnswerSet{"Debris or mud flow"}}, {"magnitude", 0.5}}, {"water depth between 1 and 600 in"}},
      {E::windDamage, {}, {"damage"}},
      {E::windDamage, {{"damage", HvAnswerSet{}}}, {"damage"}},
      {E::highWind, {{"magnitude", 60.0}}, {}},
      {E::highWind, {{"magnitude", 300.0}}, {"gust between 20 and 250 mph"}},
      {E::blizzard, {}, {"35+ mph wind with visibility a quarter mile or less"}},
      {E::blizzard, {{"blizzard", false}}, {"35+ mph wind with visibility a quarter mile or less"}},
      {E::blizzard, {{"blizzard", true}}, {}},
      {E::funnelCloud, {}, {"i watched it rotate"}},
      {E::tornado, {}, {"what you saw"}},
      {E::treeDown, {{"damage", HvAnswerSet{"Whole tree"}}, {"limb", 900.0}}, {}},
      {E::heavySnow, {{"rate", -3.0}}, {}},
      {E::denseFog, {}, {"visibility"}},
      {E::powerLineDown, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(composeReport(c.answers, c.type).blockers, c.blockers) << eventSlug(c.type);
  }
}

TEST(ReportForm, CompositionFlagsAndTextKeepTheOrderChosen) {
  using A = HvAnswerSet;
  // On the ground has three states: false when the answers show rotation aloft only, true once one
  // sign at the ground is among them, and unset when nothing was answered or the type is not a
  // tornado.
  EXPECT_EQ(composeReport({{"saw", A{"Rotation in the cloud base only"}}}, E::tornado).onGround, false);
  EXPECT_EQ(composeReport({{"saw", A{"Rotation in the cloud base only", "Dust whirl under funnel"}}}, E::tornado).onGround,
            true);
  EXPECT_EQ(composeReport({}, E::tornado).onGround, std::nullopt);
  EXPECT_EQ(composeReport({{"rotating", true}}, E::funnelCloud).onGround, std::nullopt);
  EXPECT_EQ(composeReport({}, E::hail).onGround, std::nullopt);

  // This type is damage in itself, so the flag is set without any answer, while high wind needs a
  // damage tick to set it.
  const auto wind = composeReport({}, E::windDamage);
  EXPECT_TRUE(wind.damageSeen);
  EXPECT_FALSE(wind.magnitude);
  EXPECT_TRUE(composeReport({{"damage", A{"Limbs down"}}}, E::highWind).damageSeen);
  EXPECT_FALSE(composeReport({}, E::highWind).damageSeen);

  // 300 is outside the 20 to 250 mph range, so the magnitude is dropped, not clamped to 250. The
  // method is kept independently of it.
  const auto gust = composeReport({{"magnitude", 300.0}, {"method", std::string("Measured")}}, E::highWind);
  EXPECT_FALSE(gust.magnitude);
  EXPECT_TRUE(gust.measured);

  // Ticks appear in the order they were chosen. The gust goes out as the magnitude and stays out
  // of the text, while the limb size, having no member of its own here, becomes a sentence.
  const auto trees = composeReport(
      {{"damage", A{"Trees uprooted", "Limbs down"}}, {"magnitude", 70.0}, {"limb", 6.0}}, E::windDamage);
  EXPECT_EQ(trees.text, "Damage: Trees uprooted, Limbs down. Largest limb down: 6 in across.");
  EXPECT_EQ(trees.magnitude, 70.0);
  EXPECT_EQ(composeReport({{"visibility", std::string("Near zero")}, }, E::denseFog).text, "Visibility: Near zero.");
  // A confirmed yes-or-no field adds its label as the whole sentence, with no "yes" after it.
  EXPECT_EQ(composeReport({{"blizzard", true}}, E::blizzard).text,
            "35+ mph wind with visibility a quarter mile or less.");
}

TEST(ReportForm, CompassWordsOfEightSectors) {
  const std::pair<double, const char*> cases[] = {{0, "north"},   {22.4, "north"}, {22.5, "northeast"}, {350, "north"},
                                                  {-90, "west"},  {180, "south"},  {337.5, "north"},    {720 + 45, "northeast"}};
  for (const auto& [bearing, word] : cases) EXPECT_EQ(hvCompassWord(bearing), word) << bearing;
}

// Fixes the time zone and the spotter's position, so that neither the clock times nor the
// distances in the expected sentences depend on the machine that runs the tests.
class Narrative : public ::testing::Test {
 protected:
  HvTimeZone zone = *HvTimeZone::named("America/Chicago");
  HvLatLng spotter{41.0, -93.0};
  // A point `miles` from the spotter on the given bearing: a flat first guess, then scaled until
  // the geodesic distance reads right.
  HvLatLng away(double miles, double bearingDeg) const {
    // Bearings run clockwise from north, so the cosine gives the northward part and the sine the
    // eastward part, the reverse of the usual x and y.
    const double rad = bearingDeg * M_PI / 180;
    double dLat = miles * std::cos(rad) / 69.05;
    // A degree of longitude shrinks with the cosine of the latitude: at 41 degrees that is about
    // 0.755, or some 52 miles per degree.
    double dLon = miles * std::sin(rad) / (69.17 * std::cos(spotter.latitude * M_PI / 180));
    // Each pass measures the current guess and scales both offsets by wanted over measured miles,
    // which corrects the length and keeps the ratio between them. Since it divides by the measured
    // distance, the distance asked for has to be above zero; the smallest used here is 0.04.
    for (int i = 0; i < 6; ++i) {
      const auto o = offsetBetween(spotter, {spotter.latitude + dLat, spotter.longitude + dLon});
      if (!o) break;
      dLat *= miles / o->miles;
      dLon *= miles / o->miles;
    }
    return {spotter.latitude + dLat, spotter.longitude + dLon};
  }
  // The current time is handed in and not read from the system clock, which lets a test choose
  // which day the report is read on. Everything not set here keeps the struct's defaults, and
  // tests switch on what they need.
  HvNarrativeFacts facts(E type, tk::TimePoint occurred, tk::TimePoint now) const {
    HvNarrativeFacts f;
    f.type = type;
    f.occurredAt = occurred;
    f.now = now;
    return f;
  }
  tk::TimePoint local(int y, int mo, int d, int h, int mi) const { return zone.wallTime(y, mo, d, h, mi); }
};

TEST_F(Narrative, AMeasuredGolfBallNortheastOfTheSpotterWithAPhoto) {
  // Covers all the parts at once: the size finds its reference name, 45 degrees falls in the
  // northeast sector, and the photo gets a sentence of its own at the end.
  auto f = facts(E::hail, local(2026, 5, 4, 17, 42), local(2026, 5, 4, 18, 0));
  f.clock24 = true;
  f.spotterPoint = spotter;
  f.eventPoint = away(2.5, 45);
  f.hasPhoto = true;
  EXPECT_EQ(composeNarrative({{"magnitude", 1.75}, {"method", std::string("Measured")}}, f, zone),
            "Golf ball size hail (1.75 in), measured, 2.5 miles northeast of the spotter at 17:42. Photo attached.");
}

TEST_F(Narrative, WhatWhereAndWhenParts) {
  // Five past midnight, because a 12-hour clock has to show hour 0 as 12 and not as 0:05.
  const auto at = local(2026, 5, 4, 0, 5);
  auto f = facts(E::hail, at, local(2026, 5, 4, 1, 0));
  // No reference has this size, so the sentence leads with the number alone. With no method
  // answered, a size is called estimated.
  EXPECT_EQ(composeNarrative({{"magnitude", 0.5}}, f, zone), "0.5 in hail, estimated at 12:05 AM.");
  EXPECT_EQ(composeNarrative({{"magnitude", 0.75}}, f, zone), "Penny size hail (0.75 in), estimated at 12:05 AM.");
  // 13 is beyond the 12 in limit, so the size is left out, and "estimated" goes with it as there
  // is nothing left for it to describe.
  EXPECT_EQ(composeNarrative({{"magnitude", 13.0}}, f, zone), "Hail at 12:05 AM.");

  f.type = E::highWind;
  EXPECT_EQ(composeNarrative({{"magnitude", 300.0}}, f, zone), "High wind at 12:05 AM.");
  EXPECT_EQ(composeNarrative({{"magnitude", 65.0}}, f, zone), "High wind, estimated 65 mph gust at 12:05 AM.");
  f.type = E::windDamage;
  EXPECT_EQ(composeNarrative({}, f, zone), "Thunderstorm wind damage at 12:05 AM.");
  f.type = E::flood;
  EXPECT_EQ(composeNarrative({{"magnitude", 2.5}}, f, zone), "Flooding, 2.5 ft of water at 12:05 AM.");
  f.type = E::other;
  EXPECT_EQ(composeNarrative({}, f, zone), "Other weather at 12:05 AM.");
  // Without a type there is no subject to write about, so the result is empty and not a sentence
  // made of time and place alone.
  f.type = std::nullopt;
  EXPECT_EQ(composeNarrative({}, f, zone), "");

  // Distances: one piece, then the where-part after a space.
  f.type = E::hail;
  f.spotterPoint = spotter;
  // Singular or plural follows the rounded text, not the raw number: 1.04 shows as 1 and takes
  // "mile", 1.06 shows as 1.1 and takes "miles". At 0.04 the distance would round to 0, so the
  // sentence speaks of the spotter's position instead.
  const std::pair<double, const char*> miles[] = {
      {1.0, "Hail 1 mile north of the spotter at 12:05 AM."},
      {1.04, "Hail 1 mile north of the spotter at 12:05 AM."},
      {1.06, "Hail 1.1 miles north of the spotter at 12:05 AM."},
      {0.04, "Hail at the spotter's position at 12:05 AM."},
  };
  for (const auto& [d, text] : miles) {
    f.eventPoint = away(d, 0);
    EXPECT_EQ(composeNarrative({}, f, zone), text) << d;
  }
  f.metric = true;
  // The helper works in miles, so 14.5 km is converted to about 9.01 miles going in and comes back
  // out as kilometres. The half then goes up to 15.
  f.eventPoint = away(14.5 * 0.621371, 180);
  EXPECT_EQ(composeNarrative({}, f, zone), "Hail 15 km south of the spotter at 12:05 AM.");

  // Read at 00:10 the next day.
  auto late = facts(E::hail, local(2026, 5, 4, 23, 50), local(2026, 5, 5, 0, 10));
  // "Yesterday" goes by the calendar day in the report's zone, not by elapsed time: only 20
  // minutes lie between these two moments.
  EXPECT_EQ(composeNarrative({}, late, zone), "Hail at 11:50 PM yesterday.");
  late.clock24 = true;
  late.now = local(2026, 5, 6, 0, 10);
  // With two calendar days between them the day word disappears, and no date takes its place.
  EXPECT_EQ(composeNarrative({}, late, zone), "Hail at 23:50.");
}

TEST_F(Narrative, DetailSentencesInTheFieldsOrderAndTheRelayLine) {
  using A = HvAnswerSet;
  auto f = facts(E::treeDown, local(2026, 5, 4, 9, 0), local(2026, 5, 4, 9, 30));
  f.clock24 = true;
  // The ticks are given road first, yet the sentence starts with the tree. Here the order is the
  // form's own, unlike the composed report's text, which follows the order of choosing.
  EXPECT_EQ(composeNarrative({{"damage", A{"Across a road", "Whole tree"}}, {"limb", 6.0}}, f, zone),
            "Tree down at 09:00. Whole tree down and lying across a road. Trunk or limb 6 in across.");
  // Several landing places are joined with "and", again in the form's order: structure before
  // vehicle, though the vehicle was ticked first.
  EXPECT_EQ(composeNarrative({{"damage", A{"Onto a vehicle", "Large limbs", "Onto a structure"}}}, f, zone),
            "Tree down at 09:00. Large limbs down, fallen onto a structure and fallen onto a vehicle.");
  f.type = E::denseFog;
  // The chosen option is lower-cased and completed with "mile", as the option's own text would not
  // read as a sentence.
  EXPECT_EQ(composeNarrative({{"visibility", std::string("Under a quarter")}}, f, zone),
            "Dense fog at 09:00. Visibility under a quarter mile.");
  f.type = E::funnelCloud;
  // The same answer is worded by type: rotation is "observed" for a funnel cloud but "visible and
  // persistent" for a wall cloud.
  EXPECT_EQ(composeNarrative({{"rotating", true}}, f, zone), "Funnel cloud at 09:00. Rotation observed.");
  f.type = E::wallCloud;
  EXPECT_EQ(composeNarrative({{"rotating", true}}, f, zone), "Wall cloud at 09:00. Rotation visible and persistent.");
  f.type = E::blizzard;
  // Names are trimmed before use, so the stray spaces here and in the observer's name below must
  // not show up in the sentences.
  f.relayOrgName = "  Story County ARES ";
  EXPECT_EQ(composeNarrative({{"blizzard", true}}, f, zone),
            "Blizzard conditions at 09:00. Wind 35 mph or more with visibility a quarter mile or less. Relayed by Story County ARES.");
  f.observerName = " KD0ABC";
  EXPECT_EQ(composeNarrative({}, f, zone), "Blizzard conditions at 09:00. Reported by KD0ABC, relayed by Story County ARES.");
  // A blank organisation counts as none. The observer is still set at this point but goes
  // unmentioned too, so the closing line depends on there being a relaying organisation.
  f.relayOrgName = "  ";
  EXPECT_EQ(composeNarrative({}, f, zone), "Blizzard conditions at 09:00.");
}

}  // namespace
}  // namespace hv
