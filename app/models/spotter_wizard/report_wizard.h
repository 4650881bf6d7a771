#pragma once
// One spotter report while it is being composed: its steps and the cursor over them, what still
// blocks each step, the answers, notes, points, observer and photos, and the turning of it all into
// a draft that a filing function passed in sends. The step screens only draw it. UI thread only;
// it owns no timers and reaches the session only through the functions handed to locate and
// submit.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/models/geo.h"
#include "app/models/local_time.h"
#include "app/models/spotter/spotter_draft.h"
#include "app/models/spotter/spotter_records.h"
#include "app/models/spotter_form/report_form.h"
#include "app/models/spotter_notes/notes_checker.h"
#include "app/models/spotter_wizard/report_mode.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

enum class HvReportStep { who, what, details, where, photo, send };
std::string_view reportStepLabel(HvReportStep step);

enum class HvSpotterPositionSource { saidOnAir, unknown, aprs };
std::string_view positionSourceLabel(HvSpotterPositionSource source);
bool positionSourceSelectable(HvSpotterPositionSource source);

enum class HvPlacingPoint { event, spotter };

struct HvDirectoryObserver {
  std::int64_t userId = 0;
  std::optional<std::string> handle, callsign;
};
struct HvRosterObserver {
  std::int64_t userId = 0;
  std::optional<std::string> handle, fullName, callsign, team;
};
struct HvWalkUpObserver {
  std::optional<std::string> name, callsign, phone, email;
  std::optional<std::string> spokenName() const;
  bool isComplete() const;
};
using HvRelayObserver = std::variant<HvDirectoryObserver, HvRosterObserver, HvWalkUpObserver>;
// Directory: callsign, else handle; roster: callsign, else handle, else full name.
std::optional<std::string> spokenName(const HvRelayObserver& observer);

struct HvEventOffset {
  double distance = 0;  // in the display unit
  std::string unit;     // "km" or "mi"
  double bearingDeg = 0;
  std::string distanceText() const { return hvDistanceText(distance); }
};

struct HvHeadingCheck {
  double headingDeg = 0;
  double bearingDeg = 0;
  double differenceDeg() const;
  bool agrees() const;
};

// Photos are shared handles: "that photo" means that very handle, not an equal one.
using HvWizardPhoto = std::shared_ptr<const HvSpotterPhoto>;

struct HvExtraPhoto {
  std::optional<double> headingDeg;
  HvWizardPhoto photo;
};

// What the filing function answers; the session's outcome is one.
template <typename O>
concept HvFilingOutcome = requires(const O& o) {
  { o.remarksRejected() } -> std::convertible_to<bool>;
  { o.message } -> std::convertible_to<std::optional<std::string>>;
  { o.problems } -> std::convertible_to<std::vector<HvRemarksProblem>>;
};

class HvReportWizard {
 public:
  struct Options {
    std::optional<HvLatLng> startPoint;
    HvReportMode mode = HvReportMode::self;
    std::optional<HvSpotterStanding> standing;
    std::optional<std::vector<HvEventType>> typeOrder;
    bool whereFirst = false;
    // The settings' display choices at construction; later changes are not followed.
    bool metric = false;
    bool clock24 = false;
    std::optional<HvTimeZone> zone;  // the desktop's when none
  };
  static constexpr std::size_t kPriorityCount = 8;
  static constexpr std::size_t kPhotoLimit = 3;

  HvReportWizard(tk::Clock& clock, Options options);
  ~HvReportWizard();
  HvReportWizard(const HvReportWizard&) = delete;
  HvReportWizard& operator=(const HvReportWizard&) = delete;

