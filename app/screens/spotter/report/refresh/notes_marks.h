#pragma once
// What the notes editors of both looks mark in the notes, as pure functions: the marks made from
// the checker's findings and the spelling hints, the walk that decides which marks are drawn
// and where the plain stretches lie, the one mapping from the model's UTF-16 offsets to the text
// buffer's character offsets, and how much of an insertion fits the notes' budget. No GTK.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "app/models/spotter_notes/notes_checker.h"

namespace hv {

enum class NotesMarkKind { finding, spelling };

// Offsets are UTF-16 code units into the notes, end exclusive.
struct NotesMark {
  int start = 0;
  int end = 0;
  NotesMarkKind kind = NotesMarkKind::finding;
  friend bool operator==(const NotesMark&, const NotesMark&) = default;
};

// Every finding but the all-caps one (it concerns the whole text) and every spelling hint, the
// findings first so that a finding wins over a hint that starts at the same place.
std::vector<NotesMark> notesMarksFor(const std::vector<HvNotesProblem>& problems,
                                     const std::vector<HvSpellingSuggestion>& hints);

// One stretch of the drawn text: plain (no mark) or under one mark.
struct NotesPiece {
  int start = 0;
  int end = 0;
  std::optional<NotesMarkKind> mark;
  friend bool operator==(const NotesPiece&, const NotesPiece&) = default;
};

// The marks in order of their start; a mark that starts before the end of the last drawn one,
// runs past the text or is empty is left out whole. The pieces cover the text without gaps.
std::vector<NotesPiece> notesMarkedPieces(int textLength, std::vector<NotesMark> marks);

// The character (code point) offset of a UTF-16 offset; an offset inside a surrogate pair counts
// as the pair's start, one beyond the text as its end.
int notesBufferOffset(std::u16string_view text, int utf16Offset);

// The longest leading part of `inserted`, whole user-perceived characters only, that keeps
// before + part + after within `limit` of them.
std::u16string_view notesInsertRoom(std::u16string_view before, std::u16string_view inserted,
                                    std::u16string_view after, std::size_t limit = kHvNotesLimit);

}  // namespace hv
