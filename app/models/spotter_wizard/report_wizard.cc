#include "app/models/spotter_wizard/report_wizard.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/models/warning_text/text.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using S = HvReportStep;

std::string trimmed(std::string_view s) { return std::string(wt::trim(s)); }

std::optional<std::string> nonEmpty(const std::optional<std::string>& s) {
  return s && !s->empty() ? s : std::nullopt;
}

std::vector<HvReportStep> stepsFor(HvReportMode mode, bool whereFirst) {
  std::vector<HvReportStep> steps;
  if (mode == HvReportMode::relay) steps.push_back(S::who);
  steps.push_back(S::what);
  if (whereFirst) {
    steps.insert(steps.end(), {S::where, S::details});
  } else {
    steps.insert(steps.end(), {S::details, S::where});
  }
  steps.insert(steps.end(), {S::photo, S::send});
  return steps;
}

std::vector<HvEventType> orderOf(const std::optional<std::vector<HvEventType>>& given) {
  if (!given) return {eventPriorityOrder().begin(), eventPriorityOrder().end()};
  std::vector<std::string> slugs;
  for (auto t : *given) slugs.emplace_back(eventSlug(t));
  return eventTypesOrderedBy(slugs);
}

double normalised(double degrees) {
  double d = std::fmod(degrees, 360.0);
  return d < 0 ? d + 360.0 : d;
}

}  // namespace

std::string_view reportStepLabel(HvReportStep step) {
  static constexpr std::string_view kLabels[] = {"Who", "What", "Details", "Where", "Photo", "Send"};
  return kLabels[static_cast<int>(step)];
}

std::string_view positionSourceLabel(HvSpotterPositionSource source) {
  static constexpr std::string_view kLabels[] = {"Said on air", "Unknown", "APRS"};
  return kLabels[static_cast<int>(source)];
}

bool positionSourceSelectable(HvSpotterPositionSource source) { return source != HvSpotterPositionSource::aprs; }

std::optional<std::string> HvWalkUpObserver::spokenName() const {
  const auto call = trimmed(callsign.value_or(""));
  if (!call.empty()) return wt::upper(call);
  const auto n = trimmed(name.value_or(""));
  if (!n.empty()) return n;
  return std::nullopt;
}

bool HvWalkUpObserver::isComplete() const {
  return !trimmed(name.value_or("")).empty() || !trimmed(callsign.value_or("")).empty();
}

std::optional<std::string> spokenName(const HvRelayObserver& observer) {
  if (const auto* d = std::get_if<HvDirectoryObserver>(&observer)) {
    if (auto c = nonEmpty(d->callsign)) return c;
    return nonEmpty(d->handle);
  }
  if (const auto* r = std::get_if<HvRosterObserver>(&observer)) {
    if (auto c = nonEmpty(r->callsign)) return c;
    if (auto h = nonEmpty(r->handle)) return h;
    return nonEmpty(r->fullName);
  }
  return std::get<HvWalkUpObserver>(observer).spokenName();
}

double HvHeadingCheck::differenceDeg() const {
  const double d = std::fmod(std::abs(headingDeg - bearingDeg), 360.0);
  return d > 180 ? 360 - d : d;
}

bool HvHeadingCheck::agrees() const {
  const double d = differenceDeg();
  return std::isfinite(d) && d <= 20;
}

HvReportWizard::HvReportWizard(tk::Clock& clock, Options options)
    : clock_(clock),
      zone_(options.zone.value_or(HvTimeZone::local())),
      mode_(options.mode),
      standing_(std::move(options.standing)),
      startPoint_(options.startPoint),
      metric_(options.metric),
      clock24_(options.clock24),
      whereFirst_(options.whereFirst),
      steps_(stepsFor(options.mode, options.whereFirst)),
      typeOrder_(orderOf(options.typeOrder)) {
  const auto at = clock_.now();
  occurredAt_ = at;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  // The object's identity keeps two wizards made in the same microsecond apart.
  const auto identity = static_cast<std::uint64_t>(std::hash<const void*>{}(this) & 0x7fffffffffffffffULL);
  submissionKey_ = fmt::format("m-{}-{}", micros, identity);
}

