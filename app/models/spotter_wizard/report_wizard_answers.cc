/*
 * Stores what the user enters about the event: answers by key, damage, casualties, time and notes.
 * The answer setters go through answer, which discards a hail measurement once the size or method
 * is set by other means. The notes fixers go through setNotes, which drops the server's findings
 * and reruns the local checks. State is changed first and listeners are told last.
 */
#include "app/models/spotter_wizard/report_wizard.h"

#include <algorithm>
#include <chrono>

#include "app/models/warning_text/text.h"
#include "toolkit/runtime/log.h"

namespace hv {

std::vector<HvReportField> HvReportWizard::fields() const { return type_ ? hvReportFields(*type_) : std::vector<HvReportField>{}; }

std::optional<HvReportField> HvReportWizard::magnitudeField() const {
  for (auto& f : fields()) {
    if (f.kind == HvFieldKind::number && f.magnitude) return f;
  }
  return std::nullopt;
}

// The list is held in a local because fields returns a new vector on each call, and begin and end
// must come from the same one.
bool HvReportWizard::asksDamage() const {
  const auto fs = fields();
  return std::any_of(fs.begin(), fs.end(), [](const HvReportField& f) { return f.key == "damage"; });
}

// Does not notify; answer does so once the new value is stored.
void HvReportWizard::forgetMeasurement() {
  measured_ = false;
  hailMeasurement_.reset();
}

// No value erases the key, so an unanswered field is simply absent from the map. Other keys than
// these two leave the measurement alone.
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

// None both when there is no answer and when the stored one is not a number.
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

// Goes through setMagnitude, so a held measurement is dropped. An unknown name changes nothing.
void HvReportWizard::pickHailReference(std::string_view name) {
  for (const auto& object : hvHailReferences()) {
    if (object.name == name) {
      setMagnitude(object.inches);
      return;
    }
  }
}

// Works on a copy and stores it through answer. A new option goes to the end, and removing the
// last one erases the key: from {a, b}, toggling a leaves {b}, and toggling b then leaves no
// answer.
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

// someoneHurt tests whether a count is present, not its size, so zero injuries and zero deaths
// still read as hurt until this clears both.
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

// Ignored until setSomeoneHurt(true) has been called. A missing argument keeps the count held, and
// given ones are clamped, so -3 becomes 0.
void HvReportWizard::setCasualties(std::optional<int> injuries, std::optional<int> fatalities) {
  if (!someoneHurt()) return;
  if (injuries) injuries_ = std::clamp(*injuries, 0, 10000);
  if (fatalities) fatalities_ = std::clamp(*fatalities, 0, 10000);
  notify();
}

// Takes the time as today's in the wizard's zone, or yesterday's if that is still to come: at
// 00:10, an entry of 23:50 means last night. Twelve hours before midnight falls well inside the
// previous day, so a clock change cannot shift the date.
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

// A time in the future is pulled back to now.
void HvReportWizard::setOccurredAt(tk::TimePoint at) {
  occurredAt_ = std::min(at, now());
  notify();
}

// Never negative, even if the clock has been set back since the time was stored.
tk::Duration HvReportWizard::occurredAgo() const {
  return std::max(tk::Duration::zero(), std::chrono::duration_cast<tk::Duration>(now() - occurredAt_));
}

// The cut comes before the comparison, so typing past a full budget changes nothing and keeps the
// server's findings. Otherwise they are cleared, because their offsets belong to the old text.
void HvReportWizard::setNotes(std::u16string text) {
  if (hvGraphemeCount(text) > kHvNotesLimit) text = hvCutToGraphemes(text, kHvNotesLimit);
  if (text == notes_) return;
  notes_ = std::move(text);
  serverProblems_.clear();
  if (serverProblemsShown_) refusalMessage_.reset();
  recheck();
  notify();
}

// Must run after a change to notes_ or keptWords_, as both results depend on them; the caller
// notifies.
void HvReportWizard::recheck() {
  localProblems_ = checkNotes(notes_);
  spellingHints_ = suggestSpelling(notes_, keptWords_);
}

int HvReportWizard::notesRemaining() const {
  return std::max(0, static_cast<int>(kHvNotesLimit) - static_cast<int>(hvGraphemeCount(notes_)));
}

// Merges both lists by start, and a server finding that overlaps a local one is left out. Ends are
// exclusive: 10..20 overlaps a local 5..17, but 17..20 does not.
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

// Stored in lower case, as suggestSpelling expects; a word already kept skips the recheck.
void HvReportWizard::keepWord(std::u16string_view word) {
  if (!keptWords_.insert(hvUtf16(wt::lower(hvUtf8(word)))).second) return;
  recheck();
  notify();
}

// A hint whose word is no longer at its place leaves the text as it is, and nothing is notified.
void HvReportWizard::applySuggestion(const HvSpellingSuggestion& hint) {
  auto result = applySpelling(notes_, hint);
  if (result != notes_) setNotes(std::move(result));
}

void HvReportWizard::removeProblem(const HvNotesProblem& problem) { setNotes(removeNotesProblem(notes_, problem)); }

}  // namespace hv
