#pragma once
// The checks on a spotter report's free-text notes: the passages the spotter service will not
// take, spelling hints for storm vocabulary, the fixers that remove a span, a sentence or the
// capitals, and the placing of the server's own findings on the notes. Pure functions; every
// text is UTF-16 and every span is a pair of UTF-16 code-unit indexes, start inclusive and end
// exclusive, which is how the editors mark text and how the server counts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace hv {

// The notes' budget in user-perceived characters (extended grapheme clusters).
inline constexpr std::size_t kHvNotesLimit = 280;

enum class HvNotesProblemCode { warningDemand, test, link, phone, email, allCaps, profanity };

enum class HvNotesFix { remove, recase };

std::string_view notesProblemCodeName(HvNotesProblemCode code);

struct HvNotesProblem {
  HvNotesProblemCode code = HvNotesProblemCode::warningDemand;
  int start = 0;
  int end = 0;
  std::string message;

  HvNotesFix fix() const { return code == HvNotesProblemCode::allCaps ? HvNotesFix::recase : HvNotesFix::remove; }
  std::string_view fixLabel() const;
  // Whether the fix takes out the whole sentences around the span rather than the span alone.
  bool removesSentence() const;
  // "phone 5..17", for the debug log.
  std::string debugText() const;

  friend bool operator==(const HvNotesProblem&, const HvNotesProblem&) = default;
};

// The sentence for the user of each code.
std::string_view notesProblemMessage(HvNotesProblemCode code);

struct HvSpellingSuggestion {
  int start = 0;
  int end = 0;
  std::u16string word;  // the span's text when the hint was made
  std::u16string replacement;

  std::string debugText() const;
  friend bool operator==(const HvSpellingSuggestion&, const HvSpellingSuggestion&) = default;
};

// One finding of the server's refusal of a report's remarks; offsets are into the remarks sent.
struct HvRemarksProblem {
  std::string code;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string message;

  // None unless the value is an object whose start and end are integers.
  static std::optional<HvRemarksProblem> fromJson(const nlohmann::json& value);
  // code, start, end, message, in that order (the outbox stores it so).
  nlohmann::ordered_json toJson() const;
  std::optional<HvNotesProblemCode> notesCode() const;

  friend bool operator==(const HvRemarksProblem&, const HvRemarksProblem&) = default;
};

struct HvSentenceSpan {
  int start = 0;
  int end = 0;
  friend bool operator==(const HvSentenceSpan&, const HvSentenceSpan&) = default;
};

std::vector<HvNotesProblem> checkNotes(std::u16string_view notes);
// keptWords: lower-case words the user chose to keep.
std::vector<HvSpellingSuggestion> suggestSpelling(std::u16string_view notes, const std::set<std::u16string>& keptWords);
// Unchanged when the text at the hint's place no longer reads the hint's word.
std::u16string applySpelling(std::u16string_view notes, const HvSpellingSuggestion& hint);
std::u16string removeNotesProblem(std::u16string_view notes, const HvNotesProblem& problem);
std::u16string removeNotesSpan(std::u16string_view notes, int start, int end);
std::u16string removeNotesSentence(std::u16string_view notes, int start, int end);
std::u16string hvSentenceCase(std::u16string_view text);
std::vector<HvSentenceSpan> hvSentences(std::u16string_view text);
// sentRemarks: the remarks that were sent, trimmed; the notes are their tail.
std::vector<HvNotesProblem> hvNotesProblemsFromRemarks(std::u16string_view notes,
                                                       const std::vector<HvRemarksProblem>& problems,
                                                       std::u16string_view sentRemarks);

// User-perceived characters, and the text cut to its first `limit` of them.
std::size_t hvGraphemeCount(std::u16string_view text);
std::u16string hvCutToGraphemes(std::u16string_view text, std::size_t limit);

// Conversions at the edges (GTK and JSON speak UTF-8). Ill-formed input becomes U+FFFD.
std::u16string hvUtf16(std::string_view utf8);
std::string hvUtf8(std::u16string_view utf16);

}  // namespace hv
