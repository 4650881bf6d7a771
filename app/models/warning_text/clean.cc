/*
 * Rewrites official wording for reading. cleanText runs the whole chain: white space, ellipses,
 * slashed times, blanks before punctuation, then the knot and compass glosses and last the
 * softening of capitals. softenCaps works on its own too and hands each word to caseWord, which
 * consults the two word lists. Apart from constant tables nothing is kept between calls.
 */
#include "app/models/warning_text/clean.h"

#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/models/warning_text/pattern.h"
#include "app/models/warning_text/text.h"
#include "toolkit/runtime/number_text.h"

namespace hv::wt {

namespace {

const std::set<std::string, std::less<>>& keptCapitals() {
  static const std::set<std::string, std::less<>> words{
      "AM", "PM", "UTC", "Z", "EST", "EDT", "CST", "CDT", "MST", "MDT", "PST", "PDT", "AKST",
      "AKDT", "HST", "HDT", "AST", "ADT", "SST", "CHST", "MPH", "KT", "KTS", "NM", "MM", "CM",
      "FT", "MSL", "AGL", "CFS", "N", "S", "E", "W", "NE", "NW", "SE", "SW", "NNE", "ENE", "ESE",
      "SSE", "SSW", "WSW", "WNW", "NNW", "NWS", "NOAA", "SPC", "NHC", "WFO", "EAS", "TV", "US",
      "USA", "DOT", "WS", "I", "II", "III", "IV", "V", "VI"};
  return words;
}

const std::set<std::string, std::less<>>& smallWords() {
  static const std::set<std::string, std::less<>> words{
      "a", "an", "and", "the", "of", "for", "in", "on", "to", "or", "at", "is", "are", "be",
      "with", "from", "until", "near", "into", "over", "by", "as", "but", "per", "than", "up",
      "off", "out"};
  return words;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kCompass{{
    {"N", "north"}, {"NNE", "north-northeast"}, {"NE", "northeast"}, {"ENE", "east-northeast"},
    {"E", "east"}, {"ESE", "east-southeast"}, {"SE", "southeast"}, {"SSE", "south-southeast"},
    {"S", "south"}, {"SSW", "south-southwest"}, {"SW", "southwest"}, {"WSW", "west-southwest"},
    {"W", "west"}, {"WNW", "west-northwest"}, {"NW", "northwest"}, {"NNW", "north-northwest"},
}};

// Must stay in ascending order: hailComparison takes the last threshold that is not above the
// size.
constexpr std::array<std::pair<double, std::string_view>, 14> kHail{{
    {0.25, "pea"}, {0.5, "marble"}, {0.75, "penny"}, {0.88, "nickel"}, {1.0, "quarter"},
    {1.25, "half dollar"}, {1.5, "ping pong ball"}, {1.75, "golf ball"}, {2.0, "hen egg"},
    {2.5, "tennis ball"}, {2.75, "baseball"}, {3.0, "teacup"}, {4.0, "grapefruit"},
    {4.5, "softball"},
}};

int letterCount(std::string_view s) {
  int n = 0;
  for (char c : s)
    if (isAsciiLetter(c)) ++n;
  return n;
}

std::string lettersOnly(std::string_view s) {
  std::string out;
  for (char c : s)
    if (isAsciiLetter(c)) out += c;
  return out;
}

// Upper-cases the first ASCII letter a to z of the text.
std::string capitaliseFirstLetter(std::string text) {
  for (auto& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
      break;
    }
  }
  return text;
}

}  // namespace

// Text without letters gives 0, so a line of figures does not pass for capitals in softenCaps.
double upperRatio(std::string_view text) {
  int upperCount = 0, letters = 0;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') ++upperCount, ++letters;
    else if (c >= 'a' && c <= 'z') ++letters;
  }
  return letters == 0 ? 0 : static_cast<double>(upperCount) / letters;
}

