/*
 * Finds what may not be sent in a spotter's notes, hints at misspelled storm words, and edits the
 * notes to clear either. checkNotes turns the UTF-16 notes into UTF-8 for the pattern engine and
 * maps the matches back, so findings and hints carry half-open ranges in UTF-16 code units. Those
 * ranges fit only the text they were made from, so the notes have to be checked again after an
 * edit. removeNotesProblem sends a finding to one of three edits: recasing the notes, cutting a
 * sentence or cutting a span, and both cuts end in tidy. Findings the server returned on longer
 * remarks are shifted into the same ranges by hvNotesProblemsFromRemarks. The patterns and word
 * tables are built once, on first use, and then shared.
 */
#include "app/models/spotter_notes/notes_checker.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "app/models/warning_text/pattern.h"
#include "app/models/warning_text/text.h"

namespace hv {

namespace {

// ECMAScript white space and line terminators: what the patterns' \s and trimming mean.
bool isSpace(char32_t c) {
  switch (c) {
    case u'\t': case u'\n': case u'\v': case u'\f': case u'\r': case u' ': case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The four characters that separate sentences and that a removed sentence takes with it.
bool isSentenceSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isAsciiWord(char16_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_'; }
// The cast to char keeps only the low byte, so callers pass ASCII units. A unit from further up
// would come out as some unrelated character.
char asciiLower(char16_t c) { return static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c); }
char asciiUpper(char16_t c) { return static_cast<char>(c >= u'a' && c <= u'z' ? c - 32 : c); }

// The result is a view into the same storage, not a copy. hvNotesProblemsFromRemarks relies on
// that when it subtracts the data pointers to count the leading white space.
std::u16string_view trimmed(std::u16string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && isSpace(s[a])) ++a;
  while (b > a && isSpace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Widens byte by byte, which is right for ASCII only. UTF-8 text with longer sequences has to go
// through hvUtf16.
std::u16string ascii16(std::string_view s) { return {s.begin(), s.end()}; }

using wt::appendUtf8;

// The code point at i and how many units it takes; a lone surrogate reads as U+FFFD.
std::pair<char32_t, std::size_t> codePointAt(std::u16string_view s, std::size_t i) {
  const char16_t c = s[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    return {0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00), 2};
  }
  if (c >= 0xD800 && c <= 0xDFFF) return {0xFFFD, 1};
  return {c, 1};
}

// The notes in UTF-8 for the pattern engine, with the UTF-16 index of every byte offset so that
// match offsets come back as code units.
struct Mapped {
  std::string utf8;
  std::vector<int> unitAt;  // one more entry than bytes
};

// Each byte of a character maps to the unit where that character starts. For "é5" the three bytes
// give 0, 0, 1 and the closing entry is 2, so a match on the "5", bytes 2 to 3, comes back as
// units 1 to 2.
Mapped mapped(std::u16string_view s) {
  Mapped m;
  m.utf8.reserve(s.size() * 3);
  m.unitAt.reserve(s.size() * 3 + 1);
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, units] = codePointAt(s, i);
    appendUtf8(m.utf8, cp);
    // resize fills only the entries added for this character's bytes and leaves the earlier ones
    // alone.
    m.unitAt.resize(m.utf8.size(), static_cast<int>(i));
    i += units;
  }
  // A match that ends at the end of the text has an end offset equal to the byte count, so that
  // offset needs an entry too.
  m.unitAt.push_back(static_cast<int>(s.size()));
  return m;
}

using wt::Pattern;

// Every case-blind pattern here that starts at a word boundary goes on with a word character, so
// the boundary is just "no word character before": the same matches, for a fraction of the cost
// of the two-sided test tried at every position.
std::unique_ptr<Pattern> anyCase(std::string_view source) {
  std::string s(source);
  if (s.starts_with(R"(\b)")) s.replace(0, 2, R"((?<!\w))");
  return std::make_unique<Pattern>(s, wt::kAnyCase);
}

// Puts up to three warning kinds between the two halves of a pattern. In "issue a severe
// thunderstorm warning" the lead takes "issue a ", the kinds take "severe " and "thunderstorm ",
// and the tail takes "warning". The kinds eat their own trailing space, so a tail starts directly
// with its word.
std::string withKind(std::string_view lead, std::string_view tail) {
  static constexpr std::string_view kKind =
      R"re((?:(?:tornado|tor|severe|svr|thunderstorm|tstm|flash|flood|special|marine|wind|hail|pds|emergency)\s+){0,3})re";
  std::string s(lead);
  s += kKind;
  s += tail;
  return s;
}

// The one warning pattern without "warning" in every match, and the one test phrase without "test".
constexpr std::size_t kShouldPattern = 3;
// Both constants are positions in the vectors that the Patterns constructor fills. checkNotes uses
// them to pick the word that lets a pattern run, so adding or reordering patterns means updating
// them. With a wrong index a pattern would be skipped on notes it should match.
constexpr std::size_t kIgnorePhrase = 1;

// Holds the compiled patterns. The order of the vectors matters: checkNotes addresses two entries
// by position, and tidy pairs its steps with a replacement table by index.
struct Patterns {
  std::vector<std::unique_ptr<Pattern>> warnings;
  std::unique_ptr<Pattern> testSentence;
  std::vector<std::unique_ptr<Pattern>> testPhrases;
  std::unique_ptr<Pattern> link, email, phone, profanity;
  // Tidying after a removal, in the order they run, each with what its match becomes.
  std::vector<std::pair<std::unique_ptr<Pattern>, bool>> tidy;  // true: keep group 1

