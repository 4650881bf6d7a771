/*
 * Pins down how a spotter's free notes are checked, corrected and cut to length. checkNotes
 * returns problems that each carry a code and a span, the fixing functions take the same text with
 * such a span and return new text, and the server's refusals are moved from the full remarks back
 * onto the notes. Spans are half-open and count UTF-16 units of exactly the text that was checked,
 * so after an edit they no longer fit and the check has to run again. The cases are written in
 * UTF-8 and converted at the edges, which makes a failure print readable words.
 */
#include "app/models/spotter_notes/notes_checker.h"

#include <gtest/gtest.h>
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using Code = HvNotesProblemCode;
using nlohmann::json;

std::u16string u(std::string_view utf8) { return hvUtf16(utf8); }

// What a problem covers, as UTF-8, so a wrong span shows as the wrong words.
std::string covered(std::u16string_view notes, int start, int end) {
  // substr takes a length, not an end, hence the subtraction. A negative start turns into a huge
  // unsigned number and makes substr throw, so a bad span fails the test and can't pass unnoticed.
  return hvUtf8(notes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// A problem reduced to its code and the words it covers, which lets the cases below do without
// counting offsets by hand.
struct Found {
  Code code;
  std::string text;
  friend bool operator==(const Found&, const Found&) = default;
  // GoogleTest uses this operator to print mismatches; without it a failed comparison would show
  // raw bytes.
  friend std::ostream& operator<<(std::ostream& o, const Found& f) {
    return o << notesProblemCodeName(f.code) << " '" << f.text << "'";
  }
};

// Keeps the order in which checkNotes reports, so the comparisons also check that order.
std::vector<Found> found(std::string_view utf8) {
  const std::u16string notes = u(utf8);
  std::vector<Found> out;
  for (const auto& p : checkNotes(notes)) out.push_back({p.code, covered(notes, p.start, p.end)});
  return out;
}

TEST(NotesChecker, SentencesSplitAtMarksBeforeSpaceAndAtLineFeeds) {
  // The point in 1.75 does not end a sentence since no space follows it, and "?!" closes one
  // sentence, not two. Spans leave out the surrounding blanks and the carriage return: "What?!" is
  // 2 to 8 and "Now" is 9 to 12.
  const struct {
    const char* text;
    std::vector<HvSentenceSpan> spans;
  } cases[] = {
      {"Hail 1.75 in. Moving east", {{0, 13}, {14, 25}}},
      {"Line one\nLine two", {{0, 8}, {9, 17}}},
      {"  What?! Now  \r\n", {{2, 8}, {9, 12}}},
      {" \t\n ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(hvSentences(u(c.text)), c.spans) << c.text;
}

TEST(NotesChecker, FindsWhatTheServiceWillNotTake) {
  // Every row lists all the problems expected, so an extra find fails as surely as a missed one,
  // and the rows with an empty list guard against false alarms. A closing full stop or question
  // mark stays outside the span. "Rain 3.555-0100 in" holds the same digits as the phone number
  // above it, but they continue a decimal and are left alone. In the address ending in a swear
  // word the link starts at 4 and the word at 24, so only the link is reported.
  const struct {
    const char* notes;
    std::vector<Found> problems;
  } cases[] = {
      {"   \n\t ", {}},
      {"Quarter hail, moving east at 30 mph.", {}},
      {"Tornado warning needed.", {{Code::warningDemand, "Tornado warning needed"}}},
      {"We need a tornado warning now.", {{Code::warningDemand, "We need a tornado warning"}}},
      {"It should have been warned", {{Code::warningDemand, "It should have been warned"}}},
      {"Why is there no severe thunderstorm warning?", {{Code::warningDemand, "Why is there no severe thunderstorm warning"}}},
      {"Test.", {{Code::test, "Test"}}},
      {"testing 1 2 3", {{Code::test, "testing 1 2 3"}}},
      {"Please ignore this", {{Code::test, "Please ignore this"}}},
      {"Quarter hail, test report from the car.", {{Code::test, "test report"}}},
      {"Photos at https://example.com/a?b=1.", {{Code::link, "https://example.com/a?b=1"}}},
      {"see https://x.example", {{Code::link, "https://x.example"}}},
      {"www.x.example", {{Code::link, "www.x.example"}}},
      // Only a scheme or "www." makes a link: a station's name, and sentences run together without
      // a space, are notes the server takes.
      {"Saw it on kfor.com", {}},
      {"Trees down.Co Rd 5 closed", {}},
      {"Hail stopped.Me and family ok", {}},
      {"Camera at http://localhost:8080/cam", {{Code::link, "http://localhost:8080/cam"}}},
      {"Mail me at ann.lee+wx@mail.example.org", {{Code::email, "ann.lee+wx@mail.example.org"}}},
      {"Call 405 555 0100.", {{Code::phone, "405 555 0100"}}},
      {"Call (405) 555-0100 or +1 405.555.0101", {{Code::phone, "(405) 555-0100"}, {Code::phone, "+1 405.555.0101"}}},
      {"555-0100", {{Code::phone, "555-0100"}}},
      {"Rain 3.555-0100 in", {}},
      {"Hail 1.75 in. Moving east", {}},
      {"That was some shitty hail!", {{Code::profanity, "shitty"}}},
      // Overlaps: the earlier start wins, and at one start the longer span.
      {"See https://example.com/shit now", {{Code::link, "https://example.com/shit"}}},
      {"shit@example.com", {{Code::email, "shit@example.com"}}},
      {"shit(405) 555-0100", {{Code::profanity, "shit"}, {Code::phone, "(405) 555-0100"}}},  // touching is no overlap
      {"Wall cloud. Test. Tornado warning needed, shit.",
       {{Code::test, "Test"}, {Code::warningDemand, "Tornado warning needed"}, {Code::profanity, "shit"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.notes), c.problems) << c.notes;
}

TEST(NotesChecker, SpansCountUtf16Units) {
  const auto plain = checkNotes(u("Call 405-555-0100"));
  // The emoji lies outside the basic plane and takes a surrogate pair, so everything after it
  // moves by two, not by one and not by its four UTF-8 bytes.
  const auto emoji = checkNotes(u("\U0001F32ACall 405-555-0100"));  // two code units before
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(emoji.size(), 1u);
  EXPECT_EQ(emoji[0].start, plain[0].start + 2);
  EXPECT_EQ(emoji[0].end, plain[0].end + 2);
  const std::u16string accented = u("Caf\u00e9 \U0001F32A\U0001F32A www.example.com");
  const auto link = checkNotes(accented);
  ASSERT_EQ(link.size(), 1u);
  // "Café" and a space are 5 units, the two emoji 4 and the next space 1, which puts the link at
  // 10.
  EXPECT_EQ(link[0].start, 10);
  EXPECT_EQ(covered(accented, link[0].start, link[0].end), "www.example.com");
}

TEST(NotesChecker, CapitalsOnlyWhenManyAndMostlyCapitals) {
  // Two conditions have to hold: at least 12 cased letters, and more than 70 % of them capitals. 9
  // of 12 is 75 % and 10 of 14 about 71 %, so both count; exactly 70 % does not, and 9 of 13 is
  // about 69 %.
  const struct {
    const char* notes;
    bool allCaps;
  } cases[] = {
      {"ABCDEFGHIJK", false},            // eleven cased letters
      {"ABCDEFGHIabc", true},            // 9 of 12
      {"ABCDEFGHIJabcd", true},          // 10 of 14
      {"ABCDEFGHIJKLMNabcdef", false},   // 14 of 20, exactly 70 %
      {"ABC 123 !!! DEF 456 GHIJK \u6771\u4eac", false},  // digits, marks and uncased letters count for nothing
      {"\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00e9\u00e9\u00e9", true},
      {"\u0394\u0394\u0394\u0394\u0394\u0394\u0394\u0394\u0394\u03b4\u03b4\u03b4 \u03b4", false},  // 9 of 13
  };
  for (const auto& c : cases) {
    const auto problems = checkNotes(u(c.notes));
    // The capitals problem comes after all the others whatever its position in the text, so
    // looking at the last entry is enough. The empty test has to come first, as back() on an empty
    // vector is undefined.
    const bool caps = !problems.empty() && problems.back().code == Code::allCaps;
    EXPECT_EQ(caps, c.allCaps) << c.notes;
  }

  const std::u16string notes = u("  TORNADO ON THE GROUND, CALL 405-555-0100.\n");
  const auto problems = checkNotes(notes);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].code, Code::phone);
  const auto& caps = problems[1];  // last, and free to overlap the others
  EXPECT_EQ(caps.code, Code::allCaps);
  // The span runs over the notes without their outer blanks, so neither the two leading spaces nor
  // the line feed are part of it.
  EXPECT_EQ(covered(notes, caps.start, caps.end), "TORNADO ON THE GROUND, CALL 405-555-0100.");
  EXPECT_EQ(caps.fixLabel(), "Change to normal case");
  EXPECT_EQ(caps.fix(), HvNotesFix::recase);
  EXPECT_FALSE(caps.removesSentence());
  // Recasing only changes letters: the phone number stays for its own fix, and the blanks outside
  // the span are kept.
  EXPECT_EQ(hvUtf8(removeNotesProblem(notes, caps)), "  Tornado on the ground, call 405-555-0100.\n");
}

TEST(NotesChecker, FixLabelsAndWhatTheyRemove) {
  const struct {
    Code code;
    const char* label;
    bool sentence;
  } cases[] = {
      {Code::warningDemand, "Remove that sentence", true}, {Code::test, "Remove that sentence", true},
      {Code::link, "Remove the link", false},              {Code::email, "Remove the address", false},
      {Code::phone, "Remove the number", false},           {Code::profanity, "Remove that word", false},
  };
  for (const auto& c : cases) {
    // The span and message are placeholders, as the label and the kind of fix follow from the code
    // alone.
    const HvNotesProblem p{c.code, 0, 1, ""};
    EXPECT_EQ(p.fixLabel(), c.label);
    EXPECT_EQ(p.removesSentence(), c.sentence) << c.label;
    EXPECT_EQ(p.fix(), HvNotesFix::remove);
  }
}

TEST(NotesChecker, SpellingHintsKeepTheWordsCase) {
  const struct {
    const char* notes;
    const char* word;
    const char* replacement;
    // The replacement takes over the case of the word it stands for: capitalised, all capitals or
    // all small. It may be longer than the original, as when WALLCLOUD becomes two words. The
    // apostrophe and the dashes next to a word are not part of its span, so they survive the
    // correction.
    int start, end;
  } cases[] = {
      {"Torando on the ground", "Torando", "Tornado", 0, 7},
      {"A WALLCLOUD formed", "WALLCLOUD", "WALL CLOUD", 2, 11},
      {"torando' now", "torando", "tornado", 0, 7},
      {"big hial-- falling", "hial", "hail", 4, 8},
  };
  for (const auto& c : cases) {
    const auto hints = suggestSpelling(u(c.notes), {});
    ASSERT_EQ(hints.size(), 1u) << c.notes;
    EXPECT_EQ(hints[0], (HvSpellingSuggestion{c.start, c.end, u(c.word), u(c.replacement)})) << c.notes;
  }
  EXPECT_TRUE(suggestSpelling(u("Tornado, hail, supercell, i"), {}).empty());
  // Words the spotter chose to keep are stored in small letters and compared without regard to
  // case, so one entry silences all three spellings. Other misspellings are still reported, as the
  // next check shows.
  const std::set<std::u16string> kept{u"torando"};
  EXPECT_TRUE(suggestSpelling(u("Torando TORANDO torando"), kept).empty());
  EXPECT_EQ(suggestSpelling(u("torando and occured"), kept).size(), 1u);
}

TEST(NotesChecker, SpellingAppliesOnlyWhereTheWordStillStands) {
  const std::u16string notes = u("\U0001F32A Torando east");
  const auto hints = suggestSpelling(notes, {});
  ASSERT_EQ(hints.size(), 1u);
  // Two units for the emoji and one for the space.
  EXPECT_EQ(hints[0].start, 3);
  EXPECT_EQ(hvUtf8(applySpelling(notes, hints[0])), "\U0001F32A Tornado east");
  // The hint still says 3 to 10, but here the word sits at 2 to 9, so the text at that span no
  // longer matches and nothing is replaced. Without the comparison the correction would overwrite
  // the wrong letters.
  EXPECT_EQ(hvUtf8(applySpelling(u("A Torando east"), hints[0])), "A Torando east");
  // Now the span ends at 10 while the notes have only 6 units, so the bounds need checking before
  // the text is compared.
  EXPECT_EQ(hvUtf8(applySpelling(u("\U0001F32A Tor"), hints[0])), "\U0001F32A Tor");
}

TEST(NotesChecker, RemovingASpanTakesItsSentenceWhenOnlyFillerWouldStay) {
  // Once the span is gone, the sentence goes too if only filler such as "Or" or "And also" is
  // left; "Call" is not filler and stays. The blanks and commas around the gap are then tidied: a
  // space before a mark goes, double spaces become one, and repeated commas collapse into a single
  // one.
  const struct {
    const char* notes;
    const char* span;
    const char* after;
  } cases[] = {
      {"Quarter hail. Or 405-555-0100.", "405-555-0100", "Quarter hail."},
      {"Quarter hail. Call 405-555-0100.", "405-555-0100", "Quarter hail. Call."},
      {"See www.example.com, big hail. Then east.", "www.example.com", "See, big hail. Then east."},
      {"Quarter hail. And also www.x.com. East", "www.x.com", "Quarter hail. East"},
      {"Hail , , fell  on ann@x.org ;now", "ann@x.org", "Hail, fell on;now"},
  };
  for (const auto& c : cases) {
    const std::u16string notes = u(c.notes);
    // The span is located by searching, so its text has to occur in the notes, and the first
    // occurrence is the one used. Its length is taken after conversion, to count in the same units
    // as the position.
    const auto start = static_cast<int>(notes.find(u(c.span)));
    const int end = start + static_cast<int>(u(c.span).size());
    EXPECT_EQ(hvUtf8(removeNotesSpan(notes, start, end)), c.after) << c.notes;
  }
}

TEST(NotesChecker, RemovingASentenceTakesEverySentenceTheSpanTouches) {
  const std::u16string notes = u("Big hail. We need a tornado warning now. Moving east.");
  const auto problems = checkNotes(notes);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].code, Code::warningDemand);
  EXPECT_EQ(hvUtf8(removeNotesProblem(notes, problems[0])), "Big hail. Moving east.");
  // "One." is 0 to 4 and "Two." is 5 to 9, so the span from 3 to 6 touches both and both go, along
  // with the space before "Three."
  EXPECT_EQ(hvUtf8(removeNotesSentence(u("One. Two. Three."), 3, 6)), "Three.");
  // Removing a whole line keeps one line feed between its neighbours and takes the indent of the
  // line that follows.
  EXPECT_EQ(hvUtf8(removeNotesSentence(u("Big hail.\nTest only\n  Moving east"), 10, 19)), "Big hail.\nMoving east");
}

TEST(NotesChecker, FixersLeaveNotesAloneForSpansOutside) {
  const std::u16string notes = u("Hail  here");
  // The notes are 10 units long. The spans are, in turn, one starting before the text, one empty,
  // one reversed and one ending a unit too far. Each must return the text unchanged, down to the
  // double space, so no tidying may run before the span is checked.
  const std::pair<int, int> spans[] = {{-1, 2}, {2, 2}, {3, 2}, {0, 11}};
  for (const auto& [a, b] : spans) {
    EXPECT_EQ(removeNotesSpan(notes, a, b), notes);
    EXPECT_EQ(removeNotesSentence(notes, a, b), notes);
  }
}

TEST(NotesChecker, SentenceCaseKeepsCallSignsAndKnownCapitals) {
  // Works from either direction: known capitals survive in shouted text, and "kd5abc", "ef-2" and
  // "ne" are raised when typed small. A capital is due at the start, after a sentence's end and
  // after a line feed. In the last row the T keeps its capital as the first ASCII letter of the
  // sentence, the accented letters before and after it being passed over.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"HAIL NEAR NORMAN. NWS SAYS EF2.", "Hail near norman. NWS says EF2."},
      {"relay from kd5abc near ef-2 damage, moving ne", "Relay from KD5ABC near EF-2 damage, moving NE"},
      {"i saw it\nbig hail? yes! 2 inch", "I saw it\nBig hail? Yes! 2 inch"},
      {"\u00c9T\u00c9 HAIL", "\u00c9T\u00c9 hail"},  // only ASCII letters change or count
  };
  for (const auto& c : cases) EXPECT_EQ(hvUtf8(hvSentenceCase(u(c.in))), c.out) << c.in;
}

TEST(NotesChecker, ServerProblemsLandOnTheNotes) {
  const std::u16string notes = u("  Big hail here");
  // The notes begin at 11 in the remarks, and in the field they begin at 2 because of the leading
  // spaces. A server span is therefore moved by minus 11 and plus 2: 11 to 14 becomes 2 to 5.
  const std::u16string remarks = u("Hail 1 in. Big hail here");  // narrative, one space, trimmed notes
  const std::vector<HvRemarksProblem> server = {
      {"profanity", 11, 14, "Not that word."},
      {"too_long", 11, 14, "Too long."},
      {"link", 0, 4, "In the narrative."},
      {"phone", 20, 25, ""},  // beyond the remarks
      {"test", 16, 15, ""},
      {"all_caps", 15, 19, ""},
  };
  // Four of the six are dropped: "too_long" is no notes code, the link lies in the narrative, 25
  // is past the remarks' 24 units, and the "test" span is reversed.
  const auto placed = hvNotesProblemsFromRemarks(notes, server, remarks);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0], (HvNotesProblem{Code::profanity, 2, 5, "Not that word."}));
  EXPECT_EQ(covered(notes, placed[0].start, placed[0].end), "Big");
  // An empty server message is replaced by a general one, so the spotter is never shown a blank
  // reason.
  EXPECT_EQ(placed[1], (HvNotesProblem{Code::allCaps, 6, 10, "The server refused these words."}));

  // Positions can be carried over only if the remarks really contain these notes. When the notes
  // have changed since, are blank, or are not in the remarks, nothing is placed, as a guessed
  // position would mark innocent words.
  EXPECT_TRUE(hvNotesProblemsFromRemarks(u("Other notes"), server, remarks).empty());
  EXPECT_TRUE(hvNotesProblemsFromRemarks(u("   "), server, remarks).empty());
  EXPECT_TRUE(hvNotesProblemsFromRemarks(notes, server, u("hail here")).empty());
}

