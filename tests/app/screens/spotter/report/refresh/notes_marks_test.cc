// The marked notes' walk as a table, the one offset mapping, and the budget's cut of insertions.
#include "app/screens/spotter/report/refresh/notes_marks.h"

#include <gtest/gtest.h>
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using K = NotesMarkKind;
constexpr auto F = K::finding;
constexpr auto S = K::spelling;

// Pieces are half-open ranges that run from 0 to the length without gaps, each starting where the
// one before it ended, with nullopt for plain text. That is why {0, 3} and {3, 6} share no
// character and both stand.
TEST(NotesMarks, WalkDrawsMarksInOrderAndSkipsTheOnesThatCannotStand) {
  const struct {
    const char* what;
    int length;
    std::vector<NotesMark> marks;
    std::vector<NotesPiece> pieces;
  } cases[] = {
      {"no marks: the text plain", 10, {}, {{0, 10, std::nullopt}}},
      {"empty text, no pieces", 0, {{0, 0, F}}, {}},
      {"sorted by start", 10, {{6, 8, S}, {1, 3, F}},
       {{0, 1, std::nullopt}, {1, 3, F}, {3, 6, std::nullopt}, {6, 8, S}, {8, 10, std::nullopt}}},
      {"overlapping: only the first, none of the second's tail", 10, {{2, 6, F}, {4, 9, S}},
       {{0, 2, std::nullopt}, {2, 6, F}, {6, 10, std::nullopt}}},
      {"same start: the first given wins", 10, {{2, 5, F}, {2, 7, S}}, {{0, 2, std::nullopt}, {2, 5, F}, {5, 10, std::nullopt}}},
      {"past the end: dropped whole", 6, {{4, 9, F}}, {{0, 6, std::nullopt}}},
      {"empty mark: nothing, later marks unaffected", 10, {{3, 3, F}, {3, 5, S}},
       {{0, 3, std::nullopt}, {3, 5, S}, {5, 10, std::nullopt}}},
      {"backwards mark: nothing", 10, {{5, 2, F}}, {{0, 10, std::nullopt}}},
      {"touching marks both drawn", 6, {{0, 3, F}, {3, 6, S}}, {{0, 3, F}, {3, 6, S}}},
  };
  for (const auto& c : cases) EXPECT_EQ(notesMarkedPieces(c.length, c.marks), c.pieces) << c.what;
}

TEST(NotesMarks, AllCapsIsNeverMarkedAndFindingsComeBeforeHints) {
  // The allCaps range covers both other ranges, so it would show up in the result if it were kept.
  const std::vector<HvNotesProblem> problems{{HvNotesProblemCode::allCaps, 0, 12, "caps"},
                                             {HvNotesProblemCode::phone, 4, 9, "phone"}};
  const std::vector<HvSpellingSuggestion> hints{{4, 8, u"word", u"ward"}};
  // The order matters because both marks start at 4: notesMarkedPieces lets the first given win,
  // so the finding is drawn and the hint is dropped.
  EXPECT_EQ(notesMarksFor(problems, hints), (std::vector<NotesMark>{{4, 9, F}, {4, 8, S}}));
}

TEST(NotesMarks, Utf16OffsetsMapToCharacters) {
  // The text is 9 code units and 6 characters here, since each half of the flag counts as one. An
  // offset inside a surrogate pair rounds down, so 2 gives 1 and 5 gives 3; offsets outside the
  // text are clamped, so 40 gives 6 and -3 gives 0.
  const std::u16string text = u"a\U0001F44Db\U0001F1FA\U0001F1F8c";  // a, thumbs up, b, a flag, c
  const struct {
    int utf16;
    int chars;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {8, 5}, {9, 6}, {40, 6}, {-3, 0}};
  for (const auto& c : cases) EXPECT_EQ(notesBufferOffset(text, c.utf16), c.chars) << c.utf16;
}

TEST(NotesMarks, InsertionsAreCutToTheBudgetInWholeCharacters) {
  // The budget is 280 characters, so 279 leave room for one.
  const std::u16string full279(279, u'x');
  EXPECT_EQ(notesInsertRoom(full279, u"bc", u""), u"b");
  // The third argument uses up the budget just as the first does.
  EXPECT_EQ(notesInsertRoom(u"", u"bc", full279), u"b");
  EXPECT_EQ(notesInsertRoom(full279 + u"y", u"z", u""), u"");
  // A flag is four code units and one character; a thumbs up with a skin tone is four and one.
  const std::u16string flag = u"\U0001F1FA\U0001F1F8";
  const std::u16string thumb = u"\U0001F44D\U0001F3FD";
  EXPECT_EQ(notesInsertRoom(full279, flag, u""), flag);
  EXPECT_EQ(notesInsertRoom(full279, thumb + flag, u""), thumb);
  // 278 used leaves two characters, so two flags fit and the third is dropped whole.
  EXPECT_EQ(notesInsertRoom(std::u16string(278, u'x'), flag + flag + flag, u""), flag + flag);
  const std::u16string paste(5000, u'p');
  // 280 less 2 on each side leaves 276.
  EXPECT_EQ(notesInsertRoom(u"ab", paste, u"cd").size(), 276u);
}

}  // namespace
}  // namespace hv