  Patterns() {
    warnings.push_back(anyCase(withKind(
        R"re(\b(?:(?:a|an|the)\s+)?)re",
        R"re(warnings?\s+(?:(?:is|was|are|were)\s+)?(?:(?:really|definitely|probably|clearly)\s+)?(?:needed|required|necessary|warranted|justified|overdue)\b)re")));
    warnings.push_back(anyCase(withKind(
        R"re(\b(?:(?:we|you|they|it|this|nws|office)\s+)?(?:need|needs|needed)\s+(?:(?:a|an|the|to\s+issue\s+a|to\s+issue\s+an)\s+)?)re",
        R"re(warnings?\b)re")));
    warnings.push_back(anyCase(withKind(R"re(\b(?:please\s+)?(?:issue|put\s+out|send\s+out)\s+(?:(?:a|an|the)\s+)?)re",
                                        R"re(warnings?\b)re")));
    // This is the entry kShouldPattern points to. It also takes "should've", "should of" and
    // "shoulda", and it can end in "warned" or "issued", so the notes need not contain "warning"
    // at all.
    warnings.push_back(anyCase(
        R"re(\b(?:(?:it|this|that|they|we|county|area|storm|cell|nws|office)\s+)?should(?:\s*(?:have|'ve|of|a))?\s+(?:(?:be|been)\s+)?(?:warned|issued|warning)\b)re"));
    warnings.push_back(anyCase(withKind(
        R"re(\b(?:(?:a|an|the)\s+)?)re",
        R"re(warnings?\s+should(?:\s*(?:have|'ve|of))?\s+(?:be|been)\s+(?:issued|upgraded|out|sent)\b)re")));
    warnings.push_back(anyCase(withKind(R"re(\b(?:upgrade|upgraded)\s+(?:(?:to|it\s+to)\s+)?(?:(?:a|an|the)\s+)?)re",
                                        R"re(warnings?\b)re")));
    // The dot in "isn.t" stands for whichever apostrophe was typed, straight or curly.
    warnings.push_back(anyCase(withKind(R"re(\bwhy\s+(?:(?:is|isn.t)\s+there\s+)?(?:no|not\s+a|not\s+an)\s+)re",
                                        R"re(warnings?\b)re")));
    // Anchored at both ends, so the whole sentence has to be test talk. "Testing 1 2 3" matches,
    // while "Test of the siren" does not because "of" is not among the words allowed to follow. It
    // is written for the output of normalisedSentence, not for raw notes.
    testSentence = anyCase(
        R"re(^(?:(?:this\s+is\s+)?(?:(?:just|only)\s+)?(?:a\s+)?test(?:ing)?|(?:please\s+)?(?:ignore|disregard)(?:\s+(?:this|that))?)(?:\s+(?:test(?:ing)?|report|only|please|one|two|three|1|2|3|123|ignore|disregard|this|message|post|again))*$)re");
    testPhrases.push_back(anyCase(R"re(\bthis\s+is\s+(?:(?:just|only)\s+)?a\s+test\b)re"));
    testPhrases.push_back(
        anyCase(R"re(\b(?:please\s+)?(?:ignore|disregard)\s+(?:this|that)(?:\s+(?:report|one|message|post))?\b)re"));
    testPhrases.push_back(anyCase(R"re(\btest(?:ing)?\s+(?:report|only|message|post)\b)re"));
    link = anyCase(R"re(\b(?:https?://|www\.)\S+)re");
    email = std::make_unique<Pattern>(R"re([\w.+-]+@[\w-]+(?:\.[\w-]+)+)re");
    // Two forms: ten digits with optional separators and an optional leading 1, or seven digits
    // that must have a point or hyphen after the third. So "555-0100" matches but a bare "5550100"
    // does not. The lookbehind keeps a match from starting inside a longer number or after a
    // decimal point.
    phone = std::make_unique<Pattern>(
        R"re((?<![\d.])(?:\+?1[\s.-]?)?(?:\(\d{3}\)\s?|\d{3}[\s.-]?)\d{3}[\s.-]?\d{4}(?![\d])|(?<![\d.])\d{3}[.-]\d{4}(?![\d.]))re");
    profanity = anyCase(
        R"re(\b(?:fuck(?:ing|ed|er|ers|s)?|motherfuck(?:er|ers|ing)?|shit(?:ty|s)?|bullshit|bitch(?:es)?|asshole(?:s)?|cunt(?:s)?|goddamn(?:ed)?)\b)re");
    // A step's position is also its index into kPlainReplacement in tidy, so a step inserted here
    // needs an entry at the same place there. Later steps count on earlier ones: spaces before
    // punctuation must be gone before doubled commas can be seen side by side.
    const auto step = [&](std::string_view source, bool keepGroup) {
      tidy.emplace_back(std::make_unique<Pattern>(source), keepGroup);
    };
    step(R"re([ \t]{2,})re", false);  // becomes one space (below)
    step(R"re( +([,.;:!?]))re", true);
    step(R"re(,\s*([.!?]))re", true);
    step(R"re(,{2,})re", false);  // becomes one comma (below)
    step(R"re(^[\s,;:]+)re", false);
    step(R"re(([.!?]\s+)[,;:]\s*)re", true);
    step(R"re(\n[ \t]+)re", false);
    step(R"re([ \t]+\n)re", false);
  }
};

// The static is initialised on the first call, so the cost of compiling the patterns is paid once
// and not on every check.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Repairs the punctuation and spacing a cut leaves behind. "Hail , . Big" first loses the spaces
// before the marks, giving "Hail,. Big", and then the comma before the point, giving "Hail. Big".
// It works on the whole text, so double spaces far from the cut collapse as well, and a lone
// surrogate comes back as U+FFFD.
std::u16string tidy(std::u16string_view text) {
  // Runs parallel to the steps. Entries 1, 2 and 5 belong to steps that keep their group and are
  // never read; they only hold the places of the others.
  static constexpr std::string_view kPlainReplacement[] = {" ", "", "", ",", "", "", "\n", "\n"};
  const auto& steps = patterns().tidy;
  std::string s = hvUtf8(text);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& [pattern, keepGroup] = steps[i];
    if (keepGroup) {
      s = pattern->replaceAll(s, [](const wt::Match& m) { return std::string(m.group(1)); });
    } else {
      s = pattern->replaceAll(s, kPlainReplacement[i]);
    }
  }
  return std::u16string(trimmed(hvUtf16(s)));
}

// Adds a finding after dropping closing punctuation from its end, so a mark that merely follows
// the words is not flagged with them. The sentence "Testing 1 2 3!!" spans 0 to 15 and is reported
// as 0 to 13.
void addFinding(std::vector<HvNotesProblem>& out, std::u16string_view notes, HvNotesProblemCode code, int start,
                int end) {
  static constexpr std::u16string_view kTrailing = u".,;:!?)";
  while (end > start && kTrailing.find(notes[static_cast<std::size_t>(end - 1)]) != std::u16string_view::npos) --end;
  // A range made up of such punctuation alone shrinks to nothing and is not reported.
  if (end <= start) return;
  out.push_back({code, start, end, std::string(notesProblemMessage(code))});
}

// The map must have been made from these same notes, since the match offsets are bytes of its
// UTF-8 text and are looked up in its table.
void addMatches(std::vector<HvNotesProblem>& out, std::u16string_view notes, const Mapped& m, const Pattern& p,
                HvNotesProblemCode code) {
  for (const auto& match : p.findAll(m.utf8)) addFinding(out, notes, code, m.unitAt[match.start()], m.unitAt[match.end()]);
}

// A sentence as the test-sentence pattern reads it: only ASCII word characters and apostrophes,
// words separated by single spaces.
std::string normalisedSentence(std::u16string_view sentence) {
  // A gap is written only when another word follows, so the result never starts or ends with a
  // space. "Test -- please ignore!" becomes "Test please ignore". Characters outside ASCII count
  // as gaps too.
  std::string out;
  bool gap = false;
  for (const char16_t c : sentence) {
    if (isAsciiWord(c) || c == u'\'') {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out += static_cast<char>(c);
    } else {
      gap = true;
    }
  }
  return out;
}

// Whether the code point is a cased letter, and whether it stands in capitals.
std::pair<bool, bool> caseOf(std::u16string_view unit) {
  if (unit.size() == 1 && unit[0] < 0x80) {
    const char16_t c = unit[0];
    if (c >= u'A' && c <= u'Z') return {true, true};
    if (c >= u'a' && c <= u'z') return {true, false};
    return {false, false};
  }
  // Eight units are enough because one code point grows to a few at most. Were it not, ICU would
  // report an overflow and the character would count as uncased.
  UChar upper[8], lower[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t nu = u_strToUpper(upper, 8, unit.data(), static_cast<int32_t>(unit.size()), "", &status);
  const int32_t nl = u_strToLower(lower, 8, unit.data(), static_cast<int32_t>(unit.size()), "", &status);
  if (U_FAILURE(status)) return {false, false};
  const std::u16string_view up(upper, static_cast<std::size_t>(nu)), low(lower, static_cast<std::size_t>(nl));
  if (up == low) return {false, false};
  return {true, up == unit};
}

// Flags the notes as a whole, from the first to the last character that is not white space,
// instead of single words.
std::optional<HvNotesProblem> allCapsProblem(std::u16string_view notes) {
  int cased = 0, capitals = 0;
  for (std::size_t i = 0; i < notes.size();) {
    const std::size_t units = codePointAt(notes, i).second;
    const auto [isCased, isCapital] = caseOf(notes.substr(i, units));
    cased += isCased;
    capitals += isCapital;
    i += units;
  }
  // Needs at least 12 cased letters, so a short "EF2 SW OF TOWN" passes, and strictly more than 70
  // percent capitals. Of 20 letters, 14 capitals give 140 against 140 and pass, while 15 give 150
  // and are flagged. Integers avoid rounding at that limit.
  if (cased <= 11 || capitals * 10 <= cased * 7) return std::nullopt;
  std::size_t a = 0, b = notes.size();
  while (a < b && isSpace(notes[a])) ++a;
  while (b > a && isSpace(notes[b - 1])) --b;
  return HvNotesProblem{HvNotesProblemCode::allCaps, static_cast<int>(a), static_cast<int>(b),
                        std::string(notesProblemMessage(HvNotesProblemCode::allCaps))};
}

// Maps a wrong spelling to the right one. The keys must be lower case, because suggestSpelling
// lowers a word before looking it up. A few keys, such as "minuets" and "lightening", are real
// words that are taken as slips here.
const std::unordered_map<std::string_view, std::string_view>& corrections() {
  static const auto table = [] {
    const std::pair<std::string_view, std::vector<std::string_view>> groups[] = {
        {"supercell", {"sopercell", "supercel", "supercelll"}},
        {"tornado", {"torando", "tornadoe", "tornato", "tornadeo", "tornaod", "tornaodo"}},
        {"funnel", {"funnell", "funnle", "funel"}},
        {"rotation", {"rotaion", "roation", "rotaton", "rotatoin", "roatation"}},
        {"hail", {"hial"}},
        {"mesocyclone", {"mesocylone", "mesocyclon", "mesocylcone", "mesocyclome"}},
        {"wall cloud", {"wallcloud"}},
        {"shelf cloud", {"shelfcloud"}},
        {"gustnado", {"gustnadoe"}},
        {"minutes", {"minuets"}},
        {"lightning", {"lightening", "lightnig"}},
        {"microburst", {"microbust"}},
        {"downburst", {"downbust"}},
        {"debris", {"debri", "debriss"}},
        {"anvil", {"anvill"}},
        {"updraft", {"updraf"}},
        {"visibility", {"visability", "visibilty"}},
        {"golf ball", {"golfball"}},
        {"ping pong", {"pingpong"}},
        {"quarter", {"quater"}},
        {"diameter", {"diamater"}},
        {"damage", {"damge", "damaage"}},
        {"occurred", {"occured"}},
        {"across", {"accross"}},
        {"rain-wrapped", {"rainwrapped"}},
        {"condensation", {"condensaton"}},
        {"thunderstorm", {"thunderstrom", "thunderstom"}},
        {"cumulonimbus", {"cumulonimbis"}},
        {"hurricane", {"huricane"}},
        {"waterspout", {"waterspot"}},
        {"landspout", {"landspot"}},
        {"mammatus", {"mamatus"}},
        {"outflow", {"outfow"}},
    };
    // The views point at string literals, so they stay valid after the local groups are gone.
    std::unordered_map<std::string_view, std::string_view> t;
    for (const auto& [right, wrongs] : groups) {
      for (const auto wrong : wrongs) t.emplace(wrong, right);
    }
    return t;
  }();
  return table;
}

// Storm vocabulary is never hinted, whatever the table says.
const std::unordered_set<std::string_view>& stormWords() {
  static const std::unordered_set<std::string_view> words = {
      "supercell", "supercells", "rfd", "ffd", "scud", "inflow", "outflow", "mesocyclone", "mesocyclones",
      "gustnado", "gustnadoes", "shelf", "wall", "funnel", "funnels", "rotation", "rotating", "hook",
      "rain-wrapped", "microburst", "downburst", "landspout", "waterspout", "anvil", "mammatus", "cumulonimbus",
      "updraft", "downdraft", "wedge", "rope", "multivortex", "multi-vortex", "derecho", "haboob", "graupel",
      "sleet", "tornado", "tornadoes", "tornados", "hail", "hailstone", "hailstones", "lowering", "occlusion",
      "occluded", "striations", "striated", "beaver", "tail", "beavertail", "cg", "ic", "bwer", "vortex",
      "ef0", "ef1", "ef2", "ef3", "ef4", "ef5", "skywarn", "mph", "kts", "knots",
  };
  return words;
}

// Tokens that sentence case leaves in capitals.
const std::unordered_set<std::string_view>& keptCapitals() {
  static const std::unordered_set<std::string_view> words = {
      "RFD", "FFD", "NWS", "SPC", "WFO", "EOC", "ARES", "RACES", "SKYWARN", "EF0", "EF1", "EF2",
      "EF3", "EF4", "EF5", "EF-0", "EF-1", "EF-2", "EF-3", "EF-4", "EF-5", "GPS", "I", "VHF",
      "UHF", "NE", "NW", "SE", "SW", "NNE", "ENE", "ESE", "SSE", "SSW", "WSW", "WNW",
      "NNW", "CST", "CDT", "EST", "EDT", "MST", "MDT", "PST", "PDT", "UTC", "BWER",
  };
  return words;
}

bool isUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// An amateur-radio call sign: one or two letters, a digit, one to three letters.
bool isCallSign(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && isUpperLetter(t[i])) ++i;
  // At least one letter, at most two, and then a digit. "EF2" gets past this test but has nothing
  // after the digit, so it is refused below; that is why the EF ratings are listed in
  // keptCapitals.
  if (i < 1 || i > 2 || i >= t.size() || !isAsciiDigit(static_cast<char16_t>(t[i]))) return false;
  const std::size_t tail = t.size() - i - 1;
  if (tail < 1 || tail > 3) return false;
  return std::all_of(t.begin() + static_cast<std::ptrdiff_t>(i) + 1, t.end(), isUpperLetter);
}

// The end of the run of characters from i for which `in` holds.
template <typename Pred>
std::size_t runEnd(std::u16string_view s, std::size_t i, Pred in) {
  while (i < s.size() && in(s[i])) ++i;
  return i;
}

// The hyphen and the apostrophe belong to the token, so "EF-2" is looked up whole in keptCapitals.
bool isTokenChar(char16_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'\'' || c == u'-'; }

// Tells whether what is left of a sentence says anything once a span is cut from it. One word
// outside the filler list is enough, and a number counts as a word: "and 2" is worth keeping,
// "also please" is not.
bool hasWordWorthKeeping(std::u16string_view rest) {
  static const std::unordered_set<std::string_view> fillers = {
      "and", "but", "so", "or", "also", "then", "please", "a", "an", "the", "i", "think", "that",
      "because", "now", "asap", "imo",
  };
  const auto inWord = [](char16_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'\''; };
  for (std::size_t i = 0; i < rest.size();) {
    if (!inWord(rest[i])) {
      ++i;
      continue;
    }
    const std::size_t j = runEnd(rest, i, inWord);
    std::string word;
    for (std::size_t k = i; k < j; ++k) word += asciiLower(rest[k]);
    if (!fillers.contains(word)) return true;
    i = j;
  }
  return false;
}

std::u16string without(std::u16string_view s, std::size_t from, std::size_t to) {
  std::u16string out(s.substr(0, from));
  out += s.substr(to);
  return out;
}

// Testing start before end also proves that end is positive, so the cast to an unsigned size
// cannot wrap.
bool spanInside(std::u16string_view notes, int start, int end) {
  return start >= 0 && start < end && static_cast<std::size_t>(end) <= notes.size();
}

// Hands out the thread's single iterator, set to the given text. Creating one is costly, hence the
// reuse, but a second call on the same thread moves it to other text, so finish with one before
// asking again. The text has to stay alive meanwhile, and the caller closes the UText. A null
// result means ICU failed, and callers then count code units.
icu::BreakIterator* graphemes(std::u16string_view text, UText* ut) {
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(b) : nullptr;
  }();
  if (!it) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  utext_openUChars(ut, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return nullptr;
  it->setText(ut, status);
  return U_SUCCESS(status) ? it.get() : nullptr;
}

}  // namespace