  // Expires when the wizard goes: what answers after an await checks it first.
  std::weak_ptr<int> life() const { return life_; }
  // Told after every change. A listener may drop the wizard; what it throws is logged, never
  // passed on into the operation that told it.
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn);

  HvReportMode mode() const { return mode_; }
  bool relay() const { return mode_ == HvReportMode::relay; }
  const std::optional<HvSpotterStanding>& standing() const { return standing_; }
  const std::optional<HvLatLng>& startPoint() const { return startPoint_; }
  bool metric() const { return metric_; }
  bool clock24() const { return clock24_; }
  // The zone its dates and clock times are read in.
  const HvTimeZone& zone() const { return zone_; }
  const std::string& submissionKey() const { return submissionKey_; }
  bool whereFirst() const { return whereFirst_; }

  // Type order.
  const std::vector<HvEventType>& typeOrder() const { return typeOrder_; }
  std::vector<HvEventType> priorityTypes() const;
  std::vector<HvEventType> moreTypes() const;
  bool setTypeOrder(const std::vector<HvEventType>& order);

  // Steps and movement.
  const std::vector<HvReportStep>& steps() const { return steps_; }
  int stepIndex() const { return stepIndex_; }
  HvReportStep step() const { return steps_[stepIndex_]; }
  bool isLastStep() const { return stepIndex_ + 1 == static_cast<int>(steps_.size()); }
  std::vector<std::string> blockers() const { return blockersFor(step()); }
  bool canAdvance() const { return blockers().empty(); }
  bool showsBlockers() const { return attempted(step()) && !blockers().empty(); }
  bool attempted(HvReportStep step) const { return attemptedSteps_.contains(step); }
  void markAttempted(HvReportStep step);
  bool next();
  bool advance();
  bool back();
  bool canReach(HvReportStep step) const;
  bool goTo(HvReportStep step);
  std::optional<HvReportStep> firstIncompleteStep() const;
  bool isComplete() const { return !firstIncompleteStep(); }
  std::vector<std::string> blockersFor(HvReportStep step) const;
  std::string primaryLabel() const;

  // Type, time, answers and casualties.
  std::optional<HvEventType> type() const { return type_; }
  void setType(HvEventType type);
  void chooseType(HvEventType type);
  std::vector<HvReportField> fields() const;
  std::optional<HvReportField> magnitudeField() const;
  bool asksDamage() const;
  const HvAnswers& answers() const { return answers_; }
  void answer(const std::string& key, std::optional<HvAnswer> value);
  void setMagnitude(std::optional<double> value);
  void setMethod(std::optional<std::string> value);
  std::optional<double> magnitude() const;
  std::optional<std::string> method() const;
  bool magnitudeMeasured() const { return method() == std::optional<std::string>("Measured"); }
  bool measured() const { return measured_; }
  std::optional<std::string> hailReference() const { return hvHailReferenceName(magnitude()); }
  void pickHailReference(std::string_view name);
  void toggleChip(const std::string& key, const std::string& option);
  bool damageSeen() const { return damageSeen_; }
  void setDamageSeen(bool seen);
  bool someoneHurt() const { return injuries_ || fatalities_; }
  std::optional<int> injuries() const { return injuries_; }
  std::optional<int> fatalities() const { return fatalities_; }
  void setSomeoneHurt(bool hurt);
  void setCasualties(std::optional<int> injuries, std::optional<int> fatalities);
  tk::TimePoint occurredAt() const { return occurredAt_; }
  void setOccurredTime(int hour, int minute);
  void setOccurredAt(tk::TimePoint at);
  tk::Duration occurredAgo() const;

  // Notes.
  const std::u16string& notes() const { return notes_; }
  void setNotes(std::u16string text);
  int notesRemaining() const;
  const std::vector<HvNotesProblem>& localProblems() const { return localProblems_; }
  const std::vector<HvSpellingSuggestion>& spellingHints() const { return spellingHints_; }
  const std::set<std::u16string>& keptWords() const { return keptWords_; }
  const std::vector<HvNotesProblem>& serverProblems() const { return serverProblems_; }
  const std::optional<std::string>& refusalMessage() const { return refusalMessage_; }
  bool serverProblemsShown() const { return serverProblemsShown_; }
  std::vector<HvNotesProblem> notesProblems() const;
  void keepWord(std::u16string_view word);
  void applySuggestion(const HvSpellingSuggestion& hint);
  void removeProblem(const HvNotesProblem& problem);

  // Positions.
  struct Fix {
    std::optional<HvLatLng> point;
    std::optional<double> accuracyM;
  };
  // Own reports only. A second call while one is under way does nothing.
  tk::Task<void> locate(std::function<tk::Task<Fix>()> fix);
  const std::optional<HvLatLng>& deviceFix() const { return deviceFix_; }
  const std::optional<double>& fixAccuracyM() const { return fixAccuracyM_; }
  bool locating() const { return locating_; }
  HvSpotterPositionSource positionSource() const { return positionSource_; }
  const std::optional<HvLatLng>& relaySpotterPoint() const { return relaySpotterPoint_; }
  const std::optional<HvLatLng>& eventPoint() const { return eventPoint_; }
  std::optional<HvLatLng> spotterPoint() const;
  HvPlacingPoint placing() const { return relay() ? placingPoint_ : HvPlacingPoint::event; }
  void setPlacing(HvPlacingPoint point);
  void placeAt(HvLatLng point);
  void setEventPoint(std::optional<HvLatLng> point);
  void setRelaySpotterPoint(std::optional<HvLatLng> point);
  bool setPositionSource(HvSpotterPositionSource source);
  std::optional<HvLatLng> mapStart() const;
  std::optional<HvEventOffset> eventOffset() const;
  std::optional<std::string> eventFromSpotter() const;
  std::string spotterName() const;
  std::string locationMethod() const;

  // Observer and organisation.
  const std::optional<HvRelayObserver>& observer() const { return observer_; }
  void setObserver(std::optional<HvRelayObserver> observer);
  std::optional<HvSpotterOrg> relayOrg() const;

  // Photos and hail measurement.
  const HvWizardPhoto& photo() const { return photo_; }
  const HvWizardPhoto& stormPhoto() const { return stormPhoto_; }
  std::optional<double> stormHeadingDeg() const { return stormHeadingDeg_; }
  void setPhoto(HvWizardPhoto photo);
  // Empties the storm photo and its heading.
  void setStormPhoto();
  // A photo aimed at the storm with the compass heading it was taken at. The desktop has no
  // compass, so nothing here takes one; the photo steps still show and remove one that is held.
  void setStormPhoto(HvWizardPhoto photo, std::optional<double> headingDeg);
  bool photoRoom() const;
  bool addExtraPhoto(HvWizardPhoto photo, std::optional<double> headingDeg = std::nullopt);
  bool addLibraryPhoto(HvWizardPhoto photo);
  void removeExtraPhoto(const HvWizardPhoto& photo);
  std::vector<HvExtraPhoto> extraPhotos() const { return extraPhotos_; }
  bool hasAnyPhoto() const { return photo_ || stormPhoto_ || !extraPhotos_.empty(); }
  const std::optional<HvHailMeasurement>& hailMeasurement() const { return hailMeasurement_; }
  void applyMeasuredHail(const HvHailMeasurement& measurement);
  std::optional<HvHeadingCheck> headingCheck() const;

  // Composition and filing.
  HvReportComposition composition() const;
  std::string remarks() const;
  std::string narrative() const;
  std::optional<HvSpotterDraft> toDraft() const;
  bool submitting() const { return submitting_; }
  // The clock it reads, for the timers of the views over it.
  tk::Clock& clock() const { return clock_; }

  // Files through `file` (the session's); none when blocked, already filing or without a type.
  // A failure of `file` propagates after `submitting` is cleared. An answer arriving after the
  // wizard is gone touches nothing.
  template <HvFilingOutcome O>
  tk::Task<std::optional<O>> submit(std::function<tk::Task<O>(HvSpotterDraft)> file) {
    auto started = beginSubmit();
    if (!started) co_return std::nullopt;
    const std::weak_ptr<int> alive = life_;
    std::optional<O> outcome;
    try {
      auto filing = file(started->draft);
      outcome.emplace(co_await filing);
    } catch (...) {
      if (!alive.expired()) endSubmit();
      throw;
    }
    if (alive.expired()) co_return outcome;
    if (outcome->remarksRejected()) {
      takeRefusal(*started, outcome->message, outcome->problems);
    }
    endSubmit();
    co_return outcome;
  }

 private:
  struct Filing {
    HvSpotterDraft draft;
    std::u16string notes;
  };
  std::optional<Filing> beginSubmit();
  void takeRefusal(const Filing& filing, const std::optional<std::string>& message,
                   const std::vector<HvRemarksProblem>& problems);
  void endSubmit();
  void notify();
  void recheck();
  bool stepBlocked(HvReportStep step) const { return !blockersFor(step).empty(); }
  tk::TimePoint now() const { return clock_.now(); }
  void forgetMeasurement();

  tk::Clock& clock_;
  HvTimeZone zone_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  tk::Notifier changed_;

  HvReportMode mode_;
  std::optional<HvSpotterStanding> standing_;
  std::optional<HvLatLng> startPoint_;
  bool metric_, clock24_;
  std::string submissionKey_;
  bool whereFirst_;
  std::vector<HvReportStep> steps_;
  int stepIndex_ = 0;
  std::set<HvReportStep> attemptedSteps_;
  std::vector<HvEventType> typeOrder_;
  std::optional<HvEventType> type_;
  HvAnswers answers_;
  bool measured_ = false;
  std::optional<HvHailMeasurement> hailMeasurement_;
  bool damageSeen_ = false;
  std::optional<int> injuries_, fatalities_;
  tk::TimePoint occurredAt_;
  std::u16string notes_;
  std::vector<HvNotesProblem> localProblems_;
  std::vector<HvSpellingSuggestion> spellingHints_;
  std::set<std::u16string> keptWords_;
  std::vector<HvNotesProblem> serverProblems_;
  std::optional<std::string> refusalMessage_;
  bool serverProblemsShown_ = false;
  std::optional<HvLatLng> deviceFix_;
  std::optional<double> fixAccuracyM_;
  bool locating_ = false;
  HvSpotterPositionSource positionSource_ = HvSpotterPositionSource::saidOnAir;
  std::optional<HvLatLng> relaySpotterPoint_;
  HvPlacingPoint placingPoint_ = HvPlacingPoint::event;
  std::optional<HvLatLng> eventPoint_;
  std::optional<HvRelayObserver> observer_;
  HvWizardPhoto photo_, stormPhoto_;
  std::optional<double> stormHeadingDeg_;
  std::vector<HvExtraPhoto> extraPhotos_;
  bool submitting_ = false;
};

}  // namespace hv