TEST(NotesChecker, RemarksProblemsReadLeniently) {
  const auto p = HvRemarksProblem::fromJson(json{{"code", "link"}, {"start", 3}, {"end", 9}, {"message", "No."}});
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (HvRemarksProblem{"link", 3, 9, "No."}));
  EXPECT_EQ(p->notesCode(), Code::link);
  EXPECT_EQ(HvRemarksProblem::fromJson(p->toJson()), p);

  // A code of the wrong type becomes empty instead of spoiling the problem, since the span is
  // still readable. An empty code then maps to no notes code.
  const auto bare = HvRemarksProblem::fromJson(json{{"code", 4}, {"start", 0}, {"end", 2}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (HvRemarksProblem{"", 0, 2, ""}));
  EXPECT_FALSE(bare->notesCode());

  // The span itself is not optional: both ends must be whole numbers that fit. The largest
  // unsigned 64-bit value has to be refused outright, because narrowing it to an int would
  // typically turn it into -1.
  for (const json& bad : {json{{"start", "3"}, {"end", 9}}, json{{"start", 3}}, json{{"start", 1.5}, {"end", 2}},
                          json{{"start", 1}, {"end", 18446744073709551615ull}}, json::array({1, 2}), json("x")}) {
    EXPECT_FALSE(HvRemarksProblem::fromJson(bad)) << bad.dump();
  }
  const std::pair<const char*, Code> codes[] = {{"warning_demand", Code::warningDemand}, {"test", Code::test},
                                                {"link", Code::link}, {"phone", Code::phone}, {"email", Code::email},
                                                {"all_caps", Code::allCaps}, {"profanity", Code::profanity}};
  for (const auto& [name, code] : codes) EXPECT_EQ((HvRemarksProblem{name, 0, 1, ""}.notesCode()), code);
}

