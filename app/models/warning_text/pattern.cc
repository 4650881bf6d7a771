/*
 * Compiles ECMAScript patterns for ICU and runs them over UTF-8 text. translateEcmaPattern
 * rewrites the source once, in the constructor; after that find, findAll, the replace methods and
 * split hand a callback to scan, the one place that drives the ICU matcher and applies the limits.
 * Matches carry byte offsets and a view of the searched text, so that text must outlive them.
 */
#include "app/models/warning_text/pattern.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <stdexcept>

#include "toolkit/runtime/log.h"

namespace hv::wt {

namespace {

// ECMAScript \s as an ICU set body, and its line terminators.
constexpr std::string_view kSpaceSet = R"(\t\n\x{0B}\f\r\p{Zs}\x{2028}\x{2029}\x{FEFF})";
constexpr std::string_view kLineEnds = R"(\n\r\x{2028}\x{2029})";
// Like the two above, a set body without brackets, so that it can also be placed inside a class
// the pattern has opened itself.
constexpr std::string_view kWordSet = "A-Za-z0-9_";

std::string set(std::string_view body, bool negate) {
  std::string out = negate ? "[^" : "[";
  out += body;
  out += ']';
  return out;
}

}  // namespace

// Copies the source character by character and replaces what ICU reads differently. inClass tells
// whether the position is between square brackets, where a dot, ^ or $ is literal and shorthands
// add their bare set body.
std::string translateEcmaPattern(std::string_view src, unsigned flags) {
  const bool multi = flags & kMultiLine;
  const bool dotAll = flags & kDotAll;
  const std::string word = set(kWordSet, false);
  const std::string nonWord = set(kWordSet, true);
  std::string out;
  bool inClass = false;
  for (std::size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    if (c == '\\' && i + 1 < src.size()) {
      const char e = src[++i];
      switch (e) {
        case 'd': out += inClass ? "0-9" : "[0-9]"; break;
        case 'D': out += "[^0-9]"; break;  // nested set inside a class
        case 's':
          if (inClass) out += kSpaceSet; else out += set(kSpaceSet, false);
          break;
        case 'S': out += set(kSpaceSet, true); break;
        case 'w':
          if (inClass) out += kWordSet; else out += word;
          break;
        case 'W': out += nonWord; break;
        case 'b':
          // Inside a class \b is the backspace character, not a boundary.
          if (inClass) {
            out += "\\x{08}";
          } else {
            // A boundary spelled out with look-arounds on the ASCII word set. In "é5" there is one
            // before the 5, because é is not a word character here.
            out += "(?:(?<=" + word + ")(?!" + word + ")|(?<!" + word + ")(?=" + word + "))";
          }
          break;
        case 'B':
          out += "(?:(?<=" + word + ")(?=" + word + ")|(?<!" + word + ")(?!" + word + "))";
          break;
        default:
          // Other escapes go to ICU as written and have the meaning ICU gives them.
          out += '\\';
          out += e;
      }
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      // ICU reads [ inside a set as a nested set and && or -- as set operators.
      if (c == '[') {
        out += "\\[";
        continue;
      }
      // Escapes a character followed by its twin, so the pair no longer reads as an operator; the
      // last one of a run goes through plain.
      if ((c == '&' || c == '-') && i + 1 < src.size() && src[i + 1] == c) {
        out += '\\';
        out += c;
        continue;
      }
      out += c;
      continue;
    }
    switch (c) {
      case '[':
        inClass = true;
        out += c;
        if (i + 1 < src.size() && src[i + 1] == '^') out += src[++i];
        break;
      case '.':
        out += dotAll ? std::string(R"([\x{0}-\x{10FFFF}])") : set(kLineEnds, true);
        break;
      case '^':
        out += multi ? "(?:\\A|(?<=" + set(kLineEnds, false) + "))" : std::string("\\A");
        break;
      case '$':
        // \z and not ICU's own $, which would also match before a line end that closes the text.
        out += multi ? "(?=" + set(kLineEnds, false) + "|\\z)" : std::string("\\z");
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string_view Match::group(std::size_t g) const {
  if (!has(g)) return {};
  return subject.substr(start(g), end(g) - start(g));
}

// Only kAnyCase is passed on to ICU; kMultiLine and kDotAll are already worked into the translated
// source.
Pattern::Pattern(std::string_view ecmaSource, unsigned flags) : source_(ecmaSource) {
  const std::string icuSource = translateEcmaPattern(ecmaSource, flags);
  uint32_t icuFlags = 0;
  if (flags & kAnyCase) icuFlags |= UREGEX_CASE_INSENSITIVE;
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  compiled_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(icuSource), icuFlags,
                                             parseError, status));
  if (U_FAILURE(status) || !compiled_) {
    // Patterns are constants of the program: a bad one is a programming error.
    throw std::logic_error("pattern does not compile: " + source_ + " (" + u_errorName(status) + ")");
  }
}

// Defined here because the header only declares icu::RegexPattern, and unique_ptr needs the
// complete type to delete it.
Pattern::~Pattern() = default;

// Calls each for the matches from byte offset from onwards, until it returns false or, when all is
// false, after the first. Failures of ICU are not reported to the caller: they look like no
// further match.
void Pattern::scan(std::string_view text, std::size_t from, bool all,
                   const std::function<bool(Match&&)>& each) const {
  if (from > text.size()) return;
  UErrorCode status = U_ZERO_ERROR;
  // Opened directly on the UTF-8 bytes, so the offsets ICU returns are byte offsets and index the
  // string_view without conversion.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return;
  // The matcher holds the state of one search, so each call makes its own and the compiled pattern
  // stays unchanged.
  std::unique_ptr<icu::RegexMatcher> m(compiled_->matcher(status));
  if (U_FAILURE(status) || !m) {
    utext_close(ut);
    return;
  }
  m->reset(ut);
  m->setTimeLimit(kTimeLimit, status);
  m->setStackLimit(kStackLimit, status);
  const int32_t groups = m->groupCount();
  bool found = m->find(static_cast<int64_t>(from), status);
  while (U_SUCCESS(status) && found) {
    Match match{text, {}};
    match.spans.reserve(static_cast<std::size_t>(groups) + 1);
    for (int32_t g = 0; g <= groups; ++g) {
      match.spans.emplace_back(m->start64(g, status), m->end64(g, status));
    }
    if (!each(std::move(match)) || !all) break;
    // ICU moves on by itself after an empty match, so a pattern that matches nothing cannot hold
    // the loop in place.
    found = m->find(status);
  }
  // Matches already handed out stay valid when a limit is hit. replaceAll then keeps its earlier
  // replacements and copies the remaining text unchanged.
  if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
    tk::log::debug("Warning text: pattern gave up on {} bytes ({})", text.size(), u_errorName(status));
  }
  // The matcher refers to the UText, so it goes first.
  m.reset();
  utext_close(ut);
}

std::optional<Match> Pattern::find(std::string_view text, std::size_t from) const {
  std::optional<Match> result;
  scan(text, from, false, [&](Match&& m) {
    result = std::move(m);
    return false;
  });
  return result;
}

std::vector<Match> Pattern::findAll(std::string_view text) const {
  std::vector<Match> out;
  scan(text, 0, true, [&](Match&& m) {
    out.push_back(std::move(m));
    return true;
  });
  return out;
}

// Copies the text between matches and inserts what fn returns as it stands; a "$1" in it has no
// special meaning.
std::string Pattern::replaceAll(std::string_view text, const Replacer& fn) const {
  std::string out;
  std::size_t last = 0;
  scan(text, 0, true, [&](Match&& m) {
    out.append(text.substr(last, m.start() - last));
    out += fn(m);
    last = m.end();
    return true;
  });
  out.append(text.substr(last));
  return out;
}

std::string Pattern::replaceAll(std::string_view text, std::string_view literal) const {
  return replaceAll(text, [&](const Match&) { return std::string(literal); });
}

std::string Pattern::replaceFirst(std::string_view text, const Replacer& fn) const {
  auto m = find(text);
  if (!m) return std::string(text);
  std::string out(m->before());
  out += fn(*m);
  out += m->after();
  return out;
}

std::string Pattern::replaceFirst(std::string_view text, std::string_view literal) const {
  return replaceFirst(text, [&](const Match&) { return std::string(literal); });
}

std::vector<std::string> Pattern::split(std::string_view text) const {
  std::vector<std::string> out;
  std::size_t last = 0;
  scan(text, 0, true, [&](Match&& m) {
    // Empty matches at either end would add empty pieces. Splitting "abc" with an empty pattern
    // skips offsets 0 and 3 and gives a, b, c; a real separator at the start still yields an empty
    // first piece.
    if (m.end() == m.start() && (m.start() == 0 || m.start() == text.size())) return true;
    out.emplace_back(text.substr(last, m.start() - last));
    last = m.end();
    return true;
  });
  out.emplace_back(text.substr(last));
  return out;
}

}  // namespace hv::wt
