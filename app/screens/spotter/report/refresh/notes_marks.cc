/*
 * Collects the findings and spelling hints into one list of marks, then sorts it and sweeps it
 * once with a cursor to cut the text into pieces for drawing. Mark and piece offsets are UTF-16
 * units; notesBufferOffset turns such an offset into a count of code points, and notesInsertRoom
 * measures in graphemes. These are three different units, so a number from one function must not
 * be fed to another without a conversion.
 */
#include "app/screens/spotter/report/refresh/notes_marks.h"

#include <algorithm>
#include <string>

namespace hv {

std::vector<NotesMark> notesMarksFor(const std::vector<HvNotesProblem>& problems,
                                     const std::vector<HvSpellingSuggestion>& hints) {
  std::vector<NotesMark> out;
  for (const auto& p : problems) {
    if (p.code != HvNotesProblemCode::allCaps) out.push_back({p.start, p.end, NotesMarkKind::finding});
  }
  for (const auto& h : hints) out.push_back({h.start, h.end, NotesMarkKind::spelling});
  return out;
}

std::vector<NotesPiece> notesMarkedPieces(int textLength, std::vector<NotesMark> marks) {
  // The sort must be stable: with equal starts the earlier entry is drawn and the later one
  // dropped, so the findings-first order has to survive.
  std::stable_sort(marks.begin(), marks.end(), [](const NotesMark& a, const NotesMark& b) { return a.start < b.start; });
  std::vector<NotesPiece> out;
  int cursor = 0;
  for (const auto& m : marks) {
    // With a length of 10 and marks 2-5, 4-7 and 8-10, the second is skipped because 4 lies before
    // the cursor at 5. The pieces are 0-2 plain, 2-5, 5-8 plain and 8-10.
    if (m.start < cursor || m.end > textLength || m.start >= m.end) continue;
    if (m.start > cursor) out.push_back({cursor, m.start, std::nullopt});
    out.push_back({m.start, m.end, m.kind});
    cursor = m.end;
  }
  if (cursor < textLength) out.push_back({cursor, textLength, std::nullopt});
  return out;
}

int notesBufferOffset(std::u16string_view text, int utf16Offset) {
  const int end = std::clamp(utf16Offset, 0, static_cast<int>(text.size()));
  int chars = 0;
  for (int i = 0; i < end; ++i) {
    const char16_t c = text[static_cast<std::size_t>(i)];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    // A surrogate without its partner is no pair and counts as one character of its own.
    const bool pairs = high && i + 1 < static_cast<int>(text.size()) && text[static_cast<std::size_t>(i) + 1] >= 0xDC00 &&
                       text[static_cast<std::size_t>(i) + 1] <= 0xDFFF;
    if (pairs) {
      if (i + 1 == end) break;  // inside the pair: its start
      ++i;
    }
    ++chars;
  }
  return chars;
}

std::u16string_view notesInsertRoom(std::u16string_view before, std::u16string_view inserted,
                                    std::u16string_view after, std::size_t limit) {
  auto total = [&](std::u16string_view part) {
    std::u16string all;
    all.reserve(before.size() + part.size() + after.size());
    all.append(before).append(part).append(after);
    return hvGraphemeCount(all);
  };
  if (total(inserted) <= limit) return inserted;
  // Cut whole characters off the end of the insertion until the result fits; joins across the
  // seams can change the count, so each cut is measured in place.
  std::size_t keep = std::min(hvGraphemeCount(inserted), limit + 1);
  // The loop lowers keep before measuring. With a limit of 280, five characters before and 500
  // plain ones inserted, it tries 280, 279 and so on, and stops at 275.
  while (keep > 0) {
    --keep;
    const auto cut = hvCutToGraphemes(inserted, keep);
    const auto part = inserted.substr(0, cut.size());
    if (total(part) <= limit) return part;
  }
  return inserted.substr(0, 0);
}

}  // namespace hv