std::string_view notesProblemCodeName(HvNotesProblemCode code) {
  switch (code) {
    case HvNotesProblemCode::warningDemand: return "warningDemand";
    case HvNotesProblemCode::test: return "test";
    case HvNotesProblemCode::link: return "link";
    case HvNotesProblemCode::phone: return "phone";
    case HvNotesProblemCode::email: return "email";
    case HvNotesProblemCode::allCaps: return "allCaps";
    case HvNotesProblemCode::profanity: return "profanity";
  }
  return "";
}

std::string_view notesProblemMessage(HvNotesProblemCode code) {
  switch (code) {
    case HvNotesProblemCode::warningDemand:
      return "Notes describe what was seen. Warnings are the office's call, so this line cannot be sent.";
    case HvNotesProblemCode::test:
      return "This reads as a test. A report lands on a live map that forecasters read, so a test cannot be sent.";
    case HvNotesProblemCode::link:
      return "Links cannot be sent. Say what you saw instead, and attach a photo if there is one.";
    case HvNotesProblemCode::email:
      return "Email addresses cannot go in the notes. Contact details belong on the profile, where they stay private.";
    case HvNotesProblemCode::phone:
      return "Phone numbers cannot go in the notes. Contact details belong on the profile, where they stay private.";
    case HvNotesProblemCode::allCaps:
      return "Please write in normal case. A note in capitals is slow to read at the forecast desk.";
    case HvNotesProblemCode::profanity:
      return "That word cannot be sent. Notes are read by forecasters and can appear on the public map.";
  }
  return "";
}

