/*
 * Keeps the order of the steps, the cursor over them and the rules for what still blocks each one.
 * The step list is built once, at construction, and stepIndex_ must stay inside it, which next,
 * back and goTo see to. What blocks a step is worked out afresh by blockersFor from the current
 * state, so nothing is ever marked as done and a later change can block an earlier step again.
 * Setters change the state first and call notify last, so that a listener finds the wizard whole.
 */
#include "app/models/spotter_wizard/report_wizard.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/models/spotter_wizard/report_wizard_parts.h"
#include "app/models/warning_text/text.h"
#include "toolkit/runtime/log.h"

namespace hv {

using report_wizard_detail::trimmed;

namespace report_wizard_detail {

// Returns an owned copy, so callers can pass a temporary such as the result of value_or.
std::string trimmed(std::string_view s) { return std::string(wt::trim(s)); }

}  // namespace report_wizard_detail

namespace {

using S = HvReportStep;

// Treats an empty string as absent, which lets spokenName fall through to the next candidate.
std::optional<std::string> nonEmpty(const std::optional<std::string>& s) {
  return s && !s->empty() ? s : std::nullopt;
}

// A relay with whereFirst gives who, what, where, details, photo, send; an own report has no who
// step and so five steps. The send step must stay last, because isLastStep goes by position alone.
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
  // With no order given the default priority order is used whole. A given one goes through slugs
  // to eventTypesOrderedBy.
  if (!given) return {eventPriorityOrder().begin(), eventPriorityOrder().end()};
  std::vector<std::string> slugs;
  for (auto t : *given) slugs.emplace_back(eventSlug(t));
  return eventTypesOrderedBy(slugs);
}

}  // namespace

// Indexed by the enum's value, so the labels must keep the order in which HvReportStep declares
// its members.
std::string_view reportStepLabel(HvReportStep step) {
  static constexpr std::string_view kLabels[] = {"Who", "What", "Details", "Where", "Photo", "Send"};
  return kLabels[static_cast<int>(step)];
}

// Also indexed by enum value: the labels follow the declaration order of HvSpotterPositionSource.
std::string_view positionSourceLabel(HvSpotterPositionSource source) {
  static constexpr std::string_view kLabels[] = {"Said on air", "Unknown", "APRS"};
  return kLabels[static_cast<int>(source)];
}

bool positionSourceSelectable(HvSpotterPositionSource source) { return source != HvSpotterPositionSource::aprs; }

// The callsign wins over the name and is upper-cased; a value of nothing but blanks counts as
// missing.
std::optional<std::string> HvWalkUpObserver::spokenName() const {
  const auto call = trimmed(callsign.value_or(""));
  if (!call.empty()) return wt::upper(call);
  const auto n = trimmed(name.value_or(""));
  if (!n.empty()) return n;
  return std::nullopt;
}

// Either a name or a callsign is enough. Phone and email do not count, and this agrees with
// spokenName having a value.
bool HvWalkUpObserver::isComplete() const {
  return !trimmed(name.value_or("")).empty() || !trimmed(callsign.value_or("")).empty();
}

// Directory and roster values are returned as stored, neither trimmed nor upper-cased, unlike
// those of a walk-up. The last line relies on the variant having just three alternatives: with a
// fourth, std::get would throw for it.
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

// The shorter way round the circle, 0 to 180. For 350 and 10 the raw difference is 340, which is
// over 180 and becomes 20. A heading that is not finite gives NaN.
double HvHeadingCheck::differenceDeg() const {
  const double d = std::fmod(std::abs(headingDeg - bearingDeg), 360.0);
  return d > 180 ? 360 - d : d;
}

// The limit of 20 degrees is inclusive, so 350 against 10 still agrees; a NaN difference does not.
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
  // One clock reading serves both the default time of the event and the submission key.
  const auto at = clock_.now();
  occurredAt_ = at;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  // The object's identity keeps two wizards made in the same microsecond apart.
  const auto identity = static_cast<std::uint64_t>(std::hash<const void*>{}(this) & 0x7fffffffffffffffULL);
  // Made once and never changed here, so repeated filings of this wizard carry the same key. The
  // mask above clears the top bit, so the identity also fits a signed 64-bit integer.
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

