/*
 * Decodes, repairs, trims, re-cases and splits UTF-8 text, keeping no state between calls.
 * nextCodePoint is the base: trimming, space folding, repair and counting walk the text through it
 * and so agree on where a character ends and how a bad byte counts. The cutting and splitting
 * functions return views into their argument, so the caller must keep that text alive; those that
 * rewrite text return a new string.
 */
#include "app/models/warning_text/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>

namespace hv::wt {

// Needs i < s.size(), as the first byte is read unchecked. The lead byte gives the length and top
// bits, and each further byte adds six: E2 82 AC goes 0x2, 0x82, 0x20AC. Each failure moves i by
// exactly one byte, so a caller's loop makes progress and resumes at the next byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (C0 80 would give 0, below the minimum 0x80 for two bytes), surrogates,
  // and values past the Unicode range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  // Values with no UTF-8 form become U+FFFD, so what is appended is well formed.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string sanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t cp = nextCodePoint(s, i);
    // A U+FFFD that took one byte marks a decoding error, while one that took three was really in
    // the text. An invalid byte grows to three, so the result can be longer than the input.
    if (cp == 0xFFFD && !(i - at == 3 && s.substr(at, 3) == "\xEF\xBF\xBD")) {
      appendUtf8(out, 0xFFFD);
    } else {
      out.append(s.substr(at, i - at));
    }
  }
  return out;
}

std::string_view utf8Prefix(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  // s[cut] is the first byte dropped, and while it is a continuation byte the cut would split a
  // character. For "aé" (61 C3 A9) and a limit of 2 the cut moves from A9 to C3, leaving "a".
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

bool isJsSpace(char32_t cp) {
  // U+0085 and U+200B are not in the set, so they survive trimming.
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!isJsSpace(nextCodePoint(s, j))) break;
    i = j;
  }
  return trimEnd(s.substr(i));
}

std::string_view trimEnd(std::string_view s) {
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    // Steps back over at most three continuation bytes to find the lead of the last character,
    // since a sequence has at most four bytes.
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4)
      --start;
    std::size_t j = start;
    const char32_t cp = nextCodePoint(s, j);
    // If decoding from start does not end exactly at the end of the text, the tail is malformed
    // and trimming stops there.
    if (j != s.size() || !isJsSpace(cp)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

std::string collapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool inSpace = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t cp = nextCodePoint(s, i);
    if (isJsSpace(cp)) {
      if (!inSpace) out += ' ';
      inSpace = true;
    } else {
      out.append(s.substr(at, i - at));
      inSpace = false;
    }
  }
  return out;
}

// trim returns a view into the temporary from collapseSpace, so the copy has to be made within
// this same expression.
std::string squash(std::string_view s) { return std::string(trim(collapseSpace(s))); }

namespace {
std::string toUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}
icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

std::string upper(std::string_view s) {
  // ASCII text skips ICU. Other text takes the root locale, so a Turkish locale cannot change how
  // "i" maps, and the length may change ("ß" becomes "SS").
  if (isAscii(s)) {
    std::string out(s);
    for (auto& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
  }
  auto u = fromUtf8(s);
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string lower(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  auto u = fromUtf8(s);
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

std::size_t codePointCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) nextCodePoint(s, i);
  return n;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool hasAsciiDigit(std::string_view s) {
  for (char c : s)
    if (isAsciiDigit(c)) return true;
  return false;
}

// sep must not be empty, or from would stop advancing. Matches do not overlap: "a,,b" at "," gives
// "a", "" and "b", and text without a match comes back as one piece.
std::vector<std::string_view> splitLiteral(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (;;) {
    const auto at = s.find(sep, from);
    if (at == std::string_view::npos) break;
    out.push_back(s.substr(from, at - from));
    from = at + sep.size();
  }
  out.push_back(s.substr(from));
  return out;
}

std::string replaceAllLiteral(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  const auto parts = splitLiteral(s, from);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += to;
    out += parts[i];
  }
  return out;
}

bool parseDecimal(std::string_view s, double& out) {
  int dots = 0;
  int digits = 0;
  for (char c : s) {
    if (c == '.') {
      ++dots;
    } else if (isAsciiDigit(c)) {
      ++digits;
    } else {
      return false;
    }
  }
  // The scan has already refused signs, exponents and words such as "inf", some of which
  // from_chars would accept. This drops "", "." and "1.2.3" too, before out is touched.
  if (digits == 0 || dots > 1 || s.size() > 64) return false;
  // from_chars ignores the process locale (a GTK program may run with a comma decimal point).
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace hv::wt