std::string_view HvNotesProblem::fixLabel() const {
  switch (code) {
    case HvNotesProblemCode::warningDemand:
    case HvNotesProblemCode::test: return "Remove that sentence";
    case HvNotesProblemCode::link: return "Remove the link";
    case HvNotesProblemCode::email: return "Remove the address";
    case HvNotesProblemCode::phone: return "Remove the number";
    case HvNotesProblemCode::profanity: return "Remove that word";
    case HvNotesProblemCode::allCaps: return "Change to normal case";
  }
  return "";
}

// The decision is read from the button label: a code whose label contains "sentence" loses the
// whole sentence. Rewording a label in fixLabel can therefore change what removeNotesProblem cuts.
// At present this holds for warningDemand and test.
bool HvNotesProblem::removesSentence() const {
  return code != HvNotesProblemCode::allCaps && fixLabel().find("sentence") != std::string_view::npos;
}

std::string HvNotesProblem::debugText() const {
  return fmt::format("{} {}..{}", notesProblemCodeName(code), start, end);
}

std::string HvSpellingSuggestion::debugText() const {
  return fmt::format("{} -> {}", hvUtf8(word), hvUtf8(replacement));
}

// Without two integer offsets the entry is useless and is refused, and a value such as 4.0 is not
// an integer here. A missing or non-string code or message becomes an empty string instead. The
// offsets are not compared with any text yet; hvNotesProblemsFromRemarks does that.
std::optional<HvRemarksProblem> HvRemarksProblem::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto integer = [&](const char* key) -> std::optional<std::int64_t> {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_number_integer()) return std::nullopt;
    // The library stores large positive integers as unsigned. One above the signed maximum would
    // turn negative in the conversion, so it counts as missing.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return it->get<std::int64_t>();
  };
  const auto text = [&](const char* key) {
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto start = integer("start"), end = integer("end");
  if (!start || !end) return std::nullopt;
  return HvRemarksProblem{text("code"), *start, *end, text("message")};
}

