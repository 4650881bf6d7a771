#include "toolkit/runtime/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace tk {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a number from_chars found out of range is too large (rather than too small): its
// decimal exponent counts the digits before the point, less the zeros just after it.
bool overflows(std::string_view number) {
  std::size_t i = 0;
  long magnitude = 0;
  while (i < number.size() && number[i] == '0') ++i;
  const bool wholeDigits = i < number.size() && isDigit(number[i]);
  for (; i < number.size() && isDigit(number[i]); ++i) ++magnitude;
  if (i < number.size() && number[i] == '.') {
    ++i;
    if (!wholeDigits) {
      for (; i < number.size() && number[i] == '0'; ++i) --magnitude;
    }
    while (i < number.size() && isDigit(number[i])) ++i;
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    long exponent = 0;
    std::from_chars(number.data() + i + 1 + (i + 1 < number.size() && number[i + 1] == '+'),
                    number.data() + number.size(), exponent);
    magnitude += exponent;
  }
  return magnitude > 0;
}

}  // namespace

std::optional<NumberRead> readNumberPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // from_chars takes a minus of its own; after a sign only the number itself may follow.
  if (i >= text.size() || text[i] == '+' || text[i] == '-') return std::nullopt;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  double v = 0;
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::invalid_argument) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    v = overflows(std::string_view(first, std::size_t(end - first))) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return NumberRead{negative ? -v : v, std::size_t(end - text.data())};
}

std::optional<double> readNumber(std::string_view text) {
  const auto r = readNumberPrefix(text);
  if (!r || r->used != text.size()) return std::nullopt;
  return r->value;
}

std::string fixedNumber(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

}  // namespace tk
