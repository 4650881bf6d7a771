/*
 * Turns the wizard's answers, photos and positions into the text and the draft that are filed, and
 * lets one submission run at a time. beginSubmit builds the draft through toDraft, raises
 * submitting_ and hands back a Filing; takeRefusal records what was objected to; endSubmit lowers
 * the flag. takeRefusal does not notify, so listeners learn of a refusal from the notify in
 * endSubmit, which has to follow it.
 */
#include "app/models/spotter_wizard/report_wizard.h"

#include "app/models/spotter_wizard/report_wizard_parts.h"
#include "toolkit/runtime/log.h"

namespace hv {

using report_wizard_detail::trimmed;

HvReportComposition HvReportWizard::composition() const {
  return type_ ? composeReport(answers_, *type_) : HvReportComposition{};
}

std::string HvReportWizard::remarks() const {
  const auto detail = composition().text;
  const auto notes = trimmed(hvUtf8(notes_));
  if (detail.empty()) return notes;
  return notes.empty() ? detail : detail + " " + notes;
}

std::string HvReportWizard::narrative() const {
  HvNarrativeFacts facts;
  facts.clock24 = clock24_;
  facts.eventPoint = eventPoint_;
  facts.hasPhoto = photo_ || stormPhoto_;
  facts.metric = metric_;
  facts.now = now();
  if (relay() && observer_) facts.observerName = spokenName(*observer_);
  facts.occurredAt = occurredAt_;
  if (relay()) {
    if (auto org = relayOrg()) facts.relayOrgName = org->name;
  }
  facts.spotterPoint = spotterPoint();
  facts.type = type_;
  return composeNarrative(answers_, facts, zone_);
}

std::optional<HvSpotterDraft> HvReportWizard::toDraft() const {
  if (!type_) return std::nullopt;
  // The main photo is photo_, else the storm photo, else the first extra. With nothing but two
  // extras, the first becomes the main photo and the second is the one entry left for extraPhotos.
  const HvWizardPhoto primary = photo_         ? photo_
                                : stormPhoto_  ? stormPhoto_
                                : !extraPhotos_.empty() ? extraPhotos_.front().photo
                                                        : nullptr;
  const auto c = composition();

  auto draftPhoto = [](const HvSpotterPhoto& p, std::optional<double> heading) {
    HvDraftPhoto d;
    d.path = p.path;
    d.liveCapture = p.liveCapture;
    d.capturedAt = p.capturedAt;
    d.point = p.point;
    d.accuracyM = p.accuracyM;
    d.headingDeg = p.liveCapture ? heading : std::nullopt;
    return d;
  };
  std::vector<HvDraftPhoto> photos;
  // The storm photo is listed here only when photo_ holds the main place. It goes in first, so the
  // cut to two below drops later extras and not this one.
  if (photo_ && stormPhoto_) photos.push_back(draftPhoto(*stormPhoto_, stormHeadingDeg_));
  for (const auto& e : extraPhotos_) {
    if (e.photo != primary) photos.push_back(draftPhoto(*e.photo, e.headingDeg));
  }
  if (photos.size() > 2) photos.resize(2);

  HvSpotterDraft d;
  d.eventType = *type_;
  d.occurredAt = occurredAt_;
  d.submissionKey = submissionKey_;
  d.magnitudeValue = c.magnitude;
  d.magnitudeMeasured = c.measured;
  d.onGround = c.onGround;
  // The separate damage flag counts only while asksDamage() is false; otherwise the composed
  // answer alone decides.
  d.damageObserved = c.damageSeen || (damageSeen_ && !asksDamage());
  if (injuries_ || fatalities_) {
    // A count of zero is not written, so the draft's field keeps its default.
    if (injuries_ && *injuries_ >= 1) d.injuries = *injuries_;
    if (fatalities_ && *fatalities_ >= 1) d.fatalities = *fatalities_;
  }
  d.remarks = remarks();
  d.spotterPoint = spotterPoint();
  // This accuracy came with the device's fix, which a relayed report does not use as the spotter's
  // point.
  if (!relay()) d.spotterAccuracyM = fixAccuracyM_;
  d.eventPoint = eventPoint_;
  if (primary) {
    d.photoPath = primary->path;
    d.photoCapturedAt = primary->capturedAt;
    d.photoPoint = primary->point;
    d.photoAccuracyM = primary->accuracyM;
    d.photoLiveCapture = primary->liveCapture;
    if (primary == stormPhoto_ && primary->liveCapture) d.photoHeadingDeg = stormHeadingDeg_;
  }
  d.locationMethod = locationMethod();
  if (relay()) {
    if (auto org = relayOrg()) d.relayOrgId = org->id;
    if (observer_) {
      if (const auto* dir = std::get_if<HvDirectoryObserver>(&*observer_)) {
        d.observerUserId = dir->userId;
      } else if (const auto* roster = std::get_if<HvRosterObserver>(&*observer_)) {
        d.observerUserId = roster->userId;
      } else if (const auto* walkUp = std::get_if<HvWalkUpObserver>(&*observer_)) {
        d.observerName = walkUp->name;
        d.observerCallsign = walkUp->callsign;
        d.observerPhone = walkUp->phone;
        d.observerEmail = walkUp->email;
      }
    }
  }
  // The measurement was made on photo_, so it is filed only when that photo is the main one.
  if (primary && primary == photo_ && measured_) d.hailMeasurement = hailMeasurement_;
  d.extraPhotos = std::move(photos);
  return d;
}

std::optional<HvReportWizard::Filing> HvReportWizard::beginSubmit() {
  if (submitting_ || firstIncompleteStep()) return std::nullopt;
  auto draft = toDraft();
  if (!draft) return std::nullopt;
  submitting_ = true;
  refusalMessage_.reset();
  serverProblemsShown_ = false;
  serverProblems_.clear();
  Filing filing{std::move(*draft), notes_};
  notify();
  return filing;
}

void HvReportWizard::takeRefusal(const Filing& filing, const std::optional<std::string>& message,
                                 const std::vector<HvRemarksProblem>& problems) {
  refusalMessage_ = message;
  // The problems refer to the remarks as filed. They are carried over to the notes only while
  // these still equal the copy in the Filing; after an edit they would point at the wrong text.
  if (notes_ == filing.notes) {
    serverProblems_ = hvNotesProblemsFromRemarks(notes_, problems, hvUtf16(trimmed(filing.draft.remarks.value_or(""))));
  }
  serverProblemsShown_ = !serverProblems_.empty();
}

void HvReportWizard::endSubmit() {
  submitting_ = false;
  notify();
}

}  // namespace hv