TEST(NotesChecker, CutsToUserPerceivedCharacters) {
  // Clusters of one to eight code units: letters, a combining accent, a flag and a family.
  const std::string clusters[] = {"a", "e\u0301", "\U0001F1FA\U0001F1F8",
                                  "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\u6771"};
  // Both strings grow in one loop, so the expected cut is a true prefix. The five clusters take 1,
  // 2, 4, 8 and 1 units, 16 in all, so 280 characters span 896 units; a cut that counted units or
  // code points would stop far too early.
  std::string first280, all300;
  for (int i = 0; i < 300; ++i) {
    const std::string& c = clusters[static_cast<std::size_t>(i) % std::size(clusters)];
    all300 += c;
    if (i < 280) first280 += c;
  }
  const std::u16string text = u(all300);
  EXPECT_EQ(hvGraphemeCount(text), 300u);
  const std::u16string cut = hvCutToGraphemes(text, kHvNotesLimit);
  EXPECT_EQ(hvUtf8(cut), first280);
  EXPECT_EQ(hvGraphemeCount(cut), 280u);
  // Text already at the limit comes back unchanged, so cutting again after each edit does no harm.
  EXPECT_EQ(hvCutToGraphemes(cut, kHvNotesLimit), cut);
  EXPECT_EQ(hvGraphemeCount(u""), 0u);
}

}  // namespace
}  // namespace hv
