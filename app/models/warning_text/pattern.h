#pragma once
// Regular expressions written in ECMAScript syntax, run on ICU regex. The source is translated so
// that ., ^, $, \d, \s, \w and \b keep their ECMAScript meaning (ASCII digits and word
// characters, ECMAScript white space and line terminators) instead of ICU's Unicode ones. ICU
// gives variable-length look-behind and a time and stack limit on every match, so hostile text
// cannot hang or overflow: a match that hits a limit counts as no match and is logged.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace hv::wt {

enum PatternFlags : unsigned {
  kPlain = 0,
  kAnyCase = 1,    // i
  kMultiLine = 2,  // m
  kDotAll = 4,     // s
};

struct Match {
  std::string_view subject;
  // Byte offsets of each group in the subject; -1 where the group did not take part.
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;

  bool has(std::size_t group) const { return group < spans.size() && spans[group].first >= 0; }
  std::string_view group(std::size_t group) const;  // empty when the group did not take part
  std::size_t start(std::size_t group = 0) const { return static_cast<std::size_t>(spans[group].first); }
  std::size_t end(std::size_t group = 0) const { return static_cast<std::size_t>(spans[group].second); }
  std::string_view before() const { return subject.substr(0, start()); }
  std::string_view after() const { return subject.substr(end()); }
};

class Pattern {
 public:
  Pattern(std::string_view ecmaSource, unsigned flags = kPlain);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  std::optional<Match> find(std::string_view text, std::size_t from = 0) const;
  bool test(std::string_view text) const { return find(text).has_value(); }
  std::vector<Match> findAll(std::string_view text) const;
  using Replacer = std::function<std::string(const Match&)>;
  std::string replaceAll(std::string_view text, const Replacer& fn) const;
  std::string replaceAll(std::string_view text, std::string_view literal) const;
  std::string replaceFirst(std::string_view text, const Replacer& fn) const;
  std::string replaceFirst(std::string_view text, std::string_view literal) const;
  // The pieces between matches, as String.split does (no captures added).
  std::vector<std::string> split(std::string_view text) const;

  const std::string& source() const { return source_; }

  // Limits applied to every match: ICU match steps (about a millisecond each) and the bytes of
  // its backtracking stack.
  static constexpr std::int32_t kTimeLimit = 200;
  static constexpr std::int32_t kStackLimit = 8 << 20;

 private:
  void scan(std::string_view text, std::size_t from, bool all,
            const std::function<bool(Match&&)>& each) const;

  std::string source_;
  std::unique_ptr<icu::RegexPattern> compiled_;
};

// The ICU form of an ECMAScript pattern (exposed for tests).
std::string translateEcmaPattern(std::string_view source, unsigned flags);

}  // namespace hv::wt