nlohmann::ordered_json HvRemarksProblem::toJson() const {
  return {{"code", code}, {"start", start}, {"end", end}, {"message", message}};
}

// The server's names are in snake case, unlike those of notesProblemCodeName. An unknown name
// gives nothing, and hvNotesProblemsFromRemarks then skips the entry.
std::optional<HvNotesProblemCode> HvRemarksProblem::notesCode() const {
  if (code == "warning_demand") return HvNotesProblemCode::warningDemand;
  if (code == "test") return HvNotesProblemCode::test;
  if (code == "link") return HvNotesProblemCode::link;
  if (code == "phone") return HvNotesProblemCode::phone;
  if (code == "email") return HvNotesProblemCode::email;
  if (code == "all_caps") return HvNotesProblemCode::allCaps;
  if (code == "profanity") return HvNotesProblemCode::profanity;
  return std::nullopt;
}

// Splits at line breaks and at a point, exclamation or question mark that is followed by white
// space or the end. "1.5 in hail. Gone" gives 0 to 12 and 13 to 17, because the point in "1.5" has
// a digit after it. The spans are in order, do not overlap, are never empty and leave out the
// white space between sentences.
std::vector<HvSentenceSpan> hvSentences(std::u16string_view text) {
  std::vector<HvSentenceSpan> out;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (true) {
    i = runEnd(text, i, isSentenceSpace);
    if (i >= n) break;
    std::size_t j = i;
    while (j < n) {
      const char16_t c = text[j];
      // The line break is left in place and skipped at the start of the next round, so it never
      // becomes part of a sentence.
      if (c == u'\n') break;
      ++j;
      if ((c == u'.' || c == u'!' || c == u'?') && (j == n || isSentenceSpace(text[j]))) break;
    }
    std::size_t end = j;
    while (end > i && isSentenceSpace(text[end - 1])) --end;
    if (end > i) out.push_back({static_cast<int>(i), static_cast<int>(end)});
    i = j;
  }
  return out;
}

