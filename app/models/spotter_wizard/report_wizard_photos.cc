/*
 * Keeps the report's main photo, storm photo and extras, together with the hail size measured on
 * the main photo and the heading that belongs to the storm photo. The three kinds share one limit,
 * which addExtraPhoto checks through photoRoom. A changed photo takes its dependent data with it.
 */
#include "app/models/spotter_wizard/report_wizard.h"

#include <cmath>

namespace hv {

namespace {

// fmod keeps the sign of its input, so -90 stays -90 and becomes 270 here.
double normalised(double degrees) {
  double d = std::fmod(degrees, 360.0);
  return d < 0 ? d + 360.0 : d;
}

}  // namespace

void HvReportWizard::setPhoto(HvWizardPhoto photo) {
  if (photo != photo_) {
    // The measurement was made with the old photo's scale: it cannot stand for a new one.
    hailMeasurement_.reset();
    // Only a method answer written by applyMeasuredHail is withdrawn; one chosen by hand survives
    // a change of photo.
    if (measured_) {
      measured_ = false;
      answers_.erase("method");
    }
  }
  photo_ = std::move(photo);
  notify();
}

void HvReportWizard::setStormPhoto() {
  stormPhoto_.reset();
  stormHeadingDeg_.reset();
  notify();
}

void HvReportWizard::setStormPhoto(HvWizardPhoto photo, std::optional<double> headingDeg) {
  stormPhoto_ = std::move(photo);
  stormHeadingDeg_ = stormPhoto_ ? headingDeg : std::nullopt;
  notify();
}

bool HvReportWizard::photoRoom() const {
  return extraPhotos_.size() + (photo_ ? 1 : 0) + (stormPhoto_ ? 1 : 0) < kPhotoLimit;
}

bool HvReportWizard::addExtraPhoto(HvWizardPhoto photo, std::optional<double> headingDeg) {
  if (!photo || !photoRoom()) return false;
  extraPhotos_.push_back({headingDeg, std::move(photo)});
  notify();
  return true;
}

bool HvReportWizard::addLibraryPhoto(HvWizardPhoto photo) {
  if (!photo_) {
    setPhoto(std::move(photo));
    return true;
  }
  return addExtraPhoto(std::move(photo));
}

void HvReportWizard::removeExtraPhoto(const HvWizardPhoto& photo) {
  std::erase_if(extraPhotos_, [&](const HvExtraPhoto& e) { return e.photo == photo; });
  notify();
}

void HvReportWizard::applyMeasuredHail(const HvHailMeasurement& measurement) {
  if (type_ != HvEventType::hail || !photo_) return;
  answers_["magnitude"] = measurement.inches;
  answers_["method"] = std::string("Measured");
  measured_ = true;
  hailMeasurement_ = measurement;
  notify();
}

std::optional<HvHeadingCheck> HvReportWizard::headingCheck() const {
  if (!stormHeadingDeg_ || !eventPoint_) return std::nullopt;
  // The bearing is taken from where the storm photo was shot when that is known, else from the
  // spotter's position. Points with no offset between them give no bearing to compare.
  const auto reference = stormPhoto_ && stormPhoto_->point ? stormPhoto_->point : spotterPoint();
  if (!reference || !offsetBetween(*reference, *eventPoint_)) return std::nullopt;
  return HvHeadingCheck{normalised(*stormHeadingDeg_), bearingBetween(*reference, *eventPoint_)};
}

}  // namespace hv
