#pragma once
// The photo steps' texts that need no window: the heading lines under a storm photo, the degree
// texts in them, the tags of the refreshed tiles, the classic measured badge and the measure
// button's label. Pure functions of the wizard (or of the values given).
#include <optional>
#include <string>

#include "app/models/hail_measurement/hail_estimate.h"
#include "app/models/spotter_wizard/report_wizard.h"

namespace hv {

// How the hail photo can be measured: none unless the type is hail and there is a main photo;
// against a ruler in a relay (the spotter's coin is not in our hands), else against a coin.
std::optional<HvHailMeasureKind> hvReportMeasureKind(const HvReportWizard& w);

// A compass heading: "0° (N)" for 359.6, the rounded value taken into 0 to 359.
std::string hvReportHeadingText(double deg);
// The pin's bearing: "350°" for -10.
std::string hvReportBearingText(double deg);

enum class HvHeadingMark { neutral, agrees, differs };
struct HvHeadingLines {
  std::string title;
  std::string text;
  HvHeadingMark mark = HvHeadingMark::neutral;
};
// The lines under a storm photo, from the check (none without one), the photo's heading (none
// when the compass gave none) and who the pin is measured from ("you" or the spotter's name).
HvHeadingLines hvHeadingLines(const std::optional<HvHeadingCheck>& check, std::optional<double> headingDeg,
                              const std::string& from);
HvHeadingLines hvHeadingLines(const HvReportWizard& w);
// The refreshed look's one line of the same.
std::string hvHeadingNote(const HvReportWizard& w);

// How a measurement was taken, after the size: " in AR", " against a ruler", " against a quarter"
// (classic), or " in AR", ", ruler", ", quarter" (the refreshed tags); empty for an unknown coin.
std::string hvMeasuredHow(const HvHailMeasurement& m, bool tag = false);
// The classic badge over a measured stone photo: "Measured 1.5 in against a quarter · writes the
// size"; none unless measured with a size.
std::optional<std::string> hvMeasuredBadge(const HvReportWizard& w);
// The refreshed tiles' tags.
std::string hvMainPhotoTag(const HvReportWizard& w);
std::string hvStormPhotoTag(const HvReportWizard& w);
std::string hvExtraPhotoTag(const HvSpotterPhoto& photo);
// Everything the photo steps show of the wizard, so that they are made anew only when it changes.
// Photos count by their handle: another photo of the same file is another photo.
std::string hvPhotoStepShown(const HvReportWizard& w);
// "Measure again", "Measure against a ruler in the photo" or "Measure against the coin".
std::string hvMeasureLabel(HvHailMeasureKind kind, bool measured);

}  // namespace hv
