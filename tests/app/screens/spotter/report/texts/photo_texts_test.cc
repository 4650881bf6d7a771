// The photo steps' window-free texts: degree texts, the heading lines and note, the measured
// badge and tags, the measure button and which kind of measuring a report gets.
#include "app/screens/spotter/report/texts/photo_texts.h"

#include <gtest/gtest.h>
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using E = HvEventType;

// Checks the wording shown around a report's photos. Functions that take plain values are called
// directly, while those that depend on the report are read from a wizard after its setters have
// run. photo() and measured() build what those setters take, and a Wizard ties the report to a
// manual clock and a fixed zone. Much of what is checked is how a text changes when the type, the
// photo or the pin changes on the same wizard.
struct Wizard {
  // Declared before w because members are built in that order and w's constructor takes the clock.
  tk::ManualClock clock;
  HvReportWizard w;
  explicit Wizard(HvReportMode mode = HvReportMode::self)
      : w(clock, HvReportWizard::Options{.mode = mode, .zone = HvTimeZone::named("America/Chicago")}) {}
};

// Without a point the photo says nothing of where it was taken; the heading tests pass one so that
// a bearing to the pin can be worked out.
HvWizardPhoto photo(std::optional<HvLatLng> at = std::nullopt) {
  return std::make_shared<const HvSpotterPhoto>(HvSpotterPhoto{.path = "/p.jpg", .point = at});
}

HvHailMeasurement measured(HvHailMethod method, std::optional<std::string> reference, double inches) {
  HvHailMeasurement m;
  m.method = method;
  m.reference = std::move(reference);
  m.inches = inches;
  return m;
}

TEST(PhotoTexts, DegreesRoundThenWrapIntoACircle) {
  // Rounding has to come before the wrap: 359.6 rounds to 360 and then wraps to 0, while wrapping
  // first would leave 360. Several turns and negative values fold in too, so -370 gives 350 and
  // 719.4 gives 359. The compass point is one of sixteen, 22.5 degrees each: 248 / 22.5 is about
  // 11, which is WSW.
  const struct {
    double deg;
    const char* heading;
    const char* bearing;
  } cases[] = {
      {359.6, "0° (N)", "0°"},   {-10, "350° (N)", "350°"}, {0, "0° (N)", "0°"},
      {22.4, "22° (NNE)", "22°"}, {180.5, "181° (S)", "181°"}, {-370, "350° (N)", "350°"},
      {719.4, "359° (N)", "359°"}, {247.6, "248° (WSW)", "248°"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deg);
    EXPECT_EQ(hvReportHeadingText(c.deg), c.heading);
    EXPECT_EQ(hvReportBearingText(c.deg), c.bearing);
  }
}

TEST(PhotoTexts, HeadingLinesByCheck) {
  // 20 degrees apart agrees, 20.5 does not; without a check the reason depends on the heading.
  auto l = hvHeadingLines(HvHeadingCheck{30, 10}, 30.0, "you");
  EXPECT_EQ(l.title, "Heading agrees with your pin");
  EXPECT_EQ(l.text, "Phone aimed 30° (NNE) when taken. The pin is 10° from you.");
  EXPECT_EQ(l.mark, HvHeadingMark::agrees);
  // The gap is taken across north: 10 degrees from 350 up to 360 and 10.5 more make 20.5, not
  // 339.5. The pin's 10.5 is printed as 11.
  l = hvHeadingLines(HvHeadingCheck{350, 10.5}, 350.0, "stormy");
  EXPECT_EQ(l.title, "Heading does not match your pin");
  EXPECT_EQ(l.text, "Phone aimed 350° (N) when taken. The pin is 11° from stormy. Check the pin is on the right storm.");
  EXPECT_EQ(l.mark, HvHeadingMark::differs);
  l = hvHeadingLines(std::nullopt, 120.0, "you");
  EXPECT_EQ(l.title, "No heading check");
  EXPECT_EQ(l.text, "There is no position to measure the pin from.");
  EXPECT_EQ(l.mark, HvHeadingMark::neutral);
  EXPECT_EQ(hvHeadingLines(std::nullopt, std::nullopt, "you").text,
            "The phone was aimed down or the compass was not ready.");
}