// The first kPriorityCount types, or the whole order when it is shorter; moreTypes returns exactly
// the rest.
std::vector<HvEventType> HvReportWizard::priorityTypes() const {
  const auto n = std::min(kPriorityCount, typeOrder_.size());
  return {typeOrder_.begin(), typeOrder_.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<HvEventType> HvReportWizard::moreTypes() const {
  const auto n = std::min(kPriorityCount, typeOrder_.size());
  return {typeOrder_.begin() + static_cast<std::ptrdiff_t>(n), typeOrder_.end()};
}

// Refused once a type is chosen. True means the order is in force, even when it was already the
// same and nobody was notified.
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

// Leaves the cursor alone on the last step or a blocked one, and does not mark the step as
// attempted; advance does that.
bool HvReportWizard::next() {
  if (isLastStep() || stepBlocked(step())) return false;
  ++stepIndex_;
  notify();
  return true;
}

// A refused move marks the blocked step as attempted, which is what makes showsBlockers true. On
// an unblocked last step it returns false and marks nothing.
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

// Going back or staying is allowed whatever is blocked. Going forward needs each step before the
// target to be unblocked, including those already passed, since their answers may have changed.
// The target itself may be blocked: from index 1 to 4, steps 0 to 3 are checked.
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

// Each entry is a phrase naming what is missing, and an empty list means the step is passable. It
// can be asked about a step that is not in steps_, so the who case returns nothing for an own
// report.
std::vector<std::string> HvReportWizard::blockersFor(HvReportStep s) const {
  std::vector<std::string> out;
  switch (s) {
    case S::who:
      if (!relay()) break;
      if (!relayOrg()) out.emplace_back("an organisation to relay for");
      if (!observer_) {
        // Only a walk-up can be chosen and still lack a name; directory and roster observers are
        // accepted as they are.
        out.emplace_back("who saw it");
      } else if (const auto* walkUp = std::get_if<HvWalkUpObserver>(&*observer_); walkUp && !walkUp->isComplete()) {
        out.emplace_back("their name or callsign");
      }
      break;
    case S::what:
      if (!type_) out.emplace_back("what was seen");
      break;
    case S::details:
      // composeReport needs a type, so a missing one is reported here as well as on the what step.
      if (!type_) {
        out.emplace_back("what was seen");
      } else {
        out = composeReport(answers_, *type_).blockers;
      }
      break;
    case S::where:
      // The spotter's point is required only when the position was said on air; with an unknown
      // position the event point is enough.
      if (relay() && positionSource_ == HvSpotterPositionSource::saidOnAir && !relaySpotterPoint_) {
        out.emplace_back("where the spotter was");
      }
      if (!eventPoint_) out.emplace_back("where it is");
      break;
    case S::photo:
      // Only photo_ satisfies this; a storm photo or an extra one does not.
      if (type_ == HvEventType::hail && !photo_) out.emplace_back("a photo of the hail");
      break;
    case S::send:
      // Counts the server's findings as well as the local ones, so refused notes block sending
      // until they are edited.
      if (!notesProblems().empty()) out.emplace_back("notes without the marked words");
      break;
  }
  return out;
}

// The last step must be handled first, because the lookup of the following step would otherwise
// run past the end of steps_.
std::string HvReportWizard::primaryLabel() const {
  if (isLastStep()) return relay() ? "Send relay" : "Send report";
  if (step() == S::what && !type_) return "Pick a type";
  if (step() == S::photo && type_ != HvEventType::hail && !photo_ && !stormPhoto_) return "Skip photo";
  const auto following = steps_[stepIndex_ + 1];
  if (following == S::send) return "Next: Review";
  return fmt::format("Next: {}", reportStepLabel(following));
}

// Choosing the same type again keeps the answers. A different type drops them along with the hail
// measurement, while notes, points and photos stay.
void HvReportWizard::setType(HvEventType type) {
  if (type_ == type) return;
  type_ = type;
  answers_.clear();
  measured_ = false;
  hailMeasurement_.reset();
  notify();
}

// Moves on only from the what step, so changing the type from elsewhere leaves the cursor where it
// is.
void HvReportWizard::chooseType(HvEventType type) {
  setType(type);
  if (step() == S::what) next();
}

void HvReportWizard::setObserver(std::optional<HvRelayObserver> observer) {
  observer_ = std::move(observer);
  notify();
}

// Takes the first of the standing's relay organisations. None, for lack of a standing or of
// organisations, blocks the who step.
std::optional<HvSpotterOrg> HvReportWizard::relayOrg() const {
  if (!standing_) return std::nullopt;
  const auto orgs = standing_->relayOrgs();
  return orgs.empty() ? std::nullopt : std::optional<HvSpotterOrg>(orgs.front());
}

}  // namespace hv
