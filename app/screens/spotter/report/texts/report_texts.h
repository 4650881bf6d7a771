#pragma once
// The report wizard's texts that need no window: relative ages, the summary lines of the answers
// so far, the refreshed shell's eyebrow and button label, the classic subtitle and hints. All are
// pure functions of the wizard's current answers (and its clock and zone where a time is shown).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/spotter_wizard/report_wizard.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// "just now" under a minute, "5 min ago", "1 h ago", "2 h 15 min ago". Negative ages read as 0.
std::string hvReportAgo(tk::Duration age);

// A short summary of one part of the report: a main text and, where there is one, a detail.
struct HvSummaryLine {
  std::string main;
  std::optional<std::string> detail;
  friend bool operator==(const HvSummaryLine&, const HvSummaryLine&) = default;
};
// "Hail, 1.75 in" over "Golf ball, … · measured"; none without a type.
std::optional<HvSummaryLine> hvReportWhatLine(const HvReportWizard& w);
// The offset from the spotter, else the coordinates, else "Not placed"; the method under it.
HvSummaryLine hvReportWhereLine(const HvReportWizard& w);
// The observer's names and where they came from; none without an observer.
std::optional<HvSummaryLine> hvReportObserverLine(const HvReportWizard& w);
// The main photo: "None", "Stone", "Photo" or "Photo the spotter sent", with how it was measured.
HvSummaryLine hvReportPhotoSummary(const HvReportWizard& w);
// Every attached photo counted: "Stone first; 2 live captures, 1 from library", or "None".
std::string hvReportPhotosText(const HvReportWizard& w);
// "Today", "Yesterday" (by calendar days in the wizard's zone), else "6/9".
std::string hvReportDay(tk::TimePoint at, tk::TimePoint now, const HvTimeZone& zone);
// The occurred time by the wizard's clock setting ("4:05 PM" or "16:05").
std::string hvReportOccurredClock(const HvReportWizard& w);

// The refreshed look's per-step texts: header title, rail label and the word after "Next: ".
std::string refreshStepTitle(const HvReportWizard& w);
std::string_view refreshStepLabel(HvReportStep step);
std::string_view refreshStepWord(HvReportStep step);
// "New report · 2 of 5 · Hail", "Relay · 1 of 6".
std::string refreshStepEyebrow(const HvReportWizard& w);
// "Next: where", "Skip photos", "Send report", "Sending...".
std::string refreshPrimaryLabel(const HvReportWizard& w);
// "Still needed: what was seen." when the current step shows its blockers; empty otherwise.
std::string refreshStillNeeded(const HvReportWizard& w);

// The classic phone header's line under the title.
std::string hvReportSubtitle(const HvReportWizard& w);
// The classic progress line's hint; may be empty.
std::string hvReportStepHint(const HvReportWizard& w);
// The classic wide footer's hint.
std::string hvReportWideHint(const HvReportWizard& w);
// The wide footer's hint on the send step.
std::string hvReportSendHint(const HvReportWizard& w);
// The blockers of a step joined by ", ".
std::string hvReportBlockerText(const HvReportWizard& w, HvReportStep step);

// The types whose label or short hint contains the trimmed query, ignoring case, in `order`.
std::vector<HvEventType> hvMatchingTypes(const std::vector<HvEventType>& order, std::string_view query);
// Whether the what step shows search results: a wide step with a query that is not blank.
bool hvShowsTypeSearch(bool wide, std::string_view query);
// "More types (16): snow, ice, fog, fire, other".
std::string hvMoreTypesText(std::size_t count);

// One answer of the report as the review lists it, with the step that changes it.
struct HvReportRow {
  std::string key;  // a slug for the row's identity ("what", "injuries")
  std::string label;
  std::string value;
  std::optional<std::string> detail;
  std::optional<HvReportStep> target;  // none: the row leads nowhere
  std::string action;                  // "Edit" or "Add"; empty without a target
};
// The refreshed review's rows (Who saw it, What, Where, Details, Injuries, Notes, Photos).
std::vector<HvReportRow> hvReviewRows(const HvReportWizard& w, tk::TimePoint now);
// The classic send step's rows (Observer, What, When, Where, Photo(s), Filed as).
std::vector<HvReportRow> hvSendRows(const HvReportWizard& w);
// The classic summary panel's rows while the report is filled in; a row without a value reads
// "Not set yet". `furthest` is the furthest step position reached.
struct HvSoFarRow {
  std::string label;
  std::optional<HvSummaryLine> value;
};
std::vector<HvSoFarRow> hvSoFarRows(const HvReportWizard& w, int furthest);
// Whether a step counts as seen: in the list and not beyond both the current and furthest positions.
bool hvReportStepSeen(const HvReportWizard& w, HvReportStep step, int furthest);

// The checklist on the classic send step's panel.
struct HvReportCheck {
  std::string key;
  bool done = false;
  std::string title;
  std::string detail;
  std::optional<HvReportStep> fix;
};
std::vector<HvReportCheck> hvReportChecklist(const HvReportWizard& w);
// Who the report is filed as: the caption, the monospaced line ("Not known yet" when empty) and
// the note under it (may be empty).
struct HvFilerCard {
  std::string caption, line, note;
};
HvFilerCard hvFilerCard(const HvReportWizard& w);

}  // namespace hv