// The findings come back ordered by start and free of overlaps, except that a finding for capitals
// is added last and covers the whole notes. Blank notes have no findings.
std::vector<HvNotesProblem> checkNotes(std::u16string_view notes) {
  if (trimmed(notes).empty()) return {};
  const Patterns& p = patterns();
  const Mapped m = mapped(notes);
  // The checks run on every keystroke: a pattern runs only when the notes hold what any match of
  // it must hold, which keeps long runs of word characters from costing a backtracking scan each.
  std::string lower(notes.size(), '\x01');
  // A copy with one byte per unit. Units outside ASCII keep the filler \x01, which occurs in none
  // of the words searched for, so a match cannot run across them.
  std::size_t digits = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i] < 0x80) lower[i] = asciiLower(notes[i]);
    digits += isAsciiDigit(notes[i]);
  }
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  const bool warning = has("warning"), should = has("should"), test = has("test");
  const bool ignore = has("ignore") || has("disregard");

  std::vector<HvNotesProblem> found;
  for (std::size_t i = 0; i < p.warnings.size(); ++i) {
    if (i == kShouldPattern ? should : warning) addMatches(found, notes, m, *p.warnings[i], HvNotesProblemCode::warningDemand);
  }
  if (test || ignore) {
    for (const auto& s : hvSentences(notes)) {
      const std::string text = normalisedSentence(
          notes.substr(static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end - s.start)));
      if (!text.empty() && p.testSentence->test(text)) addFinding(found, notes, HvNotesProblemCode::test, s.start, s.end);
    }
  }
  for (std::size_t i = 0; i < p.testPhrases.size(); ++i) {
    if (i == kIgnorePhrase ? ignore : test) addMatches(found, notes, m, *p.testPhrases[i], HvNotesProblemCode::test);
  }
  if (has("://") || has("www.")) addMatches(found, notes, m, *p.link, HvNotesProblemCode::link);
  if (has("@")) addMatches(found, notes, m, *p.email, HvNotesProblemCode::email);
  // The shortest number the phone pattern accepts has three digits and four more, so fewer than
  // seven in the whole notes cannot hold one.
  if (digits >= 7) addMatches(found, notes, m, *p.phone, HvNotesProblemCode::phone);
  if (has("fuck") || has("shit") || has("bitch") || has("asshole") || has("cunt") || has("goddamn")) {
    addMatches(found, notes, m, *p.profanity, HvNotesProblemCode::profanity);
  }

  // Earlier findings come first, and the longer one first where two start together. The loop below
  // keeps the first of each overlapping group, so a whole sentence wins over a phrase at its
  // start. With equal ranges the stable sort leaves the order of the checks, which puts
  // warningDemand ahead of test.
  std::stable_sort(found.begin(), found.end(), [](const HvNotesProblem& a, const HvNotesProblem& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end - a.start > b.end - b.start;
  });
  std::vector<HvNotesProblem> kept;
  for (auto& f : found) {
    const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const HvNotesProblem& k) {
      return f.start < k.end && k.start < f.end;
    });
    if (!overlaps) kept.push_back(std::move(f));
  }
  // Added after the overlap filter on purpose: its range spans everything, so inside the filter it
  // would either be dropped or push out the precise findings.
  if (auto caps = allCapsProblem(notes)) kept.push_back(std::move(*caps));
  return kept;
}

