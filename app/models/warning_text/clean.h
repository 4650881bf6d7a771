#pragma once
// Turns the capitals, ellipses, knot speeds, compass abbreviations and slashed times of official
// warning texts into readable sentences; labels and headings only get their capitals softened.
#include <optional>
#include <string>
#include <string_view>

namespace hv::wt {

// The readable form of one piece of product text.
std::string cleanText(std::string_view text);
// Title case for text that is mostly capitals (85 % or more of its letters); other text unchanged.
std::string softenCaps(std::string_view text, int minLetters = 4);
std::string caseWord(std::string_view word, bool first);
// Share of capitals among the ASCII letters; 0 without letters.
double upperRatio(std::string_view text);
// "25 KT" gives "25 KT (29 mph)".
std::string glossKnots(std::string_view text);
// "NW wind" gives "Northwest wind".
std::string glossCompass(std::string_view text);
// The everyday name of a hail size in inches ("quarter"), or none below 0.25.
std::optional<std::string> hailComparison(double inches);

}  // namespace hv::wt