// Recases one word without blanks. The parts around hyphens and slashes are cased one by one, and
// only the first part inherits first: "OUT-OF-TOWN" gives "Out-of-Town" at the start of a sentence
// and "out-of-Town" elsewhere.
std::string caseWord(std::string_view word, bool first) {
  if (letterCount(word) == 0) return std::string(word);
  if (word.find_first_of("-/") != std::string_view::npos) {
    std::string out;
    bool firstPart = true;
    std::size_t from = 0;
    // The bound includes word.size() so that a word ending in a separator finishes with one empty
    // part, which comes back unchanged.
    while (from <= word.size()) {
      const auto at = word.find_first_of("-/", from);
      const auto part = word.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
      out += caseWord(part, first && firstPart);
      firstPart = false;
      if (at == std::string_view::npos) break;
      out += word[at];
      from = at + 1;
    }
    return out;
  }
  // Looked up by letters alone, so "(EDT)," is still found as EDT. This must come before the
  // lowering, since the list holds capitals.
  if (keptCapitals().count(lettersOnly(word))) return std::string(word);
  std::string lowered = lower(word);
  if (!first && smallWords().count(lettersOnly(lowered))) return lowered;
  return capitaliseFirstLetter(std::move(lowered));
}

std::string softenCaps(std::string_view text, int minLetters) {
  // Mixed-case text is left alone, and so are pieces with fewer than minLetters letters, where the
  // share of capitals says little.
  if (upperRatio(text) < 0.85 || letterCount(text) < minLetters) return std::string(text);
  std::string out;
  bool first = true;
  bool start = true;
  for (const auto word : splitLiteral(text, " ")) {
    if (!start) out += ' ';
    start = false;
    if (word.empty()) {
      continue;
    }
    out += caseWord(word, first);
    const char last = word.back();
    // The flag is set anew by each word, a number included. "FOR THE COUNTY. AT 5 PM" becomes "For
    // the County. At 5 PM": AT follows a full stop and is capitalised, and PM is a kept word.
    first = last == '.' || last == '!' || last == '?' || last == ':';
  }
  return out;
}

// The original speed stays and the conversion follows it: "35kts" gives "35 kts (40 mph)", as 35 *
// 1.15078 is 40.28. A second run over the result would add a second conversion, so a text may pass
// through once only.
std::string glossKnots(std::string_view text) {
  static const Pattern knots(R"(\b(\d{1,3})(?:\s?)(kt|kts|knots)\b)", kAnyCase);
  return knots.replaceAll(text, [](const Match& m) {
    const double n = tk::readNumber(m.group(1)).value_or(0);
    const auto mph = static_cast<long long>(std::round(n * 1.15078));
    return fmt::format("{} {} ({} mph)", m.group(1), m.group(2), mph);
  });
}

std::string glossCompass(std::string_view text) {
  // Matches capitals before a lower-case "wind" only; " wind" is looked at but not consumed. The
  // set also admits combinations such as NSE that are no direction, and those are returned as they
  // were.
  static const Pattern compass(R"(\b([NSEW]{1,3})(?= wind\b))");
  return compass.replaceAll(text, [](const Match& m) {
    for (const auto& [abbr, word] : kCompass) {
      if (abbr == m.group(1)) return capitaliseFirstLetter(std::string(word));
    }
    return std::string(m.group(0));
  });
}

std::string cleanText(std::string_view text) {
  // Needs a letter, digit or closing bracket before the dots and a letter after them:
  // "HAIL...WIND" becomes "HAIL, WIND", while "HAIL...1.00" keeps its dots.
  static const Pattern ellipsisSeparator(R"((?<=[A-Za-z0-9)])\.\.\.\s*(?=[A-Za-z]))");
  static const Pattern finalEllipsis(R"(\.\.\.$)");
  static const Pattern slashedTime(R"(/(\d{3,4} (?:AM|PM) [A-Z]{2,4})/)");
  static const Pattern blankBeforePunct(R"( +(?=[,.;]))");
  std::string s = collapseSpace(text);
  s = ellipsisSeparator.replaceAll(s, ", ");
  s = finalEllipsis.replaceFirst(s, "");
  s = slashedTime.replaceAll(s, [](const Match& m) { return "(" + std::string(m.group(1)) + ")"; });
  s = blankBeforePunct.replaceAll(s, "");
  // Trimmed after the final ellipsis is gone, because a blank that stood before it is now at the
  // end.
  s = std::string(trim(s));
  return softenCaps(glossCompass(glossKnots(s)), 4);
}

std::optional<std::string> hailComparison(double inches) {
  std::optional<std::string> name;
  // Later matches overwrite earlier ones: 1.6 passes 1.5 but not 1.75 and ends as "ping pong
  // ball". Sizes above 4.5 stay "softball".
  for (const auto& [threshold, n] : kHail) {
    if (threshold <= inches) name = std::string(n);
  }
  return name;
}

}  // namespace hv::wt