// Looks up each run of letters, apostrophes and hyphens that starts with a letter. The kept words
// must be given in lower case, since the lowered word is what is compared with them.
std::vector<HvSpellingSuggestion> suggestSpelling(std::u16string_view notes, const std::set<std::u16string>& keptWords) {
  std::vector<HvSpellingSuggestion> out;
  const auto inWord = [](char16_t c) { return isAsciiLetter(c) || c == u'\'' || c == u'-'; };
  for (std::size_t i = 0; i < notes.size();) {
    if (!isAsciiLetter(notes[i])) {
      ++i;
      continue;
    }
    const std::size_t next = runEnd(notes, i + 1, inWord);
    // Closing quotes and hyphens are taken off the word. The loop below needs no lower bound,
    // because the character at i is a letter and stops it.
    std::size_t end = next;
    while (notes[end - 1] == u'\'' || notes[end - 1] == u'-') --end;
    const std::u16string_view word = notes.substr(i, end - i);
    std::string lower;
    for (const char16_t c : word) lower += asciiLower(c);
    const auto hit = corrections().find(lower);
    if (!keptWords.contains(ascii16(lower)) && !stormWords().contains(lower) && hit != corrections().end()) {
      std::string replacement(hit->second);
      // The replacement follows the case of the word: "HIAL" becomes "HAIL" and "Hial" becomes
      // "Hail". Other mixtures, such as "hIAL", get the lower-case form from the table.
      const bool allUpper = word.size() > 1 && std::none_of(word.begin(), word.end(), [](char16_t c) {
                              return c >= u'a' && c <= u'z';
                            });
      if (allUpper) {
        for (char& c : replacement) c = asciiUpper(static_cast<char16_t>(c));
      } else if (word[0] >= u'A' && word[0] <= u'Z') {
        replacement[0] = asciiUpper(static_cast<char16_t>(replacement[0]));
      }
      out.push_back({static_cast<int>(i), static_cast<int>(end), std::u16string(word), ascii16(replacement)});
    }
    i = next;
  }
  return out;
}

// Returns the notes unchanged if the hint no longer fits them. The word itself is compared as well
// as the range, so a hint made before the text was edited cannot overwrite something else.
std::u16string applySpelling(std::u16string_view notes, const HvSpellingSuggestion& hint) {
  if (hint.start < 0 || hint.end < hint.start || static_cast<std::size_t>(hint.end) > notes.size()) {
    return std::u16string(notes);
  }
  const auto start = static_cast<std::size_t>(hint.start);
  const auto length = static_cast<std::size_t>(hint.end - hint.start);
  if (notes.substr(start, length) != hint.word) return std::u16string(notes);
  std::u16string out(notes.substr(0, start));
  out += hint.replacement;
  out += notes.substr(start + length);
  return out;
}

std::u16string removeNotesProblem(std::u16string_view notes, const HvNotesProblem& problem) {
  if (problem.fix() == HvNotesFix::recase) return hvSentenceCase(notes);
  return problem.removesSentence() ? removeNotesSentence(notes, problem.start, problem.end)
                                   : removeNotesSpan(notes, problem.start, problem.end);
}

// Cuts the span alone if the rest of its sentence still says something, otherwise the whole
// sentence. In "Big hail. Also 555-0100." the number is 15 to 23 and only "Also ." would remain,
// which is filler, so 10 to 24 goes and "Big hail." is left. A range outside the notes changes
// nothing.
std::u16string removeNotesSpan(std::u16string_view notes, int start, int end) {
  if (!spanInside(notes, start, end)) return std::u16string(notes);
  // The fallback when the span starts in no sentence, for example on white space. The rest is then
  // empty and just the span is removed.
  HvSentenceSpan sentence{start, end};
  for (const auto& s : hvSentences(notes)) {
    if (s.start <= start && start < s.end) {
      sentence = s;
      break;
    }
  }
  // A span may run past the end of its sentence. Taking the larger end keeps the substring length
  // below from going negative.
  const auto from = static_cast<std::size_t>(sentence.start), a = static_cast<std::size_t>(start),
             b = static_cast<std::size_t>(end), cut = static_cast<std::size_t>(std::max(end, sentence.end));
  std::u16string rest(notes.substr(from, a - from));
  rest += notes.substr(b, cut - b);
  return tidy(hasWordWorthKeeping(rest) ? without(notes, a, b) : without(notes, from, cut));
}

// Widens the range to every sentence it touches. In "Hail fell. Just a test. Wind too." the range
// 11 to 22 grows to 23 to take in the point, and the space after it goes too, leaving "Hail fell.
// Wind too."
std::u16string removeNotesSentence(std::u16string_view notes, int start, int end) {
  if (!spanInside(notes, start, end)) return std::u16string(notes);
  int from = start, to = end;
  for (const auto& s : hvSentences(notes)) {
    if (s.start < end && start < s.end) {
      from = std::min(from, s.start);
      to = std::max(to, s.end);
    }
  }
  const std::size_t cut = runEnd(notes, static_cast<std::size_t>(to), isSentenceSpace);
  return tidy(without(notes, static_cast<std::size_t>(from), cut));
}

