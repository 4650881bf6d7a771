/*
 * Turns the wizard's photo, heading and hail measurement state into the short texts of the photo
 * steps. Two helpers carry most of it: wholeDegrees brings angles into one range, and measuredSize
 * decides whether there is a size to show and adds hvMeasuredHow's words to it. The badge and the
 * main photo's tag both go through measuredSize, so they agree on when a stone counts as measured.
 * hvPhotoStepShown then folds these texts into one string that callers can compare to see whether
 * the step has changed.
 */
#include "app/screens/spotter/report/texts/photo_texts.h"

#include <glib.h>

#include <cmath>

#include <fmt/format.h>

#include "app/models/geo.h"
#include "app/models/spotter_form/report_form.h"

namespace hv {
namespace {

// Rounded to a whole degree and taken into 0 to 359.
int wholeDegrees(double deg) {
  const long r = std::lround(deg);
  // In C++ the remainder of a negative number is negative, hence the added 360 and the second
  // remainder: -10 gives -10, then 350. 359.6 rounds to 360 and becomes 0.
  return static_cast<int>(((r % 360) + 360) % 360);
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  // Changes ASCII letters alone, so the bytes of a UTF-8 character pass through unharmed.
  for (auto& c : out) c = g_ascii_tolower(c);
  return out;
}

bool hail(const HvReportWizard& w) { return w.type() == HvEventType::hail; }

// The measured size and how it was taken, for a measured stone; none otherwise.
std::optional<std::string> measuredSize(const HvReportWizard& w, bool tag) {
  // A size left over in the wizard is not enough: the type must still be hail and the stone marked
  // as measured.
  if (!hail(w) || !w.measured()) return std::nullopt;
  const auto size = w.magnitude();
  if (!size) return std::nullopt;
  std::string how;
  // Without a measurement record the size stands alone, as in "1.5 in".
  if (const auto& m = w.hailMeasurement()) how = hvMeasuredHow(*m, tag);
  return hvNum(*size) + " in" + how;
}

}  // namespace

std::optional<HvHailMeasureKind> hvReportMeasureKind(const HvReportWizard& w) {
  if (!hail(w) || !w.photo()) return std::nullopt;
  return w.relay() ? HvHailMeasureKind::ruler : HvHailMeasureKind::coin;
}

std::string hvReportHeadingText(double deg) {
  // The compass point is taken from the rounded value, so the number and the letters cannot
  // disagree near a boundary.
  const int whole = wholeDegrees(deg);
  return std::to_string(whole) + "° (" + std::string(compassPoint(whole)) + ")";
}

std::string hvReportBearingText(double deg) { return std::to_string(wholeDegrees(deg)) + "°"; }

HvHeadingLines hvHeadingLines(const std::optional<HvHeadingCheck>& check, std::optional<double> headingDeg,
                              const std::string& from) {
  // Without a check, the heading tells which half is missing: if there is one, the position was
  // lacking; if not, the compass gave nothing.
  if (!check) {
    return {"No heading check",
            headingDeg ? "There is no position to measure the pin from."
                       : "The phone was aimed down or the compass was not ready.",
            HvHeadingMark::neutral};
  }
  // Read once, so that the title, the extra sentence and the mark follow the same verdict.
  const bool agrees = check->agrees();
  std::string text = "Phone aimed " + hvReportHeadingText(check->headingDeg) + " when taken. The pin is " +
                     hvReportBearingText(check->bearingDeg) + " from " + from + ".";
  if (!agrees) text += " Check the pin is on the right storm.";
  return {agrees ? "Heading agrees with your pin" : "Heading does not match your pin", text,
          agrees ? HvHeadingMark::agrees : HvHeadingMark::differs};
}

HvHeadingLines hvHeadingLines(const HvReportWizard& w) {
  return hvHeadingLines(w.headingCheck(), w.stormHeadingDeg(), w.relay() ? w.spotterName() : "you");
}

std::string hvHeadingNote(const HvReportWizard& w) {
  const auto lines = hvHeadingLines(w);
  if (lines.mark == HvHeadingMark::neutral) {
    std::string text = lines.text;
    // The text follows a colon here, so it loses its capital: "No heading check: the phone was
    // aimed down or the compass was not ready." With a check, both parts stay sentences of their
    // own.
    if (!text.empty()) text[0] = g_ascii_tolower(text[0]);
    return lines.title + ": " + text;
  }
  return lines.title + ". " + lines.text;
}

std::string hvMeasuredHow(const HvHailMeasurement& m, bool tag) {
  switch (m.method) {
    case HvHailMethod::arPlane:
    case HvHailMethod::arDepth:
    case HvHailMethod::lidar: return " in AR";
    case HvHailMethod::ruler: return tag ? ", ruler" : " against a ruler";
    case HvHailMethod::coin:
      // A coin that is not recognised adds no words, so the size is still shown without naming a
      // reference.
      if (const auto coin = hailCoinFromSlug(m.reference.value_or("")))
        return (tag ? ", " : " against a ") + lowerAscii(hailCoinLabel(*coin));
      return "";
  }
  return "";
}

std::optional<std::string> hvMeasuredBadge(const HvReportWizard& w) {
  const auto size = measuredSize(w, false);
  if (!size) return std::nullopt;
  return "Measured " + *size + " · writes the size";
}

std::string hvMainPhotoTag(const HvReportWizard& w) {
  const std::string base = w.photo() && w.photo()->liveCapture ? "Live capture" : "From library";
  if (!hail(w)) return base;
  // A measured size takes the place of the photo's source: "Stone · 1.5 in, quarter" instead of
  // "Stone · Live capture".
  if (const auto size = measuredSize(w, true)) return "Stone · " + *size;
  return "Stone · " + base;
}

std::string hvStormPhotoTag(const HvReportWizard& w) {
  const auto check = w.headingCheck();
  const std::string how = !check ? " · no heading check" : check->agrees() ? " · heading agrees" : " · heading does not match";
  return (hail(w) ? "Storm" : "Live capture") + how;
}

std::string hvExtraPhotoTag(const HvSpotterPhoto& photo) { return photo.liveCapture ? "Live capture" : "From library"; }

std::string hvPhotoStepShown(const HvReportWizard& w) {
  // The path alone would not tell two loads of one file apart, so the handle's address is added.
  // "-" stands for no photo.
  const auto name = [](const HvWizardPhoto& p) { return p ? fmt::format("{}@{}", p->path, fmt::ptr(p.get())) : "-"; };
  std::string shown = w.type() ? std::string(eventSlug(*w.type())) : "?";
  shown += fmt::format("|{}|{}|{}", w.relay(), name(w.photo()), name(w.stormPhoto()));
  for (const auto& e : w.extraPhotos()) shown += "|" + name(e.photo);
  // The main tag carries the size and the method, so measuring a stone again with another result
  // changes the string even though `measured` stays true.
  shown += fmt::format("|{}|{}|{}", w.attempted(HvReportStep::photo), w.measured(), hvMainPhotoTag(w));
  // The note contains the pin's bearing in whole degrees, so a pin moved far enough to change that
  // number counts as a change too.
  if (w.stormPhoto()) shown += "|" + hvHeadingNote(w);
  return shown;
}

std::string hvMeasureLabel(HvHailMeasureKind kind, bool measured) {
  if (measured) return "Measure again";
  return kind == HvHailMeasureKind::ruler ? "Measure against a ruler in the photo" : "Measure against the coin";
}

}  // namespace hv
