#pragma once
// UTF-8 text helpers with the semantics the warning-text reader needs: white space and case as
// an ECMAScript string sees them, whatever the locale of the process.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hv::wt {

// Decodes the code point at s[i] and advances i; invalid bytes decode as U+FFFD, one byte each.
char32_t nextCodePoint(std::string_view s, std::size_t& i);
void appendUtf8(std::string& out, char32_t cp);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view s);
// At most maxBytes bytes of the text, cut on a code point boundary.
std::string_view utf8Prefix(std::string_view s, std::size_t maxBytes);

// ECMAScript white space and line terminators (the set \s matches and trim() removes).
bool isJsSpace(char32_t cp);
std::string_view trim(std::string_view s);
std::string_view trimEnd(std::string_view s);
// Every run of white space replaced by one blank, then trimmed.
std::string squash(std::string_view s);
// Every run of white space replaced by one blank (no trim).
std::string collapseSpace(std::string_view s);

std::string upper(std::string_view s);  // full Unicode case mapping, root locale
std::string lower(std::string_view s);
std::size_t codePointCount(std::string_view s);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
bool isAsciiDigit(char c);
bool isAsciiLetter(char c);
bool hasAsciiDigit(std::string_view s);

// Splits at every occurrence of a literal separator (the pieces between, empty ones kept).
std::vector<std::string_view> splitLiteral(std::string_view s, std::string_view sep);
std::string replaceAllLiteral(std::string_view s, std::string_view from, std::string_view to);

// A plain decimal such as "1.00", "5." or ".75": ASCII digits and at most one dot, no sign, no
// exponent; anything else is refused.
bool parseDecimal(std::string_view s, double& out);

}  // namespace hv::wt