// Works in two passes: lower the tokens, then capitalise sentence starts. "HAIL 1.5 INCHES. RFD
// SEEN" becomes "Hail 1.5 inches. RFD seen". Only ASCII letters change and the length stays the
// same.
std::u16string hvSentenceCase(std::u16string_view text) {
  std::u16string out(text);
  for (std::size_t i = 0; i < out.size();) {
    if (!isTokenChar(out[i])) {
      ++i;
      continue;
    }
    const std::size_t j = runEnd(out, i, isTokenChar);
    std::string upper;
    for (std::size_t k = i; k < j; ++k) upper += asciiUpper(out[k]);
    // The lookup uses the upper-case form, so a kept token is also raised when it was typed small:
    // "i" becomes "I" and "ef2" becomes "EF2".
    const bool keep = keptCapitals().contains(upper) || isCallSign(upper);
    for (std::size_t k = i; k < j; ++k) out[k] = keep ? asciiUpper(out[k]) : asciiLower(out[k]);
    i = j;
  }
  bool capitaliseNext = true;
  for (char16_t& c : out) {
    if (capitaliseNext && c >= u'a' && c <= u'z') {
      c = asciiUpper(c);
      capitaliseNext = false;
      continue;
    }
    // A digit also counts as the start, which is why the "5" in "1.5" cancels the capital that the
    // point asked for.
    if (isAsciiLetter(c) || isAsciiDigit(c)) capitaliseNext = false;
    if (c == u'.' || c == u'!' || c == u'?' || c == u'\n') capitaliseNext = true;
  }
  return out;
}

// Moves the server's ranges from the sent remarks to the notes that form their end. With notes "
// Big hail" and remarks "Hail 1 in. Big hail", the notes start at 11 in the remarks and have 2
// leading spaces, so 15 to 19 becomes 6 to 10.
std::vector<HvNotesProblem> hvNotesProblemsFromRemarks(std::u16string_view notes,
                                                       const std::vector<HvRemarksProblem>& problems,
                                                       std::u16string_view sentRemarks) {
  const std::u16string_view tail = trimmed(notes);
  // If the notes were edited after sending, the remarks normally no longer end with them and the
  // ranges would point at the wrong words, so nothing is returned.
  if (tail.empty() || !sentRemarks.ends_with(tail)) return {};
  const auto offset = static_cast<std::int64_t>(sentRemarks.size() - tail.size());
  const auto lead = static_cast<std::int64_t>(tail.data() - notes.data());
  const auto length = static_cast<std::int64_t>(sentRemarks.size());
  std::vector<HvNotesProblem> out;
  for (const auto& p : problems) {
    const auto code = p.notesCode();
    // Drops findings that begin before the notes part, run past the remarks or are empty. It also
    // has to come before the casts to int, which rely on offsets that lie within the text.
    if (!code || p.start < offset || p.end > length || p.start >= p.end) continue;
    out.push_back({*code, static_cast<int>(p.start - offset + lead), static_cast<int>(p.end - offset + lead),
                   p.message.empty() ? std::string("The server refused these words.") : p.message});
  }
  return out;
}

// Counts characters as a reader sees them, so an "e" with a combining accent is one. If ICU fails,
// the number of code units is returned, which is never lower.
std::size_t hvGraphemeCount(std::u16string_view text) {
  if (text.empty()) return 0;
  UText ut = UTEXT_INITIALIZER;
  icu::BreakIterator* it = graphemes(text, &ut);
  if (!it) return text.size();
  std::size_t count = 0;
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) ++count;
  utext_close(&ut);
  return count;
}

// Cuts after the given number of visible characters and never inside one: "e", a combining accent
// and "x" with a limit of 1 keep the first two units. A limit of 0 gives an empty text, and a text
// shorter than the limit comes back whole. Only the fallback without ICU can split a character.
std::u16string hvCutToGraphemes(std::u16string_view text, std::size_t limit) {
  UText ut = UTEXT_INITIALIZER;
  icu::BreakIterator* it = graphemes(text, &ut);
  if (!it) return std::u16string(text.substr(0, std::min(limit, text.size())));
  int32_t end = 0;
  for (std::size_t n = 0; n < limit; ++n) {
    const int32_t b = it->next();
    if (b == icu::BreakIterator::DONE) {
      end = static_cast<int32_t>(text.size());
      break;
    }
    end = b;
  }
  utext_close(&ut);
  return std::u16string(text.substr(0, static_cast<std::size_t>(end)));
}

// Malformed UTF-8 does not fail here; ICU puts U+FFFD in its place.
std::u16string hvUtf16(std::string_view utf8) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

std::string hvUtf8(std::u16string_view utf16) {
  std::string out;
  // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
  // pair needs four for two units.
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i < utf16.size();) {
    const auto [cp, units] = codePointAt(utf16, i);
    appendUtf8(out, cp);
    i += units;
  }
  return out;
}

}  // namespace hv