TEST(PhotoTexts, HeadingNoteFromTheWizard) {
  Wizard t;
  auto& w = t.w;
  w.setType(E::tornado);
  // The heading and the pin are both absent here, and the note gives the missing heading as the
  // reason.
  w.setStormPhoto(photo(HvLatLng{41.6, -93.6}), std::nullopt);
  EXPECT_EQ(hvHeadingNote(w), "No heading check: the phone was aimed down or the compass was not ready.");
  EXPECT_EQ(hvStormPhotoTag(w), "Live capture · no heading check");
  // With a heading present, the reason moves on to the pin, which is not set until the next step.
  w.setStormPhoto(photo(HvLatLng{41.6, -93.6}), 90);
  EXPECT_EQ(hvHeadingNote(w), "No heading check: there is no position to measure the pin from.");
  w.setEventPoint(HvLatLng{41.6, -93.5});  // due east of where the photo was taken
  EXPECT_EQ(hvHeadingNote(w), "Heading agrees with your pin. Phone aimed 90° (E) when taken. The pin is 90° from you.");
  // A hail report's main photo is the stone, so the tag now calls this one the storm photo.
  w.setType(E::hail);
  EXPECT_EQ(hvStormPhotoTag(w), "Storm · heading agrees");
  // The pin stays at 90 degrees from the photo, so a heading of 180 is 90 off, far past the 20
  // allowed.
  w.setStormPhoto(photo(HvLatLng{41.6, -93.6}), 180);
  EXPECT_EQ(hvStormPhotoTag(w), "Storm · heading does not match");
  EXPECT_EQ(hvHeadingNote(w), "Heading does not match your pin. Phone aimed 180° (S) when taken. The pin is 90° from "
                              "you. Check the pin is on the right storm.");

  Wizard r(HvReportMode::relay);
  // The lines name the observer by handle, not by full name, where an own report says "you".
  r.w.setObserver(HvRosterObserver{.userId = 12, .handle = "stormy", .fullName = "Ann Lee"});
  r.w.setStormPhoto(photo(HvLatLng{41.6, -93.6}), 88);
  r.w.setEventPoint(HvLatLng{41.6, -93.5});
  EXPECT_EQ(hvHeadingLines(r.w).text, "Phone aimed 88° (E) when taken. The pin is 90° from stormy.");
}

TEST(PhotoTexts, MeasuredBadgeAndTagsByMethod) {
  // An unknown coin slug such as "doubloon" is left out of both texts instead of being printed
  // raw. Sizes drop trailing zeros, so 2 reads "2 in".
  const struct {
    HvHailMeasurement m;
    const char* badge;
    const char* tag;
  } cases[] = {
      {measured(HvHailMethod::coin, "us_quarter", 1.5), "Measured 1.5 in against a quarter · writes the size",
       "Stone · 1.5 in, quarter"},
      {measured(HvHailMethod::coin, "us_half_dollar", 2), "Measured 2 in against a half dollar · writes the size",
       "Stone · 2 in, half dollar"},
      {measured(HvHailMethod::coin, "doubloon", 1.25), "Measured 1.25 in · writes the size", "Stone · 1.25 in"},
      {measured(HvHailMethod::ruler, std::nullopt, 0.75), "Measured 0.75 in against a ruler · writes the size",
       "Stone · 0.75 in, ruler"},
      {measured(HvHailMethod::arDepth, std::nullopt, 1), "Measured 1 in in AR · writes the size", "Stone · 1 in in AR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.badge);
    // A new wizard for each case, so the checks before applyMeasuredHail() start without a
    // measurement.
    Wizard t;
    t.w.setType(E::hail);
    t.w.setPhoto(photo());
    EXPECT_EQ(hvMeasuredBadge(t.w), std::nullopt);
    EXPECT_EQ(hvMainPhotoTag(t.w), "Stone · From library");
    t.w.applyMeasuredHail(c.m);
    EXPECT_EQ(hvMeasuredBadge(t.w), c.badge);
    EXPECT_EQ(hvMainPhotoTag(t.w), c.tag);
  }
  // Another photo forgets the measurement and with it the badge.
  Wizard t;
  t.w.setType(E::hail);
  t.w.setPhoto(photo());
  t.w.applyMeasuredHail(measured(HvHailMethod::coin, "us_quarter", 1.5));
  t.w.setPhoto(photo());
  EXPECT_EQ(hvMeasuredBadge(t.w), std::nullopt);
  t.w.setType(E::tornado);
  EXPECT_EQ(hvMainPhotoTag(t.w), "From library");
}

TEST(PhotoTexts, MeasureKindAndLabel) {
  Wizard own, relay(HvReportMode::relay);
  // The photo is set first, so the empty result for a tornado comes from the type alone.
  for (auto* w : {&own.w, &relay.w}) {
    w->setPhoto(photo());
    w->setType(E::tornado);
    EXPECT_EQ(hvReportMeasureKind(*w), std::nullopt);
    w->setType(E::hail);
  }
  EXPECT_EQ(hvReportMeasureKind(own.w), HvHailMeasureKind::coin);
  EXPECT_EQ(hvReportMeasureKind(relay.w), HvHailMeasureKind::ruler);
  // Still a hail report, but without a photo there is nothing to measure.
  own.w.setPhoto(nullptr);
  EXPECT_EQ(hvReportMeasureKind(own.w), std::nullopt);
  EXPECT_EQ(hvMeasureLabel(HvHailMeasureKind::coin, false), "Measure against the coin");
  EXPECT_EQ(hvMeasureLabel(HvHailMeasureKind::ruler, false), "Measure against a ruler in the photo");
  EXPECT_EQ(hvMeasureLabel(HvHailMeasureKind::ruler, true), "Measure again");
}

}  // namespace
}  // namespace hv