HvReportWizard::~HvReportWizard() = default;

tk::Subscription HvReportWizard::listen(std::function<void()> fn) {
  // A listener's failure stays with it: the wizard's state is already whole when it is told, and
  // the other listeners and a filing under way must still run to their end.
  return changed_.listen([fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      tk::log::warning("report wizard: a listener failed: {}", e.what());
    } catch (...) {
      tk::log::warning("report wizard: a listener failed");
    }
  });
}

void HvReportWizard::notify() { changed_.notify(); }

std::vector<HvEventType> HvReportWizard::priorityTypes() const {
  const auto n = std::min(kPriorityCount, typeOrder_.size());
  return {typeOrder_.begin(), typeOrder_.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<HvEventType> HvReportWizard::moreTypes() const {
  const auto n = std::min(kPriorityCount, typeOrder_.size());
  return {typeOrder_.begin() + static_cast<std::ptrdiff_t>(n), typeOrder_.end()};
}

bool HvReportWizard::setTypeOrder(const std::vector<HvEventType>& order) {
  if (type_) return false;
  auto next = orderOf(order);
  if (next != typeOrder_) {
    typeOrder_ = std::move(next);
    notify();
  }
  return true;
}

void HvReportWizard::markAttempted(HvReportStep step) {
  if (attemptedSteps_.insert(step).second) notify();
}

bool HvReportWizard::next() {
  if (isLastStep() || stepBlocked(step())) return false;
  ++stepIndex_;
  notify();
  return true;
}

bool HvReportWizard::advance() {
  if (next()) return true;
  if (stepBlocked(step())) markAttempted(step());
  return false;
}

bool HvReportWizard::back() {
  if (stepIndex_ == 0) return false;
  --stepIndex_;
  notify();
  return true;
}

bool HvReportWizard::canReach(HvReportStep target) const {
  const auto it = std::find(steps_.begin(), steps_.end(), target);
  if (it == steps_.end()) return false;
  const auto index = static_cast<int>(it - steps_.begin());
  if (index <= stepIndex_) return true;
  return std::none_of(steps_.begin(), it, [this](HvReportStep s) { return stepBlocked(s); });
}

bool HvReportWizard::goTo(HvReportStep target) {
  if (!canReach(target)) return false;
  const auto index = static_cast<int>(std::find(steps_.begin(), steps_.end(), target) - steps_.begin());
  if (index != stepIndex_) {
    stepIndex_ = index;
    notify();
  }
  return true;
}

std::optional<HvReportStep> HvReportWizard::firstIncompleteStep() const {
  for (auto s : steps_) {
    if (stepBlocked(s)) return s;
  }
  return std::nullopt;
}

std::vector<std::string> HvReportWizard::blockersFor(HvReportStep s) const {
  std::vector<std::string> out;
  switch (s) {
    case S::who:
      if (!relay()) break;
      if (!relayOrg()) out.emplace_back("an organisation to relay for");
      if (!observer_) {
        out.emplace_back("who saw it");
      } else if (const auto* walkUp = std::get_if<HvWalkUpObserver>(&*observer_); walkUp && !walkUp->isComplete()) {
        out.emplace_back("their name or callsign");
      }
      break;
    case S::what:
      if (!type_) out.emplace_back("what was seen");
      break;
    case S::details:
      if (!type_) {
        out.emplace_back("what was seen");
      } else {
        out = composeReport(answers_, *type_).blockers;
      }
      break;
    case S::where:
      if (relay() && positionSource_ == HvSpotterPositionSource::saidOnAir && !relaySpotterPoint_) {
        out.emplace_back("where the spotter was");
      }
      if (!eventPoint_) out.emplace_back("where it is");
      break;
    case S::photo:
      if (type_ == HvEventType::hail && !photo_) out.emplace_back("a photo of the hail");
      break;
    case S::send:
      if (!notesProblems().empty()) out.emplace_back("notes without the marked words");
      break;
  }
  return out;
}

std::string HvReportWizard::primaryLabel() const {
  if (isLastStep()) return relay() ? "Send relay" : "Send report";
  if (step() == S::what && !type_) return "Pick a type";
  if (step() == S::photo && type_ != HvEventType::hail && !photo_ && !stormPhoto_) return "Skip photo";
  const auto following = steps_[stepIndex_ + 1];
  if (following == S::send) return "Next: Review";
  return fmt::format("Next: {}", reportStepLabel(following));
}

void HvReportWizard::setType(HvEventType type) {
  if (type_ == type) return;
  type_ = type;
  answers_.clear();
  measured_ = false;
  hailMeasurement_.reset();
  notify();
}

void HvReportWizard::chooseType(HvEventType type) {
  setType(type);
  if (step() == S::what) next();
}

std::vector<HvReportField> HvReportWizard::fields() const { return type_ ? hvReportFields(*type_) : std::vector<HvReportField>{}; }

std::optional<HvReportField> HvReportWizard::magnitudeField() const {
  for (auto& f : fields()) {
    if (f.kind == HvFieldKind::number && f.magnitude) return f;
  }
  return std::nullopt;
}

bool HvReportWizard::asksDamage() const {
  const auto fs = fields();
  return std::any_of(fs.begin(), fs.end(), [](const HvReportField& f) { return f.key == "damage"; });
}

void HvReportWizard::forgetMeasurement() {
  measured_ = false;
  hailMeasurement_.reset();
}

void HvReportWizard::answer(const std::string& key, std::optional<HvAnswer> value) {
  if (key == "magnitude" || key == "method") forgetMeasurement();
  if (value) {
    answers_[key] = std::move(*value);
  } else {
    answers_.erase(key);
  }
  notify();
}

void HvReportWizard::setMagnitude(std::optional<double> value) {
  answer("magnitude", value ? std::optional<HvAnswer>(*value) : std::nullopt);
}

void HvReportWizard::setMethod(std::optional<std::string> value) {
  answer("method", value ? std::optional<HvAnswer>(std::move(*value)) : std::nullopt);
}

std::optional<double> HvReportWizard::magnitude() const {
  auto it = answers_.find("magnitude");
  if (it == answers_.end()) return std::nullopt;
  const auto* d = std::get_if<double>(&it->second);
  return d ? std::optional<double>(*d) : std::nullopt;
}

std::optional<std::string> HvReportWizard::method() const {
  auto it = answers_.find("method");
  if (it == answers_.end()) return std::nullopt;
  const auto* s = std::get_if<std::string>(&it->second);
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

void HvReportWizard::pickHailReference(std::string_view name) {
  for (const auto& object : hvHailReferences()) {
    if (object.name == name) {
      setMagnitude(object.inches);
      return;
    }
  }
}

void HvReportWizard::toggleChip(const std::string& key, const std::string& option) {
  HvAnswerSet set;
  if (auto it = answers_.find(key); it != answers_.end()) {
    if (const auto* s = std::get_if<HvAnswerSet>(&it->second)) set = *s;
  }
  if (auto at = std::find(set.begin(), set.end(), option); at != set.end()) {
    set.erase(at);
  } else {
    set.push_back(option);
  }
  answer(key, set.empty() ? std::nullopt : std::optional<HvAnswer>(std::move(set)));
}

void HvReportWizard::setDamageSeen(bool seen) {
  if (damageSeen_ == seen) return;
  damageSeen_ = seen;
  notify();
}

void HvReportWizard::setSomeoneHurt(bool hurt) {
  if (someoneHurt() == hurt) return;
  if (hurt) {
    injuries_ = 1;
    fatalities_ = 0;
  } else {
    injuries_.reset();
    fatalities_.reset();
  }
  notify();
}

void HvReportWizard::setCasualties(std::optional<int> injuries, std::optional<int> fatalities) {
  if (!someoneHurt()) return;
  if (injuries) injuries_ = std::clamp(*injuries, 0, 10000);
  if (fatalities) fatalities_ = std::clamp(*fatalities, 0, 10000);
  notify();
}

void HvReportWizard::setOccurredTime(int hour, int minute) {
  const auto current = now();
  const auto today = zone_.civil(current);
  auto at = zone_.wallTime(today.year, today.month, today.day, hour, minute);
  if (at > current) {
    // The calendar day before at the same wall time: across a daylight-saving change that is
    // 23 or 25 hours earlier, not 24.
    const auto before = zone_.civil(zone_.midnight(today.year, today.month, today.day) - std::chrono::hours(12));
    at = zone_.wallTime(before.year, before.month, before.day, hour, minute);
  }
  occurredAt_ = at;
  notify();
}

void HvReportWizard::setOccurredAt(tk::TimePoint at) {
  occurredAt_ = std::min(at, now());
  notify();
}

tk::Duration HvReportWizard::occurredAgo() const {
  return std::max(tk::Duration::zero(), std::chrono::duration_cast<tk::Duration>(now() - occurredAt_));
}

void HvReportWizard::setNotes(std::u16string text) {
  if (hvGraphemeCount(text) > kHvNotesLimit) text = hvCutToGraphemes(text, kHvNotesLimit);
  if (text == notes_) return;
  notes_ = std::move(text);
  serverProblems_.clear();
  if (serverProblemsShown_) refusalMessage_.reset();
  recheck();
  notify();
}

void HvReportWizard::recheck() {
  localProblems_ = checkNotes(notes_);
  spellingHints_ = suggestSpelling(notes_, keptWords_);
}

int HvReportWizard::notesRemaining() const {
  return std::max(0, static_cast<int>(kHvNotesLimit) - static_cast<int>(hvGraphemeCount(notes_)));
}

std::vector<HvNotesProblem> HvReportWizard::notesProblems() const {
  if (serverProblems_.empty()) return localProblems_;
  auto out = localProblems_;
  for (const auto& server : serverProblems_) {
    const bool overlaps = std::any_of(localProblems_.begin(), localProblems_.end(), [&](const HvNotesProblem& local) {
      return server.start < local.end && local.start < server.end;
    });
    if (!overlaps) out.push_back(server);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return out;
}

void HvReportWizard::keepWord(std::u16string_view word) {
  if (!keptWords_.insert(hvUtf16(wt::lower(hvUtf8(word)))).second) return;
  recheck();
  notify();
}

void HvReportWizard::applySuggestion(const HvSpellingSuggestion& hint) {
  auto result = applySpelling(notes_, hint);
  if (result != notes_) setNotes(std::move(result));
}

void HvReportWizard::removeProblem(const HvNotesProblem& problem) { setNotes(removeNotesProblem(notes_, problem)); }

tk::Task<void> HvReportWizard::locate(std::function<tk::Task<Fix>()> fix) {
  if (locating_) co_return;
  const std::weak_ptr<int> alive = life_;
  locating_ = true;
  notify();
  std::optional<Fix> result;
  try {
    auto call = fix();
    result.emplace(co_await call);
  } catch (...) {
    if (!alive.expired()) {
      locating_ = false;
      notify();
    }
    throw;
  }
  if (alive.expired()) co_return;
  if (result->point) {
    deviceFix_ = result->point;
    fixAccuracyM_ = result->accuracyM;
  }
  locating_ = false;
  notify();
}

std::optional<HvLatLng> HvReportWizard::spotterPoint() const {
  if (!relay()) return deviceFix_;
  return positionSource_ == HvSpotterPositionSource::saidOnAir ? relaySpotterPoint_ : std::nullopt;
}

void HvReportWizard::setPlacing(HvPlacingPoint point) {
  if (!relay() || placingPoint_ == point) return;
  placingPoint_ = point;
  if (point == HvPlacingPoint::spotter) positionSource_ = HvSpotterPositionSource::saidOnAir;
  notify();
}

void HvReportWizard::placeAt(HvLatLng point) {
  if (relay() && placingPoint_ == HvPlacingPoint::spotter) {
    setRelaySpotterPoint(point);
  } else {
    setEventPoint(point);
  }
}

void HvReportWizard::setEventPoint(std::optional<HvLatLng> point) {
  eventPoint_ = point;
  notify();
}

void HvReportWizard::setRelaySpotterPoint(std::optional<HvLatLng> point) {
  relaySpotterPoint_ = point;
  positionSource_ = HvSpotterPositionSource::saidOnAir;
  notify();
}

bool HvReportWizard::setPositionSource(HvSpotterPositionSource source) {
  if (!positionSourceSelectable(source)) return false;
  if (source == positionSource_) return true;
  positionSource_ = source;
  if (source == HvSpotterPositionSource::unknown) {
    relaySpotterPoint_.reset();
    placingPoint_ = HvPlacingPoint::event;
  }
  notify();
  return true;
}

std::optional<HvLatLng> HvReportWizard::mapStart() const {
  std::optional<HvLatLng> chosen;
  if (relay() && placingPoint_ == HvPlacingPoint::spotter) {
    chosen = relaySpotterPoint_;
  } else {
    chosen = eventPoint_ ? eventPoint_ : spotterPoint();
  }
  return chosen ? chosen : startPoint_;
}

std::optional<HvEventOffset> HvReportWizard::eventOffset() const {
  const auto from = spotterPoint();
  if (!from || !eventPoint_) return std::nullopt;
  const auto offset = offsetBetween(*from, *eventPoint_);
  if (!offset) return std::nullopt;
  return HvEventOffset{metric_ ? offset->miles / 0.621371 : offset->miles, metric_ ? "km" : "mi", offset->bearing};
}

std::optional<std::string> HvReportWizard::eventFromSpotter() const {
  const auto offset = eventOffset();
  if (!offset) return std::nullopt;
  return fmt::format("{} {} {} of {}", offset->distanceText(), offset->unit, compassPoint(offset->bearingDeg),
                     spotterName());
}

std::string HvReportWizard::spotterName() const {
  if (!relay()) return "you";
  if (observer_) {
    if (auto name = spokenName(*observer_)) return *name;
  }
  return "the spotter";
}

std::string HvReportWizard::locationMethod() const {
  if (relay()) return "relayed";
  return deviceFix_ ? "device_gps" : "map_pin";
}

void HvReportWizard::setObserver(std::optional<HvRelayObserver> observer) {
  observer_ = std::move(observer);
  notify();
}

std::optional<HvSpotterOrg> HvReportWizard::relayOrg() const {
  if (!standing_) return std::nullopt;
  const auto orgs = standing_->relayOrgs();
  return orgs.empty() ? std::nullopt : std::optional<HvSpotterOrg>(orgs.front());
}

void HvReportWizard::setPhoto(HvWizardPhoto photo) {
  if (photo != photo_) {
    // The measurement was made with the old photo's scale: it cannot stand for a new one.
    hailMeasurement_.reset();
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
  const auto reference = stormPhoto_ && stormPhoto_->point ? stormPhoto_->point : spotterPoint();
  if (!reference || !offsetBetween(*reference, *eventPoint_)) return std::nullopt;
  return HvHeadingCheck{normalised(*stormHeadingDeg_), bearingBetween(*reference, *eventPoint_)};
}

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
  d.damageObserved = c.damageSeen || (damageSeen_ && !asksDamage());
  if (injuries_ || fatalities_) {
    if (injuries_ && *injuries_ >= 1) d.injuries = *injuries_;
    if (fatalities_ && *fatalities_ >= 1) d.fatalities = *fatalities_;
  }
  d.remarks = remarks();
  d.spotterPoint = spotterPoint();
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
